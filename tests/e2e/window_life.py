"""End-to-end cases of the window itself: the user closing it.
Usage (inside dbus-run-session): window_life.py <case> <program> [argument...]
The program may be a whole command line (say, under a memory checker)."""
import json
import os
import re
import subprocess
import sys

from desktop import Desktop, wait_until
from wm_delete import send_wm_delete

# What GLib's log writer puts before a warning, a critical or an error.
GLIB_REPORT = re.compile(r"(WARNING|CRITICAL|ERROR) \*\*|instance with invalid")
# Time for the program to show its page, and to end once asked; a memory
# checker makes it slower.
WAIT_SECONDS = float(os.environ.get("NUVOL_E2E_WAIT_SECONDS", "20"))


def glib_reports(text):
    return [line for line in text.splitlines() if GLIB_REPORT.search(line)]


def case_close(d):
    """A click on the close button: the window manager sends WM_DELETE_WINDOW.
    The program ends with 0 and GLib reports nothing."""
    d.start_program(WAIT_SECONDS)
    window = d.window_id()
    send_wm_delete(d.env["DISPLAY"], window)
    try:
        code = d.app.wait(WAIT_SECONDS)
    except subprocess.TimeoutExpired:
        raise AssertionError("the program kept running after its window was closed")
    reports = glib_reports(d.program_stderr())
    assert reports == [], "\n".join(reports)
    assert code == 0, f"exit code {code}"


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    case, program = sys.argv[1], sys.argv[2:]
    with Desktop(program) as desktop:
        CASES[case](desktop)
    print(json.dumps({"case": case, "result": "passed"}))
