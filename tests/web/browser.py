"""Headless chromium driven through its DevTools protocol, for the page tests.

The browser is the chromium on PATH, started with a fresh profile and none of
its own network traffic; every request the page makes is kept, so a test can
see that the page asks for nothing but its own files.
"""

import base64
import json
import os
import shutil
import subprocess
import tempfile
import time
import urllib.request

import websocket

CHROMIUM_FLAGS = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-default-apps", "--disable-extensions", "--mute-audio",
    "--remote-debugging-port=0", "--window-size=1400,900",
]
START_TIMEOUT_S = 30


class BrowserError(Exception):
    pass


def find_chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    raise BrowserError("no chromium on PATH: scripts/install-deps installs Debian's chromium")


class Browser:
    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="folio-chromium-")
        flags = CHROMIUM_FLAGS + ["--user-data-dir=" + self.profile]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        self.process = subprocess.Popen([find_chromium()] + flags + ["about:blank"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port = self._devtools_port()
        targets = json.load(urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port))
        page = next(target for target in targets if target["type"] == "page")
        self.socket = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=60)
        self.next_id = 0
        self.events = []
        self.requests = []  # (loader, URL) of every request
        self.loader = None  # of the document last navigated to
        self.console = []
        self.dialogs = []  # the type of every dialog the page opened
        self.errors = []  # errors the browser reported, with their address
        self.send("Page.enable")
        self.send("Runtime.enable")
        self.send("Log.enable")
        self.send("Network.enable")

    def _devtools_port(self):
        marker = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.time() + START_TIMEOUT_S
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise BrowserError("chromium ended at start with status %d" % self.process.returncode)
            if os.path.exists(marker):
                with open(marker) as lines:
                    first = lines.readline().strip()
                if first:
                    return int(first)
            time.sleep(0.05)
        raise BrowserError("chromium did not open its DevTools port")

    def close(self):
        try:
            self.socket.close()
        finally:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
            shutil.rmtree(self.profile, ignore_errors=True)

    def _note(self, message):
        method = message.get("method")
        if method == "Network.requestWillBeSent":
            params = message["params"]
            self.requests.append((params.get("loaderId"), params["request"]["url"]))
        elif method == "Runtime.consoleAPICalled":
            self.console.append(" ".join(str(arg.get("value", arg.get("description", "")))
                                         for arg in message["params"]["args"]))
        elif method == "Log.entryAdded":
            # What the browser itself reports: refused requests, policy violations.
            entry = message["params"]["entry"]
            if entry.get("level") == "error":
                self.errors.append(entry.get("text", "") + " " + entry.get("url", ""))
        elif method == "Page.javascriptDialogOpening":
            # Leaving is always confirmed; the test sees that it was asked.
            self.dialogs.append(message["params"]["type"])
            self.next_id += 1
            self.socket.send(json.dumps({"id": self.next_id, "method": "Page.handleJavaScriptDialog",
                                         "params": {"accept": True}}))
        elif method == "Runtime.exceptionThrown":
            details = message["params"]["exceptionDetails"]
            self.console.append("exception: " + details.get("exception", {}).get(
                "description", details.get("text", "")))
            self.errors.append(self.console[-1])
        self.events.append(message)

    def send(self, method, **params):
        self.next_id += 1
        call_id = self.next_id
        self.socket.send(json.dumps({"id": call_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == call_id:
                if "error" in message:
                    raise BrowserError("%s: %s" % (method, message["error"]))
                return message.get("result", {})
            self._note(message)

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise BrowserError("page script failed: %s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, expression, what, timeout_s=60):
        deadline = time.time() + timeout_s
        while time.time() < deadline:
            value = self.evaluate("(() => { try { return %s; } catch (e) { return false; } })()"
                                  % expression)
            if value:
                return value
            time.sleep(0.02)
        raise BrowserError("timed out waiting for %s; console: %s" % (what, self.console[-5:]))

    def open(self, url):
        """Navigates; until the new document is there, the old one (if it is a
        page of ours) says it is leaving."""
        self.evaluate("document.body && (document.body.dataset.state = 'leaving')")
        self.loader = self.send("Page.navigate", url=url)["loaderId"]

    def requests_of_document(self):
        """The URLs the document last navigated to asked for."""
        return [url for loader, url in self.requests if loader == self.loader]

    def set_file(self, selector, path):
        document = self.send("DOM.getDocument")
        node = self.send("DOM.querySelector", nodeId=document["root"]["nodeId"], selector=selector)
        self.send("DOM.setFileInputFiles", nodeId=node["nodeId"], files=[path])

    def drop_file(self, path, x=400, y=300):
        """Drags the file from outside the browser and drops it on the page."""
        data = {"items": [], "files": [path], "dragOperationsMask": 1}
        for kind in ("dragEnter", "dragOver", "drop"):
            self.send("Input.dispatchDragEvent", type=kind, x=x, y=y, data=data)

    def allow_downloads(self, folder):
        self.send("Browser.setDownloadBehavior", behavior="allow", downloadPath=folder,
                  eventsEnabled=True)

    def screenshot(self, path):
        shot = self.send("Page.captureScreenshot", format="png")
        with open(path, "wb") as out:
            out.write(base64.b64decode(shot["data"]))

    def press(self, key_event):
        """Types one key as a real keyboard would: keyDown (with its text), keyUp."""
        down = dict(key_event)
        down["type"] = "keyDown" if "text" in key_event else "rawKeyDown"
        self.send("Input.dispatchKeyEvent", **down)
        up = {name: value for name, value in key_event.items() if name != "text"}
        up["type"] = "keyUp"
        self.send("Input.dispatchKeyEvent", **up)
