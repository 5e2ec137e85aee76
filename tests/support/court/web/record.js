// The court's record page: one recording of a hearing, played in the page, with the client's own
// playback (100700), the hearing watched live (100701) and the download (100703) a button away.
(function () {
  'use strict';
  var q = new URLSearchParams(location.search);
  var record = q.get('recordID') || '';
  var meeting = q.get('meetingID') || '';
  var $ = function (id) { return document.getElementById(id); };
  if (!/^[0-9]{1,10}$/.test(record) || !/^[0-9]{1,10}$/.test(meeting)) {
    $('title').textContent = 'No such recording';
    return;
  }
  $('title').textContent = 'Recording ' + record + ' of hearing ' + meeting;
  $('player').src = '/records/' + record + '.mp4';
  var send = null;
  // The recording's own name, as the hearing's page lists it: the client's record window keeps
  // it as its title. The page is ready once both the bridge and the name are there.
  var name = null;
  function ready() { if (send && name !== null) document.body.dataset.bridge = 'ready'; }
  fetch('/web/api/record?recordID=' + record, { credentials: 'same-origin' })
    .then(function (r) { return r.ok ? r.json() : {}; })
    .catch(function () { return {}; })
    .then(function (a) {
      name = a.code === 0 && a.title ? a.title : $('title').textContent;
      document.title = name;
      ready();
    });
  window.dataMsg_c2j = function () {};
  courtBridge(function (s) { send = s; ready(); });
  function on(id, req, msg) {
    $(id).addEventListener('click', function () { if (send && name !== null) send(req, msg()); });
  }
  on('btnPlay', 100700, function () {
    return { meetingID: meeting, meetingDomainCode: 'court', recordID: record, title: name };
  });
  on('btnWatch', 100701, function () {
    return { meetingID: meeting, meetingDomainCode: 'court', title: 'Hearing ' + meeting };
  });
  on('btnDownload', 100703, function () {
    return { meetingID: meeting, meetingDomainCode: 'court', saveDirectory: '', arrRecord: [record] };
  });
})();
