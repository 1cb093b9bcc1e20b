"""End-to-end cases: nothing of another origin acts on the user's desktop
without the user. Frames brought back from the back/forward cache and
sandboxed frames start no program; one press in the window starts at most one
program; a frame of another origin saves no file without a click.
Usage (inside dbus-run-session): user_actions.py <case> <program>"""
import json
import os
import sys
import time
from urllib.parse import quote

from desktop import Desktop, wait_until
from run_case import cases_of, download_events, own_lines, shown_paths, stays

NOT_OPENED = ": each click or key press in the window opens at most one program"


def framed(d, src):
    d.site.act(do="add_frame", src=src)
    return d.site.wait_for(lambda r: r["kind"] == "framed" and r["src"] == src)


def settled(d):
    """What was started by now: programs are launched asynchronously."""
    time.sleep(1.5)
    return d.browser_urls(), shown_paths(d)


def case_restored_frames(d):
    """The page's own clicked and scripted mailto: links reach the mail client,
    once each. Frames of another origin that come back with a page from the
    back/forward cache, and a sandboxed srcdoc frame, send themselves to
    mailto: and to a reveal link without a click: nothing starts."""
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
    d.site.wait_for(lambda r: r["kind"] == "frame" and r["data"] == "frame:restored" and
                    r["href"] == restored)
    assert len([r for r in d.site.reports if r["kind"] == "loaded" and r["href"] == restored]) == 1
    assert settled(d) == (opened, []), settled(d)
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
    refused = [line for line in own_lines(d) if line.endswith(NOT_OPENED)]
    assert refused == own_lines(d), own_lines(d)
    assert len(refused) >= 9 + 10 + 9, refused  # the chain's last ones may come without a gesture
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
        f"{other}/attachment?name=linked.desktop", f"blob:{other}/", "data:text/plain,linked"]
    ending = ": content of another origin asked for it without a click"

    def lines():
        return sorted(line.removeprefix("Did not save a download from ").removesuffix(ending)
                      for line in own_lines(d))
    wait_until(lambda: len(lines()) == len(refused), what=f"eight lines, got {own_lines(d)}")
    assert all(line.startswith(url) for line, url in zip(lines(), sorted(refused))), own_lines(d)
    time.sleep(1)
    assert not os.path.exists(d.downloads) or os.listdir(d.downloads) == [], os.listdir(d.downloads)
    assert [r for r in d.site.reports if r["kind"] == "download"] == []
    count = d.run(["dunstctl", "count"]).stdout
    assert [int(line.split(":")[1]) for line in count.splitlines()] == [0, 0, 0], count
    # A click in a frame of another origin on a download link.
    box = framed(d, f"{other}/frame.html?link&href={quote('/attachment?name=clicked.desktop')}")
    d.click_at(box["center"], loaded)
    going, saved = download_events(d, 2)
    assert (going["state"], saved["state"], saved["file"]) == ("going", "saved", "clicked.desktop")
    # And the page's own.
    d.site.act(do="click", id="download")
    assert download_events(d, 4)[3]["file"] == "report.pdf"
    assert sorted(os.listdir(d.downloads)) == ["clicked.desktop", "report.pdf"]
    assert len(own_lines(d)) == len(refused), own_lines(d)
    stays(d, loaded)


if __name__ == "__main__":
    case, program = sys.argv[1], sys.argv[2]
    with Desktop(program) as desktop:
        cases_of(globals())[case](desktop)
        assert desktop.app.poll() is None, f"the program ended early ({desktop.app.returncode})"
    print(json.dumps({"case": case, "result": "passed"}))
