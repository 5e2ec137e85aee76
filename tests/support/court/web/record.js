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
  window.dataMsg_c2j = function () {};
  courtBridge(function (s) { send = s; document.body.dataset.bridge = 'ready'; });
  function on(id, req, msg) {
    $(id).addEventListener('click', function () { if (send) send(req, msg()); });
  }
  on('btnPlay', 100700, function () {
    return { meetingID: meeting, meetingDomainCode: 'court', recordID: record, title: document.title };
  });
  on('btnWatch', 100701, function () {
    return { meetingID: meeting, meetingDomainCode: 'court', title: 'Hearing ' + meeting };
  });
  on('btnDownload', 100703, function () {
    return { meetingID: meeting, meetingDomainCode: 'court', saveDirectory: '', arrRecord: [record] };
  });
})();
