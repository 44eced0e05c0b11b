// The page's service worker: keeps the show working offline after the first visit, with
// every file of the page's folder downloaded once. It caches the files under a name made
// from the build (a new build has a new name and its own cache; the old cache is deleted)
// and answers from that cache first.
//
// Nothing is downloaded at install: the worker takes over the page at once, the page loads
// the program and the data files through it (each goes into the cache as it passes), and
// then asks it to fill in the rest. What the page had already loaded before the worker took
// over (the page itself, its script, the poster) comes from the browser's own cache then,
// not again from the server. The build writes the file list and the build's name in place
// of the two markers below.
'use strict';

const kFiles = [/*FILES*/];
const kBuild = '/*BUILD*/';
// Caches are shared by the whole site: each copy of the page keeps to its own folder.
const kScope = self.registration.scope;
const kPrefix = `vortalo ${kScope} `;
const kCache = kPrefix + kBuild;
// The folder's own address and index.html are the same file, cached under both names.
const kIndex = ['./', 'index.html'];
// Pictures may come from the browser's cache even when the page did not load them itself:
// an older copy of one breaks nothing.
const kPictures = /\.(png|ico)$/;

self.addEventListener('install', () => self.skipWaiting());

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith(kPrefix) && name !== kCache) await caches.delete(name);
    }
    await caches.open(kCache);
    await self.clients.claim();
  })());
});

// The name in kFiles of an address in the folder (its query left out), or null.
function fileName(url) {
  const u = new URL(url);
  u.search = '';
  u.hash = '';
  if (!u.href.startsWith(kScope)) return null;
  const name = u.href.slice(kScope.length) || './';
  return kFiles.includes(name) ? name : null;
}

// One download at a time for each file, shared by the page's request and the fill.
const inflight = new Map();

// Downloads a file of the folder with the given cache mode and keeps it, when whole.
function download(name, mode) {
  const key = kIndex.includes(name) ? 'index' : name;
  if (!inflight.has(key)) {
    const done = (async () => {
      const response = await fetch(new URL(name, kScope).href, { cache: mode });
      if (response.ok && response.status === 200) {
        const body = await response.clone().arrayBuffer();  // fails if the transfer broke
        const cache = await caches.open(kCache);
        for (const as of kIndex.includes(name) ? kIndex : [name]) {
          await cache.put(new URL(as, kScope).href,
                          new Response(body, { status: 200, headers: response.headers }));
        }
      }
      return response;
    })();
    inflight.set(key, done);
    done.finally(() => inflight.delete(key)).catch(() => {});
  }
  return inflight.get(key).then((response) => response.clone());
}

// The page's own files come from the cache, whatever the address's query (?nomusic, ?+);
// a file not cached yet comes from the server (checked, not taken from an older build in
// the browser's cache) and is kept. Anything else goes to the network as usual.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const name = fileName(request.url);
  if (!name) return;
  event.respondWith((async () => {
    const cache = await caches.open(kCache);
    return (await cache.match(request, { ignoreSearch: true })) || download(name, 'no-cache');
  })());
});

// From the page: {fill: [addresses it loaded before the worker took over]} downloads the
// files of the folder not cached yet; {forget: [names]} drops files the page found broken.
// The page hears {filled: true} when the folder is complete.
self.addEventListener('message', (event) => {
  const data = event.data || {};
  if (Array.isArray(data.forget)) {
    event.waitUntil((async () => {
      const cache = await caches.open(kCache);
      for (const name of data.forget) await cache.delete(new URL(name, kScope).href);
    })());
  }
  if (Array.isArray(data.fill)) {
    const loaded = new Set(data.fill.map((url) => fileName(url)).filter((name) => name));
    if (loaded.has('index.html')) loaded.add('./');
    if (loaded.has('./')) loaded.add('index.html');
    event.waitUntil((async () => {
      const cache = await caches.open(kCache);
      const missing = [];
      for (const name of kFiles) {
        if (!(await cache.match(new URL(name, kScope).href))) missing.push(name);
      }
      const results = await Promise.allSettled(missing.map((name) => download(
          name, loaded.has(name) || kPictures.test(name) ? 'force-cache' : 'no-cache')));
      const complete = results.every((r) => r.status === 'fulfilled' && r.value.ok);
      if (event.source) event.source.postMessage({ filled: complete });
    })());
  }
});
