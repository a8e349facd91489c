(function () {
  'use strict';

  function bezier(x1, y1, x2, y2) {
    function at(a, b, s) { var u = 1 - s; return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s; }
    return function (x) {
      if (x <= 0) return 0;
      if (x >= 1) return 1;
      var lo = 0, hi = 1;
      for (var i = 0; i < 24; i++) {
        var mid = (lo + hi) / 2;
        if (at(x1, x2, mid) < x) lo = mid; else hi = mid;
      }
      return at(y1, y2, (lo + hi) / 2);
    };
  }
  var easeInOut = bezier(0.42, 0, 0.58, 1);
  var rise = bezier(0, 0, 0.58, 1);
  var fall = bezier(0.42, 0, 1, 1);

  function mod(a, b) { var r = a % b; return r < 0 ? r + b : r; }

  // Out and back once every two periods.
  function wave(m, t) {
    var p = Math.max(0.05, m.period);
    var x = mod(t + m.phase * 2 * p, 2 * p) / p;
    return x <= 1 ? easeInOut(x) : easeInOut(2 - x);
  }

  function catmullRom(a, b, c, d, s) {
    var s2 = s * s, s3 = s2 * s;
    function axis(i) {
      return 0.5 * (2 * b[i] + (c[i] - a[i]) * s + (2 * a[i] - 5 * b[i] + 4 * c[i] - d[i]) * s2 +
                    (3 * b[i] - a[i] - 3 * c[i] + d[i]) * s3);
    }
    return [axis(0), axis(1)];
  }

  // The route at an even speed: a table of cumulative lengths, 24 samples per segment.
  function route(points) {
    var n = points.length;
    function raw(i, s) {
      var a = points[Math.max(0, i - 1)], b = points[i], c = points[Math.min(n - 1, i + 1)],
          d = points[Math.min(n - 1, i + 2)];
      return catmullRom(a, b, c, d, s);
    }
    var table = [{ i: 0, s: 0, length: 0 }], total = 0, last = n ? points[0] : [0, 0];
    for (var i = 0; i + 1 < n; i++) {
      for (var k = 1; k <= 24; k++) {
        var p = raw(i, k / 24);
        total += Math.hypot(p[0] - last[0], p[1] - last[1]);
        table.push({ i: i, s: k / 24, length: total });
        last = p;
      }
    }
    return function (f) {
      if (n === 0) return [0, 0];
      if (n === 1 || total === 0) return [points[0][0], points[0][1]];
      var want = Math.min(1, Math.max(0, f)) * total, j = 1;
      while (j < table.length - 1 && table[j].length < want) j++;
      var from = table[j - 1], to = table[j];
      var span = to.length - from.length, share = span > 0 ? (want - from.length) / span : 0;
      var s0 = from.i === to.i ? from.s : 0;
      return raw(to.i, s0 + (to.s - s0) * share);
    };
  }

  function shaped(ease, u) {
    if (ease === 'linear') return [u, 1];
    if (ease === 'easeIn') return [u * u, 2 * u];
    if (ease === 'easeOut') return [1 - (1 - u) * (1 - u), 2 * (1 - u)];
    return [0.5 - 0.5 * Math.cos(Math.PI * u), 0.5 * Math.PI * Math.sin(Math.PI * u)];
  }

  // Offset and lean (degrees) of a path at time t.
  function travel(path, t) {
    if (!path || !path.points || !path.points.length) return { x: 0, y: 0, lean: 0 };
    if (!path.curve) path.curve = route(path.points);
    var local = Math.max(0, t - (path.delay || 0)), d = Math.max(0.01, path.duration || 0), u, back = false;
    if (path.loop === 'repeating') {
      u = mod(local, d) / d;
    } else if (path.loop === 'pingPong') {
      var q = mod(local, 2 * d) / d;
      back = q >= 1;
      u = back ? 2 - q : q;
    } else {
      u = Math.min(1, local / d);
    }
    var e = shaped(path.ease, u), p = path.curve(e[0]), lean = 0;
    var ended = path.loop !== 'repeating' && path.loop !== 'pingPong' && u >= 1;
    if (path.tilt && e[1] > 0.05 && !ended) {
      var ahead = path.curve(Math.min(1, e[0] + 0.01)), behind = path.curve(Math.max(0, e[0] - 0.01));
      var dx = ahead[0] - behind[0], dy = ahead[1] - behind[1], len = Math.hypot(dx, dy);
      if (len > 0) lean = path.tilt * (back ? -1 : 1) * (dx / len) * Math.min(1, e[1]);
    }
    return { x: p[0], y: p[1], lean: lean };
  }

  function keyframes(xs, values, x, steps) {
    for (var i = 1; i < xs.length; i++) {
      if (x <= xs[i]) {
        var a = values[i - 1], b = values[i], f = (x - xs[i - 1]) / (xs[i] - xs[i - 1]);
        if (steps && i < xs.length - 1) f = b > a ? rise(f) : fall(f);
        return a + (b - a) * f;
      }
    }
    return values[values.length - 1];
  }

  function pieceTransform(piece, t, flipScale) {
    var go = travel(piece.path, t), x = go.x, y = go.y, rotation = (piece.rotation || 0) + go.lean, growth = 1;
    (piece.motions || []).forEach(function (m) {
      var w = wave(m, t);
      if (m.kind === 'swing') rotation += m.amount * w;
      else if (m.kind === 'slideX') x += m.amount * w;
      else if (m.kind === 'slideY') y -= m.amount * w;
      else if (m.kind === 'grow') growth *= 1 + m.amount * w;
    });
    var sx = flipScale[0] * growth, sy = flipScale[1] * growth;
    return 'translate(' + x + 'px,' + y + 'px) rotate(' + rotation + 'deg) scale(' + sx + ',' + sy + ')';
  }

  var w0 = Math.sqrt(180 / 0.8), zeta = 9 / (2 * Math.sqrt(180 * 0.8)), wd = w0 * Math.sqrt(1 - zeta * zeta);

  function figureStyle(scene, t, settled) {
    var go = travel(scene.path, t), x = go.x, y = go.y, rotation = go.lean, growth = 1, squash = 1;
    (scene.motions || []).forEach(function (m) {
      if (m.kind === 'slideY' && m.amount >= 40) {
        var period = Math.max(0.1, m.period), h = mod(t, period) / period, A = m.amount;
        y -= keyframes([0, 0.18, 0.36, 0.48, 0.58, 1], [0, A, 0, 0.3 * A, 0, 0], h, true);
        squash *= keyframes([0, 0.18, 0.37, 0.5, 0.58, 1], [1, 1.04, 0.94, 1, 1, 1], h, false);
        return;
      }
      var w = wave(m, t);
      if (m.kind === 'slideY') y -= m.amount * w;
      else if (m.kind === 'slideX') x += m.amount * w;
      else if (m.kind === 'swing') rotation += m.amount * (1 - 2 * w);
      else if (m.kind === 'grow') growth *= 1 + m.amount * w;
    });
    var opacity = 1;
    if (scene.popsIn && !settled) {
      growth *= 1 - 0.5 * Math.exp(-zeta * w0 * t) * (Math.cos(wd * t) + zeta * w0 / wd * Math.sin(wd * t));
      opacity = Math.min(1, t / 0.2);
    }
    return {
      transform: 'translate(' + x + 'px,' + y + 'px) rotate(' + rotation + 'deg) scale(' + growth + ',' +
                 growth * squash + ')',
      opacity: opacity
    };
  }

  function picture(src, width, height, left, top, origin) {
    var img = document.createElement('img');
    img.src = src;
    img.alt = '';
    img.draggable = false;
    img.style.cssText = 'position:absolute;left:' + left + 'px;top:' + top + 'px;width:' + width + 'px;height:' +
      height + 'px;transform-origin:' + origin + ';pointer-events:none;user-select:none;-webkit-user-select:none;' +
      'max-width:none';
    return img;
  }

  function build(el, scene) {
    var height = el.clientHeight || parseFloat(el.style.height) || 150;
    var k = height / scene.height;
    var stage = document.createElement('div');
    stage.style.cssText = 'position:absolute;left:0;top:0;width:' + scene.width + 'px;height:' + scene.height +
      'px;transform-origin:0 0;transform:scale(' + k + ')';
    var figure = document.createElement('div');
    var base = scene.base || [scene.width / 2, scene.height];
    figure.style.cssText = 'position:absolute;left:0;top:0;width:' + scene.width + 'px;height:' + scene.height +
      'px;transform-origin:' + base[0] + 'px ' + base[1] + 'px';

    var pieces = [];
    (scene.parts || []).forEach(function (p) {
      var img = picture('/mascot/parts/' + encodeURIComponent(p.sprite) + '.png', p.w, p.h, p.at[0] - p.pivot[0],
                        p.at[1] - p.pivot[1], p.pivot[0] + 'px ' + p.pivot[1] + 'px');
      var scale = p.scale === undefined ? 1 : p.scale;
      pieces.push({ z: p.z || 0, img: img, piece: p, flipScale: [p.flip ? -scale : scale, scale] });
    });
    (scene.props || []).forEach(function (p) {
      var img = picture('/mascot/props/' + encodeURIComponent(p.image) + '.png', p.size[0], p.size[1], p.at[0],
                        p.at[1], '50% 50%');
      pieces.push({ z: p.z || 0, img: img, piece: p, flipScale: [1, 1] });
    });
    pieces.sort(function (a, b) { return a.z - b.z; });
    pieces.forEach(function (p) { figure.appendChild(p.img); });
    stage.appendChild(figure);

    // Everything is made before the still picture goes, so a bad scene leaves it in place.
    while (el.firstChild) el.removeChild(el.firstChild);
    el.style.width = scene.width * k + 'px';
    el.style.height = height + 'px';
    if (getComputedStyle(el).position === 'static') el.style.position = 'relative';
    el.appendChild(stage);
    el.classList.add('live');

    function draw(t, settled) {
      var style = figureStyle(scene, t, settled);
      figure.style.transform = style.transform;
      figure.style.opacity = String(style.opacity);
      pieces.forEach(function (p) { p.img.style.transform = pieceTransform(p.piece, t, p.flipScale); });
    }

    // The first frame of a pop-in is invisible, so the one still frame is drawn with it done.
    if (window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches) {
      draw(0, true);
      return;
    }
    var first = null;
    function frame(now) {
      if (!el.isConnected) return;
      if (first === null) first = now;
      draw((now - first) / 1000);
      window.requestAnimationFrame(frame);
    }
    window.requestAnimationFrame(frame);
  }

  var scenes = {};
  function scene(pose) {
    if (!scenes[pose]) {
      scenes[pose] = fetch('/mascot/scene/' + encodeURIComponent(pose) + '.json').then(function (r) {
        if (!r.ok) throw new Error('no scene for ' + pose);
        return r.json();
      });
    }
    return scenes[pose];
  }

  function start() {
    var found = document.querySelectorAll('.wibbet[data-pose]');
    Array.prototype.forEach.call(found, function (el) {
      if (el.hasAttribute('data-started')) return;
      el.setAttribute('data-started', '1');
      scene(el.getAttribute('data-pose')).then(function (s) {
        try { build(el, s); } catch (e) { /* the still picture stays */ }
      }, function () { /* the still picture stays */ });
    });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
