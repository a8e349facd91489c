// The offline desk's browser script, after the server's "(function(){" and "var T=…;": lends and
// returns against the snapshot in IndexedDB and sends the queue whenever the browser is online.
var mode = 'out', students = {}, books = {}, byIsbn = {}, meta = null, limit = 0, queue = [];
var student = null, pendingForce = null, sending = false, needsSignIn = false, db = null, retryTimer = null;
var batchSize = 500;
function $(id) { return document.getElementById(id); }
function norm(v) { return (v == null ? '' : String(v)).trim().toLowerCase(); }
function f(text) {
  var args = Array.prototype.slice.call(arguments, 1), i = 0;
  return String(text).replace(/%@/g, function () { return i < args.length ? String(args[i++]) : '%@'; });
}
// A count in the words of the page's language: its form by the browser's plural rules.
function counted(forms, n) {
  var category = n === 1 ? 'one' : 'other';
  try { category = new Intl.PluralRules(document.documentElement.lang || 'en').select(n); } catch (e) {}
  return f(forms[category] || forms.other, n);
}
function esc(v) {
  return String(v == null ? '' : v).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}
function newID() {
  var bytes = new Uint8Array(16), out = '';
  crypto.getRandomValues(bytes);
  for (var i = 0; i < bytes.length; i++) out += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);
  return out;
}

// ─── Storage: failed reads give no value, failed writes are ignored.
function openDB() {
  return new Promise(function (resolve) {
    try {
      var request = indexedDB.open('lv-offline', 1);
      request.onupgradeneeded = function () { request.result.createObjectStore('kv'); };
      request.onsuccess = function () { resolve(request.result); };
      request.onerror = function () { resolve(null); };
    } catch (e) { resolve(null); }
  });
}
function get(key) {
  return new Promise(function (resolve) {
    if (!db) return resolve(undefined);
    try {
      var request = db.transaction('kv', 'readonly').objectStore('kv').get(key);
      request.onsuccess = function () { resolve(request.result); };
      request.onerror = function () { resolve(undefined); };
    } catch (e) { resolve(undefined); }
  });
}
function put(key, value) {
  return new Promise(function (resolve) {
    if (!db) return resolve();
    try {
      var tx = db.transaction('kv', 'readwrite');
      if (value === undefined) tx.objectStore('kv').delete(key); else tx.objectStore('kv').put(value, key);
      tx.oncomplete = tx.onerror = tx.onabort = function () { resolve(); };
    } catch (e) { resolve(); }
  });
}
function saveQueue() { return put('queue', queue); }

// ─── The snapshot and what is queued against it.
// An ISBN's copy that suits the action: on the shelf to lend, out to return, as the server chooses.
function findBook(text, want) {
  var key = norm(text);
  if (books[key]) return books[key];
  var copies = byIsbn[key];
  if (!copies) return null;
  for (var i = 0; i < copies.length; i++) {
    var out = copies[i].o !== '';
    if ((want === 'shelf' && !out) || (want === 'out' && out)) return copies[i];
  }
  return copies[copies.length - 1];
}
function apply(action) {
  var book = findBook(action.book), who = students[norm(action.student)];
  if (action.op === 'out' && book && who) {
    book.o = who.i;
    who.o = (who.o || 0) + 1;
  } else if (action.op === 'in' && book) {
    var holder = students[norm(book.o)];
    if (holder && holder.o > 0) holder.o -= 1;
    book.o = '';
  }
}
// `meta` stays as the server sent it; the maps hold a copy that the queue is applied to.
function index(data) {
  students = {}; books = {}; byIsbn = {};
  meta = data || null;
  limit = data ? (data.limit || 0) : 0;
  if (data) {
    var working = JSON.parse(JSON.stringify(data));
    (working.students || []).forEach(function (s) { students[norm(s.i)] = s; });
    (working.books || []).forEach(function (b) {
      books[norm(b.c)] = b;
      if (norm(b.s)) (byIsbn[norm(b.s)] = byIsbn[norm(b.s)] || []).push(b);
    });
  }
  queue.forEach(apply);
}

// ─── Drawing.
function render() {
  var online = navigator.onLine;
  $('qhead').textContent = queue.length ? counted(T.waiting, queue.length) : '';
  $('qhead').hidden = !queue.length;  // an empty heading is no heading
  var rows = '';
  queue.forEach(function (action, i) {
    var book = books[norm(action.book)], who = students[norm(action.student)];
    rows += '<tr><td>' + esc(action.op === 'out' ? T.out : T['in']) + '</td><td>' + esc(book ? book.t : action.book) +
      '</td><td class="muted">' + esc(who ? who.n : action.student) + '</td><td class="muted">' + esc(action.error || '') +
      '</td><td>' + (action.error ? '<button class="plain small" data-dismiss="' + i + '">' + esc(T.dismiss) + '</button>' : '') +
      '</td></tr>';
  });
  $('queue').innerHTML = rows;
  $('sendNow').style.display = queue.length ? 'inline-flex' : 'none';
  $('state').textContent = meta
    ? f(T.ready, (meta.students || []).length, (meta.books || []).length, new Date(meta.made * 1000).toLocaleString())
    : T.none;
  var net = $('net');
  net.textContent = online ? T.online : T.offline;
  net.className = online ? 'pill good' : 'pill warn';
  $('studentRow').style.display = mode === 'out' ? '' : 'none';
  $('who').style.display = mode === 'out' ? '' : 'none';
  $('tab-out').className = mode === 'out' ? 'on' : '';
  $('tab-in').className = mode === 'in' ? 'on' : '';
}
function say(text, isError) {
  var msg = $('msg');
  msg.textContent = text || '';
  msg.className = isError ? 'flash error' : 'flash';
  msg.hidden = !text;
  needsSignIn = false;
}
// Sign-in opens in a tab of its own, so this page keeps its queue; that tab comes back to the desk.
function askToSignIn() {
  say(T.signIn, true);
  var link = document.createElement('a');
  link.href = '/login?next=' + encodeURIComponent('/desk/offline');
  link.target = '_blank';
  link.rel = 'noopener';
  link.textContent = T.signInLink;
  $('msg').appendChild(document.createTextNode(' '));
  $('msg').appendChild(link);
  needsSignIn = true;
}
// A session that ended answers with the sign-in page, not with JSON.
function signedOut(r) {
  return r.redirected || r.status === 401 || r.status === 403 ||
    !/^application\/json/.test(r.headers.get('Content-Type') || '');
}
function cue(name) {
  try { if (typeof window.lvSound === 'function') window.lvSound(name, 60); } catch (e) { /* no sound */ }
}
function showForce(show) {
  $('force').hidden = !show;
  $('forceBtn').textContent = show ? T.lendAnyway : '';
}

// ─── The desk.
function chooseStudent() {
  var text = norm($('student').value), found = students[text] || null;
  if (!found && text) {
    var matches = [];
    Object.keys(students).forEach(function (k) { if (norm(students[k].n).indexOf(text) >= 0) matches.push(students[k]); });
    if (matches.length === 1) found = matches[0];
  }
  if (!found || found.l) {
    student = null;
    $('who').textContent = '';
    say(found ? f(T.left, found.n) : T.noStudent, true);
    return;
  }
  student = found;
  $('who').textContent = found.n + (found.f ? ' · ' + found.f : '');
  say('');
  $('book').focus();
}
function queueOp(action) {
  action.id = newID();
  queue.push(action);
  apply(action);
  saveQueue();
  render();
  trySend();
}
function lend(text, forced) {
  if (!student) { say(T.noStudent, true); return; }
  var book = findBook(text, 'shelf');
  if (!book) { say(T.noBook, true); cue('error'); return; }
  if (book.o) { say(f(T.onLoan, book.t), true); cue('error'); return; }
  if (!forced && limit > 0 && (student.o || 0) >= limit) {
    say(f(T.limit, student.n, counted(T.books, student.o)), true);
    showForce(true);
    pendingForce = text;
    cue('error');
    return;
  }
  showForce(false);
  pendingForce = null;
  queueOp({ op: 'out', student: student.i, book: book.c, at: Date.now() / 1000, force: !!forced });
  say(f(T.outOk, book.t, student.n));
  cue('checkedOut');
}
function giveBack(text) {
  var book = findBook(text, 'out');
  if (!book) { say(T.noBook, true); cue('error'); return; }
  if (!book.o) { say(f(T.notOut, book.t), true); cue('error'); return; }
  queueOp({ op: 'in', student: '', book: book.c, at: Date.now() / 1000 });
  say(f(T.inOk, book.t));
  cue('checkedIn');
}

// ─── Sending: at most batchSize actions a request, then the next batch.
// A busy server's 503 names when to come back: once, when that is soon, the request goes again.
function fetchObeyingBusy(url, options) {
  return fetch(url, options).then(function (r) {
    var wait = r.status === 503 ? parseInt(r.headers.get('Retry-After') || '', 10) : NaN;
    if (!(wait >= 0 && wait <= 5)) return r;
    return new Promise(function (resolve) { setTimeout(resolve, wait * 1000); }).then(function () {
      return fetch(url, options);
    });
  });
}
function fetchData() {
  return fetchObeyingBusy('/desk/offline/data', { credentials: 'same-origin', cache: 'no-store' }).then(function (r) {
    if (!r.ok) throw new Error('status ' + r.status);
    return r.json();
  });
}
function refreshCopy() {
  return fetchData().then(function (data) {
    return put('data', data).then(function () { index(data); render(); });
  });
}
function sendBatch(csrf, batch) {
  var ops = batch.map(function (a) {
    var sent = { op: a.op, student: a.student, book: a.book, at: a.at };
    if (a.force !== undefined) sent.force = a.force;
    sent.id = a.id;
    return sent;
  });
  var body = '_csrf=' + encodeURIComponent(csrf) + '&ops=' + encodeURIComponent(JSON.stringify(ops));
  return fetchObeyingBusy('/desk/offline/sync', {
    method: 'POST', credentials: 'same-origin', body: body,
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
  }).then(function (r) {
    if (signedOut(r)) throw { signIn: true };
    // A full disk or a busy library refuses none of the batch: it waits and goes again by itself.
    if (r.status === 503 || r.status === 507) {
      var after = parseInt(r.headers.get('Retry-After') || '', 10);
      return r.json().catch(function () { return {}; }).then(function (answer) {
        throw { wait: after > 0 ? after : 30, message: answer && typeof answer.error === 'string' ? answer.error : '' };
      });
    }
    if (!r.ok) throw new Error('status ' + r.status);
    return r.json();
  }).then(function (results) {
    if (!Array.isArray(results)) throw new Error('not a list');
    var accepted = 0;
    batch.forEach(function (action, i) {
      var result = results[i];
      if (queue.indexOf(action) < 0) return;  // dismissed meanwhile
      if (result && result.ok === true) {
        queue.splice(queue.indexOf(action), 1);
        accepted++;
      } else {
        action.error = result && typeof result.message === 'string' ? result.message : '';
      }
    });
    return accepted;
  });
}
function trySend() {
  if (sending || !queue.length || !navigator.onLine) return;
  var waiting = queue.filter(function (a) { return !a.error; });
  if (!waiting.length) return;
  sending = true;
  var sent = 0;
  fetch('/desk/offline/token', { credentials: 'same-origin', cache: 'no-store' }).then(function (r) {
    if (!r.ok || signedOut(r)) throw { signIn: true };
    return r.json();
  }).then(function (token) {
    var next = function (from) {
      if (from >= waiting.length) return null;
      return sendBatch(token.csrf, waiting.slice(from, from + batchSize)).then(function (accepted) {
        sent += accepted;
        return saveQueue().then(function () { render(); return next(from + batchSize); });
      });
    };
    return next(0);
  }).then(function () {
    sending = false;
    if (sent > 0) {
      say(f(T.sent, sent));
      refreshCopy().catch(function () {});
    }
  }, function (failure) {
    sending = false;
    saveQueue();
    render();
    if (failure && failure.signIn) askToSignIn();
    if (failure && failure.wait) {
      if (failure.message) say(failure.message, true);
      clearTimeout(retryTimer);
      retryTimer = setTimeout(trySend, failure.wait * 1000);
    }
  });
}

// ─── Start-up.
$('student').addEventListener('keydown', function (e) { if (e.key === 'Enter') { e.preventDefault(); chooseStudent(); } });
$('book').addEventListener('keydown', function (e) {
  if (e.key !== 'Enter') return;
  e.preventDefault();
  var text = $('book').value.trim();
  $('book').value = '';
  if (!text) return;
  if (mode === 'out') lend(text, false); else giveBack(text);
});
$('forceBtn').addEventListener('click', function () {
  if (pendingForce !== null) lend(pendingForce, true);
  $('book').focus();
});
$('tab-out').addEventListener('click', function (e) { e.preventDefault(); mode = 'out'; say(''); render(); $('student').focus(); });
$('tab-in').addEventListener('click', function (e) { e.preventDefault(); mode = 'in'; say(''); showForce(false); render(); $('book').focus(); });
$('copy').addEventListener('click', function () {
  $('state').textContent = T.copying;
  refreshCopy().catch(function () { $('state').textContent = T.copyFailed; });
});
$('clear').addEventListener('click', function () {
  put('data', undefined).then(function () { index(null); render(); say(T.cleared); });
});
$('sendNow').addEventListener('click', function () {
  queue.forEach(function (a) { delete a.error; });
  saveQueue();
  render();
  trySend();
});
$('queue').addEventListener('click', function (e) {
  var at = e.target.getAttribute && e.target.getAttribute('data-dismiss');
  if (at === null || at === undefined) return;
  queue.splice(Number(at), 1);
  index(meta);
  saveQueue();
  render();
});
window.addEventListener('online', function () { render(); trySend(); });
window.addEventListener('offline', function () { render(); });
setInterval(trySend, 30000);
// While waiting for a sign-in in the other tab, look again often, and whenever this tab is back.
setInterval(function () { if (needsSignIn) trySend(); }, 3000);
window.addEventListener('focus', function () { if (needsSignIn) trySend(); });
document.addEventListener('visibilitychange', function () { if (needsSignIn && !document.hidden) trySend(); });
if ('serviceWorker' in navigator) {
  try { navigator.serviceWorker.register('/offline-sw.js', { scope: '/desk/offline' }).catch(function () {}); } catch (e) { /* none */ }
}
openDB().then(function (opened) {
  db = opened;
  return Promise.all([get('data'), get('queue')]);
}).then(function (stored) {
  queue = Array.isArray(stored[1]) ? stored[1] : [];
  index(stored[0]);
  render();
  trySend();
  $('student').focus();
});
})();
