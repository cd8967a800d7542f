// The page's service worker: keeps a copy of the site's files, so that the
// page opens and works offline once it has been loaded. Online, every file
// comes from the site as usual (and the copy is renewed); offline, from the
// copy. It handles requests to the page's own site only and sends nothing
// anywhere else.
const CACHE = 'dravosk-web';

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    // files.json: every file of the site, written when the site is laid out.
    const files = await (await fetch('./files.json', { cache: 'no-cache' })).json();
    const cache = await caches.open(CACHE);
    await cache.addAll(files.map((file) => new Request(file, { cache: 'no-cache' })));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    try {
      const response = await fetch(request);
      if (response.ok) {
        const copy = response.clone();
        event.waitUntil(caches.open(CACHE).then((cache) => cache.put(request, copy)));
      }
      return response;
    } catch (error) {
      const kept = await caches.match(request, { ignoreSearch: true });
      if (kept) return kept;
      throw error;
    }
  })());
});
