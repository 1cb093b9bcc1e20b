"""End-to-end cases of the window itself: its icon as the X server holds it,
and the user closing it.
Usage (inside dbus-run-session): window_life.py <case> <program> [argument...]
The program may be a whole command line (say, under a memory checker)."""
import json
import os
import subprocess
import sys

from desktop import Desktop, wait_until
from run_case import cases_of
from wm_delete import send_wm_delete

HERE = os.path.dirname(os.path.abspath(__file__))
ICON_PNG = os.path.join(HERE, "..", "..", "icons", "32x32.png")
CONVERT = "/usr/bin/convert"  # /usr/local/bin/convert may be a stand-in
# Time for the program to show its page, and to end once asked; a memory
# checker makes it slower.
WAIT_SECONDS = float(os.environ.get("NUVOL_E2E_WAIT_SECONDS", "20"))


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
    reports = d.glib_faults()
    assert reports == [], "\n".join(reports)
    assert code == 0, f"exit code {code}"


def net_wm_icon(d, window):
    """The images of the window's _NET_WM_ICON: {(width, height): [ARGB, ...]}."""
    out = d.run(["xprop", "-id", window, "-notype", "-f", "_NET_WM_ICON", "32c",
                 "_NET_WM_ICON"]).stdout
    if "=" not in out:
        return {}
    values = [int(v) for v in out.split("=", 1)[1].replace(",", " ").split()]
    images = {}
    while len(values) >= 2:
        width, height = values[0], values[1]
        images[(width, height)] = values[2:2 + width * height]
        values = values[2 + width * height:]
    return images


def rgba_of_png(path, size):
    data = subprocess.run([CONVERT, path, "-depth", "8", "rgba:-"], check=True,
                          capture_output=True).stdout
    assert len(data) == size * size * 4
    return [tuple(data[i:i + 4]) for i in range(0, len(data), 4)]


def case_icon(d):
    """The window carries the program's own icon for the window manager."""
    d.start_program()
    window = d.window_id()
    images = wait_until(lambda: net_wm_icon(d, window), what="_NET_WM_ICON on the window")
    assert (32, 32) in images, sorted(images)
    want = rgba_of_png(ICON_PNG, 32)
    got = images[(32, 32)]
    assert len(got) == len(want)
    for index, (argb, (r, g, b, a)) in enumerate(zip(got, want)):
        have = ((argb >> 16) & 255, (argb >> 8) & 255, argb & 255, (argb >> 24) & 255)
        # GTK 4.8 hands the X server colour premultiplied by alpha; colour
        # under full transparency is not kept.
        premultiplied = tuple((c * a + 127) // 255 for c in (r, g, b))
        close = have[3] == a and (a == 0 or all(abs(x - y) <= 1 for x, y in zip(have, premultiplied))
                                  or all(abs(x - y) <= 1 for x, y in zip(have, (r, g, b))))
        assert close, f"pixel {index}: {have} is not the icon's {(r, g, b, a)}"
    assert d.glib_faults() == [], d.program_stderr()


if __name__ == "__main__":
    case, program = sys.argv[1], sys.argv[2:]
    with Desktop(program) as desktop:
        cases_of(globals())[case](desktop)
    print(json.dumps({"case": case, "result": "passed"}))
