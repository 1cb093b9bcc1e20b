"""What a step back costs in a bare WebKitGTK 6.0 view, with WebKit's page
cache off and on.

A page X of http://127.0.0.1 is shown, its script goes on to a light page
"next" of the same origin (location.href), and the script of "next" calls
history.back(). The time of a step is from that history.back() to X being
shown again: X's `load` event, or its `pageshow` when WebKit brings X back
from the page cache (then there is no `load`). Both ends are read in the
pages, on the wall clock (performance.timeOrigin + performance.now()); "UI"
is the same step up to the view's load-changed FINISHED in this process. The first two steps of each
row warm the HTTP cache and are not counted.

  small  X has one frame of another origin (http://localhost)
  heavy  X has the same frame, 1 MB of JavaScript that runs for 50 ms when
         it loads, and 40 images; its script and images are sent with
         Cache-Control: max-age=3600

The documents are sent without Cache-Control (--doc-cache-control sets one,
e.g. no-store, which makes each step fetch X again). The pages' server runs
in a child process, and each row in a new process of its own. After each
row's steps the web content processes of its view and their PSS are read
(PSS as the kernel counts it: shared pages split among all the machine's
processes). Debian packages: python3-gi, gir1.2-webkit-6.0, xvfb, dbus.
Run it on a private desktop, best in a network namespace of its own:

  dbus-run-session -- xvfb-run -a /usr/bin/python3 bench/back_step.py
  tests/own_network.sh dbus-run-session -- xvfb-run -a /usr/bin/python3 \\
      bench/back_step.py [--steps 20] [--pages small,heavy] [--page-cache off,on] \\
      [--doc-cache-control no-store] [--port 48320]
"""
import argparse
import json
import math
import os
import random
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

WARM_UP = 2
IMAGES = 40
SCRIPT_KIB = 1024
SCRIPT_MS = 50

# ---------------------------------------------------------------- the pages' server


def png(seed, side=64):
    """A PNG of noise, so that it does not compress to nothing (about 12 KiB)."""
    rng = random.Random(seed)
    rows = b"".join(b"\0" + bytes(rng.getrandbits(8) for _ in range(side * 3)) for _ in range(side))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def heavy_script():
    numbers = []
    size = 0
    i = 0
    while size < SCRIPT_KIB * 1024:
        text = str((i * 7919) % 1000003)
        numbers.append(text)
        size += len(text) + 1
        i += 1
    return ("const DATA = [" + ",".join(numbers) + "];\n"
            "(function () {\n"
            "  const start = performance.now();\n"
            "  let sum = 0;\n"
            f"  while (performance.now() - start < {SCRIPT_MS})\n"
            "    for (let i = 0; i < DATA.length; i += 97) sum += DATA[i];\n"
            "  window.heavySum = sum;\n"
            "})();\n")


# Reports to this process: {"page": ..., "event": ..., "t": wall-clock ms}.
REPORT = """<script>
function report(event) {
  window.webkit.messageHandlers.bench.postMessage(JSON.stringify(
    {page: PAGE, event: event, t: performance.timeOrigin + performance.now()}));
}
addEventListener('load', () => report('load'));
addEventListener('pageshow', e => { if (e.persisted) report('restored'); });
</script>"""


def serve(port, doc_cache_control):
    from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

    page_origin = f"http://127.0.0.1:{port}"
    frame = f'<iframe src="http://localhost:{port}/frame" style="width:400px;height:150px"></iframe>'
    images = "".join(f'<img src="/img/{i}.png" width="32" height="32">' for i in range(IMAGES))
    docs = {
        "/small": f"<!doctype html><title>small</title><script>const PAGE='small'</script>{REPORT}"
                  f"<h1>small</h1>{frame}",
        "/heavy": f"<!doctype html><title>heavy</title><script>const PAGE='heavy'</script>{REPORT}"
                  f'<script src="/heavy.js"></script><h1>heavy</h1>{frame}<div>{images}</div>',
        "/next": f"<!doctype html><title>next</title><script>const PAGE='next'</script>{REPORT}"
                 "<script>function back() { report('back'); history.back(); }</script><h1>next</h1>",
        "/frame": "<!doctype html><title>frame</title><p>a frame of another origin</p>",
    }
    subresources = {"/heavy.js": ("text/javascript", heavy_script().encode())}
    for i in range(IMAGES):
        subresources[f"/img/{i}.png"] = ("image/png", png(i))

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            path = self.path.split("?")[0]
            headers = {}
            if path in docs:
                kind, body = "text/html; charset=utf-8", docs[path].encode()
                if doc_cache_control:
                    headers["Cache-Control"] = doc_cache_control
            elif path in subresources:
                kind, body = subresources[path]
                headers["Cache-Control"] = "max-age=3600"
            else:
                kind, body, headers = "text/plain", b"not here", {}
            self.send_response(200 if body != b"not here" else 404)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            for name, value in headers.items():
                self.send_header(name, value)
            self.end_headers()
            try:
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError):
                pass

    server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    print(f"serving {page_origin}", flush=True)
    server.serve_forever()


def start_server(port, doc_cache_control):
    child = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--serve", str(port),
                              "--doc-cache-control", doc_cache_control], stdout=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return child
        except OSError:
            if child.poll() is not None:
                sys.exit(f"the pages' server did not start on port {port}")
            time.sleep(0.05)
    child.kill()
    sys.exit("the pages' server did not answer")


# ---------------------------------------------------------------- the view


def web_processes(root):
    """PIDs of the WebKit web content processes among ROOT's descendants."""
    parents, names = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        names[int(entry)] = stat[stat.index("(") + 1:stat.rindex(")")]
        parents[int(entry)] = int(stat[stat.rindex(")") + 2:].split()[1])
    found = []
    for pid, name in names.items():
        if not name.startswith("WebKitWebProces"):
            continue
        ancestor = parents.get(pid)
        while ancestor and ancestor != root:
            ancestor = parents.get(ancestor)
        if ancestor == root:
            found.append(pid)
    return found


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def percentile(values, fraction):
    """The nearest-rank percentile."""
    ordered = sorted(values)
    return ordered[max(0, math.ceil(fraction * len(ordered)) - 1)]


def measure(page, page_cache, steps, port):
    """One row: STEPS counted steps back to PAGE in a new view."""
    from gi.repository import GLib, Gtk, WebKit

    folder = tempfile.mkdtemp(prefix="back-step-")
    session = WebKit.NetworkSession.new(os.path.join(folder, "data"), os.path.join(folder, "cache"))
    content = WebKit.UserContentManager()
    content.register_script_message_handler("bench", None)
    view = WebKit.WebView(network_session=session, user_content_manager=content)
    view.get_settings().set_enable_page_cache(page_cache)
    window = Gtk.Window(title="back step")
    window.set_default_size(800, 600)
    window.set_child(view)
    window.present()

    reports = []   # what the pages reported: {"page", "event", "t"}
    finished = []  # wall clock (ms) of each load-changed FINISHED
    content.connect("script-message-received::bench",
                    lambda _manager, value: reports.append(json.loads(value.to_string())))

    def load_changed(_view, event):
        if event == WebKit.LoadEvent.FINISHED:
            finished.append(time.time() * 1000)
    view.connect("load-changed", load_changed)
    GLib.timeout_add(20, lambda: True)  # wakes run_until() now and then

    def run_until(done, timeout=15):
        deadline = time.monotonic() + timeout
        while not done():
            if time.monotonic() > deadline:
                raise TimeoutError(f"{page}, page cache {page_cache}: nothing came in {timeout} s")
            GLib.MainContext.default().iteration(True)

    def report(from_page, events, since):
        """The first report of FROM_PAGE of one of EVENTS after the first SINCE ones."""
        return next((r for r in reports[since:] if r["page"] == from_page and r["event"] in events), None)

    def settle(seconds):
        end = time.monotonic() + seconds
        run_until(lambda: time.monotonic() > end)

    origin = f"http://127.0.0.1:{port}"
    view.load_uri(f"{origin}/{page}")
    run_until(lambda: report(page, ("load",), 0))
    in_page, ui, restored = [], [], 0
    for step in range(WARM_UP + steps):
        settle(0.3)
        since = len(reports)
        view.evaluate_javascript(f"location.href = '{origin}/next'", -1, None, None, None, None)
        run_until(lambda: report("next", ("load",), since))
        settle(0.3)
        since, finished_before = len(reports), len(finished)
        view.evaluate_javascript("back()", -1, None, None, None, None)
        run_until(lambda: report(page, ("load", "restored"), since) and len(finished) > finished_before)
        if step < WARM_UP:
            continue
        back, shown = report("next", ("back",), since), report(page, ("load", "restored"), since)
        in_page.append(shown["t"] - back["t"])
        ui.append(finished[finished_before] - back["t"])
        restored += shown["event"] == "restored"
    settle(0.5)
    processes = web_processes(os.getpid())
    memory = sum(pss_kib(pid) for pid in processes) / 1024
    window.destroy()
    shutil.rmtree(folder, ignore_errors=True)
    version = f"{WebKit.get_major_version()}.{WebKit.get_minor_version()}.{WebKit.get_micro_version()}"
    return {"version": version, "page": page, "page cache": "on" if page_cache else "off",
            "steps": len(in_page),
            "restored": restored, "median": statistics.median(in_page), "p90": percentile(in_page, 0.9),
            "ui median": statistics.median(ui), "ui p90": percentile(ui, 0.9),
            "web procs": len(processes), "web PSS MiB": memory}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--steps", type=int, default=20)
    parser.add_argument("--pages", default="small,heavy")
    parser.add_argument("--page-cache", default="off,on")
    parser.add_argument("--doc-cache-control", default="", help="Cache-Control of the documents")
    parser.add_argument("--port", type=int, default=48320)
    parser.add_argument("--serve", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--row", nargs=2, metavar=("PAGE", "CACHE"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.serve:
        serve(args.serve, args.doc_cache_control)
        return
    if args.row:
        # One row in a process of its own, so that no view or web process of
        # another row is still around when its processes are counted.
        import gi
        gi.require_version("Gtk", "4.0")
        gi.require_version("WebKit", "6.0")
        from gi.repository import Gtk
        Gtk.init()
        print(json.dumps(measure(args.row[0], args.row[1] == "on", args.steps, args.port)))
        return

    server = start_server(args.port, args.doc_cache_control)
    rows = []
    try:
        for page in args.pages.split(","):
            for cache in args.page_cache.split(","):
                result = subprocess.run([sys.executable, os.path.abspath(__file__), "--row", page, cache,
                                         "--steps", str(args.steps), "--port", str(args.port)],
                                        stdout=subprocess.PIPE, text=True, check=True)
                rows.append(json.loads(result.stdout.strip().splitlines()[-1]))
    finally:
        server.terminate()
        server.wait()
    print(f"WebKitGTK {rows[0]['version']}; step back = history.back() in the page until the page is "
          f"shown (ms); documents' Cache-Control: {args.doc_cache_control or '(none)'}")
    print(f"{'page':6} {'page cache':10} {'steps':>5} {'restored':>8} {'median':>7} {'p90':>7} "
          f"{'UI median':>9} {'UI p90':>7} {'web procs':>9} {'web PSS MiB':>11}")
    for r in rows:
        print(f"{r['page']:6} {r['page cache']:10} {r['steps']:5} {r['restored']:8} {r['median']:7.1f} "
              f"{r['p90']:7.1f} {r['ui median']:9.1f} {r['ui p90']:7.1f} {r['web procs']:9} "
              f"{r['web PSS MiB']:11.1f}")


if __name__ == "__main__":
    main()
