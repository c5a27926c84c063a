#!/usr/bin/python3
"""The web page in a real (headless) chromium, against the native programs.

Each case types a key script into the page through the browser's own key
events and checks every screen the page shows, cell for cell and attribute
for attribute, against the native program's --trace of the same script on
the same image; then what the page lets the user download: the image with
the run's changes (read back through mtools, checked by fsck.fat) and the
sector log. The page must ask for nothing but its own files.

    tests/web/page_test.py BUILD_WEB_DIR NATIVE_APPS_DIR ARTEFACTS_DIR [UNITTEST OPTIONS]
"""

import base64
import functools
import hashlib
import http.server
import json
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

WEB_DIR = APPS_DIR = ARTEFACTS = None
PAGE_FILES = {"index.html", "session_store.js", "save_back.js", "page.js", "page.css", "folio.js", "folio.wasm",
              "folio-wasm.js", "service_worker.js", "manifest.webmanifest", "icon.svg"}
CLOCK = "2026-01-01T00:00:00"
SECTOR = 512
MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")

# Browser key events for the named keys the scripts use.
NAMED_KEY_EVENTS = {
    "{Enter}": {"key": "Enter", "code": "Enter", "windowsVirtualKeyCode": 13, "text": "\r"},
    "{Esc}": {"key": "Escape", "code": "Escape", "windowsVirtualKeyCode": 27},
    "{Tab}": {"key": "Tab", "code": "Tab", "windowsVirtualKeyCode": 9},
    "{Bksp}": {"key": "Backspace", "code": "Backspace", "windowsVirtualKeyCode": 8},
    "{PgDn}": {"key": "PageDown", "code": "PageDown", "windowsVirtualKeyCode": 34},
    "{PgUp}": {"key": "PageUp", "code": "PageUp", "windowsVirtualKeyCode": 33},
    "{End}": {"key": "End", "code": "End", "windowsVirtualKeyCode": 35},
    "{Down}": {"key": "ArrowDown", "code": "ArrowDown", "windowsVirtualKeyCode": 40},
    "{F1}": {"key": "F1", "code": "F1", "windowsVirtualKeyCode": 112},
}

# The screen as the page shows it: each row's glyphs, and each cell's
# attribute read back from the classes of the span that draws it.
READ_SCREEN = """(() => {
  const rows = [], attrs = [];
  for (const row of document.querySelectorAll('#screen .row')) {
    let text = '', hex = '';
    for (const span of row.children) {
      const glyphs = [...span.textContent];
      const classes = span.className.split(' ');
      let attribute = 0;
      for (const name of classes) {
        if (name[0] === 'f') attribute |= Number(name.slice(1));
        if (name[0] === 'b') attribute |= Number(name.slice(1)) << 4;
        if (name === 'blink') attribute |= 0x80;
      }
      text += glyphs.join('');
      hex += attribute.toString(16).toUpperCase().padStart(2, '0').repeat(glyphs.length);
    }
    rows.push(text);
    attrs.push(hex);
  }
  const cursor = document.getElementById('cursor');
  return {rows, attrs, beeps: Number(document.getElementById('screen').dataset.beeps),
          cursor: cursor.hidden ? null : [Number(cursor.dataset.row), Number(cursor.dataset.column)]};
})()"""


def key_tokens(script):
    """The keys of a script written with printable characters and {Name}s."""
    tokens, index = [], 0
    while index < len(script):
        if script[index] == "{":
            end = script.index("}", index)
            tokens.append(script[index:end + 1])
            index = end + 1
        else:
            tokens.append(script[index])
            index += 1
    return tokens


def key_event(token):
    if token in NAMED_KEY_EVENTS:
        return NAMED_KEY_EVENTS[token]
    return {"key": token, "text": token}


def run_native(program, image, script, extra=()):
    """The native run's trace objects and its sector log, on a copy of image."""
    work = tempfile.mkdtemp(prefix="folio-native-")
    try:
        copy = os.path.join(work, "image")
        shutil.copyfile(image, copy)
        with open(os.path.join(work, "keys"), "w") as keys:
            keys.write(script)
        subprocess.run([os.path.join(APPS_DIR, program), copy, "--keys", os.path.join(work, "keys"),
                        "--trace", os.path.join(work, "trace"), "--io-log",
                        os.path.join(work, "io"), "--clock", CLOCK] + list(extra), check=True)
        with open(os.path.join(work, "trace")) as lines:
            trace = [json.loads(line) for line in lines]
        with open(os.path.join(work, "io")) as log:
            io_log = log.read()
        with open(copy, "rb") as after:
            image_after = after.read()
        return trace, io_log, image_after
    finally:
        shutil.rmtree(work)


def mtools(*arguments):
    return subprocess.run(arguments, env=MTOOLS_ENV, check=True, capture_output=True).stdout


def fsck(image, offset=0):
    if offset:
        volume = image + ".volume"
        with open(image, "rb") as whole, open(volume, "wb") as out:
            whole.seek(offset)
            out.write(whole.read())
        image = volume
    return subprocess.run(["fsck.fat", "-n", image], capture_output=True, text=True)


def changed_sectors(before, after):
    return {index for index in range(len(before) // SECTOR)
            if before[index * SECTOR:(index + 1) * SECTOR] != after[index * SECTOR:(index + 1) * SECTOR]}


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *arguments):
        pass


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="folio-page-")
        cls.downloads = os.path.join(cls.work, "downloads")
        os.makedirs(cls.downloads)
        handler = functools.partial(QuietHandler, directory=WEB_DIR)
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.http_base = "http://127.0.0.1:%d/" % cls.server.server_address[1]
        cls.file_base = "file://" + os.path.abspath(WEB_DIR) + "/"
        cls.browser = browser.Browser()
        cls.browser.allow_downloads(cls.downloads)

    def setUp(self):
        # Each case sees only its own downloads, under the names the page gives.
        self.empty_downloads()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.shutdown()
        shutil.rmtree(cls.work, ignore_errors=True)

    # ---- images ----

    def floppy_with_work(self):
        """A 1.44 MB FAT12 volume from mkfs.fat: \\WORK of 40 files (several
        pages of entries), an empty \\OUT, and a POINTER file."""
        image = os.path.join(self.work, "floppy.img")
        if os.path.exists(image):
            os.remove(image)
        subprocess.run(["mkfs.fat", "-C", "-F", "12", "--invariant", image, "1440"], check=True,
                       capture_output=True)
        mtools("mmd", "-i", image, "::WORK", "::OUT")
        for number in range(1, 41):
            name = os.path.join(self.work, "F%d.TXT" % number)
            with open(name, "w") as out:
                out.write("file %d\n" % number)
            mtools("mcopy", "-i", image, name, "::WORK/")
        subprocess.run([os.path.join(APPS_DIR, "folioprep"), "pointer", image], check=True,
                       capture_output=True)
        return image

    def fat16_behind_mbr(self):
        """A hard-disk image: an MBR whose partition 1 (06h) holds a 16 MiB
        FAT16 volume with \\DOCS and a POINTER file, and partition 2 a type
        the programs cannot use."""
        volume = os.path.join(self.work, "fat16.vol")
        if os.path.exists(volume):
            os.remove(volume)
        subprocess.run(["mkfs.fat", "-C", "-F", "16", "--invariant", volume, "16384"], check=True,
                       capture_output=True)
        mtools("mmd", "-i", volume, "::DOCS")
        readme = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "READ-ME.DOC")
        mtools("mcopy", "-i", volume, readme, "::DOCS/")
        subprocess.run([os.path.join(APPS_DIR, "folioprep"), "pointer", volume], check=True,
                       capture_output=True)
        first = 2048
        with open(volume, "rb") as part:
            volume_bytes = part.read()
        count = len(volume_bytes) // SECTOR
        mbr = bytearray(SECTOR)
        struct.pack_into("<B3xB3xII", mbr, 446, 0x80, 0x06, first, count)
        struct.pack_into("<B3xB3xII", mbr, 462, 0x00, 0x83, first + count, 2048)
        mbr[510:512] = b"\x55\xaa"
        image = os.path.join(self.work, "disk.img")
        with open(image, "wb") as out:
            out.write(mbr + bytes((first - 1) * SECTOR) + volume_bytes + bytes(2048 * SECTOR))
        return image, first * SECTOR

    # ---- the page ----

    def load(self, base):
        page = self.browser
        page.open(base + "index.html")
        page.wait_for("document.body.dataset.state === 'ready'", "the page on the demo volume")
        return page

    def open_image(self, page, image, by_drop=False):
        page.evaluate("document.body.dataset.state = 'choosing'")
        if by_drop:
            page.drop_file(image)
        else:
            page.set_file("#image-file", image)
        page.wait_for("document.body.dataset.state === 'ready'", "the image to be looked at")

    def start(self, page, program, button="start"):
        page.evaluate("document.querySelector('input[name=program][value=\"%d\"]').click()" % program)
        page.evaluate("document.getElementById('%s').click()" % button)
        page.wait_for("document.body.dataset.state === 'running'", "the run to start")

    def status(self, page):
        return page.evaluate("document.getElementById('status').textContent")

    def back_up_work(self, page, backup="W1", button="start", what="the run to end"):
        """Runs folioglyph's D of \\WORK into \\OUT\\<backup>.BU to its end."""
        self.start(page, 0, button)
        self.type_keys(page, "D\\OUT\\%s.BU{Enter}\\WORK{Enter}X" % backup)
        page.wait_for("document.body.dataset.state === 'ended'", what)

    def expect_screen(self, page, expected, what):
        shown = page.evaluate(READ_SCREEN)
        for row in range(25):
            self.assertEqual(shown["rows"][row], expected["rows"][row],
                             "%s: the glyphs of row %d" % (what, row))
            self.assertEqual(shown["attrs"][row], expected["attrs"][row],
                             "%s: the attributes of row %d" % (what, row))
        self.assertEqual(shown["cursor"], expected["cursor"], "%s: the cursor" % what)
        self.assertEqual(shown["beeps"], expected["beeps"], "%s: the bells rung" % what)

    def type_and_compare(self, page, script, trace, screenshot_at=None, screenshot=None):
        """Types the script key by key; before each key, the page's screen must
        be the native trace's screen of that key wait, and at the end its last.
        The page is photographed at key wait screenshot_at."""
        waits = [entry for entry in trace if "wait" in entry]
        tokens = key_tokens(script)
        self.assertEqual(len(waits), len(tokens), "the native run read every key once")
        for number, (token, expected) in enumerate(zip(tokens, waits), start=1):
            page.wait_for("document.getElementById('screen').dataset.wait === '%d'" % number,
                          "key wait %d" % number)
            self.expect_screen(page, expected, "key wait %d (before %s)" % (number, token))
            if number == screenshot_at:
                page.screenshot(os.path.join(ARTEFACTS, screenshot))
            page.press(key_event(token))
        page.wait_for("document.body.dataset.state === 'ended'", "the run to end")
        self.assertEqual(trace[-1]["end"], "exit")
        self.assertEqual(page.evaluate("document.body.dataset.exit"), str(trace[-1]["exit"]))
        self.expect_screen(page, trace[-1], "the end of the run")

    def download(self, page, button):
        before = set(os.listdir(self.downloads))
        page.evaluate("document.getElementById('%s').click()" % button)
        deadline = time.time() + 30
        while time.time() < deadline:
            new = [name for name in set(os.listdir(self.downloads)) - before
                   if not name.endswith(".crdownload")]
            if new:
                path = os.path.join(self.downloads, new[0])
                time.sleep(0.2)
                return path
            time.sleep(0.05)
        self.fail("no download from %s; the page says: %s" % (button, self.status(page)))

    def type_keys(self, page, script):
        """Types the script into the running program, each key at its key wait."""
        first = int(page.evaluate("document.getElementById('screen').dataset.wait || '0'") or 0)
        for number, token in enumerate(key_tokens(script), start=1):
            page.wait_for("document.getElementById('screen').dataset.wait === '%d'" % number,
                          "key wait %d" % number)
            page.press(key_event(token))
        return first

    def empty_downloads(self):
        for name in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, name))

    def expect_only_own_files(self, page, base):
        requests = page.requests_of_document()
        self.assertIn(base + "folio.js", requests)
        # The module once: as its own file over HTTP, from its script copy
        # only where nothing can be fetched.
        from_file = base.startswith("file:")
        self.assertEqual(requests.count(base + "folio.wasm"), 0 if from_file else 1, requests)
        self.assertEqual(requests.count(base + "folio-wasm.js"), 1 if from_file else 0, requests)
        for url in requests:
            if url.startswith("blob:") or url.startswith("data:"):
                continue
            self.assertTrue(url.startswith(base) and url[len(base):] in PAGE_FILES,
                            "the page asked for " + url)

    # ---- the cases ----

    def test_back_up_on_a_floppy_image_served_locally(self):
        image = self.floppy_with_work()
        with open(image, "rb") as original:
            original_bytes = original.read()
        # Keys the browser would keep for itself (Tab, F1, Backspace) among them.
        script = ("{F1}{Tab}V1\\WORK{Enter}{PgDn}{End}{Esc}{Esc}"
                  "D\\OUT\\WORKX{Bksp}.BU{Enter}\\WORK{Enter}X")
        trace, native_log, native_after = run_native("folioglyph", image, script)

        page = self.load(self.http_base)
        self.open_image(page, image)
        self.assertTrue(page.evaluate("document.getElementById('volume-label').hidden"),
                        "a whole-volume image offers no partitions")
        self.start(page, 0)
        self.assertEqual(page.evaluate("document.activeElement.id"), "screen")
        self.type_and_compare(page, script, trace, 12, "page-floppy.png")
        self.assertEqual(page.evaluate("document.activeElement.id"), "screen",
                         "Tab typed to the program, not to the page")

        downloaded = self.download(page, "download-image")
        self.assertTrue(downloaded.endswith("floppy-changed.img"), downloaded)
        with open(downloaded, "rb") as result:
            after = result.read()
        self.assertEqual(len(after), len(original_bytes))
        self.assertEqual(changed_sectors(original_bytes, after),
                         changed_sectors(original_bytes, native_after),
                         "the page's run changed the sectors the native run changed")
        check = fsck(downloaded)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        native_copy = os.path.join(self.work, "native.img")
        with open(native_copy, "wb") as out:
            out.write(native_after)
        backed_up = mtools("mtype", "-i", downloaded, "::OUT/WORK.BU")
        self.assertEqual(backed_up, mtools("mtype", "-i", native_copy, "::OUT/WORK.BU"))
        self.assertEqual(len(backed_up), 3 * SECTOR, "the whole chain of \\WORK")
        with open(self.download(page, "download-log")) as log:
            self.assertEqual(log.read(), native_log, "the sector log is the native --io-log")
        # The undo journal takes the downloaded image back to the original.
        journal = self.download(page, "download-journal")
        self.assertTrue(journal.endswith("floppy-undo.journal"), journal)
        undone = subprocess.run([os.path.join(APPS_DIR, "folioprep"), "undo", journal, downloaded],
                                capture_output=True, text=True)
        self.assertEqual(undone.returncode, 0, undone.stdout + undone.stderr)
        with open(downloaded, "rb") as result:
            self.assertEqual(result.read(), original_bytes, "undo gives back the original")
        with open(image, "rb") as untouched:
            self.assertEqual(untouched.read(), original_bytes, "the chosen file is never written")

        # Again on the image as left: the back-up is still there.
        self.start(page, 0, "again-as-left")
        page.wait_for("document.getElementById('screen').dataset.wait === '1'", "the menu")
        page.press(key_event("X"))
        page.wait_for("document.body.dataset.state === 'ended'", "the second run to end")
        self.assertRegex(self.status(page), r"[1-9][0-9]* of them differ")
        # And on the original: nothing written, nothing to download.
        self.start(page, 0, "again-original")
        page.wait_for("document.getElementById('screen').dataset.wait === '1'", "the menu")
        page.press(key_event("X"))
        page.wait_for("document.body.dataset.state === 'ended'", "the third run to end")
        self.assertIn("the image is as it was", self.status(page))
        self.assertTrue(page.evaluate("document.getElementById('download-image').disabled"))
        self.expect_only_own_files(page, self.http_base)

    def test_fat16_partition_behind_an_mbr(self):
        image, offset = self.fat16_behind_mbr()
        script = "V1\\DOCS{Enter}{End}{Esc}{Esc}V3\\DOCS\\READ-ME.DOC{Enter}{PgDn}{Esc}{Esc}X"
        trace, native_log, _ = run_native("folioglyph", image, script)

        page = self.load(self.http_base)
        self.open_image(page, image, by_drop=True)
        self.assertEqual(page.evaluate("document.getElementById('image-name').textContent"),
                         "disk.img")
        options = page.evaluate("[...document.querySelectorAll('#volume option')]"
                                ".map(o => [o.value, o.disabled, o.textContent])")
        self.assertEqual([(value, disabled) for value, disabled, _ in options],
                         [("1", False), ("2", True)])
        self.assertIn("type 06h", options[0][2])
        self.assertFalse(page.evaluate("document.getElementById('volume-label').hidden"))
        self.start(page, 0)
        self.type_and_compare(page, script, trace, 10, "page-fat16.png")
        with open(self.download(page, "download-log")) as log:
            self.assertEqual(log.read(), native_log)
        self.assertIn("the image is as it was", self.status(page))

        # Ended from the page while a view has POINTER diverted: led out
        # through the program's exit, which puts it back.
        self.start(page, 0, "again-as-left")
        for number, token in enumerate(key_tokens("V1\\DOCS{Enter}"), start=1):
            page.wait_for("document.getElementById('screen').dataset.wait === '%d'" % number,
                          "key wait %d" % number)
            page.press(key_event(token))
        page.wait_for("document.getElementById('screen').dataset.wait === '9'", "the view")
        self.assertIn("Viewing Directory", page.evaluate(READ_SCREEN)["rows"][23])
        page.evaluate("document.getElementById('end-run').click()")
        page.wait_for("document.body.dataset.state === 'ended'", "the led-out run to end")
        self.assertIn("ended when asked to (exit status 0)", self.status(page))
        self.assertTrue(page.evaluate("document.getElementById('download-image').disabled"),
                        "a run that changed nothing has no image to download")
        self.expect_only_own_files(page, self.http_base)

    def test_an_image_gone_from_the_disk_is_an_error_on_the_page(self):
        image = self.floppy_with_work()
        page = self.load(self.http_base)
        self.open_image(page, image)
        os.remove(image)
        page.evaluate("document.getElementById('start').click()")
        page.wait_for("document.body.dataset.state === 'ended'", "the run to fail")
        self.assertEqual(page.evaluate("document.body.dataset.exit"), "2")
        self.assertRegex(self.status(page), "^folioglyph could not start: cannot read the boot sector")
        # The page still works: the demo volume runs.
        page.evaluate("document.getElementById('use-demo').click()")
        page.wait_for("document.body.dataset.state === 'ready'", "the demo volume")
        self.start(page, 0)
        page.wait_for("document.getElementById('screen').dataset.wait === '1'", "the menu")
        page.press(key_event("X"))
        page.wait_for("document.body.dataset.state === 'ended'", "the demo run to end")
        self.assertEqual(page.evaluate("document.body.dataset.exit"), "0")

    def image_digest(self, page):
        """The SHA-256 of the image with the runs' changes, as a download would give it."""
        return page.evaluate("""(async () => {
          const bytes = await Module.folioPage.changedImage().arrayBuffer();
          const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
          return [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
        })()""")

    def continue_kept_session(self, page, image):
        self.open_image(page, image)
        page.wait_for("!document.getElementById('session-offer').hidden", "the kept session")
        self.assertEqual(page.evaluate("document.getElementById('continue-session').textContent"),
                         "Continue the session on floppy.img")
        self.assertTrue(page.evaluate("document.getElementById('start').disabled"),
                        "no new run before the kept session is answered")
        page.evaluate("document.getElementById('continue-session').click()")
        page.wait_for("document.body.dataset.state === 'ended'", "the session continued")
        self.assertIn("The session on floppy.img is continued", self.status(page))

    def test_a_reload_asks_first_and_the_session_is_kept(self):
        image = self.floppy_with_work()
        with open(image, "rb") as original:
            original_bytes = original.read()
        page = self.load(self.http_base)
        self.open_image(page, image)
        self.back_up_work(page)
        before = self.image_digest(page)

        # After a change not downloaded: asked, then the session is offered
        # on the same file and continued.
        page.dialogs.clear()
        self.load(self.http_base)
        self.assertEqual(page.dialogs, ["beforeunload"], "leaving with changes not downloaded")
        page.wait_for("!document.getElementById('kept-sessions').hidden", "the kept sessions named")
        self.assertIn("the session on floppy.img",
                      page.evaluate("document.getElementById('kept-sessions').textContent"))
        self.continue_kept_session(page, image)
        self.assertEqual(self.image_digest(page), before)
        downloaded = self.download(page, "download-image")
        with open(downloaded, "rb") as result:
            self.assertEqual(hashlib.sha256(result.read()).hexdigest(), before)
        check = fsck(downloaded)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

        # Downloaded: leaving asks nothing.
        page.dialogs.clear()
        self.load(self.http_base)
        self.assertEqual(page.dialogs, [])

        # During a run: asked; the session is as the last ended run left it.
        self.continue_kept_session(page, image)
        self.start(page, 0, "again-as-left")
        self.type_keys(page, "D\\OUT\\W2.BU{Enter}")
        page.dialogs.clear()
        self.load(self.http_base)
        self.assertEqual(page.dialogs, ["beforeunload"], "leaving during a run")
        self.continue_kept_session(page, image)
        self.assertEqual(self.image_digest(page), before)
        self.empty_downloads()
        journal = self.download(page, "download-journal")
        downloaded = self.download(page, "download-image")
        undone = subprocess.run([os.path.join(APPS_DIR, "folioprep"), "undo", journal, downloaded],
                                capture_output=True, text=True)
        self.assertEqual(undone.returncode, 0, undone.stdout + undone.stderr)
        with open(downloaded, "rb") as result:
            self.assertEqual(result.read(), original_bytes, "the kept journal undoes the kept run")

        # Another file of the same name and size is not offered the session.
        other = bytearray(original_bytes)
        other[SECTOR * 40:SECTOR * 40 + 5] = b"other"
        stat = os.stat(image)
        with open(image, "wb") as out:
            out.write(other)
        os.utime(image, (stat.st_atime, stat.st_mtime))
        self.load(self.http_base)
        self.open_image(page, image)
        time.sleep(0.3)
        self.assertTrue(page.evaluate("document.getElementById('session-offer').hidden"),
                        "a session is never laid over another file")
        # Discarded, it is offered no more.
        with open(image, "wb") as out:
            out.write(original_bytes)
        os.utime(image, (stat.st_atime, stat.st_mtime))
        self.load(self.http_base)
        self.open_image(page, image)
        page.wait_for("!document.getElementById('session-offer').hidden", "the kept session")
        page.evaluate("document.getElementById('discard-session').click()")
        page.wait_for("document.getElementById('status').textContent === "
                      "'The kept session is discarded.'", "the discard")
        self.assertTrue(page.evaluate("document.getElementById('session-offer').hidden"))
        self.assertFalse(page.evaluate("document.getElementById('start').disabled"))
        self.load(self.http_base)
        self.open_image(page, image)
        time.sleep(0.3)
        self.assertTrue(page.evaluate("document.getElementById('session-offer').hidden"))

    def kept_file(self, page, name):
        """A file of the page's origin-private file system."""
        encoded = page.evaluate("""(async () => {
          const file = await keptFile(%s);
          const bytes = new Uint8Array(await file.arrayBuffer());
          let text = '';
          for (let at = 0; at < bytes.length; at += 8192) {
            text += String.fromCharCode(...bytes.subarray(at, at + 8192));
          }
          return btoa(text);
        })()""" % json.dumps(name))
        return base64.b64decode(encoded)

    def test_a_save_back_keeps_the_write_ahead_rule(self):
        image = self.floppy_with_work()
        with open(image, "rb") as original:
            original_bytes = original.read()
        page = self.load(self.http_base)
        self.assertTrue(page.evaluate("canSaveBack()"))
        self.assertTrue(page.evaluate("document.getElementById('save-note').hidden"),
                        "no word of a missing API where it is there")
        # The image in the origin-private file system, whose handles are the
        # ones the file picker gives.
        page.evaluate("""(() => {
          const upload = document.createElement('input');
          upload.type = 'file';
          upload.id = 'upload';
          document.body.appendChild(upload);
        })()""")
        page.set_file("#upload", image)
        page.evaluate("""(async () => {
          const storage = await navigator.storage.getDirectory();
          const handle = await storage.getFileHandle('floppy.img', {create: true});
          const stream = await handle.createWritable();
          await stream.write(document.getElementById('upload').files[0]);
          await stream.close();
          document.body.dataset.state = 'choosing';
          Module.folioPage.chooseImageHandle(handle);
        })()""")
        page.wait_for("document.body.dataset.state === 'ready'", "the kept image to be looked at")
        self.assertFalse(page.evaluate("document.getElementById('save-image').hidden"))
        self.assertEqual(page.evaluate("document.getElementById('save-image').textContent"),
                         "Save to floppy.img")
        self.back_up_work(page)
        self.back_up_work(page, "W2", "again-as-left", what="the second run to end")
        expected = self.image_digest(page)

        page.evaluate("document.getElementById('save-image').click()")
        page.wait_for("document.getElementById('status').textContent.startsWith('Saved to')",
                      "the save")
        saved = self.kept_file(page, "floppy.img")
        self.assertEqual(hashlib.sha256(saved).hexdigest(), expected,
                         "the file holds what a download would have given")
        command = shlex.split(page.evaluate("document.getElementById('undo-command').textContent"))
        self.assertEqual(command[:2], ["folioprep", "undo"])
        self.assertEqual(command[3:], ["floppy.img", "--all"])
        journal = self.kept_file(page, command[2])
        with open(self.download(page, "download-save-journal"), "rb") as downloaded:
            self.assertEqual(downloaded.read(), journal)

        place = os.path.join(self.work, "saved")
        shutil.rmtree(place, ignore_errors=True)
        os.makedirs(place)
        with open(os.path.join(place, "floppy.img"), "wb") as out:
            out.write(saved)
        with open(os.path.join(place, command[2]), "wb") as out:
            out.write(journal)
        check = fsck(os.path.join(place, "floppy.img"))
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertEqual(len(mtools("mtype", "-i", os.path.join(place, "floppy.img"),
                                    "::OUT/W2.BU")), 3 * SECTOR)
        undone = subprocess.run([os.path.join(APPS_DIR, "folioprep")] + command[1:], cwd=place,
                                capture_output=True, text=True)
        self.assertEqual(undone.returncode, 0, undone.stdout + undone.stderr)
        with open(os.path.join(place, "floppy.img"), "rb") as result:
            self.assertEqual(result.read(), original_bytes,
                             "the saving's journal takes the file back byte for byte")

        # The session goes on with the saved file as its original.
        self.start(page, 0, "again-as-left")
        self.type_keys(page, "D\\OUT\\W3.BU{Enter}\\WORK{Enter}X")
        page.wait_for("document.body.dataset.state === 'ended'", "the run on the saved file")
        self.assertIn("7 sectors written since the original", self.status(page))
        # Changed by another program before the save: refused, nothing written.
        page.evaluate("""(async () => {
          const storage = await navigator.storage.getDirectory();
          const handle = await storage.getFileHandle('floppy.img');
          const stream = await handle.createWritable({keepExistingData: true});
          await stream.write({type: 'write', position: 512 * 100, data: new Uint8Array([1, 2, 3])});
          await stream.close();
        })()""")
        changed = self.kept_file(page, "floppy.img")
        page.evaluate("document.getElementById('save-image').click()")
        page.wait_for("document.getElementById('status').textContent.startsWith('Nothing is saved')",
                      "the refusal")
        self.assertIn("floppy.img has changed on disk since it was chosen", self.status(page))
        self.assertEqual(self.kept_file(page, "floppy.img"), changed)
        page.evaluate("document.getElementById('download-image').click()")
        page.wait_for("document.getElementById('status').textContent.includes('changed on disk "
                      "(or is gone)')", "the download refused")

    def choose_kept_handle(self, page, image, name):
        """Chooses image as a file of the origin-private file system, whose
        handle lets the page write to it, as the file picker's does."""
        page.evaluate("""(() => {
          if (document.getElementById('upload')) return;
          const upload = document.createElement('input');
          upload.type = 'file';
          upload.id = 'upload';
          document.body.appendChild(upload);
        })()""")
        page.set_file("#upload", image)
        page.evaluate("""(async () => {
          const storage = await navigator.storage.getDirectory();
          const handle = await storage.getFileHandle(%s, {create: true});
          const stream = await handle.createWritable();
          await stream.write(document.getElementById('upload').files[0]);
          await stream.close();
          document.body.dataset.state = 'choosing';
          Module.folioPage.chooseImageHandle(handle);
        })()""" % json.dumps(name))
        page.wait_for("document.body.dataset.state === 'ready'", "the kept image to be looked at")

    def test_a_change_set_kept_on_the_page_is_applied_by_folioprep(self):
        image = self.floppy_with_work()
        with open(image, "rb") as original:
            original_bytes = original.read()
        page = self.load(self.http_base)
        self.open_image(page, image)
        self.assertTrue(page.evaluate("document.getElementById('download-change-set').disabled"),
                        "a change set before any run")
        self.back_up_work(page)
        self.back_up_work(page, "W2", "again-as-left", what="the second run to end")
        expected = self.image_digest(page)
        change_set = self.download(page, "download-change-set")
        self.assertIn("folioprep apply", self.status(page))

        place = tempfile.mkdtemp(prefix="folio-apply-", dir=self.work)
        target = os.path.join(place, "floppy.img")
        shutil.copyfile(image, target)
        folioprep = os.path.join(APPS_DIR, "folioprep")
        journal = os.path.join(place, "apply.jnl")
        applied = subprocess.run([folioprep, "apply", change_set, target, "--journal", journal],
                                 capture_output=True, text=True)
        self.assertEqual(applied.returncode, 0, applied.stdout + applied.stderr)
        with open(target, "rb") as result:
            self.assertEqual(hashlib.sha256(result.read()).hexdigest(), expected,
                             "the change set gives the image the page's runs left")
        check = fsck(target)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        undone = subprocess.run([folioprep, "undo", journal, target], capture_output=True,
                                text=True)
        self.assertEqual(undone.returncode, 0, undone.stdout + undone.stderr)
        with open(target, "rb") as result:
            self.assertEqual(result.read(), original_bytes)

    def test_a_change_set_is_applied_to_the_chosen_file_through_the_save(self):
        image = self.floppy_with_work()
        with open(image, "rb") as original:
            original_bytes = original.read()
        keys = "D\\OUT\\W1.BU{Enter}\\WORK{Enter}X"
        place = tempfile.mkdtemp(prefix="folio-try-", dir=self.work)
        change_set = os.path.join(place, "try.changes")
        tried = run_native("folioglyph", image, keys, ["--scratch", "--changes", change_set])
        _, _, direct = run_native("folioglyph", image, keys)
        self.assertEqual(tried[2], original_bytes, "the scratch run wrote the image")
        page = self.load(self.http_base)
        self.choose_kept_handle(page, image, "tried.img")
        self.assertFalse(page.evaluate("document.getElementById('apply-change-set-label').hidden"))
        page.set_file("#apply-change-set", change_set)
        page.wait_for("document.getElementById('status').textContent.startsWith('Saved to')",
                      "the change set applied and saved")
        saved = self.kept_file(page, "tried.img")
        self.assertEqual(saved, direct, "the file as a direct run of the same keys leaves it")
        command = shlex.split(page.evaluate("document.getElementById('undo-command').textContent"))
        self.assertEqual(command[:2], ["folioprep", "undo"])
        journal = self.kept_file(page, command[2])
        with open(os.path.join(place, "tried.img"), "wb") as out:
            out.write(saved)
        with open(os.path.join(place, command[2]), "wb") as out:
            out.write(journal)
        undone = subprocess.run([os.path.join(APPS_DIR, "folioprep")] + command[1:], cwd=place,
                                capture_output=True, text=True)
        self.assertEqual(undone.returncode, 0, undone.stdout + undone.stderr)
        with open(os.path.join(place, "tried.img"), "rb") as result:
            self.assertEqual(result.read(), original_bytes)
        # The file holds it now: a second apply writes nothing.
        page.set_file("#apply-change-set", change_set)
        page.wait_for("document.getElementById('status').textContent.startsWith('Nothing is "
                      "applied')", "the second apply refused")
        self.assertIn("holds this change set already", self.status(page))
        self.assertEqual(self.kept_file(page, "tried.img"), saved)

    def test_a_session_the_browser_cannot_keep_is_said(self):
        image = self.floppy_with_work()
        page = self.load(self.http_base)
        # As in a browser that keeps no storage for the page.
        page.evaluate("Module.folioPage.sessions.database = async () => null")
        self.open_image(page, image)
        self.back_up_work(page)
        self.assertIn("The browser could not keep this session", self.status(page))
        self.assertFalse(page.evaluate("document.getElementById('download-image').disabled"))

    def test_without_the_file_system_access_api_the_page_says_why_and_downloads(self):
        script = self.browser.send("Page.addScriptToEvaluateOnNewDocument",
                                   source="delete window.showOpenFilePicker")["identifier"]
        try:
            image = self.floppy_with_work()
            page = self.load(self.http_base)
            self.assertFalse(page.evaluate("canSaveBack()"))
            self.assertFalse(page.evaluate("document.getElementById('save-note').hidden"))
            self.assertIn("File System Access",
                          page.evaluate("document.getElementById('save-note').textContent"))
            self.open_image(page, image)
            self.back_up_work(page)
            self.assertTrue(page.evaluate("document.getElementById('save-image').hidden"))
            self.assertTrue(self.download(page, "download-image").endswith("floppy-changed.img"))
        finally:
            self.browser.send("Page.removeScriptToEvaluateOnNewDocument", identifier=script)

    def test_the_undo_command_takes_every_run_back(self):
        image = self.floppy_with_work()
        with open(image, "rb") as original:
            original_bytes = original.read()
        page = self.load(self.http_base)
        self.open_image(page, image)
        self.assertEqual(page.evaluate("document.getElementById('undo-command').textContent"),
                         "folioprep undo JOURNAL IMAGE")
        for runs in (1, 2, 3):
            with self.subTest(runs=runs):
                self.start(page, 0, "start" if runs == 1 else "again-as-left")
                self.type_keys(page, "D\\OUT\\W%d.BU{Enter}\\WORK{Enter}X" % runs)
                page.wait_for("document.body.dataset.state === 'ended'", "run %d to end" % runs)
                self.empty_downloads()
                downloaded = self.download(page, "download-image")
                journal = self.download(page, "download-journal")
                command = shlex.split(
                    page.evaluate("document.getElementById('undo-command').textContent"))
                self.assertEqual(command[:2], ["folioprep", "undo"])
                self.assertEqual(command[2:4], [os.path.basename(journal),
                                                os.path.basename(downloaded)],
                                 "the command names the files as downloaded")
                self.assertEqual("--all" in command, runs > 1)
                undone = subprocess.run([os.path.join(APPS_DIR, "folioprep")] + command[1:],
                                        cwd=self.downloads, capture_output=True, text=True)
                self.assertEqual(undone.returncode, 0, undone.stdout + undone.stderr)
                with open(downloaded, "rb") as result:
                    self.assertEqual(result.read(), original_bytes,
                                     "after %d runs the command gives back the original" % runs)
                if runs > 1:
                    self.assertIn("the %d runs since the original" % runs,
                                  page.evaluate("document.getElementById('undo-note').textContent"))
        # A run on the original starts the journal afresh: one run again.
        self.start(page, 0, "again-original")
        self.type_keys(page, "D\\OUT\\W9.BU{Enter}\\WORK{Enter}X")
        page.wait_for("document.body.dataset.state === 'ended'", "the run on the original")
        self.assertNotIn("--all", page.evaluate("document.getElementById('undo-command').textContent"))

    def test_a_file_changed_on_disk_is_said_before_download(self):
        image = self.floppy_with_work()
        page = self.load(self.http_base)
        self.open_image(page, image)
        self.back_up_work(page)
        with open(image, "r+b") as changed:
            changed.seek(SECTOR * 100)
            changed.write(b"changed by another program")
        stat = os.stat(image)
        os.utime(image, (stat.st_atime, stat.st_mtime + 5))
        self.empty_downloads()
        page.evaluate("document.getElementById('download-image').click()")
        page.wait_for("document.getElementById('status').textContent.includes('changed on disk')",
                      "the page to say the file changed")
        status = self.status(page)
        self.assertIn("floppy.img has changed on disk", status)
        self.assertIn("the undo journal and the sector log can still be downloaded", status.lower())
        self.assertIn("choose the file again", status)
        time.sleep(0.5)
        self.assertEqual([name for name in os.listdir(self.downloads)], [],
                         "no image is downloaded from a changed file")
        # What does not need the file still comes down.
        self.assertTrue(self.download(page, "download-journal").endswith(".journal"))
        self.assertTrue(self.download(page, "download-log").endswith(".log"))

    def test_images_the_machine_would_refuse_are_refused_when_chosen(self):
        floppy = self.floppy_with_work()
        with open(floppy, "rb") as whole:
            floppy_bytes = whole.read()
        disk, offset = self.fat16_behind_mbr()
        with open(disk, "rb") as whole:
            disk_bytes = whole.read()
        cases = [
            ("short.img", floppy_bytes[:-SECTOR],
             "short.img: the image is truncated: the volume has 2880 sectors, "
             "the image holds 2879 sectors"),
            ("short-disk.img", disk_bytes[:offset + 8192 * SECTOR],
             "short-disk.img: the image is truncated: the volume has 32768 sectors, "
             "the image holds 8192 sectors"),
            ("zeros.img", bytes(64 * SECTOR),
             "zeros.img: not a FAT12/FAT16 volume: no boot sector and no partition table "
             "at sector 0"),
            ("tiny.img", bytes(100),
             "tiny.img: not a FAT12/FAT16 volume: the image is shorter than one sector"),
        ]
        page = self.load(self.http_base)
        for name, contents, message in cases:
            with self.subTest(name):
                path = os.path.join(self.work, name)
                with open(path, "wb") as out:
                    out.write(contents)
                self.open_image(page, path)
                status = self.status(page)
                self.assertTrue(status.startswith(message), status)
                self.assertEqual(status.count("not a FAT12/FAT16 volume"),
                                 1 if "FAT12" in message else 0, status)
                self.assertTrue(page.evaluate("document.getElementById('start').disabled"),
                                "no Start on a refused image")

    def test_start_in_above_the_root_is_refused_in_the_hosts_words(self):
        page = self.load(self.http_base)
        cases = [("..", 'Start in ".." climbs above the root directory'),
                 ("\\A\\..\\..", 'Start in "\\A\\..\\.." climbs above the root directory'),
                 ("C:\\", 'Start in takes a path without drive, not "C:\\"')]
        for value, message in cases:
            with self.subTest(value):
                page.evaluate("document.getElementById('start-directory').value = %s"
                              % json.dumps(value))
                page.evaluate("document.getElementById('start').click()")
                page.wait_for("document.body.dataset.state === 'ended'", "the refusal")
                self.assertEqual(self.status(page), "folioglyph could not start: " + message)
                page.evaluate("document.getElementById('use-demo').click()")
                page.wait_for("document.body.dataset.state === 'ready'", "the demo volume")

    def test_browser_keys_become_the_key_script_names(self):
        numpad = "location: KeyboardEvent.DOM_KEY_LOCATION_NUMPAD, "
        cases = [
            ("key: 'Enter'", "{Enter}"), ("key: 'Escape'", "{Esc}"),
            ("key: 'Backspace'", "{Bksp}"), ("key: 'Tab'", "{Tab}"),
            ("key: 'Tab', shiftKey: true", "{Key:00:0F}"), ("key: 'ArrowUp'", "{Up}"),
            ("key: 'ArrowLeft'", "{Left}"), ("key: 'PageDown'", "{PgDn}"),
            ("key: 'Home'", "{Home}"), ("key: 'Insert'", "{Ins}"), ("key: 'Delete'", "{Del}"),
            ("key: 'F1'", "{F1}"), ("key: 'F10'", "{F10}"), ("key: 'F11'", None),
            (numpad + "key: '7'", "{KP7}"), (numpad + "key: 'Enter'", "{Enter}"),
            ("key: 'a', ctrlKey: true", "{Ctrl+A}"), ("key: 'Z', ctrlKey: true", "{Ctrl+Z}"),
            ("key: '1', ctrlKey: true", None), ("key: 'x', altKey: true", None),
            ("key: 'v', metaKey: true", None), ("key: 'V', shiftKey: true", "V"),
            ("key: '{'", "{{"), ("key: '}'", "}"), ("key: '\\\\'", "\\"),
            ("key: 'é'", "é"), ("key: 'Dead'", None), ("key: 'Shift'", None),
            # AltGr, reported with Ctrl and Alt as well, types its character.
            ("key: '\\\\', ctrlKey: true, altKey: true, modifierAltGraph: true", "\\"),
            # Ctrl+[ is Esc; what the browser keeps whatever the page does is
            # left to it; Ctrl+Shift+V pastes; Ctrl+F1 leaves the screen.
            ("key: '[', ctrlKey: true", "{Esc}"), ("key: 'w', ctrlKey: true", None),
            ("key: 'T', ctrlKey: true, shiftKey: true", None), ("key: 'n', ctrlKey: true", None),
            ("key: 'V', ctrlKey: true, shiftKey: true", None), ("key: 'v', ctrlKey: true", "{Ctrl+V}"),
            ("key: 'F1', ctrlKey: true", None),
        ]
        page = self.load(self.file_base)
        for init, expected in cases:
            with self.subTest(init):
                self.assertEqual(page.evaluate("keyText(new KeyboardEvent('keydown', {%s}))" % init),
                                 expected)

    def test_pasted_text_becomes_keys(self):
        cases = [("ab{}\\", ["a", "b", "{{", "}", "\\"]),
                 ("one\r\ntwo\rthree\n", ["o", "n", "e", "{Enter}", "t", "w", "o", "{Enter}",
                                           "t", "h", "r", "e", "e", "{Enter}"]),
                 ("\tx\u0007\u007f\u00e9\u2592", ["{Tab}", "x", "\u00e9", "\u2592"])]
        page = self.load(self.file_base)
        for text, keys in cases:
            with self.subTest(text):
                self.assertEqual(page.evaluate("pastedKeys(%s)" % json.dumps(text)), keys)

    def test_a_paste_is_typed_as_the_native_keys(self):
        image = self.floppy_with_work()
        pasted = "V1\\W\u00e9\r\n"
        rest = "{Esc}{Esc}X"
        trace, _, _ = run_native("folioglyph", image, "V1\\W\u00e9{Enter}" + rest)
        waits = [entry for entry in trace if "wait" in entry]
        page = self.load(self.http_base)
        self.open_image(page, image)
        self.start(page, 0)
        page.wait_for("document.getElementById('screen').dataset.wait === '1'", "the menu")
        # Ctrl+Shift+V with the text on the clipboard; a real keyboard's key
        # binding gives the paste command, which a synthetic key names.
        page.send("Emulation.setFocusEmulationEnabled", enabled=True)
        page.send("Browser.grantPermissions", origin=self.http_base.rstrip("/"),
                  permissions=["clipboardReadWrite", "clipboardSanitizedWrite"])
        self.assertEqual(page.evaluate("navigator.clipboard.writeText(%s).then(() => 'written')"
                                       % json.dumps(pasted)), "written")
        page.press({"key": "V", "code": "KeyV", "windowsVirtualKeyCode": 86, "modifiers": 2 | 8,
                    "commands": ["paste"]})
        for number, token in enumerate(key_tokens(rest), start=7):
            page.wait_for("document.getElementById('screen').dataset.wait === '%d'" % number,
                          "key wait %d" % number)
            self.expect_screen(page, waits[number - 1], "key wait %d after the paste" % number)
            page.press(key_event(token))
        page.wait_for("document.body.dataset.state === 'ended'", "the run to end")
        self.expect_screen(page, trace[-1], "the end of the run")

    def test_a_keyboard_user_reaches_the_controls_and_sees_the_status(self):
        page = self.load(self.http_base)
        # As in a window that has the focus, which a headless one has not.
        page.send("Emulation.setFocusEmulationEnabled", enabled=True)
        page.evaluate("document.getElementById('image-file').focus()")
        self.assertEqual(page.evaluate(
            "getComputedStyle(document.querySelector('label[for=image-file]')).outlineStyle"),
            "solid", "the focus of Open an image is shown")
        self.start(page, 0)
        page.wait_for("document.getElementById('screen').dataset.wait === '1'", "the menu")
        ctrl_f1 = dict(NAMED_KEY_EVENTS["{F1}"], modifiers=2)
        page.press(ctrl_f1)
        self.assertEqual(page.evaluate("document.activeElement.id"), "end-run")
        self.assertEqual(page.evaluate("document.getElementById('screen').dataset.wait"), "1",
                         "the key that leaves the screen types nothing")
        self.assertIn("Ctrl+F1", page.evaluate("document.getElementById('screen-hint').textContent"))
        page.press({"key": "Enter", "code": "Enter", "windowsVirtualKeyCode": 13, "text": "\r"})
        page.wait_for("document.body.dataset.state === 'ended'", "the run ended from the keyboard")
        self.assertIn("ended when asked to", self.status(page))

        page.send("Emulation.setDeviceMetricsOverride", width=1024, height=768,
                  deviceScaleFactor=1, mobile=False)
        try:
            for state in ("ended", "running"):
                with self.subTest(state):
                    if state == "running":
                        self.start(page, 0, "again-as-left")
                    box = page.evaluate("""(() => {
                      const box = document.getElementById('status').getBoundingClientRect();
                      const middle = document.elementFromPoint(box.left + 5, box.top + 8);
                      return {top: box.top, bottom: box.bottom, height: innerHeight,
                              shown: middle !== null && middle.closest('#status') !== null};
                    })()""")
                    self.assertGreaterEqual(box["top"], 0)
                    self.assertLessEqual(box["bottom"], box["height"], box)
                    self.assertTrue(box["shown"], "nothing covers the status line")
        finally:
            page.send("Emulation.clearDeviceMetricsOverride")
        page.evaluate("document.getElementById('end-run').click()")
        page.wait_for("document.body.dataset.state === 'ended'", "the run to end")

    def test_the_page_loads_with_no_error(self):
        for base in (self.http_base, self.file_base):
            with self.subTest(base[:5]):
                page = self.browser
                page.errors.clear()
                page.console.clear()
                self.load(base)
                self.assertEqual(page.errors, [], "the browser reported errors on load")
                self.assertEqual(page.console, [], "the page logged on load")
                self.expect_only_own_files(page, base)

    def test_the_page_opens_offline_after_one_visit(self):
        # A server of its own, on this machine only, stopped halfway.
        handler = functools.partial(QuietHandler, directory=WEB_DIR)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        base = "http://127.0.0.1:%d/" % server.server_address[1]
        try:
            page = self.load(base)
            page.wait_for("navigator.serviceWorker.controller !== null", "the page's files kept")
            self.assertEqual(page.evaluate("document.querySelector('link[rel=manifest]').href"),
                             base + "manifest.webmanifest")
            self.assertEqual(page.send("Page.getInstallabilityErrors")["installabilityErrors"], [],
                             "the page can be installed as an app")
        finally:
            server.shutdown()
            server.server_close()
        page.errors.clear()
        page = self.load(base)
        self.start(page, 0)
        page.wait_for("document.getElementById('screen').dataset.wait === '1'", "the menu")
        self.assertIn("Folioglyphometer", page.evaluate(READ_SCREEN)["rows"][1])
        page.press(key_event("X"))
        page.wait_for("document.body.dataset.state === 'ended'", "the offline run to end")
        self.assertEqual(page.evaluate("document.body.dataset.exit"), "0")
        # From file:// the page registers nothing.
        page = self.load(self.file_base)
        self.assertFalse(page.evaluate("document.querySelector('link[rel=manifest]') !== null"))
        # Nor does it offer to save into a file: it has no storage for the journal.
        self.assertFalse(page.evaluate("canSaveBack()"))
        self.assertIn("Opened from a file",
                      page.evaluate("document.getElementById('save-note').textContent"))

    def test_docpager_on_the_demo_volume_from_a_file_url(self):
        demo = os.path.join(self.work, "demo.img")
        subprocess.run([os.path.join(APPS_DIR, "folioprep"), "demo", demo], check=True,
                       capture_output=True)
        script = "{PgDn}{Down}{PgUp}{Enter}{PgDn}{Esc}"
        trace, _, _ = run_native("docpager", demo, script)

        page = self.load(self.file_base)
        self.assertIn("demo volume", page.evaluate("document.getElementById('image-name').textContent"))
        self.start(page, 1)
        self.type_and_compare(page, script, trace)
        self.expect_only_own_files(page, self.file_base)


def main():
    global WEB_DIR, APPS_DIR, ARTEFACTS
    if len(sys.argv) < 4:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    WEB_DIR, APPS_DIR, ARTEFACTS = (os.path.abspath(argument) for argument in sys.argv[1:4])
    os.makedirs(ARTEFACTS, exist_ok=True)
    # Anything after the three folders goes to unittest (-k PATTERN, say).
    program = unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[4:], exit=False)
    result = program.result
    bad = len(result.failures) + len(result.errors)
    print("web tests: %d passed, %d failed" % (result.testsRun - bad, bad))
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
