"""Start-up time and memory of the program against a bare WebKitGTK window.

Both load the same page of the fixture site; the time is from starting the
process to the page's load event reaching the site, the memory is the
proportional set size (PSS) of the program's own process once the page has
loaded (the web content and network processes, the same for both, are listed
apart), with each page split among the processes of the run only (memory.py
says why; it needs root). Each run gets its own Xvfb and D-Bus session:

  python3 bench/startup/compare.py BUILD_DIR [RUNS] [--map]

--map adds the own memory by mapping (library, heap, thread stack, ...), the
largest differences first.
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
from memory import run_memory  # noqa: E402


def kernel_pss_kib(pid):
    """PSS as the kernel counts it: shared pages split among all the machine's processes."""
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
        helpers = children(d.app.pid)
        memory = run_memory([d.app.pid] + helpers)
        own = memory[d.app.pid]
        return [elapsed, sum(own.values()), sum(sum(memory[c].values()) for c in helpers), own,
                kernel_pss_kib(d.app.pid)]


def print_map(results, bare, program, limit=25):
    labels = {label for rows in results.values() for r in rows for label in r[3]}

    def median_of(name, label):
        return statistics.median(r[3].get(label, 0) for r in results[name]) / 1024

    rows = [(label, median_of(bare, label), median_of(program, label)) for label in labels]
    rows.sort(key=lambda row: -abs(row[2] - row[1]))
    print(f"\n{'own memory by mapping (MiB)':40} {'bare':>8} {'program':>8} {'difference':>10}")
    for label, b, p in rows[:limit]:
        print(f"{label[:40]:40} {b:8.2f} {p:8.2f} {p - b:+10.2f}")
    rest = sum(p - b for _, b, p in rows[limit:])
    print(f"{'(all other mappings)':40} {'':8} {'':8} {rest:+10.2f}")


def main():
    args = [a for a in sys.argv[1:] if a != "--map"]
    build = args[0]
    runs = int(args[1]) if len(args) > 1 else 3
    page = "http://127.0.0.1:47800/"
    bare, program = "bare WebKitGTK window", "nuvol-demo"
    programs = {
        bare: [os.path.join(build, "bench", "nuvol_bare_webview"), page],
        program: [os.path.join(build, "src", "nuvol-demo")],
    }
    results = {name: [] for name in programs}
    for _ in range(runs):  # alternate, so that both see the same machine
        for name, argv in programs.items():
            results[name].append(measure(argv))
    print(f"{'program':24} {'start→load (s)':>15} {'own PSS (MiB)':>14} {'helpers PSS (MiB)':>18}"
          f" {'own PSS machine-wide':>21}")
    summary = {}
    for name, rows in results.items():
        t = statistics.median(r[0] for r in rows)
        own = statistics.median(r[1] for r in rows) / 1024
        helpers = statistics.median(r[2] for r in rows) / 1024
        machine = statistics.median(r[4] for r in rows) / 1024
        summary[name] = (t, own)
        print(f"{name:24} {t:15.3f} {own:14.1f} {helpers:18.1f} {machine:21.1f}")
    (bt, bm), (pt, pm) = summary[bare], summary[program]
    print(f"start time ratio {pt / bt:.3f} (goal ≤ 1.05), own memory {pm - bm:+.1f} MiB (goal ≤ +7)")
    if "--map" in sys.argv:
        print_map(results, bare, program)


if __name__ == "__main__":
    if sys.argv[1] == "--one":
        print(json.dumps(measure_here(sys.argv[2:])))
    else:
        main()
