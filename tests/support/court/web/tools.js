// The start page's court services, each a page message the client acts on: the network test
// (100001, answered by the client's 100002), the update offer with its digest (100004, the offer
// from this server) and a court message in the client's message box (100602). court.js hands it
// the envelopes it does not read itself (window.courtTools) and its own send and api.
(function () {
  'use strict';
  var $ = function (id) { return document.getElementById(id); };
  function say(text, key, value) {
    $('toolState').textContent = text;
    document.body.dataset[key] = value;
  }

  window.courtTools = function (req, m) {
    if (req !== 100002) return;
    if (m.code === 0) say('The network test reached the court (HTTP ' + Number(m.status) + ').', 'netTest', 'ok');
    else say('The network test failed: ' + String(m.error || 'no answer').slice(0, 200), 'netTest', 'failed');
  };

  $('btnNetTest').addEventListener('click', function () {
    say('Testing the network...', 'netTest', 'asked');
    window.courtPage.send(100001, { url: location.origin + '/ping' });
  });
  $('btnUpdate').addEventListener('click', function () {
    window.courtPage.api('GET', 'update').then(function (a) {
      if (a.code !== 0 || !a.offer) { say('No update is offered.', 'update', 'none'); return; }
      window.courtPage.send(100004, a.offer);
      say('Jurisline ' + a.offer.versionName + ' is offered.', 'update', 'offered');
    }).catch(function () { say('The court server does not answer.', 'update', 'failed'); });
  });
  $('btnMessage').addEventListener('click', function () {
    window.courtPage.send(100602, { type: 1, title: 'Court notice',
                                    information: 'Please join your hearing five minutes before it begins.',
                                    log: 'court notice shown' });
    say('The court notice was sent.', 'message', 'sent');
  });
})();
