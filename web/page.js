// The page's side of the machine: the screen drawn from the text memory, the
// keys typed into the BIOS keyboard, the image read in slices, the run's
// changes handed back for download. folio.js (the programs and the machine)
// calls Module.folioPage; the page calls the machine's folio_* functions,
// one at a time, each as an asynchronous call (a run suspends at key waits).
"use strict";

performance.mark("folio:page-script");
// Over HTTP the machine's module is fetched at once, beside folio.js, and
// compiled while it downloads; from file://, where nothing can be fetched,
// it comes from the copy in folio-wasm.js.
const FROM_FILE = location.protocol === "file:";
const MACHINE_MODULE = FROM_FILE ? null : fetch("folio.wasm");

const ROWS = 25;
const COLUMNS = 80;
const CELL_HEIGHT_PER_FONT_PIXEL = 1.17;
const BELL_FLASH_MS = 120;
const BELL_TONE_HZ = 800;
// Each read of the chosen file costs the browser a round trip: smaller reads
// are served from one slice of this size read ahead.
const READ_AHEAD_BYTES = 1 << 20;

// Browser key names and the key-script names the machine knows them by.
const NAMED_KEYS = {
  Enter: "Enter", Escape: "Esc", Backspace: "Bksp", Tab: "Tab",
  ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right",
  Home: "Home", End: "End", PageUp: "PgUp", PageDown: "PgDn",
  Insert: "Ins", Delete: "Del",
};
const PROGRAM_NAMES = ["folioglyph", "docpager"];

const $ = (id) => document.getElementById(id);

// Shift+Tab, as the terminal front end gives it: no character, Tab's scan code.
const SHIFT_TAB = "{Key:00:0F}";
// Ctrl and a letter the browser keeps for itself whatever the page does
// (close the tab, a new tab, a new window): left to it, never typed.
const BROWSER_CTRL_LETTERS = new Set(["W", "T", "N"]);

// The key that leaves the screen for the page's controls: one the programs
// never take (no key word of the machine is Ctrl with a function key).
function leavesTheScreen(event) {
  return event.key === "F1" && event.ctrlKey && !event.altKey && !event.metaKey;
}

// The key-script text for a key event, or null for a key the page leaves to
// the browser (with Alt or Meta; Ctrl with anything but a letter). AltGr,
// which some systems report as Ctrl and Alt, types its character (the
// backslash of many European layouts).
function keyText(event) {
  const key = event.key;
  const altGraph = event.getModifierState("AltGraph");
  if (altGraph) return characterText(key);
  if (event.altKey || event.metaKey) return null;
  if (event.ctrlKey) {
    // Ctrl+[ is Esc, as on a terminal.
    if (key === "[") return "{Esc}";
    if (!/^[a-zA-Z]$/.test(key) || BROWSER_CTRL_LETTERS.has(key.toUpperCase())) return null;
    // Ctrl+Shift+V pastes, as in a terminal; the paste is typed as keys.
    if (event.shiftKey && key.toUpperCase() === "V") return null;
    return "{Ctrl+" + key.toUpperCase() + "}";
  }
  if (key === "Tab" && event.shiftKey) return SHIFT_TAB;
  if (event.location === KeyboardEvent.DOM_KEY_LOCATION_NUMPAD && /^[0-9]$/.test(key)) {
    return "{KP" + key + "}";
  }
  if (NAMED_KEYS[key]) return "{" + NAMED_KEYS[key] + "}";
  if (/^F([1-9]|10)$/.test(key)) return "{" + key + "}";
  return characterText(key);
}

// A key that types one character: that character in a key script.
function characterText(key) {
  if ([...key].length !== 1) return null;
  return key === "{" ? "{{" : key;
}

// Pasted text as the keys that type it, one key-script text each: a line
// break is Enter, a tab Tab; other control characters type nothing, and a
// character code page 437 lacks types nothing in the machine either.
function pastedKeys(text) {
  const keys = [];
  for (const character of text.replace(/\r\n?/g, "\n")) {
    if (character === "\n") keys.push("{Enter}");
    else if (character === "\t") keys.push("{Tab}");
    else if (character.codePointAt(0) >= 0x20 && character !== "\u007f") {
      keys.push(characterText(character));
    }
  }
  return keys;
}

// The time now as YYYYMMDDTHHMMSS, for names that do not repeat.
function timeStamp() {
  return new Date().toISOString().replace(/[-:]/g, "").slice(0, 15);
}

// Calls use(pointer) with the bytes copied into the machine's memory.
function withBytesInMemory(bytes, use) {
  const pointer = Module._malloc(Math.max(1, bytes.length));
  try {
    HEAPU8.set(bytes, pointer);
    return use(pointer);
  } finally {
    Module._free(pointer);
  }
}

// A file name as one word of a POSIX shell command.
function shellWord(word) {
  return /^[A-Za-z0-9._+\/-]+$/.test(word) ? word : "'" + word.replace(/'/g, "'\\''") + "'";
}

class Screen {
  constructor(element) {
    this.element = element;
    this.rows = [];
    for (let row = 0; row < ROWS; row++) {
      const line = document.createElement("span");
      line.className = "row";
      line.textContent = " ".repeat(COLUMNS);
      element.appendChild(line);
      if (row < ROWS - 1) element.appendChild(document.createTextNode("\n"));
      this.rows.push(line);
    }
    this.cursor = document.createElement("span");
    this.cursor.id = "cursor";
    this.cursor.hidden = true;
    this.cursor.setAttribute("aria-hidden", "true");
    element.appendChild(this.cursor);
    this.shownRows = new Array(ROWS).fill("");
    this.shownAttributes = new Array(ROWS).fill("");
    this.beeps = 0;
    this.fit();
    window.addEventListener("resize", () => this.fit());
  }

  // Whole-pixel font size and line height that let the 80 x 25 cells fill
  // the space beside the controls.
  fit() {
    const monitor = this.element.parentElement;
    const probe = document.createElement("span");
    probe.style.font = "100px " + getComputedStyle(this.element).fontFamily;
    probe.style.position = "absolute";
    probe.style.visibility = "hidden";
    probe.textContent = "M".repeat(COLUMNS);
    document.body.appendChild(probe);
    const widthPerPixel = probe.getBoundingClientRect().width / 100;
    probe.remove();
    const chrome = 20;
    const hint = $("screen-hint");
    const hintHeight = hint ? hint.getBoundingClientRect().height + 6 : 0;
    const width = monitor.clientWidth - chrome;
    const height = Math.max(window.innerHeight - 40 - hintHeight, 200) - chrome;
    const size = Math.max(8, Math.floor(Math.min(width / widthPerPixel,
                                                 height / (ROWS * CELL_HEIGHT_PER_FONT_PIXEL))));
    const cellHeight = Math.round(size * CELL_HEIGHT_PER_FONT_PIXEL);
    this.element.style.fontSize = size + "px";
    this.element.style.lineHeight = cellHeight + "px";
    this.element.style.setProperty("--cell-height", cellHeight + "px");
    this.cellHeight = cellHeight;
    this.placeCursor();
  }

  // glyphRows: 25 lines of 80 glyphs; attributes: 2000 bytes.
  show(glyphRows, attributes, cursorRow, cursorColumn, waitNumber, beeps) {
    const lines = glyphRows.split("\n");
    for (let row = 0; row < ROWS; row++) {
      const glyphs = [...lines[row]];
      const rowAttributes = attributes.subarray(row * COLUMNS, (row + 1) * COLUMNS);
      const attributeKey = String.fromCharCode(...rowAttributes);
      if (lines[row] === this.shownRows[row] && attributeKey === this.shownAttributes[row]) continue;
      this.shownRows[row] = lines[row];
      this.shownAttributes[row] = attributeKey;
      this.drawRow(this.rows[row], glyphs, rowAttributes);
    }
    this.cursorRow = cursorRow;
    this.cursorColumn = cursorColumn;
    this.placeCursor();
    if (beeps > this.beeps) this.ring();
    this.beeps = beeps;
    this.element.dataset.beeps = String(beeps);
    if (waitNumber > 0) {
      this.element.dataset.wait = String(waitNumber);
    } else {
      delete this.element.dataset.wait;
    }
  }

  // One span per run of cells with the same attribute.
  drawRow(line, glyphs, attributes) {
    const fragment = document.createDocumentFragment();
    let start = 0;
    for (let column = 1; column <= COLUMNS; column++) {
      if (column < COLUMNS && attributes[column] === attributes[start]) continue;
      const span = document.createElement("span");
      const attribute = attributes[start];
      span.className = "f" + (attribute & 0x0f) + " b" + ((attribute >> 4) & 0x07) +
                       ((attribute & 0x80) ? " blink" : "");
      span.textContent = glyphs.slice(start, column).join("");
      fragment.appendChild(span);
      start = column;
    }
    line.replaceChildren(fragment);
  }

  placeCursor() {
    if (this.cursorRow === undefined || this.cursorRow < 0) {
      this.cursor.hidden = true;
      delete this.cursor.dataset.row;
      delete this.cursor.dataset.column;
      return;
    }
    this.cursor.dataset.row = String(this.cursorRow);
    this.cursor.dataset.column = String(this.cursorColumn);
    const padding = parseFloat(getComputedStyle(this.element).paddingTop) || 0;
    this.cursor.hidden = false;
    this.cursor.style.top = (padding + (this.cursorRow + 1) * this.cellHeight - 3) + "px";
    this.cursor.style.left = "calc(" + padding + "px + " + this.cursorColumn + "ch)";
  }

  ring() {
    this.element.classList.add("bell");
    setTimeout(() => this.element.classList.remove("bell"), BELL_FLASH_MS);
    try {
      this.audio = this.audio || new AudioContext();
      const tone = this.audio.createOscillator();
      const gain = this.audio.createGain();
      gain.gain.value = 0.05;
      tone.frequency.value = BELL_TONE_HZ;
      tone.connect(gain).connect(this.audio.destination);
      tone.start();
      tone.stop(this.audio.currentTime + BELL_FLASH_MS / 1000);
    } catch (ignored) {
      // No sound: the flash is enough.
    }
  }
}

class Page {
  constructor() {
    this.screen = new Screen($("screen"));
    this.image = null;       // the Blob the runs read
    this.imageName = "";
    this.keys = [];          // typed while the program runs
    this.keyWaiter = null;   // resolves the machine's pending key wait
    this.ending = false;     // the user ended the run: the next key wait gets null
    this.running = false;
    this.ranOnImage = false;
    this.queue = Promise.resolve();
    this.received = [];      // bytes the machine hands over
    this.sessions = new SessionStore();
    this.changesNotDownloaded = false;
    this.offeredSession = null;  // a kept session of the chosen image, until answered
    this.changeSetError = "";    // why the writes since the original have no change set
    this.wireControls();
  }

  // ---- what folio.js calls ----

  // The bytes, or null when the file can no longer be read (moved, say): the
  // program then sees a disk error.
  async readImage(offset, length) {
    const ahead = this.readAhead;
    if (ahead && ahead.image === this.image && offset >= ahead.offset &&
        offset + length <= ahead.offset + ahead.bytes.length) {
      return ahead.bytes.subarray(offset - ahead.offset, offset - ahead.offset + length);
    }
    try {
      const end = Math.min(this.image.size, offset + Math.max(length, READ_AHEAD_BYTES));
      const bytes = new Uint8Array(await this.image.slice(offset, end).arrayBuffer());
      this.readAhead = { image: this.image, offset, bytes };
      return bytes.subarray(0, length);
    } catch (error) {
      this.readAhead = null;
      console.warn("the image cannot be read: " + error);
      return null;
    }
  }

  nextKey() {
    if (this.ending) return Promise.resolve(null);
    if (this.keys.length > 0) return Promise.resolve(this.keys.shift());
    return new Promise((resolve) => { this.keyWaiter = resolve; });
  }

  showScreen(glyphRows, attributes, cursorRow, cursorColumn, waitNumber, beeps) {
    this.screen.show(glyphRows, attributes, cursorRow, cursorColumn, waitNumber, beeps);
  }

  takeBytes(name, offset, bytes) {
    this.received.push({ name, offset, bytes });
  }

  // ---- calls into the machine, one at a time ----

  call(name, returnType, argumentTypes, args) {
    const result = this.queue.then(() =>
      Module.ccall(name, returnType, argumentTypes, args, { async: true }));
    this.queue = result.catch(() => {});
    return result;
  }

  // ---- the controls ----

  wireControls() {
    $("image-file").addEventListener("change", (event) => {
      const file = event.target.files[0];
      // Cleared, so that choosing the same file again is noticed.
      event.target.value = "";
      if (file) this.chooseImage(file, file.name);
    });
    // Where the browser can give the page the file to write to as well, it
    // is picked that way, so that a run's changes can be saved into it.
    $("image-file").addEventListener("click", (event) => {
      if (!canSaveBack()) return;
      event.preventDefault();
      this.pickImage();
    });
    $("save-image").addEventListener("click", () => this.saveImage());
    $("download-change-set").addEventListener("click", () => this.downloadChangeSet());
    $("apply-change-set").addEventListener("change", (event) => {
      const file = event.target.files[0];
      event.target.value = "";
      if (file) this.applyChangeSet(file);
    });
    $("download-save-journal").addEventListener("click", () => this.downloadSaveJournal());
    $("save-note").textContent = whySaveBackIsMissing();
    $("save-note").hidden = canSaveBack();
    $("use-demo").addEventListener("click", () => this.useDemo());
    $("volume").addEventListener("change", () => this.openVolume());
    $("start").addEventListener("click", () => this.start(false));
    $("again-as-left").addEventListener("click", () => this.start(false));
    $("again-original").addEventListener("click", () => this.start(true));
    $("download-image").addEventListener("click", () => this.downloadImage());
    $("download-log").addEventListener("click", () => this.downloadLog());
    $("download-journal").addEventListener("click", () => this.downloadJournal());
    $("end-run").addEventListener("click", () => this.endRun());
    $("continue-session").addEventListener("click", () => this.continueSession());
    $("discard-session").addEventListener("click", () => this.discardSession());
    // Leaving asks first while a run is going on or its changes are not
    // downloaded; the kept session covers a crash or a "leave" anyway.
    window.addEventListener("beforeunload", (event) => {
      if (!this.running && !this.changesNotDownloaded) return;
      event.preventDefault();
      event.returnValue = "";
    });

    document.addEventListener("dragover", (event) => {
      event.preventDefault();
      document.body.classList.add("dragging");
    });
    document.addEventListener("dragleave", () => document.body.classList.remove("dragging"));
    document.addEventListener("drop", (event) => {
      event.preventDefault();
      document.body.classList.remove("dragging");
      const file = event.dataTransfer.files[0];
      if (!file) return;
      if (this.running) {
        $("status").textContent = "A run is going on: end it before choosing another image.";
        return;
      }
      // A dropped file comes with a handle to save into where the browser
      // gives one; it must be asked for while the drop is handled.
      const item = event.dataTransfer.items[0];
      const handle = canSaveBack() && item && typeof item.getAsFileSystemHandle === "function" ?
          item.getAsFileSystemHandle().catch(() => null) : Promise.resolve(null);
      handle.then((given) => given && given.kind === "file" ?
          this.chooseImageHandle(given) : this.chooseImage(file, file.name));
    });

    const screen = $("screen");
    screen.addEventListener("keydown", (event) => this.typed(event));
    screen.addEventListener("paste", (event) => this.pasted(event));
    screen.addEventListener("mouseup", () => {
      if (window.getSelection().isCollapsed) screen.focus();
    });
  }

  typed(event) {
    if (!this.running) return;
    if (leavesTheScreen(event)) {
      event.preventDefault();
      $("end-run").focus();
      return;
    }
    // Copying what is selected on the screen stays the browser's.
    const copying = (event.ctrlKey && (event.key === "c" || event.key === "Insert")) &&
                    !window.getSelection().isCollapsed;
    if (copying) return;
    const text = keyText(event);
    if (text === null) return;
    event.preventDefault();
    this.type(text);
  }

  pasted(event) {
    event.preventDefault();
    if (!this.running) return;
    for (const key of pastedKeys(event.clipboardData.getData("text/plain"))) this.type(key);
  }

  // Hands one key to the waiting program, or queues it.
  type(text) {
    if (this.keyWaiter) {
      const waiter = this.keyWaiter;
      this.keyWaiter = null;
      waiter(text);
    } else {
      this.keys.push(text);
    }
  }

  // The program is led out at its next key wait, through its own exit path.
  endRun() {
    if (!this.running) return;
    this.ending = true;
    this.keys = [];
    if (this.keyWaiter) {
      const waiter = this.keyWaiter;
      this.keyWaiter = null;
      waiter(null);
    }
  }

  setState(state, message) {
    document.body.dataset.state = state;
    if (message !== undefined) $("status").textContent = message;
    const busy = state === "running" || state === "loading";
    const running = state === "running";
    $("start").hidden = running || this.ranOnImage;
    $("again-as-left").hidden = running || !this.ranOnImage;
    $("again-original").hidden = running || !this.ranOnImage;
    $("end-run").hidden = !running;
    // A kept session on offer is continued or discarded before a new run.
    for (const id of ["start", "again-as-left", "again-original"]) {
      $(id).disabled = busy || !this.volumeReady || this.offeredSession !== null;
    }
    $("continue-session").disabled = busy;
    $("discard-session").disabled = busy;
    for (const id of ["use-demo", "volume", "start-directory"]) $(id).disabled = busy;
    $("image-file").disabled = busy;
    $("download-image").disabled = busy || !this.changedSectors;
    $("download-log").disabled = busy || !this.sectorLog;
    $("save-image").hidden = !this.imageHandle;
    $("save-image").disabled = busy || !this.changedSectors || this.journalError !== "";
    $("download-save-journal").hidden = !this.saveJournal;
    $("download-save-journal").disabled = busy;
    $("download-journal").disabled = busy || !this.changedSectors || this.journalError !== "";
    $("download-change-set").disabled = busy || !this.changedSectors || this.changeSetError !== "";
    $("download-change-set").title = this.changeSetError;
    $("apply-change-set-label").hidden = !this.imageHandle;
    $("apply-change-set").disabled = busy || !this.imageHandle || !this.volumeReady;
  }

  async useDemo() {
    this.received = [];
    performance.mark("folio:demo-asked");
    const error = await this.call("folio_build_demo", "string", [], []);
    performance.mark("folio:demo-laid-out");
    if (error) {
      this.setState("ready", "The demo volume could not be built: " + error);
      return;
    }
    const demo = this.received.find((part) => part.name === "demo");
    this.received = [];
    this.imageIsOurs = true;
    await this.chooseImage(new Blob([demo.bytes]), "demo.img", "the built-in demo volume", true);
  }

  async pickImage() {
    let handles;
    try {
      handles = await window.showOpenFilePicker({ multiple: false });
    } catch (cancelled) {
      return;
    }
    await this.chooseImageHandle(handles[0]);
  }

  // A file the browser gives with a handle: read as any chosen file, and
  // saved into through the handle.
  async chooseImageHandle(handle) {
    const file = await handle.getFile();
    await this.chooseImage(file, file.name, undefined, false, handle);
  }

  async chooseImage(blob, fileName, description, ours, handle) {
    $("kept-sessions").hidden = true;
    this.image = blob;
    this.imageHandle = handle || null;
    this.saveJournal = null;
    $("save-image").textContent = "Save to " + fileName;
    this.imageIsOurs = ours === true;
    this.imageLastModified = blob.lastModified || 0;
    this.readAhead = null;
    this.changesNotDownloaded = false;
    this.offeredSession = null;
    $("session-offer").hidden = true;
    this.imageName = fileName;
    this.ranOnImage = false;
    this.changedSectors = 0;
    this.sectorLog = "";
    this.volumeReady = false;
    $("image-name").textContent = description || fileName;
    this.setState("loading", "Looking at " + (description || fileName) + "…");
    const lines = (await this.call("folio_look_at_image", "string", ["number"], [blob.size]))
                      .split("\n").filter((line) => line.length > 0);
    const select = $("volume");
    select.replaceChildren();
    if (lines[0].startsWith("error\t")) {
      $("volume-label").hidden = true;
      this.setState("ready", fileName + ": " + lines[0].slice(6));
      return;
    }
    let firstUsable = null;
    for (const line of lines) {
      const [numbers, problem] = line.split("\t");
      const [partition, type, first, size] = numbers.split(" ").map(Number);
      const option = document.createElement("option");
      option.value = String(partition);
      option.textContent = partition === 0 ? "the whole image" :
          "partition " + partition + ", type " + type.toString(16).toUpperCase().padStart(2, "0") +
          "h, " + (size / 1048576).toFixed(1) + " MiB at byte " + first +
          (problem ? " (" + problem + ")" : "");
      option.disabled = problem.length > 0;
      if (!problem && firstUsable === null) firstUsable = option.value;
      select.appendChild(option);
    }
    $("volume-label").hidden = lines.length === 1 && lines[0].startsWith("0 ");
    if (firstUsable === null) {
      this.setState("ready", fileName + ": no FAT12/FAT16 volume in its partition table");
      return;
    }
    select.value = firstUsable;
    await this.openVolume();
    await this.offerSession();
  }

  // ---- the session kept in the browser ----

  // Offers the session kept for the image just chosen, if there is one.
  async offerSession() {
    const kept = await this.sessions.find(this.image, this.imageName);
    this.offeredSession = kept;
    $("session-offer").hidden = !kept;
    this.setState(document.body.dataset.state);
    if (!kept) return;
    const name = kept.description || kept.name;
    $("session-text").textContent = "A session on " + name + " was kept in this browser: " +
        kept.written + (kept.written === 1 ? " sector" : " sectors") +
        " written since the original" + (kept.downloaded ? "." : ", not downloaded.");
    $("continue-session").textContent = "Continue the session on " + name;
  }

  // Names the files whose sessions are kept, so that a user back after a
  // reload or a crash knows which file to choose again.
  async showKeptSessions() {
    const offered = this.offeredSession;
    const names = (await this.sessions.all())
                      .filter((kept) => !offered || kept.name !== offered.name ||
                                        kept.size !== offered.size ||
                                        kept.lastModified !== offered.lastModified)
                      .map((kept) => kept.description || kept.name);
    // Only while the page is as it started, on the demo volume.
    if (!this.imageIsOurs) return;
    const note = $("kept-sessions");
    note.hidden = names.length === 0;
    note.textContent = "Kept in this browser: the session on " + names.join(", on ") +
                       ". Choose the file again to continue it or discard it.";
  }

  // Keeps what the runs since the original left, so that a reload or a
  // crashed tab loses nothing; a session with nothing written is dropped.
  // False when a session to keep could not be kept (no storage, no room).
  async keepSession(program, written) {
    const identity = { name: this.imageName, size: this.image.size,
                       lastModified: this.imageLastModified };
    if (written === 0) {
      await this.sessions.discard(identity);
      return true;
    }
    let hash;
    try {
      hash = await headHash(this.image);
    } catch (error) {
      return false;  // the file cannot be read: nothing to tie a session to
    }
    const changes = this.handedChanges();
    const journal = this.handedJournal();
    return this.sessions.keep(Object.assign(identity, {
      headHash: hash,
      description: $("image-name").textContent,
      partition: Number($("volume").value),
      program,
      changes,
      journal,
      sectorLog: this.sectorLog,
      journalError: this.journalError,
      written,
      downloaded: !this.changesNotDownloaded,
    }));
  }

  async continueSession() {
    const kept = this.offeredSession;
    if (!kept || this.running) return;
    this.offeredSession = null;
    $("session-offer").hidden = true;
    $("volume").value = String(kept.partition);
    await this.openVolume();
    if (!this.volumeReady) return;
    await this.queue;
    let restored = true;
    for (const change of kept.changes) {
      restored = withBytesInMemory(change.bytes, (pointer) =>
          Module.ccall("folio_restore_change", "number", ["number", "number", "number"],
                       [change.offset, pointer, change.bytes.length])) === 1 && restored;
    }
    if (kept.journal) {
      restored = withBytesInMemory(kept.journal, (pointer) =>
          Module.ccall("folio_restore_journal", "number", ["number", "number"],
                       [pointer, kept.journal.length])) === 1 && restored;
    }
    this.sectorLog = kept.sectorLog;
    await this.readRunState();
    this.journalError = kept.journalError;
    this.ranOnImage = true;
    this.changesNotDownloaded = !kept.downloaded;
    document.querySelector("input[name=program][value=\"" + kept.program + "\"]").checked = true;
    this.showUndoCommand();
    const name = kept.description || kept.name;
    this.setState("ended", restored ?
        "The session on " + name + " is continued: " + kept.written +
            (kept.written === 1 ? " sector" : " sectors") + " written since the original; " +
            this.changedSectors + " of them differ from it." :
        "The session on " + name + " could not be put back whole: choose the file again.");
  }

  async discardSession() {
    const kept = this.offeredSession;
    this.offeredSession = null;
    $("session-offer").hidden = true;
    this.setState(document.body.dataset.state);
    if (kept) await this.sessions.discard(kept);
    $("status").textContent = "The kept session is discarded.";
  }

  async openVolume() {
    const partition = Number($("volume").value);
    const error = await this.call("folio_open_image", "string", ["number", "number"],
                                  [this.image.size, partition]);
    this.ranOnImage = false;
    this.changedSectors = 0;
    this.sectorLog = "";
    this.journalRuns = 0;
    this.changeSetError = "";
    this.showUndoCommand();
    this.volumeReady = !error;
    this.setState("ready", error ? this.imageName + ": " + error :
        "Ready: choose the program and press Start.");
  }

  async start(onOriginal) {
    const program = Number(document.querySelector("input[name=program]:checked").value);
    this.keys = [];
    this.ending = false;
    this.readAhead = null;  // each run reads the file as it is now
    this.screen.beeps = 0;
    this.running = true;
    this.ranOnImage = true;
    this.setState("running", PROGRAM_NAMES[program] + " is running on " +
        $("image-name").textContent + ". Type on the screen.");
    $("screen").focus();
    const status = await this.call("folio_run", "number", ["number", "number", "string"],
                                   [program, onOriginal ? 1 : 0, $("start-directory").value]);
    this.running = false;
    this.keyWaiter = null;
    const written = Module.ccall("folio_written_sector_count", "number", [], []);
    await this.readRunState();
    this.showUndoCommand();
    this.sectorLog = Module.ccall("folio_sector_log", "string", [], []);
    document.body.dataset.exit = String(status);
    let message;
    if (status === 2) {
      message = PROGRAM_NAMES[program] + " could not start: " +
                Module.ccall("folio_last_error", "string", [], []);
    } else {
      const ended = Module.ccall("folio_ended_by_page", "number", [], []) ? " when asked to" : "";
      message = PROGRAM_NAMES[program] + " ended" + ended + " (exit status " + status + "). ";
      message += written + (written === 1 ? " sector" : " sectors") +
                 " written since the original; ";
      message += this.changedSectors > 0 ?
          this.changedSectors + " of them differ from it." : "the image is as it was.";
      if (this.journalError) message += " No undo journal: " + this.journalError;
    }
    if (this.changedSectors > 0) this.changesNotDownloaded = true;
    if (status !== 2 && !(await this.keepSession(program, written))) {
      message += " The browser could not keep this session: download what you want to keep.";
    }
    this.setState("ended", message);
  }

  // What the machine holds after a run, for the page's text and buttons.
  async readRunState() {
    this.changedSectors = await this.call("folio_differing_sector_count", "number", [], []);
    this.journalError = Module.ccall("folio_journal_error", "string", [], []);
    this.journalRuns = Module.ccall("folio_journal_run_count", "number", [], []);
    this.changeSetError = Module.ccall("folio_change_set_error", "string", [], []);
  }

  // The note under the downloads: what it says, the undo command (its words
  // quoted for the shell where they need it), and how the note ends.
  setUndoNote(lead, words, tail) {
    const note = $("undo-note");
    note.firstChild.textContent = lead;
    $("undo-command").textContent = words.map(shellWord).join(" ");
    note.lastChild.textContent = tail;
  }

  // The command that takes the image and journal downloaded now back to the
  // original: every run since the original, not only the last.
  showUndoCommand() {
    if (!this.changedSectors || this.journalError || this.journalRuns === 0) {
      this.setUndoNote("The undo journal takes the downloaded image back to the original: ",
                       ["folioprep", "undo", "JOURNAL", "IMAGE"], ".");
      return;
    }
    const words = ["folioprep", "undo", this.journalName(), this.changedImageName()];
    if (this.journalRuns > 1) words.push("--all");
    this.setUndoNote(
        "The undo journal downloaded now takes the image downloaded now back to the original: ",
        words,
        this.journalRuns > 1 ? " (it holds the " + this.journalRuns + " runs since the original)."
                             : ".");
  }

  // False, with the reason on the page, when the chosen file can no longer be
  // read as it was chosen (changed on disk, moved, deleted): the browser
  // refuses every read of a file that changed since it was picked.
  async imageStillAsChosen() {
    if (this.imageIsOurs) return true;
    try {
      if (this.imageHandle) {
        const now = await this.imageHandle.getFile();
        if (now.size !== this.image.size || now.lastModified !== this.image.lastModified) {
          throw new Error("changed");
        }
      }
      await this.image.slice(0, 1).arrayBuffer();
      if (this.image.size > 1) await this.image.slice(this.image.size - 1).arrayBuffer();
      return true;
    } catch (error) {
      this.readAhead = null;
      $("status").textContent = this.imageName + " has changed on disk (or is gone) since it " +
          "was chosen, so the image with the runs' changes cannot be put together from it. " +
          "The undo journal and the sector log can still be downloaded; choose the file " +
          "again to run on it as it is now.";
      return false;
    }
  }

  // The original with the run's changed sectors over it, put together from
  // slices of the original: nothing but the changes is held in memory.
  async downloadImage() {
    if (!(await this.imageStillAsChosen())) return;
    this.save(this.changedImage(), this.changedImageName());
    this.changesNotDownloaded = false;
  }

  // The runs' changed sectors as [{offset, bytes}], in the order of the image.
  handedChanges() {
    this.received = [];
    Module.ccall("folio_hand_over_changes", null, [], []);
    const changes = this.received.filter((part) => part.name === "changed")
                        .map((part) => ({ offset: part.offset, bytes: part.bytes }));
    this.received = [];
    return changes.sort((a, b) => a.offset - b.offset);
  }

  // The undo journal's bytes, or null when no run wrote since the original.
  handedJournal() {
    this.received = [];
    Module.ccall("folio_hand_over_journal", "number", [], []);
    const journal = this.received.find((part) => part.name === "journal");
    this.received = [];
    return journal ? journal.bytes : null;
  }

  changedImage() {
    const changes = this.handedChanges();
    const parts = [];
    let position = 0;
    for (const change of changes) {
      if (change.offset > position) parts.push(this.image.slice(position, change.offset));
      parts.push(change.bytes);
      position = change.offset + change.bytes.length;
    }
    if (position < this.image.size) parts.push(this.image.slice(position));
    return new Blob(parts, { type: "application/octet-stream" });
  }

  changedImageName() {
    return this.derivedName("-changed");
  }

  journalName() {
    return this.derivedName("-undo", ".journal");
  }

  // Writes the runs' changes into the chosen file (save_back.js), then goes
  // on with the saved file as the original of the next runs.
  async saveImage() {
    if (!this.imageHandle || this.running || !this.changedSectors) return;
    this.setState("loading", "Saving to " + this.imageName + "…");
    const changes = this.handedChanges();
    const journal = this.handedJournal();
    const runs = this.journalRuns;
    const journalName = this.derivedName("-undo-" + timeStamp(), ".journal");
    const before = { name: this.imageName, size: this.image.size,
                     lastModified: this.imageLastModified };
    try {
      if (!journal) throw new SaveRefused("no undo journal was kept of the runs");
      await saveBack(this.imageHandle, this.image, changes, journal, journalName);
    } catch (error) {
      this.setState("ended", "Nothing is saved: " + error.message + ". The image, its undo " +
          "journal and the sector log can still be downloaded; choose the file again to run " +
          "on it as it is now.");
      return;
    }
    await this.sessions.discard(before);
    // The saved file is the original from now on.
    const saved = await this.imageHandle.getFile();
    this.image = saved;
    this.imageLastModified = saved.lastModified;
    this.readAhead = null;
    this.changesNotDownloaded = false;
    await this.openVolume();
    this.ranOnImage = true;
    this.saveJournal = journalName;
    const command = ["folioprep", "undo", journalName, this.imageName];
    if (runs > 1) command.push("--all");
    this.setUndoNote("The saving's undo journal takes the file back to what it was before: ",
                     command, ".");
    this.setState("ended", "Saved to " + this.imageName + ": " + changes.length +
        (changes.length === 1 ? " sector" : " sectors") + " written into it, their old bytes " +
        "first into the undo journal " + journalName + ", kept in the browser's own storage " +
        "(download it below). The next run starts on the file as saved.");
  }

  // Every write since the original as one change set, for folioprep apply.
  downloadChangeSet() {
    this.received = [];
    Module.ccall("folio_hand_over_change_set", "number", [], []);
    const changeSet = this.received.find((part) => part.name === "changeset");
    this.received = [];
    if (!changeSet) return;
    const name = this.derivedName("-changes", ".changes");
    this.save(new Blob([changeSet.bytes], { type: "application/octet-stream" }), name);
    $("status").textContent = "The change set " + name + " holds every write since the " +
        "original: " + ["folioprep", "apply", name, this.imageName, "--journal",
                        this.journalName()].map(shellWord).join(" ") +
        " writes it to the original file, journaled.";
  }

  // Applies a change set (folioprep apply's checks and order) to the chosen
  // file: into the page's changes first, then saved into the file with its
  // undo journal first, as any save.
  async applyChangeSet(file) {
    if (!this.imageHandle || this.running || !this.volumeReady) return;
    if (!(await this.imageStillAsChosen())) return;
    const bytes = new Uint8Array(await file.arrayBuffer());
    this.setState("loading", "Applying " + file.name + " to " + this.imageName + "…");
    const pointer = Module._malloc(Math.max(1, bytes.length));
    let error;
    try {
      HEAPU8.set(bytes, pointer);
      error = await this.call("folio_apply_change_set", "string", ["number", "number"],
                              [pointer, bytes.length]);
    } finally {
      Module._free(pointer);
    }
    if (error) {
      this.setState("ready", "Nothing is applied: " + file.name + ": " + error + ".");
      return;
    }
    this.ranOnImage = true;
    await this.readRunState();
    this.sectorLog = "";
    await this.saveImage();
  }

  async downloadSaveJournal() {
    this.save(await keptFile(this.saveJournal), this.saveJournal);
  }

  downloadJournal() {
    const journal = this.handedJournal();
    if (!journal) return;
    this.save(new Blob([journal], { type: "application/octet-stream" }), this.journalName());
  }

  downloadLog() {
    this.save(new Blob([this.sectorLog], { type: "text/plain" }),
              this.derivedName("-sectors", ".log"));
  }

  derivedName(suffix, extension) {
    const dot = this.imageName.lastIndexOf(".");
    const stem = dot > 0 ? this.imageName.slice(0, dot) : this.imageName;
    return stem + suffix + (extension || (dot > 0 ? this.imageName.slice(dot) : ".img"));
  }

  save(blob, name) {
    const link = document.createElement("a");
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }
}

// One more of the page's own scripts, after those already there.
function loadScript(source) {
  return new Promise((resolve, reject) => {
    const script = document.createElement("script");
    script.src = source;
    script.onload = resolve;
    script.onerror = () => reject(new Error("cannot load " + source));
    document.body.appendChild(script);
  });
}

function base64Bytes(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index++) bytes[index] = binary.charCodeAt(index);
  return bytes;
}

var Module = {
  instantiateWasm(imports, receiveInstance) {
    const instantiated = FROM_FILE ?
        loadScript("folio-wasm.js").then(() =>
            WebAssembly.instantiate(base64Bytes(FOLIO_WASM_BASE64), imports)) :
        WebAssembly.instantiateStreaming(MACHINE_MODULE, imports);
    instantiated.then((result) => receiveInstance(result.instance, result.module),
                      (error) => Module.onAbort("its module cannot be loaded: " + error.message));
    return {};
  },
  async onRuntimeInitialized() {
    performance.mark("folio:machine-ready");
    await Module.folioPage.useDemo();
    performance.mark("folio:page-ready");
    await Module.folioPage.showKeptSessions();
  },
  onAbort(what) {
    document.body.dataset.state = "stopped";
    $("status").textContent = "The machine stopped (" + what + "): reload the page to start again.";
  },
  print: (text) => console.log(text),
  printErr: (text) => console.warn(text),
};

Module.folioPage = new Page();

// Served over HTTPS or from localhost: the page keeps its files for opening
// with no network, and can be installed as an app. From file:// it stays a
// page as it is.
if (!FROM_FILE && window.isSecureContext && "serviceWorker" in navigator) {
  const manifest = document.createElement("link");
  manifest.rel = "manifest";
  manifest.href = "manifest.webmanifest";
  document.head.appendChild(manifest);
  navigator.serviceWorker.register("service_worker.js").catch((error) => {
    console.info("the page's files are not kept for offline use: " + error.message);
  });
}
