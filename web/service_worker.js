// Keeps the page's own files, so that the page opens with no network once it
// has been visited over HTTPS or from localhost. Each request goes to the
// network first, so that a page online always gets its files as they are
// now, all of one build; the kept copy answers only when the network does
// not. The page's image and everything the runs write never pass through here.
"use strict";

const CACHE_NAME = "folio-page-files";
const PAGE_FILES = ["./", "index.html", "page.css", "session_store.js", "save_back.js",
                    "page.js", "folio.js",
                    "folio.wasm", "manifest.webmanifest", "icon.svg"];

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(CACHE_NAME)
                      .then((cache) => cache.addAll(PAGE_FILES))
                      .then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE_NAME);
    try {
      // Asked of the server each time (the browser's own cache may answer
      // only once the server says it is current).
      const response = await fetch(request, { cache: "no-cache" });
      if (response.ok) await cache.put(request, response.clone());
      return response;
    } catch (offline) {
      const kept = await cache.match(request, { ignoreSearch: true });
      if (kept) return kept;
      throw offline;
    }
  })());
});
