// The sessions the page keeps in the browser's own storage (IndexedDB of the
// page's origin, database "folio-page"), one per chosen file: what a reload
// or a crashed tab would otherwise lose. A session is found again by the
// file's name, size and modification time, and checked by a hash of its first
// sectors, so that it is never laid over another file.
"use strict";

const SESSION_DATABASE = "folio-page";
const SESSION_STORE = "sessions";
// The first sectors of the file that a session's hash covers.
const SESSION_HASH_BYTES = 64 * 1024;

// The key a file's session is kept under.
function sessionKey(name, size, lastModified) {
  return name + "\u0000" + size + "\u0000" + lastModified;
}

// FNV-1a over the first sectors, as 8 hex digits: enough to tell a file from
// another of the same name, size and time, and cheap on any image.
async function headHash(blob) {
  const bytes = new Uint8Array(await blob.slice(0, SESSION_HASH_BYTES).arrayBuffer());
  let hash = 0x811c9dc5;
  for (const byte of bytes) {
    hash ^= byte;
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(16).padStart(8, "0");
}

class SessionStore {
  constructor() {
    this.opening = null;
  }

  // The database, or null where the browser keeps none (a private window
  // that refuses it, say): the page then works without keeping sessions.
  database() {
    if (!this.opening) {
      this.opening = new Promise((resolve) => {
        let request;
        try {
          request = indexedDB.open(SESSION_DATABASE, 1);
        } catch (error) {
          resolve(null);
          return;
        }
        request.onupgradeneeded = () => request.result.createObjectStore(SESSION_STORE);
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => resolve(null);
        request.onblocked = () => resolve(null);
      });
    }
    return this.opening;
  }

  // Runs one request on the store; resolves with its result, or null when
  // nothing could be kept or read.
  async request(mode, make) {
    const database = await this.database();
    if (!database) return null;
    return new Promise((resolve) => {
      try {
        const transaction = database.transaction(SESSION_STORE, mode);
        const request = make(transaction.objectStore(SESSION_STORE));
        let result = null;
        request.onsuccess = () => { result = request.result; };
        transaction.oncomplete = () => resolve(result === undefined ? null : result);
        transaction.onerror = () => resolve(null);
        transaction.onabort = () => resolve(null);
      } catch (error) {
        resolve(null);
      }
    });
  }

  // True once the session is durable in the store.
  async keep(session) {
    const key = sessionKey(session.name, session.size, session.lastModified);
    return (await this.request("readwrite", (store) => store.put(session, key))) !== null;
  }

  // The session kept for this file, when its first sectors are still the
  // ones it was kept for.
  async find(blob, name) {
    const key = sessionKey(name, blob.size, blob.lastModified || 0);
    const session = await this.request("readonly", (store) => store.get(key));
    if (!session) return null;
    try {
      return session.headHash === await headHash(blob) ? session : null;
    } catch (error) {
      return null;
    }
  }

  async all() {
    return (await this.request("readonly", (store) => store.getAll())) || [];
  }

  async discard(session) {
    await this.request("readwrite",
        (store) => store.delete(sessionKey(session.name, session.size, session.lastModified)));
  }
}
