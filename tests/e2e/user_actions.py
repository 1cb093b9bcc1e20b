"""End-to-end cases: nothing of another origin acts on the user's desktop
without the user. Frames brought back from the back/forward cache and
sandboxed frames start no program; one press in the window starts at most one
program; a frame of another origin saves no file without a click, nor sends
the top window to the browser more than once.
Usage (inside dbus-run-session): user_actions.py <case> <program>"""
import json
import os
import sys
import time
from urllib.parse import quote

from desktop import Desktop, wait_until
from run_case import (LEFT_OUT, cases_of, download_events, framed, own_lines, saved_files,
                      shown_paths, stays, told, wait_told)

NOT_OPENED = ": each click or key press in the window opens at most one program"
NOT_THE_PAGES = ": content of another origin asked for it without a click"
NOT_SAVED = ": content of another origin asked for it without a click"
UNNAMED = ": nothing names the page that asked for it; a click saves it"


def refused_downloads(d, reason=NOT_SAVED):
    """The URLs named by the program's lines on downloads it did not save."""
    return [line.removeprefix("Did not save a download from ").removesuffix(reason)
            for line in told(d, reason)[0]]


def page_downloads(d):
    """What the page was told of downloads, in order."""
    return [r["detail"] for r in sorted(d.site.reports, key=lambda r: r["seq"])
            if r["kind"] == "download"]


def notifications(d):
    """dunst's counts: waiting, displayed, history."""
    count = d.run(["dunstctl", "count"]).stdout
    return [int(line.split(":")[1]) for line in count.splitlines()]


def settled(d):
    """What was started by now: programs are launched asynchronously."""
    time.sleep(1.5)
    return d.browser_urls(), shown_paths(d)


def case_restored_frames(d):
    """The page's own clicked and scripted mailto: links reach the mail client,
    once each. A page of the app gone back to is loaded anew, with its frames:
    none of them comes back from a cache to send itself to mailto: or to a
    reveal link without a click, and nothing starts."""
    loaded = d.start_program()
    d.site.act(do="click", id="download")
    download_events(d, 2)  # nuvol-reveal:1 shows a saved file
    d.site.act(do="add_link", href="mailto:clicked@example.com")
    linked = d.site.wait_for(lambda r: r["kind"] == "linked")
    d.click_at(linked["center"], loaded)
    wait_until(lambda: d.browser_urls() == ["mailto:clicked@example.com"],
               what=f"the clicked mailto: link, got {d.browser_urls()}")
    d.site.act(do="go", url="mailto:scripted@example.com")
    wait_until(lambda: d.browser_urls()[1:] == ["mailto:scripted@example.com"],
               what=f"the scripted mailto:, got {d.browser_urls()}")
    stays(d, loaded)
    opened = d.browser_urls()
    d.site.act(do="go", url="/restored.html")
    restored = d.site.origin + "/restored.html"
    wait_until(lambda: len([r for r in d.site.reports
                            if r["kind"] == "loaded" and r["href"] == restored]) == 2,
               what="the page loaded anew by the step back")
    ads = lambda: [r for r in d.site.reports if r["kind"] == "frame" and r["href"] == restored and
                   r["data"].startswith("frame:/frame.html?restored=")]
    wait_until(lambda: len(ads()) == 4, what=f"its frames loaded twice, got {ads()}")
    assert settled(d) == (opened, []), settled(d)
    assert not [r for r in d.site.reports if r.get("data") == "frame:restored"], "a frame came back"
    assert own_lines(d) == [], own_lines(d)


# (what is clicked, the frame's URL or None for the page's own button, the
# beginning of every URL it asks for)
ONE_CLICK_MANY_ASKS = [
    ("a frame's click starting ten mailto: navigations 100 ms apart",
     "frame.html?chain=mailto:chainN@example.com&count=10", "mailto:chain"),
    ("a frame's click calling window.open ten times, and once on a timer",
     "frame.html?open&count=10", "{other}/popup.html?"),
    ("the page's click calling window.open ten times", None, "{other}/popup.html"),
]


def case_one_launch_a_press(d):
    """One real click starts at most one program, whatever the click's handler
    asks for; each refused launch is one line. Two clicks on a link, two."""
    loaded = d.start_program()
    other = d.site.other
    failures = []
    for what, frame, asked in ONE_CLICK_MANY_ASKS:
        asked = asked.format(other=other)
        if frame:
            box = framed(d, f"{other}/{frame}")
            point = box["center"]
        else:
            d.site.act(do="arm", url=other + "/popup.html", count=10)
            d.site.wait_for(lambda r: r["kind"] == "armed")
            point = loaded["rects"]["open"]
        before = len(d.browser_urls())
        d.click_at(point, loaded)
        time.sleep(1)  # the chain's last navigation
        opened = settled(d)[0][before:]
        if len(opened) != 1 or not opened[0].startswith(asked):
            failures.append(f"{what}: the browser got {opened}")
    stays(d, loaded)
    assert not failures, failures
    # At most three lines of the kind within ten seconds, then how many more;
    # the chain's last ones may come without a gesture.
    wait_until(lambda: sum(len(x) if isinstance(x, list) else x for x in told(d, NOT_OPENED))
               >= 9 + 10 + 9, timeout=25, what=f"the refusals told, got {own_lines(d)}")
    assert all(line.endswith(NOT_OPENED) or LEFT_OUT.match(line) for line in own_lines(d)), own_lines(d)
    assert len(told(d, NOT_OPENED)[0]) < 9 + 10 + 9, own_lines(d)
    # Two clicks on a link of the page: two launches.
    before = len(d.browser_urls())
    for _ in range(2):
        d.click_at(loaded["rects"]["cross"], loaded)
        time.sleep(0.5)
    wait_until(lambda: len(d.browser_urls()) == before + 2,
               what=f"two launches for two clicks, got {d.browser_urls()[before:]}")


def case_frame_downloads(d):
    """Frames of another origin that, without a click, move themselves to five
    downloads or follow links with a download attribute (to a page of their
    own, a blob: and a data: URL) save nothing and tell nothing; the download a
    click in such a frame starts is saved and told, as is the page's own."""
    loaded = d.start_program()
    other = d.site.other
    framed(d, f"{other}/frame.html?downloads=5")
    framed(d, f"{other}/frame.html?download_links")
    refused = [f"{other}/attachment?name=file{i}.desktop" for i in range(1, 6)] + [
        f"{other}/attachment?name=linked.desktop", f"blob:{other}/"]
    wait_told(d, NOT_SAVED, len(refused))
    assert all(any(url.startswith(r) for r in refused) for url in refused_downloads(d)), own_lines(d)
    # Nothing names who asked for a data: URL.
    assert wait_told(d, UNNAMED, 1) == [f"Did not save a download from data:text/plain,linked{UNNAMED}"]
    time.sleep(1)
    assert saved_files(d) == [], saved_files(d)
    assert page_downloads(d) == []
    assert notifications(d) == [0, 0, 0], notifications(d)
    # A click in a frame of another origin on a download link.
    box = framed(d, f"{other}/frame.html?link&href={quote('/attachment?name=clicked.desktop')}")
    d.click_at(box["center"], loaded)
    going, saved = download_events(d, 2)
    assert (going["state"], saved["state"], saved["file"]) == ("going", "saved", "clicked.desktop")
    # And the page's own.
    d.site.act(do="click", id="download")
    assert download_events(d, 4)[3]["file"] == "report.pdf"
    assert sorted(os.listdir(d.downloads)) == ["clicked.desktop", "report.pdf"]
    assert len(own_lines(d)) == 3 + 1 + 1, own_lines(d)
    stays(d, loaded)


def case_press_buys_one_download(d):
    """One click in a frame of another origin saves at most one file, however
    many downloads its handler starts: those cancelled before they were
    answered do not stay the click's. Asked for again without a click, while
    the user clicks a text field of the app, none of them is saved."""
    loaded = d.start_program()
    other = d.site.other
    d.site.act(do="add_field")
    field = d.site.wait_for(lambda r: r["kind"] == "fielded")["center"]
    d.click_at(framed(d, f"{other}/ad-downloads.html")["center"], loaded)
    done = lambda r: r["kind"] == "frame" and r["data"] == "frame:again done"
    deadline = time.monotonic() + 40
    while not any(done(r) for r in d.site.reports):
        assert time.monotonic() < deadline, "the frame's second round did not end"
        time.sleep(2.5)
        d.click_at(field, loaded)
    time.sleep(1)
    urls = [f"{other}/attachment?name=held{i}.desktop&held=3" for i in range(1, 6)]
    saved = [e for e in page_downloads(d) if e["state"] == "saved"]
    assert len(saved_files(d)) <= 1 and len(saved) <= 1, (saved_files(d), page_downloads(d))
    # The second round, five answered downloads, is refused whole; of the
    # first only the last was answered.
    refused = refused_downloads(d)
    assert len(refused) == len(own_lines(d)) and set(refused) == set(urls), own_lines(d)
    assert len(refused) + len(saved) == 6, own_lines(d)
    stays(d, loaded)


def case_top_moves_once(d):
    """A frame of another origin that had one click sends the top window to
    its own origin again and again, long past the click's gesture: its
    requests name the frame, not the page, so the browser gets none of them,
    and each is a line."""
    loaded = d.start_program()
    other = d.site.other
    d.click_at(framed(d, f"{other}/ad-top.html")["center"], loaded)
    time.sleep(4 * 2.5 + 0.5)
    moved = [f"{other}/moved-{i}.html" for i in range(1, 4)]
    assert settled(d)[0] == [], d.browser_urls()
    # The fourth came within ten seconds of the first: it is told as left out.
    assert wait_told(d, NOT_THE_PAGES, 4) == [f"Did not open {url}{NOT_THE_PAGES}" for url in moved]
    stays(d, loaded)


def case_frame_drops_no_own_files(d):
    """A frame of another origin that, without a click, moves itself to
    downloads of the window's origin, or follows a download link to one, saves
    nothing and tells nothing: the window's origin is no pass for another
    origin's frame. A frame of the window's own origin, and the page itself,
    still save theirs without a click."""
    loaded = d.start_program()
    origin, other = d.site.origin, d.site.other
    moved = [f"{origin}/attachment?name=moved{i}.desktop" for i in range(1, 4)]
    linked = f"{origin}/attachment?name=linked.desktop"
    query = "&".join(f"move={quote(url, safe='')}" for url in moved)
    framed(d, f"{other}/ad-drops.html?{query}&link={quote(linked, safe='')}")
    time.sleep(3)
    assert saved_files(d) == [], (saved_files(d), own_lines(d))
    assert page_downloads(d) == [], page_downloads(d)
    assert notifications(d) == [0, 0, 0], notifications(d)
    wait_told(d, NOT_SAVED, len(moved) + 1)
    assert set(refused_downloads(d)) < set(moved + [linked]), own_lines(d)
    # A frame of the window's origin moving itself to a download.
    framed(d, f"{origin}/ad-drops.html?move={quote('/attachment?name=own.desktop', safe='')}")
    assert download_events(d, 2)[1]["file"] == "own.desktop", page_downloads(d)
    d.site.act(do="click", id="download")
    assert download_events(d, 4)[3]["file"] == "report.pdf", page_downloads(d)
    assert saved_files(d) == ["own.desktop", "report.pdf"], saved_files(d)
    assert len(own_lines(d)) == 4, own_lines(d)  # three lines, and one of the fourth left out
    stays(d, loaded)


def case_app_link_wins_the_press(d):
    """A person's click (the button held a moment) on the app's own mailto:
    link opens it, though a frame of another origin that had the focus sends
    itself to a mailto: of its own as the press blurs it: the frame's asks
    inside the press's gesture, and gets the line. Three rounds."""
    loaded = d.start_program()
    blur = "mailto:blur@example.com"
    failures = []
    for n in range(1, 4):
        app = f"mailto:app{n}@example.com"
        box = framed(d, f"{d.site.other}/ad-blur.html?{n}")
        d.site.act(do="add_link", href=app)
        link = d.site.wait_for(lambda r: r["kind"] == "linked" and r["href"] == app)
        opened, lines = len(d.browser_urls()), len(own_lines(d))
        d.click_at(box["center"], loaded, hold=0.1)
        time.sleep(3)
        d.click_at(link["center"], loaded, hold=0.1)
        got = settled(d)[0][opened:], own_lines(d)[lines:]
        if got != ([app], [f"Did not open {blur}{NOT_OPENED}"]):
            failures.append(f"round {n}: the mail client got {got[0]}, lines {got[1]}")
    assert not failures, failures
    stays(d, loaded)


if __name__ == "__main__":
    case, program = sys.argv[1], sys.argv[2]
    with Desktop(program) as desktop:
        cases_of(globals())[case](desktop)
        assert desktop.app.poll() is None, f"the program ended early ({desktop.app.returncode})"
    print(json.dumps({"case": case, "result": "passed"}))
