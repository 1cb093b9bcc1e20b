"""Start-up time and memory of the program against a bare WebKitGTK window.

Both load the same page of the fixture site; the time is from starting the
process to the page's load event reaching the site, the memory is the
proportional set size (PSS) of the program's own process once the page has
loaded (the web content and network processes, the same for both, are listed
apart). Each run gets its own Xvfb and D-Bus session:

  python3 bench/startup/compare.py BUILD_DIR [RUNS]
"""
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from desktop import Desktop  # noqa: E402


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return 0


def children(pid):
    out = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout
    found = []
    for child in out.split():
        found.append(int(child))
        found.extend(children(int(child)))
    return found


def measure(argv):
    out = subprocess.run(["dbus-run-session", "--", sys.executable, __file__, "--one"] + argv,
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out.splitlines()[-1])


def measure_here(argv):
    with Desktop(argv) as d:
        start = time.monotonic()
        d.start_program()
        elapsed = time.monotonic() - start
        time.sleep(1)  # let the first paint and the update check settle
        own = pss_kib(d.app.pid)
        helpers = sum(pss_kib(c) for c in children(d.app.pid))
        return [elapsed, own, helpers]


def main():
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    page = "http://127.0.0.1:47800/"
    programs = {
        "bare WebKitGTK window": [os.path.join(build, "bench", "nuvol_bare_webview"), page],
        "nuvol-demo": [os.path.join(build, "src", "nuvol-demo")],
    }
    results = {name: [] for name in programs}
    for _ in range(runs):  # alternate, so that both see the same machine
        for name, argv in programs.items():
            results[name].append(measure(argv))
    print(f"{'program':24} {'start→load (s)':>15} {'own PSS (MiB)':>14} {'helpers PSS (MiB)':>18}")
    summary = {}
    for name, rows in results.items():
        t = statistics.median(r[0] for r in rows)
        own = statistics.median(r[1] for r in rows) / 1024
        helpers = statistics.median(r[2] for r in rows) / 1024
        summary[name] = (t, own)
        print(f"{name:24} {t:15.3f} {own:14.1f} {helpers:18.1f}")
    (bt, bm), (pt, pm) = summary["bare WebKitGTK window"], summary["nuvol-demo"]
    print(f"start time ratio {pt / bt:.3f} (goal ≤ 1.05), own memory {pm - bm:+.1f} MiB (goal ≤ +10)")


if __name__ == "__main__":
    if sys.argv[1] == "--one":
        print(json.dumps(measure_here(sys.argv[2:])))
    else:
        main()
