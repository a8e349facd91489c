// What the staff and pupils' pages do in the browser, bound by data attributes so that no page
// carries a handler of its own: a question before a form is sent, a shelf's arrows, a box that
// sends its form, a link chosen whole, the sound buttons, the first field's focus, and the scanner
// field that keeps the keyboard.
(function () {
  'use strict';
  function element(event) { return event.target instanceof Element ? event.target : null; }

  document.addEventListener('submit', function (event) {
    var form = element(event);
    if (form && form.hasAttribute('data-q') && !window.confirm(form.getAttribute('data-q'))) event.preventDefault();
  });

  document.addEventListener('click', function (event) {
    var target = element(event);
    if (!target) return;
    var asking = target.closest('button[data-q]');
    if (asking && !window.confirm(asking.getAttribute('data-q'))) {
      event.preventDefault();
      return;
    }
    var arrow = target.closest('[data-rail]');
    if (arrow) {
      var rail = arrow.closest('.shelf').querySelector('.rail');
      rail.scrollBy({ left: Number(arrow.getAttribute('data-rail')) * rail.clientWidth * 0.85, behavior: 'smooth' });
    }
    var sound = target.closest('[data-sound]');
    if (sound && typeof window.lvSound === 'function') {
      var volume = document.getElementById(sound.getAttribute('data-volume-from'));
      window.lvSound(sound.getAttribute('data-sound'), volume ? Number(volume.value) : 60);
    }
    if (target.hasAttribute('data-select-all')) target.select();
  });

  document.addEventListener('change', function (event) {
    var box = element(event);
    if (box && box.hasAttribute('data-submits') && box.form) box.form.submit();
  });

  // The browser gives an autofocus field the focus only when it next draws the page, which can
  // come after the page has loaded: a scan made at once would lose its first characters. A link to
  // a place on the page keeps the browser's own rule and no field is focused.
  var first = document.querySelector('[autofocus]');
  if (first && !location.hash && (!document.activeElement || document.activeElement === document.body)) first.focus();

  var kept = document.querySelector('[data-keeps-focus]');
  if (kept) {
    var focus = function () { kept.focus(); };
    focus();
    window.addEventListener('focus', focus);
    document.addEventListener('visibilitychange', focus);
  }
})();
