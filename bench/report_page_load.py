#!/usr/bin/env python3
"""The report page of the bench world's densest landblock: how long headless Chromium takes from
navigating to the page until the landblock's 3D view has first been drawn. Goal: under 5 s.

  bench/report_page_load.py [--build build/release] [--world bench-world] [--landblock 0x0114]
                            [--runs N] [--out DIR]

Surveys the landblock with tarnwick, turns the document into a report (the page, the thumbnails,
the landblock's .glb and its script), then opens the page --runs times (default 5) after one
warm-up, each time in a fresh browser, and prints the median. The time is the page's own clock
(from the start of navigation) once the view says it is ready and two more frames have been
drawn, so the first picture has reached the screen. Chromium is driven over its DevTools pipe:
no package beyond Python's own is needed. WebGL runs on Chromium's software renderer.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# Resolves once the view is ready (or failed) and two frames later, with the page's clock.
WAIT_FOR_FIRST_PICTURE = """
new Promise((resolve) => {
  (function wait() {
    const state = document.body && document.body.dataset.view;
    if (!state) { setTimeout(wait, 5); return; }
    requestAnimationFrame(() => requestAnimationFrame(() =>
        resolve({state, ms: performance.now()})));
  })();
})
"""


class DevTools:
    """Chromium's DevTools protocol over --remote-debugging-pipe: JSON messages ended by NUL,
    commands to the browser on its fd 3, answers and events from its fd 4."""

    def __init__(self, chromium, profile, timeout):
        to_browser_read, self._to_browser = os.pipe()
        self._from_browser, from_browser_write = os.pipe()

        def give_pipes():
            os.dup2(to_browser_read, 3)
            os.dup2(from_browser_write, 4)

        self._process = subprocess.Popen(
            [chromium, "--headless", "--no-sandbox", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--window-size=1400,1000",
             f"--user-data-dir={profile}", "--remote-debugging-pipe", "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(3, 4),
            preexec_fn=give_pipes)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self._buffer = b""
        self._next_id = 0
        self._timeout = timeout

    def close(self):
        """Asks the browser to close, so that it is done with its profile; kills it if it
        does not."""
        try:
            self.call("Browser.close")
            self._process.wait(timeout=10)
        except (OSError, RuntimeError, TimeoutError, subprocess.TimeoutExpired):
            self._process.kill()
            self._process.wait()
        os.close(self._to_browser)
        os.close(self._from_browser)

    def _message(self, deadline):
        while b"\0" not in self._buffer:
            if time.monotonic() > deadline:
                raise TimeoutError("Chromium did not answer in time")
            chunk = os.read(self._from_browser, 1 << 16)
            if not chunk:
                raise RuntimeError("Chromium closed its DevTools pipe")
            self._buffer += chunk
        text, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(text)

    def call(self, method, params=None, session=None):
        """Sends a command and returns its result; events that arrive meanwhile are dropped."""
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + self._timeout
        while True:
            answer = self._message(deadline)
            if answer.get("id") == self._next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer["result"]

    def wait_for_event(self, method, session):
        deadline = time.monotonic() + self._timeout
        while True:
            event = self._message(deadline)
            if event.get("method") == method and event.get("sessionId") == session:
                return event


def first_picture_ms(chromium, page, timeout):
    """Milliseconds from navigation until the view's first picture, in a fresh browser."""
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as profile:
        tools = DevTools(chromium, profile, timeout)
        try:
            target = tools.call("Target.createTarget", {"url": "about:blank"})["targetId"]
            session = tools.call("Target.attachToTarget",
                                 {"targetId": target, "flatten": True})["sessionId"]
            tools.call("Page.enable", session=session)
            tools.call("Page.navigate", {"url": "file://" + os.path.abspath(page)},
                       session=session)
            tools.wait_for_event("Page.loadEventFired", session)
            result = tools.call("Runtime.evaluate",
                                {"expression": WAIT_FOR_FIRST_PICTURE, "awaitPromise": True,
                                 "returnByValue": True}, session=session)["result"]["value"]
        finally:
            tools.close()
    if result["state"] != "ready":
        sys.exit(f"the page's 3D view did not load: {result['state']}")
    return result["ms"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--world", default="bench-world")
    parser.add_argument("--landblock", default="0x0114")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--out", help="where the report goes (default: a temporary directory)")
    parser.add_argument("--timeout", type=float, default=120, help="seconds for one page")
    args = parser.parse_args()

    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        sys.exit("Chromium is not installed: VELLMAR_WITH_BROWSER=1 scripts/install-deps")
    out = args.out or tempfile.mkdtemp(prefix="vellmar-page-load-")
    document = os.path.join(out, "survey.json")
    os.makedirs(out, exist_ok=True)
    subprocess.run([os.path.join(args.build, "survey", "tarnwick"), "--landblock", args.landblock,
                    "--portal-dat", os.path.join(args.world, "client_portal.dat"),
                    "--cell-dat", os.path.join(args.world, "client_cell_1.dat"),
                    "--json", document], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([os.path.join(args.build, "tools", "vellmar-dat", "vellmar-dat"), "report",
                    document, "-o", out], check=True)
    page = os.path.join(out, "index.html")
    glb = [name for name in os.listdir(out) if name.endswith(".glb")]
    size = sum(os.path.getsize(os.path.join(out, name)) for name in glb)
    print(f"Report of landblock {args.landblock}: {page} ({size / 2**20:.1f} MiB of .glb)")

    first_picture_ms(chromium, page, args.timeout)
    samples = [first_picture_ms(chromium, page, args.timeout) / 1000 for _ in range(args.runs)]
    print(f"page load to first 3D picture: median {statistics.median(samples):.2f} s "
          f"(goal under 5 s; runs: {', '.join(f'{s:.2f}' for s in samples)})")
    if not args.out:
        shutil.rmtree(out)


if __name__ == "__main__":
    main()
