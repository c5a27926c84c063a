// Saving the runs' changes into the chosen file itself, where the browser
// lets the page write to it (the File System Access API). The write-ahead
// rule holds: the undo journal of the runs, which holds every changed
// sector's old bytes, is written and closed in the origin-private file
// system before the file's writable stream is closed, and each sector is
// checked to be as the runs found it just before it is written. The browser
// writes the stream to a copy of the file and puts the copy in its place on
// close, so a refused save leaves the file as it was.
"use strict";

// Why the page cannot save into a chosen file here, or "" where it can.
function whySaveBackIsMissing() {
  if (typeof window.showOpenFilePicker !== "function") {
    return "This browser cannot give the page a chosen file to write to (it lacks the File " +
           "System Access API), so the runs' changes are only downloaded.";
  }
  if (location.protocol === "file:" || typeof navigator.storage !== "object" ||
      typeof navigator.storage.getDirectory !== "function") {
    return "Opened from a file, the page has no storage of its own to keep the undo journal " +
           "in before a save, so the runs' changes are only downloaded; served (scripts/" +
           "serve-web), it can save into the chosen file.";
  }
  return "";
}

// True where the page can be given a file for reading and writing.
function canSaveBack() {
  return whySaveBackIsMissing() === "";
}

class SaveRefused extends Error {}

function sameBytes(first, second) {
  if (first.length !== second.length) return false;
  for (let index = 0; index < first.length; index++) {
    if (first[index] !== second[index]) return false;
  }
  return true;
}

// Writes changes ([{offset, bytes}]) into the file of handle, which the runs
// read as original (the File of the chosen file then). The journal's bytes
// go first to journalName in the origin-private file system. Resolves with
// the journal's name there, or throws SaveRefused with what happened.
async function saveBack(handle, original, changes, journalBytes, journalName) {
  const name = handle.name;
  if ((await handle.queryPermission({ mode: "readwrite" })) !== "granted" &&
      (await handle.requestPermission({ mode: "readwrite" })) !== "granted") {
    throw new SaveRefused("the browser did not let the page write to " + name);
  }
  const now = await handle.getFile();
  if (now.size !== original.size || now.lastModified !== original.lastModified) {
    throw new SaveRefused(name + " has changed on disk since it was chosen");
  }

  const storage = await navigator.storage.getDirectory();
  const journal = await storage.getFileHandle(journalName, { create: true });
  const journalStream = await journal.createWritable();
  await journalStream.write(journalBytes);
  await journalStream.close();

  const stream = await handle.createWritable({ keepExistingData: true });
  try {
    for (const change of changes) {
      const end = change.offset + change.bytes.length;
      let found;
      let expected;
      try {
        found = new Uint8Array(await (await handle.getFile()).slice(change.offset, end)
                                   .arrayBuffer());
        expected = new Uint8Array(await original.slice(change.offset, end).arrayBuffer());
      } catch (error) {
        throw new SaveRefused(name + " has changed on disk since it was chosen");
      }
      if (!sameBytes(found, expected)) {
        throw new SaveRefused(name + " has changed on disk at byte " + change.offset +
                              " since it was chosen");
      }
      await stream.write({ type: "write", position: change.offset, data: change.bytes });
    }
  } catch (error) {
    await stream.abort();
    throw error instanceof SaveRefused ? error : new SaveRefused(error.message);
  }
  await stream.close();
  return journalName;
}

// The bytes of a file the page kept in the origin-private file system.
async function keptFile(name) {
  const storage = await navigator.storage.getDirectory();
  return (await storage.getFileHandle(name)).getFile();
}
