// The court's own way to the Jurisline client's bridge object "QtWebObj" for pages the client
// loads directly (the record window's page, the hearing's side page): the client's web channel
// transport (qt.webChannelTransport) with the three messages of its protocol these pages need
// (init, idle, invoke). courtBridge(cb) calls cb(send) once the bridge is there, where
// send(req, msg) writes one envelope {req, sessionID, msg: JSON text} to dataMsg_j2c. Pages shown
// in a plain browser never call cb.
(function () {
  'use strict';
  var INIT = 3, IDLE = 4, INVOKE = 6, RESPONSE = 10;
  var waiting = [];
  var send = null;

  function start() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) return;
    var transport = qt.webChannelTransport;
    var method = -1, session = 0, nextId = 1;
    transport.onmessage = function (message) {
      var data = message.data;
      if (typeof data === 'string') {
        try { data = JSON.parse(data); } catch (e) { return; }
      }
      if (!data || data.type !== RESPONSE || data.id !== 0 || !data.data || !data.data.QtWebObj) return;
      (data.data.QtWebObj.methods || []).forEach(function (m) { if (m[0] === 'dataMsg_j2c') method = m[1]; });
      if (method < 0) return;
      transport.send(JSON.stringify({ type: IDLE }));
      send = function (req, msg) {
        session += 1;
        var env = JSON.stringify({ req: req, sessionID: session, msg: JSON.stringify(msg) });
        transport.send(JSON.stringify({ type: INVOKE, object: 'QtWebObj', method: method, args: [env],
                                        id: nextId++ }));
      };
      waiting.splice(0).forEach(function (cb) { cb(send); });
    };
    transport.send(JSON.stringify({ type: INIT, id: 0 }));
  }

  window.courtBridge = function (cb) {
    if (send) cb(send); else waiting.push(cb);
  };
  start();
})();
