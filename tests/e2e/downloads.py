"""End to end: downloads as the page and the disk see them, and their toasts
when the notification server is slow, early or missing.
Usage (inside dbus-run-session): downloads.py <case> <program>"""
import os
import time

from desktop import wait_until
from run_case import cases_of, download_events, main, shown_paths
from site_server import PACKED_BODY, SAME_BODIES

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
    d.start_program()
    # The fixture holds the first response open until the page has heard of
    # both downloads.
    d.site.act(do="go", url="/download/same.bin")
    d.site.wait_for(lambda r: r["kind"] == "download")
    d.site.act(do="go", url="/download/same.bin")
    events = download_events(d, 4)
    going = [e for e in events if e["state"] == "going"]
    ends = sorted((e for e in events if e["state"] != "going"), key=lambda e: e["id"])
    assert going == [{"file": "same.bin", "id": 1, "state": "going"},
                     {"file": "same (1).bin", "id": 2, "state": "going"}], events
    assert ends == [saved_detail("same.bin", 1), saved_detail("same (1).bin", 2)], events
    first, second = (os.path.join(d.downloads, n) for n in ("same.bin", "same (1).bin"))
    assert (read(first), read(second)) == tuple(SAME_BODIES)
    # Each reveal link shows its own file.
    assert reveal(d, 1) == [first]
    assert reveal(d, 2) == [second]


def reveal(d, number):
    """The files that the reveal link of download `number` shows."""
    before = len(shown_paths(d))
    # The cancelled navigation may take the page's next request for an action
    # with it: ask again until the link has been followed.
    for _ in range(3):
        d.site.act(do="go", url=f"nuvol-reveal:{number}")
        try:
            wait_until(lambda: len(shown_paths(d)) > before, timeout=5, what="a ShowItems call")
            break
        except AssertionError:
            pass
    time.sleep(0.5)
    shown = shown_paths(d)[before:]
    assert shown and all(paths == shown[0] for paths in shown), shown
    return shown[0]


if __name__ == "__main__":
    main(cases_of(globals()))
