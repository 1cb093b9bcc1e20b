"""End-to-end cases: the real program in a real window on a private desktop.
Usage (inside dbus-run-session): run_case.py <case> <program>"""
import json
import os
import re
import signal
import subprocess
import sys
import time
from urllib.parse import unquote, urlsplit

from descendants import process_table, processes_below
from desktop import Desktop, wait_until
from site_server import REPORT_BODY

ACL_REFUSAL = "Command plugin:opener|open_url not allowed by ACL"


def answers(d, path="/"):
    """The page at `path` of the window's origin answers a ping sent now: the
    window is not stranded. Its report is returned."""
    # A navigation that starts and is then cancelled aborts the page's fetches
    # in flight, so a ping may be lost: ask until one comes back.
    def pinged():
        before = len(d.site.reports)
        d.site.act(do="ping")
        time.sleep(0.5)
        return [r for r in d.site.reports[before:] if r["kind"] == "ping"]
    ping = wait_until(pinged, what="a ping from the page")[-1]
    assert ping["href"] == d.site.origin + path, ping
    return ping


def stays(d, loaded):
    """The page that reported `loaded` is still the one in the window."""
    assert answers(d)["token"] == loaded["token"], "the window left the page"


def shown_paths(d):
    """The files of each ShowItems call the file manager got, as paths."""
    calls = d.shown_items()
    for uris in calls:
        assert all(u.startswith("file:///") for u in uris), calls
    return [[unquote(urlsplit(u).path) for u in uris] for uris in calls]


def framed(d, src):
    """A frame of `src` that the page adds, placed for a click: its report."""
    d.site.act(do="add_frame", src=src)
    return d.site.wait_for(lambda r: r["kind"] == "framed" and r["src"] == src)


def saved_files(d):
    """The files in the download folder, by name."""
    return sorted(os.listdir(d.downloads)) if os.path.isdir(d.downloads) else []


def download_events(d, count):
    wait_until(lambda: len([r for r in d.site.reports if r["kind"] == "download"]) >= count,
               what=f"{count} download events")
    events = sorted((r for r in d.site.reports if r["kind"] == "download"), key=lambda r: r["seq"])
    return [r["detail"] for r in events]


def case_window(d):
    loaded = d.start_program()
    window = d.window_id()
    assert d.run(["xdotool", "getwindowname", window]).stdout.strip() == "Nuvol"
    assert loaded["inner"] == [1280, 820], loaded["inner"]
    g = d.geometry(window)
    assert (g["WIDTH"], g["HEIGHT"]) == (1280, 820), g
    d.run(["xdotool", "windowsize", "--sync", window, "100", "100"], check=False)
    time.sleep(0.5)
    # Without a window manager the window has no frame: its size is the web
    # view's, which stops at the minimum.
    g = d.geometry(window)
    assert (g["WIDTH"], g["HEIGHT"]) == (360, 560), g
    # A cross-origin frame loads and navigates inside itself without the hook.
    d.site.wait_for(lambda r: r["kind"] == "frame" and r["data"] == "frame:/frame.html?moved")
    assert d.browser_urls() == [], d.browser_urls()


def case_links(d):
    loaded = d.start_program()
    other = d.site.other
    steps = [
        (lambda: d.site.act(do="click", id="cross"), other + "/elsewhere.html"),
        (lambda: d.site.act(do="click", id="redirect"), other + "/landing.html"),
        (lambda: d.click_at(loaded["rects"]["area"], loaded), other + "/area.html"),
        (lambda: d.click_at(loaded["rects"]["open"], loaded), other + "/popup.html"),
    ]
    expected = []
    for step, url in steps:
        step()
        expected.append(url)
        wait_until(lambda: d.browser_urls() == expected,
                   what=f"the browser to get {expected}, got {d.browser_urls()}")
    opened = d.site.wait_for(lambda r: r["kind"] == "opened")
    assert opened["got_window"] is False
    # None of them was loaded in the window (or in a window of WebKit's own).
    assert [p for p in d.site.other_requests if not p.startswith("/frame.html")] == []
    stays(d, loaded)
    d.site.act(do="click", id="same")
    d.site.wait_for(lambda r: r["kind"] == "loaded" and r["href"] == d.site.origin + "/second.html")
    assert d.browser_urls() == expected


def case_download_fresh_name(d):
    os.makedirs(d.downloads)
    existing = os.path.join(d.downloads, "report.pdf")
    with open(existing, "wb") as f:
        f.write(b"the user's own report")
    d.start_program()
    d.site.act(do="click", id="download")
    going, saved = download_events(d, 2)
    saved_path = os.path.join(d.downloads, "report (1).pdf")
    assert going == {"file": "report (1).pdf", "id": 1, "state": "going"}, going
    assert saved == {"file": "report (1).pdf", "folder": "Downloads-e2e", "id": 1,
                     "reveal": "nuvol-reveal:1", "state": "saved"}, saved
    with open(saved_path, "rb") as f:
        assert f.read() == REPORT_BODY
    with open(existing, "rb") as f:
        assert f.read() == b"the user's own report"


def case_download_truncated(d):
    d.start_program()  # the download folder does not exist yet
    d.site.act(do="click", id="truncated")
    going, finished = download_events(d, 2)
    assert going["state"] == "going" and going["file"] == "truncated.bin", going
    assert finished == {"file": "truncated.bin", "id": 1, "state": "failed"}, finished
    assert not os.path.exists(os.path.join(d.downloads, "truncated.bin"))


def notification_count(d):
    displayed = int(d.run(["dunstctl", "count", "displayed"]).stdout)
    history = int(d.run(["dunstctl", "count", "history"]).stdout)
    return displayed + history


def focused(d, window):
    return d.run(["xdotool", "getwindowfocus"]).stdout.strip() == window


def wait_for_focus(d):
    """Until the program's window holds the X focus, as it does shortly after it is shown."""
    window = d.window_id()
    wait_until(lambda: focused(d, window), what="the window to have the focus")
    return window


def shown(d, window):
    """The X server still has the program's window, named and on screen."""
    info = d.run(["xwininfo", "-id", window], check=False)
    # "xwininfo: Window id: 0x1400003 "Nuvol"", then "  Map State: IsViewable" among others.
    return (info.returncode == 0 and f'{hex(int(window))} "Nuvol"' in info.stdout
            and "Map State: IsViewable" in info.stdout)


def focus_elsewhere(d):
    """Another X client's window (ImageMagick's viewer) takes the focus."""
    wait_for_focus(d)
    d._spawn(["/usr/bin/display", "-title", "other-window", "-size", "200x100", "xc:gray"],
             stderr=subprocess.DEVNULL)
    other_id = wait_until(lambda: d.run(["xdotool", "search", "--name", "^other-window$"],
                                        check=False).stdout.split(), what="another window")[0]
    d.run(["xdotool", "windowfocus", "--sync", other_id])
    wait_until(lambda: focused(d, other_id), what="the other window to have the focus")


def case_toast(d):
    d.start_program()
    window = wait_for_focus(d)
    time.sleep(0.3)
    d.site.act(do="click", id="download")
    download_events(d, 2)
    time.sleep(1)
    assert notification_count(d) == 0, "a toast while the window had the focus"

    focus_elsewhere(d)
    d.site.act(do="click", id="download")
    events = download_events(d, 4)
    assert events[3]["state"] == "saved" and events[3]["file"] == "report (1).pdf", events
    wait_until(lambda: d.run(["dunstctl", "count", "displayed"]).stdout.strip() == "1",
               what="the toast on screen")
    assert shown(d, window), "the program's window went away with the focus"
    d.run(["dunstctl", "action", "0"])
    saved = os.path.join(d.downloads, "report (1).pdf")
    wait_until(lambda: shown_paths(d) == [[saved]], what=f"ShowItems of {saved}")


def case_reveal_link(d):
    loaded = d.start_program()
    d.site.act(do="click", id="download")
    saved = download_events(d, 2)[1]
    d.site.act(do="go", url=saved["reveal"])
    path = os.path.join(d.downloads, "report.pdf")
    wait_until(lambda: shown_paths(d) == [[path]], what=f"ShowItems of {path}")
    stays(d, loaded)
    assert d.browser_urls() == []


def case_ctrl_click(d):
    loaded = d.start_program()
    d.click_at(loaded["rects"]["secure"], loaded, modifiers=["ctrl"])
    refused = d.site.wait_for(lambda r: r["kind"] == "rejection")
    assert refused["reason"] == ACL_REFUSAL, refused
    # A plain click on a target=_blank link is taken over the same way.
    d.click_at(loaded["rects"]["blank"], loaded)
    wait_until(lambda: len([r for r in d.site.reports if r["kind"] == "rejection"]) == 2,
               what="the second refusal")
    time.sleep(1)
    assert d.browser_urls() == [], d.browser_urls()
    assert [p for p in d.site.other_requests if not p.startswith("/frame.html")] == []
    # Each says so in a line, which names what the app would change.
    unopened = (": a link with target _blank, or a Ctrl- or Shift-click on a link, opens nothing "
                "while the app is not granted opener:allow-open-url; a plain link to another "
                "origin opens in the browser")
    assert own_lines(d) == [f"Did not open {url}{unopened}" for url in
                            ("https://example.com/ctrl-click", d.site.other + "/blank.html")], \
        own_lines(d)
    stays(d, loaded)


def case_popups(d):
    loaded = d.start_program()
    other = d.site.other
    # window.open without a click: from the page 1,000 times, from a frame of
    # another origin 20 times.
    d.site.act(do="popups", count=1000, url=other + "/popup.html?no-click")
    assert d.site.wait_for(lambda r: r["kind"] == "popups")["opened"] == 0
    # The page's frame moves itself once, shortly after it is loaded: a src set
    # before that would be overtaken by it.
    d.site.wait_for(lambda r: r["kind"] == "frame" and r["data"] == "frame:/frame.html?moved")
    d.site.act(do="frame", src=other + "/frame.html?popups=20")
    d.site.wait_for(lambda r: r["kind"] == "frame" and r["data"] == "frame:popups opened 0")
    stays(d, loaded)
    time.sleep(1)  # the browser is launched asynchronously
    assert d.browser_urls() == [], f"{len(d.browser_urls())} URLs went to the browser"
    # A click that calls window.open reaches the new-window handler once.
    d.click_at(loaded["rects"]["open"], loaded)
    wait_until(lambda: d.browser_urls(), what="the browser to get the popup")
    time.sleep(1)
    assert d.browser_urls() == [other + "/popup.html"], d.browser_urls()
    assert d.site.wait_for(lambda r: r["kind"] == "opened")["got_window"] is False
    assert own_lines(d) == [], own_lines(d)


def own_lines(d):
    """The program's stderr without the update check's line (nothing answers
    the demo build's update endpoint here)."""
    return [line for line in d.program_stderr().splitlines()
            if not line.startswith("Could not update Nuvol: ")]


# The line that tells how many refusal lines of one kind were left out: each
# kind writes at most three within ten seconds.
LEFT_OUT = re.compile(r'^Left out (\d+) more lines "(.*)" within 10 seconds$')


def told(d, reason):
    """The refusal lines ending in `reason` that the program wrote, and how
    many more of that kind it said it left out."""
    lines = own_lines(d)
    written = [line for line in lines if line.endswith(reason) and not LEFT_OUT.match(line)]
    left_out = sum(int(m.group(1)) for m in map(LEFT_OUT.match, lines)
                   if m and m.group(2).endswith(reason))
    return written, left_out


def wait_told(d, reason, count):
    """Waits until the program has told of `count` refusals ending in
    `reason`, written or left out (those left out are told ten seconds after
    the first of them): the lines written."""
    wait_until(lambda: len(told(d, reason)[0]) + told(d, reason)[1] >= count, timeout=30,
               what=f"{count} refusals told, got {own_lines(d)}")
    written, left_out = told(d, reason)
    assert len(written) + left_out == count and len(written) >= min(count, 3), own_lines(d)
    return written


def subsequence(part, whole):
    """Whether the items of `part` stand in `whole` in the same order."""
    rest = iter(whole)
    return all(item in rest for item in part)


def web_processes(d):
    """The program's WebKit web processes, oldest first. They run in WebKit's
    sandbox, under bwrap, so they are grandchildren of the program or further
    down; its network process (WebKitNetworkProcess) is not one of them."""
    def command(pid):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                return os.path.basename(f.read().split(b"\0")[0].decode())
        except OSError:
            return ""
    table = process_table()
    found = [pid for pid in processes_below(d.app.pid, table=table)
             if command(pid) == "WebKitWebProcess"]
    return sorted(found, key=lambda pid: table[pid].started)


def page_loads(d):
    return [r for r in d.site.reports if r["kind"] == "loaded"]


def kill_web_process(d):
    """Ends the newest web process, the page's, with SIGKILL; the page loads
    reported until then."""
    pids = wait_until(lambda: web_processes(d), what="the page's web process")
    loads = len(page_loads(d))
    os.kill(pids[-1], signal.SIGKILL)
    return loads


def next_load(d, loads):
    """The first page load after the first `loads` ones."""
    return wait_until(lambda: page_loads(d)[loads:], what="the start page again")[0]


def reload_line(d):
    return f"The page's web process ended (crashed); loading {d.site.origin}/ again"


def case_web_process_crash(d):
    """The web process ends under the page (SIGKILL, which WebKit reports as a
    crash): the window loads the start page again."""
    d.start_program()
    recovered(d, next_load(d, kill_web_process(d)))


def recovered(d, again):
    """The window shows the start page again, after one line about the crash."""
    assert again["href"] == d.site.origin + "/", again
    stays(d, again)
    assert own_lines(d) == [reload_line(d)], own_lines(d)
    assert d.browser_urls() == [], d.browser_urls()


def case_web_process_crash_redirect(d):
    """A server redirect to a file: URL crashes WebKit's web process (a WebKit
    fault, not ours): the window recovers as from any crash. Should a WebKit
    release stop crashing here, this case fails and can go; the case above
    keeps the recovery tested."""
    d.start_program()
    loads = len(page_loads(d))
    d.site.act(do="go", url="/to-file")
    recovered(d, next_load(d, loads))


def case_web_process_crash_loop(d):
    """A page whose web process ends at every load is loaded again 3 times
    within a minute, then left."""
    d.start_program()
    for _ in range(3):
        next_load(d, kill_web_process(d))
    kill_web_process(d)
    stop = (f"The page's web process ended (crashed); not loading {d.site.origin}/ again, "
            "it ended 4 times within a minute")
    wait_until(lambda: stop in own_lines(d), what="the program to stop reloading")
    requests = d.site.start_requests
    time.sleep(3)
    assert d.site.start_requests == requests == 1 + 3, d.site.start_requests
    assert own_lines(d) == [reload_line(d)] * 3 + [stop], own_lines(d)


def cases_of(namespace):
    """The case functions of a module's globals, by name without "case_"."""
    return {name[len("case_"):]: fn for name, fn in namespace.items() if name.startswith("case_")}


def main(cases, **options):
    """Runs the case named by the first argument on the program named by the
    second, on a Desktop made with `options`."""
    case, program = sys.argv[1], sys.argv[2]
    with Desktop(program, **options) as desktop:
        cases[case](desktop)
        if desktop.app.poll() is not None:
            raise AssertionError(f"the program ended early ({desktop.app.returncode})")
    print(json.dumps({"case": case, "result": "passed"}))


if __name__ == "__main__":
    main(cases_of(globals()))
