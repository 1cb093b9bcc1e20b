"""End to end: downloads as the page and the disk see them, and their toasts
when the notification server is slow, early or missing.
Usage (inside dbus-run-session): downloads.py <case> <program>"""
import os
import signal
import time

from desktop import HERE, wait_until
from run_case import (cases_of, download_events, focus_elsewhere, main, notification_count,
                      shown_paths, stays)
from site_server import PACKED_BODY, SAME_BODIES

TOAST_FAILURE = "Could not show the download notification: "
# How long the program's Notify call waits for the server, in seconds.
TOAST_LIMIT = 10

# (path on the fixture site, file name, state, what is on disk afterwards)
TRANSFERS = [
    # 300,000 bytes sent gzipped as 300,113: the file holds the decoded bytes.
    ("/download/packed.bin", "packed.bin", "saved", PACKED_BODY),
    # Half of the gzip stream, then a clean close: WebKit counts the encoded
    # bytes against Content-Length itself and fails the download.
    ("/download/packed-truncated.bin", "packed-truncated.bin", "failed", None),
    # 1,000 of 4,096 announced bytes, then a clean close.
    ("/download/truncated.bin", "truncated.bin", "failed", None),
]


def saved_detail(name, id_):
    return {"file": name, "folder": "Downloads-e2e", "id": id_,
            "reveal": f"nuvol-reveal:{id_}", "state": "saved"}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def case_transfers(d):
    d.start_program()
    for number, (url, name, state, body) in enumerate(TRANSFERS, 1):
        d.site.act(do="go", url=url)
        going, finished = download_events(d, 2 * number)[-2:]
        assert going == {"file": name, "id": number, "state": "going"}, going
        if state == "saved":
            assert finished == saved_detail(name, number), finished
        else:
            assert finished == {"file": name, "id": number, "state": "failed"}, finished
        path = os.path.join(d.downloads, name)
        if body is None:
            assert not os.path.exists(path), f"{name}: a broken file was kept"
        else:
            assert read(path) == body, f"{name}: not the bytes that were sent"


def case_same_url(d):
    loaded = d.start_program()
    # The fixture holds the first response open until the page has heard of
    # both downloads.
    d.site.act(do="go", url="/download/same.bin")
    d.site.wait_for(lambda r: r["kind"] == "download")
    d.site.act(do="go", url="/download/same.bin")
    events = download_events(d, 4)
    # They overlapped: the fixture held the first response until both had
    # begun, and the page heard of both before the first ended.
    assert d.site.same_overlapped is True, d.site.same_overlapped
    assert [e["state"] for e in events][:3] == ["going", "going", "saved"], events
    going = [e for e in events if e["state"] == "going"]
    ends = sorted((e for e in events if e["state"] != "going"), key=lambda e: e["id"])
    assert going == [{"file": "same.bin", "id": 1, "state": "going"},
                     {"file": "same (1).bin", "id": 2, "state": "going"}], events
    assert ends == [saved_detail("same.bin", 1), saved_detail("same (1).bin", 2)], events
    first, second = (os.path.join(d.downloads, n) for n in ("same.bin", "same (1).bin"))
    assert (read(first), read(second)) == tuple(SAME_BODIES)
    # Each reveal link, clicked, shows its own file.
    assert reveal(d, loaded, 1) == [first]
    assert reveal(d, loaded, 2) == [second]


def reveal(d, loaded, number):
    """The files that the reveal link of download `number`, clicked, shows.
    (Without a click, a page of the app hands one address to another program.)"""
    before = len(shown_paths(d))
    href = f"nuvol-reveal:{number}"
    d.site.act(do="add_link", href=href)
    link = d.site.wait_for(lambda r: r["kind"] == "linked" and r["href"] == href)
    d.click_at(link["center"], loaded)
    wait_until(lambda: len(shown_paths(d)) > before, timeout=5, what="a ShowItems call")
    time.sleep(0.5)
    shown = shown_paths(d)[before:]
    assert len(shown) == 1, shown
    return shown[0]


def dunst(d):
    return next(p for p in d.processes if p.args == ["dunst"])


def stop_dunst(d):
    process = dunst(d)
    process.terminate()
    process.wait(5)
    wait_until(lambda: not d.has_owner("org.freedesktop.Notifications"), what="dunst to go")


def toast_failures(d):
    return [line for line in d.program_stderr().splitlines() if line.startswith(TOAST_FAILURE)]


def download_reports(d, count, timeout):
    """The first `count` page events, which must all come within `timeout` seconds."""
    wait_until(lambda: len([r for r in d.site.reports if r["kind"] == "download"]) >= count,
               timeout=timeout, what=f"{count} download events within {timeout}s")
    return download_events(d, count)


def case_toast_stalled(d):
    loaded = d.start_program()
    focus_elsewhere(d)
    server = dunst(d)
    os.kill(server.pid, signal.SIGSTOP)
    try:
        # Every toast waits for a server that does not answer; the window
        # does not. Each download needs the window's main loop to begin.
        started = time.monotonic()
        toasts = []  # when each toast began: its download's "saved" event
        for number in (1, 2, 3):
            d.site.act(do="go", url="/download/report.pdf")
            download_reports(d, 2 * number, timeout=5)
            toasts.append(time.monotonic())
        assert time.monotonic() - started < 8, "the page events were held up"
        stays(d, loaded)
        assert [e["state"] for e in download_events(d, 6)] == ["going", "saved"] * 3
        # After the call's time is up, each toast reports its failure once:
        # after the program's own limit (10 s), well before GDBus's default
        # one (25 s) would give up.
        wait_until(lambda: toast_failures(d), timeout=25, what="the failure of the first toast")
        first = time.monotonic() - toasts[0]
        assert first > TOAST_LIMIT - 1, f"a toast failed after {first:.1f}s"
        wait_until(lambda: len(toast_failures(d)) >= 3, timeout=25,
                   what="the failure of the three toasts")
        last = time.monotonic() - toasts[2]
        assert last < TOAST_LIMIT + 10, f"the last toast failed after {last:.1f}s"
    finally:
        os.kill(server.pid, signal.SIGCONT)
    # The server is back and shows the three late toasts (their calls had
    # given up). Clear them away: the next toast is shown and its click works.
    wait_until(lambda: notification_count(d) >= 3, what="the three late toasts")
    d.run(["dunstctl", "close-all"])
    d.site.act(do="go", url="/download/report.pdf")
    download_reports(d, 8, timeout=5)
    wait_until(lambda: d.run(["dunstctl", "count", "displayed"]).stdout.strip() == "1",
               what="the new toast on screen")
    d.run(["dunstctl", "action", "0"])
    newest = os.path.join(d.downloads, "report (3).pdf")
    wait_until(lambda: shown_paths(d) == [[newest]], what=f"ShowItems of {newest}")
    assert len(toast_failures(d)) == 3, d.program_stderr()


def case_toast_early_click(d):
    # A server that reports the click on a toast before it answers the call
    # that showed it.
    stop_dunst(d)
    log = os.path.join(d.tmp, "notifications.log")
    d._spawn(["/usr/bin/python3", os.path.join(HERE, "fake_notifications.py"), log])
    wait_until(lambda: "ready" in d._read(log), what="the notification server")
    d.start_program()
    focus_elsewhere(d)
    d.site.act(do="go", url="/download/report.pdf")
    download_events(d, 2)
    saved = os.path.join(d.downloads, "report.pdf")
    wait_until(lambda: shown_paths(d) == [[saved]], what=f"ShowItems of {saved}")
    assert toast_failures(d) == [], d.program_stderr()


def case_toast_no_server(d):
    d.start_program()
    # No notification server can start: the bus's dunst finds no display. The
    # program's own start (and the accessibility services it brings up) saw
    # the real one.
    d.run(["dbus-update-activation-environment", "DISPLAY=:nowhere"])
    stop_dunst(d)
    focus_elsewhere(d)
    for number in (1, 2, 3):
        d.site.act(do="go", url="/download/report.pdf")
        download_reports(d, 2 * number, timeout=10)
    wait_until(lambda: len(toast_failures(d)) >= 3, what="three toast failures")
    time.sleep(1)
    assert len(toast_failures(d)) == 3, d.program_stderr()


if __name__ == "__main__":
    main(cases_of(globals()))
