// The offline desk's service worker: the page from the network when it answers, else its last copy.
var CACHE = 'lv-offline-v1';
self.addEventListener('install', function () { self.skipWaiting(); });
self.addEventListener('activate', function (event) { event.waitUntil(self.clients.claim()); });
self.addEventListener('fetch', function (event) {
  var request = event.request;
  if (request.method !== 'GET') return;
  var url = new URL(request.url);
  if (url.origin !== self.location.origin || url.pathname !== '/desk/offline') return;
  // The request itself: a navigation keeps its redirect mode "manual", so a sign-in redirect
  // reaches the browser as a redirect and never becomes the cached page.
  event.respondWith(fetch(request).then(function (response) {
    if (!response.ok) return response;
    var copy = response.clone();
    return caches.open(CACHE).then(function (cache) { return cache.put('/desk/offline', copy); })
      .then(function () { return response; }, function () { return response; });
  }, function () {
    return caches.open(CACHE).then(function (cache) { return cache.match('/desk/offline'); })
      .then(function (cached) { return cached || Response.error(); });
  }));
});
