// The record page's buttons: the client's playback (100700) and download (100703) through its
// bridge, when the page shows in the client.
(function () {
  'use strict';
  var q = new URLSearchParams(location.search);
  var record = q.get('recordID') || '';
  var meeting = q.get('meetingID') || '';
  if (!/^[0-9]{1,10}$/.test(record) || !/^[0-9]{1,10}$/.test(meeting)) {
    document.getElementById('title').textContent = 'No such recording';
    return;
  }
  document.title = 'Recording ' + record + ' of hearing ' + meeting;
  document.getElementById('title').textContent = document.title;
  document.getElementById('player').src = '/records/' + record + '.mp4';
  var bridge = null;
  if (typeof QWebChannel !== 'undefined' && typeof qt !== 'undefined')
    new QWebChannel(qt.webChannelTransport, function (c) {
      bridge = c.objects.QtWebObj;
      document.body.dataset.bridge = 'ready';
    });
  var session = 0;
  function send(req, msg) {
    if (!bridge) return;
    session += 1;
    bridge.dataMsg_j2c(JSON.stringify({ req: req, sessionID: session, msg: JSON.stringify(msg) }));
  }
  window.dataMsg_c2j = function () {};
  document.getElementById('btnPlay').addEventListener('click', function () {
    send(100700, { meetingID: meeting, meetingDomainCode: 'court', recordID: record, title: document.title });
  });
  document.getElementById('btnDownload').addEventListener('click', function () {
    send(100703, { meetingID: meeting, meetingDomainCode: 'court', saveDirectory: '', arrRecord: [record] });
  });
})();
