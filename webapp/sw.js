// The page's service worker: keeps the show working offline after the first visit. It caches
// every file of the page's folder under a name made from the build (a new build has a new
// name, installs beside the old cache and then deletes it) and answers from that cache first.
// The build writes the file list and the build's name in place of the two markers below.
'use strict';

const kFiles = [/*FILES*/];
const kBuild = '/*BUILD*/';
// Caches are shared by the whole site: each copy of the page keeps to its own folder.
const kPrefix = `vortalo ${self.registration.scope} `;
const kCache = kPrefix + kBuild;

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(kCache);
    // Straight from the server, not from the browser's HTTP cache of an older build.
    await cache.addAll(kFiles.map((name) => new Request(name, { cache: 'reload' })));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith(kPrefix) && name !== kCache) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

// The page's own files come from the cache, whatever the address's query (?nomusic, ?+);
// anything else goes to the network as usual.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || !request.url.startsWith(self.registration.scope)) return;
  event.respondWith((async () => {
    const cache = await caches.open(kCache);
    return (await cache.match(request, { ignoreSearch: true })) || fetch(request);
  })());
});
