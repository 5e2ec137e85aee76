// The court's start page: logs in against this server (the MD5 digest of the password), tells the
// Jurisline client who logged in and where its media server is (100200), lists the user's
// hearings and starts, joins, watches and books them, opens and downloads recordings, and
// answers the client's questions (layout 100101 with the hearing's side page, participants 100201,
// permission 100306, the device list 100801); tools.js adds the court's services. Envelopes travel through the client's bridge when the page is the top
// document, or through the client's local start page that frames it (the parent is a file page).
// Every text from the server is put into the page as text, never as markup.
(function () {
  'use strict';
  var state = { user: null, media: null, hearings: [], chosen: '', session: 0, inHearing: '', sid: '' };
  var bridge = null;
  var framed = window.parent !== window;
  var parentIsLocal = framed && location.ancestorOrigins && location.ancestorOrigins.length > 0 &&
    location.ancestorOrigins[0] === 'file://';

  function $(id) { return document.getElementById(id); }
  function el(tag, text, cls) {
    var e = document.createElement(tag);
    if (text !== undefined && text !== null) e.textContent = String(text);
    if (cls) e.className = cls;
    return e;
  }
  function view(name) {
    $('loginView').hidden = name !== 'login';
    $('listView').hidden = name !== 'list';
    $('btnLogout').hidden = name !== 'list';
    document.body.dataset.view = name;
  }
  var noticeTimer = null;
  function notice(text) {
    var n = $('notice');
    n.textContent = text;
    n.style.display = 'block';
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(function () { n.style.display = 'none'; }, 4000);
  }

  // ---- the client ----

  function send(req, msg) {
    state.session += 1;
    var text = JSON.stringify({ req: req, sessionID: state.session, msg: JSON.stringify(msg) });
    if (parentIsLocal) window.parent.postMessage({ court: 'j2c', env: text }, '*');
    else if (bridge) bridge.dataMsg_j2c(text);
  }

  function fromClient(env) {
    if (!env || typeof env !== 'object' || typeof env.req !== 'number') return;
    var m = {};
    try { m = JSON.parse(env.msg); } catch (e) { m = {}; }
    if (!m || typeof m !== 'object') m = {};
    switch (env.req) {
      case 100003: registered(m.code === 0); break;
      case 100101:
        // The hearing's side page holds the court's announcement (hearing.html).
        send(100102, { menu: [], style: { width: 1280, height: 720,
                                          rightWin: { show: 1, sub: 1, width: 300, height: 0,
                                                      url: location.origin + '/web/hearing.html' } } });
        break;
      case 100201: send(100202, { serviceCode: m.serviceCode || '', userList: people(m.serviceCode) }); break;
      case 100306: send(100307, { serviceCode: m.serviceCode || '', code: 1 }); break;
      case 100301: meetingState(m); break;
      case 100204:
        keepSession('');
        state.user = null;
        view('login');
        $('loginError').textContent = 'You were logged out: the account logged in elsewhere.';
        break;
      case 100801: devices(); break;
      default: if (window.courtTools) window.courtTools(env.req, m); break;
    }
  }

  window.dataMsg_c2j = fromClient;
  window.addEventListener('message', function (e) {
    if (!parentIsLocal || e.source !== window.parent || e.origin !== 'file://') return;
    var m = e.data;
    if (m && m.court === 'c2j') fromClient(m.env);
  });
  if (!framed && typeof QWebChannel !== 'undefined' && typeof qt !== 'undefined') {
    new QWebChannel(qt.webChannelTransport, function (channel) { bridge = channel.objects.QtWebObj; });
  }

  // ---- this server ----

  // The login's session: kept in the page's storage (a new start page of the client finds it) and named in a
  // header, as the page's cookie is a third party's inside the client's local page.
  function sessionId() {
    try { return localStorage.getItem('courtSession') || ''; } catch (e) { return state.sid || ''; }
  }
  function keepSession(sid) {
    state.sid = sid;
    try { if (sid) localStorage.setItem('courtSession', sid); else localStorage.removeItem('courtSession'); }
    catch (e) { /* storage refused: the page keeps it in memory */ }
  }

  function api(method, path, body) {
    var headers = body ? { 'Content-Type': 'application/json;charset=UTF-8' } : {};
    if (sessionId()) headers['X-Court-Session'] = sessionId();
    return fetch('/web/api/' + path, {
      method: method, credentials: 'same-origin', headers: headers,
      body: body ? JSON.stringify(body) : undefined
    }).then(function (r) {
      if (r.status === 401) throw new Error('login');
      return r.json();
    });
  }

  // ---- logging in and out ----

  function loggedIn(answer) {
    view('login');
    keepSession(answer.user.sessionId);
    state.user = answer.user;
    state.media = answer.mediaServer;
    $('who').textContent = answer.user.name + ' (' + answer.user.userCode + ')';
    $('loginState').textContent = 'Connecting to the media server...';
    $('loginError').textContent = '';
    document.body.dataset.login = 'connecting';
    send(100200, { user: answer.user, mediaServer: answer.mediaServer });
  }

  function registered(ok) {
    $('loginState').textContent = '';
    if (!ok) {
      document.body.dataset.login = 'refused';
      $('loginError').textContent = 'The media server refused the login.';
      view('login');
      return;
    }
    document.body.dataset.login = 'registered';
    view('list');
    loadHearings();
  }

  $('loginForm').addEventListener('submit', function (e) {
    e.preventDefault();
    var code = $('userCode').value.trim();
    var digest = courtMd5($('password').value);
    $('password').value = '';
    $('loginError').textContent = '';
    if (!code) { $('loginError').textContent = 'Enter your user code.'; return; }
    api('POST', 'login', { userCode: code, password: digest }).then(function (a) {
      if (a.code === 0) { loggedIn(a); return; }
      document.body.dataset.login = 'failed';
      $('loginError').textContent = a.code === 1010100003 ? 'There is no such user.'
        : 'The user code or the password is not right.';
    }).catch(function () { $('loginError').textContent = 'The court server does not answer.'; });
  });

  $('btnLogout').addEventListener('click', function () {
    if (state.user) send(100203, { userCode: state.user.userCode, domainCode: state.user.domainCode });
    api('POST', 'logout').catch(function () {}).then(function () {
      keepSession('');
      state.user = null;
      state.hearings = [];
      $('who').textContent = '';
      document.body.dataset.login = 'out';
      view('login');
    });
  });

  // ---- hearings ----

  function hearing(code) {
    for (var i = 0; i < state.hearings.length; i++)
      if (state.hearings[i].serviceCode === code) return state.hearings[i];
    return null;
  }

  function people(code) {
    var h = hearing(code);
    if (!h) return [];
    return h.participants.map(function (p) {
      return { userCode: p.userCode, domainCode: p.domainCode, name: p.name, type: p.type, auth: p.auth,
               roleType: p.roleType, roleName: p.roleName, imgUrl: '' };
    });
  }

  function loadHearings() {
    return api('GET', 'hearings').then(function (a) {
      state.hearings = a.hearings || [];
      render();
    }).catch(function (e) {
      if (e.message === 'login') view('login');
    });
  }

  // The court tells a client only of the hearing it is in: the list asks again now and then, so a
  // hearing that others start or end moves on this page too. It is drawn again only when it changed.
  var kRefreshMs = 5000;
  setInterval(function () {
    if (document.body.dataset.view !== 'list' || document.hidden) return;
    api('GET', 'hearings').then(function (a) {
      var hearings = a.hearings || [];
      if (JSON.stringify(hearings) === JSON.stringify(state.hearings)) return;
      state.hearings = hearings;
      render();
    }).catch(function (e) {
      if (e.message === 'login') view('login');
    });
  }, kRefreshMs);

  function button(id, text, handler, plain) {
    var b = el('button', text, plain ? 'plain' : '');
    b.id = id;
    b.addEventListener('click', function (ev) { ev.stopPropagation(); handler(); });
    return b;
  }

  function render() {
    ['current', 'booked', 'past'].forEach(function (kind) {
      var table = $(kind);
      table.textContent = '';
      var rows = state.hearings.filter(function (h) { return h.status === kind; });
      if (rows.length === 0) {
        var tr = el('tr');
        var td = el('td', 'None', 'none');
        tr.appendChild(td);
        table.appendChild(tr);
      }
      rows.forEach(function (h) {
        var tr = el('tr');
        tr.dataset.code = h.serviceCode;
        if (h.serviceCode === state.chosen) tr.className = 'chosen';
        tr.appendChild(el('td', h.serviceCode, 'code'));
        tr.appendChild(el('td', h.name.replace(h.serviceCode + ' ', '')));
        tr.appendChild(el('td', h.start, 'when'));
        var acts = el('td', null, 'acts');
        if (kind === 'current') {
          acts.appendChild(button('join-' + h.serviceCode, 'Join', function () { join(h); }));
          acts.appendChild(button('watch-' + h.serviceCode, 'Watch', function () { watch(h); }, true));
        } else if (kind === 'booked') {
          if (h.mayDirect) acts.appendChild(button('start-' + h.serviceCode, 'Start', function () { start(h); }));
          if (h.mayDirect) acts.appendChild(button('book-' + h.serviceCode, 'Book', function () { book(h); }, true));
        }
        tr.appendChild(acts);
        tr.addEventListener('click', function () { state.chosen = h.serviceCode; render(); });
        table.appendChild(tr);
      });
    });
    renderDetail();
  }

  function renderDetail() {
    var box = $('detail');
    box.textContent = '';
    var h = hearing(state.chosen);
    if (!h) { box.appendChild(el('div', 'Choose a hearing to see its detail.', 'empty')); return; }
    box.appendChild(el('h3', h.name));
    box.appendChild(el('div', h.desc, 'desc'));
    box.appendChild(el('div', 'Chair: ' + h.chair));
    box.appendChild(el('div', 'Begins: ' + h.start));
    box.appendChild(el('h2', 'Participants'));
    var ul = el('ul');
    h.participants.forEach(function (p) {
      var li = el('li', p.name);
      if (p.roleName) li.appendChild(el('span', p.roleName, 'role'));
      if (h.status === 'current' && p.joined) li.appendChild(el('span', 'present', 'role'));
      ul.appendChild(li);
    });
    box.appendChild(ul);
    if (h.recordings.length) {
      box.appendChild(el('h2', 'Recordings'));
      var rl = el('ul');
      h.recordings.forEach(function (r) {
        var li = el('li', r.title + ' ');
        li.appendChild(button('play-' + r.recordID, 'Play', function () { playRecord(h, r); }, true));
        li.appendChild(button('download-' + r.recordID, 'Download', function () { downloadRecord(h, r); }, true));
        rl.appendChild(li);
      });
      box.appendChild(rl);
    }
  }

  function join(h) {
    state.inHearing = h.serviceCode;
    send(100305, { serviceCode: h.serviceCode, meetingName: h.name, meetingID: h.meetingID,
                   meetingDomainCode: h.meetingDomainCode, mediaMode: 0, userList: people(h.serviceCode) });
    notice('Joining ' + h.serviceCode + '...');
  }

  function watch(h) {
    send(100704, { meetingID: h.meetingID, meetingDomainCode: h.meetingDomainCode, serviceCode: h.serviceCode,
                   userList: people(h.serviceCode) });
    notice('Watching ' + h.serviceCode);
  }

  function start(h) {
    state.inHearing = h.serviceCode;
    send(100300, { serviceCode: h.serviceCode, meetName: h.name, meetingDomainCode: h.meetingDomainCode,
                   userList: people(h.serviceCode), isRecord: 0, mediaMode: 1, isLocalShow: 0 });
    notice('Starting ' + h.serviceCode + '...');
  }

  function book(h) {
    var when = new Date(Date.now() + 24 * 3600 * 1000);
    var pad = function (n) { return (n < 10 ? '0' : '') + n; };
    var text = when.getFullYear() + '-' + pad(when.getMonth() + 1) + '-' + pad(when.getDate()) + ' 09:00:00';
    api('POST', 'book', { meetingID: parseInt(h.meetingID, 10), start: text }).then(function (a) {
      notice(a.code === 0 ? 'Booked ' + h.serviceCode + ' for ' + text : 'Booking refused');
      loadHearings();
    });
  }

  function meetingState(m) {
    if (m.status === 0) notice('In hearing ' + (m.serviceCode || ''));
    else if (m.status === 2) notice('The hearing could not be started.');
    else { state.inHearing = ''; notice('The hearing has ended.'); }
    loadHearings();
  }

  function playRecord(h, r) {
    send(100702, { title: r.title, url: location.origin + '/web/record.html?meetingID=' +
                   encodeURIComponent(h.meetingID) + '&recordID=' + r.recordID });
  }

  function downloadRecord(h, r) {
    send(100703, { meetingID: h.meetingID, meetingDomainCode: h.meetingDomainCode, saveDirectory: '',
                   arrRecord: [String(r.recordID)] });
    notice('Download of ' + r.title + ' asked');
  }

  function devices() {
    api('GET', 'devices').then(function (tree) { send(100802, tree); });
  }

  // ---- first view: a live login goes on, anything else shows the form ----

  view('none');
  var hint = new URLSearchParams(location.search).get('user') || '';
  if (/^[A-Za-z0-9_.-]{1,64}$/.test(hint)) $('userCode').value = hint;
  api('GET', 'session').then(function (a) {
    if (a.code === 0) loggedIn(a); else view('login');
  }).catch(function () { view('login'); });
  window.__court = state;
  window.courtPage = { send: send, api: api };
})();
