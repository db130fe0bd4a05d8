#!/usr/bin/env python3
"""Runs one emscripten test program in headless Chromium, as a WebGL page
runs it, and exits with the program's status:

    run_in_chromium.py CHROMIUM PROGRAM.js [ARGUMENT...]

A page served from 127.0.0.1 loads the program; its output and exit status
come back to this script as a POST, which it prints. The browser starts
with a fresh profile and nothing that reaches past this machine.
"""
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

TIMEOUT_SECONDS = 600

PAGE = """<!doctype html>
<meta charset="utf-8">
<title>tarvo tests</title>
<script>
var lines = [];
var reported = false;
function report(code) {
  if (reported) return;
  reported = true;
  fetch("/result", {method: "POST", body: JSON.stringify({code: code, output: lines.join("\\n")})});
}
var Module = {
  arguments: ARGUMENTS,
  print: function (text) { lines.push(text); },
  printErr: function (text) { lines.push(text); },
  onExit: function (code) { report(code); },
  onAbort: function (what) { lines.push("aborted: " + what); report(134); }
};
window.addEventListener("error", function (e) {
  if (reported) return;
  lines.push("uncaught: " + e.message);
  report(135);
});
</script>
<script src="PROGRAM"></script>
"""


def main():
    chromium, program, arguments = sys.argv[1], sys.argv[2], sys.argv[3:]
    folder = os.path.dirname(os.path.abspath(program))
    page = PAGE.replace("ARGUMENTS", json.dumps(arguments)).replace(
        "PROGRAM", os.path.basename(program))
    result = {}
    done = threading.Event()

    class Handler(http.server.SimpleHTTPRequestHandler):
        extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                          ".wasm": "application/wasm", ".js": "text/javascript"}

        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=folder, **kwargs)

        def do_GET(self):
            if self.path.split("?")[0] == "/":
                body = page.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            else:
                super().do_GET()

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            if self.path == "/result" and not done.is_set():
                result.update(json.loads(self.rfile.read(length)))
                done.set()
            self.send_response(204)
            self.end_headers()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    profile = tempfile.mkdtemp(prefix="tarvo-chromium-")
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + profile]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
    url = f"http://127.0.0.1:{server.server_address[1]}/"
    browser = subprocess.Popen([chromium, *flags, url], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        if not done.wait(TIMEOUT_SECONDS):
            print(f"no result from the page within {TIMEOUT_SECONDS} s")
            return 1
    finally:
        browser.terminate()
        try:
            browser.wait(30)
        except subprocess.TimeoutExpired:
            browser.kill()
            browser.wait()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)
    print(result.get("output", ""))
    print(f"exit status in Chromium: {result.get('code')}")
    return 0 if result.get("code") == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
