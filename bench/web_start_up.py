#!/usr/bin/python3
"""How long the web page takes to be ready, in headless chromium: from the
moment page.js runs to the machine's module compiled and started, and from
there to the demo volume chosen and opened (the page ready; the demo
volume's own part of it apart), over HTTP from
this machine and from file://. Medians of several fresh loads.

    bench/web_start_up.py [BUILD_WEB_DIR] [--runs N]    (scripts/build-web first)
"""

import argparse
import functools
import http.server
import os
import statistics
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import browser  # noqa: E402

MEASURES = """(() => {
  const at = (name) => performance.getEntriesByName(name)[0].startTime;
  const script = performance.getEntriesByName(new URL('folio.js', location).href)[0];
  return {script_arrived: script ? script.responseEnd : null, page_script: at('folio:page-script'),
          machine: at('folio:machine-ready') - at('folio:page-script'),
          demo_and_ready: at('folio:page-ready') - at('folio:machine-ready'),
          demo_volume: at('folio:demo-laid-out') - at('folio:demo-asked'),
          ready_after_folio_js: script ? at('folio:page-ready') - script.responseEnd : null};
})()"""


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *arguments):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("web", nargs="?", default="build/web")
    parser.add_argument("--runs", type=int, default=9)
    options = parser.parse_args()
    handler = functools.partial(QuietHandler, directory=options.web)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    bases = {"http": "http://127.0.0.1:%d/" % server.server_address[1],
             "file": "file://" + os.path.abspath(options.web) + "/"}
    chromium = browser.Browser()
    try:
        for kind, base in bases.items():
            samples = []
            for _ in range(options.runs):
                chromium.open(base + "index.html?" + str(len(samples)))
                chromium.wait_for("performance.getEntriesByName('folio:page-ready').length > 0", "the page")
                samples.append(chromium.evaluate(MEASURES))
            for name in ("machine", "demo_volume", "demo_and_ready", "ready_after_folio_js"):
                values = [sample[name] for sample in samples if sample[name] is not None]
                if values:
                    print("%-5s %-22s median %7.1f ms  (min %.1f, max %.1f)" % (
                        kind, name, statistics.median(values), min(values), max(values)))
    finally:
        chromium.close()
        server.shutdown()


if __name__ == "__main__":
    main()
