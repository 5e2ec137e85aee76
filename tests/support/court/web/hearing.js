// The hearing's side page: Play, Pause and Stop of the court's announcement in the client's
// announcement player (100402, with its control bar), and the state the player reports (100403).
(function () {
  'use strict';
  var $ = function (id) { return document.getElementById(id); };
  var q = new URLSearchParams(location.search);
  var code = q.get('serviceCode') || '';
  if (/^[A-Za-z0-9_.-]{1,64}$/.test(code)) $('hearingCode').textContent = 'Hearing ' + code;
  var STATES = { 1: 'Playing', 2: 'Paused', 3: 'Stopped' };
  var send = null;

  window.dataMsg_c2j = function (env) {
    if (!env || env.req !== 100403) return;
    var m = {};
    try { m = JSON.parse(env.msg); } catch (e) { return; }
    var state = STATES[m && m.state];
    if (!state) return;
    $('announceState').textContent = state;
    document.body.dataset.announce = String(m.state);
  };
  courtBridge(function (s) { send = s; document.body.dataset.bridge = 'ready'; });

  function announce(state) {
    if (!send) return;
    send(100402, { isControl: 1, url: location.origin + '/web/announce.wav', state: state,
                   content: 'All rise: the court is now in session.' });
  }
  $('btnAnnounce').addEventListener('click', function () { announce(1); });
  $('btnAnnouncePause').addEventListener('click', function () { announce(2); });
  $('btnAnnounceStop').addEventListener('click', function () { announce(3); });
})();
