"""End-to-end cases of the navigation gate: the installed program keeps its
window on the web origin, a page's own requests are never taken for
navigations, frames keep their own navigations, nothing of another origin
starts a program without a user's click, and the window always comes back to
its own page.
Usage (inside dbus-run-session): navigation_gate.py <case> <program> <build dir>"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from desktop import HERE, Desktop, wait_until
from run_case import answers, cases_of, download_events, own_lines, shown_paths, stays

SOURCE = os.path.dirname(os.path.dirname(HERE))


def not_opened(url):
    scheme = url.split(":")[0]
    return (f'Could not open {url} in the browser: the scheme "{scheme}" is not opened '
            "outside the app")


def left_for(d, url, back=True):
    """The line of the window taken back from `url` to the page it showed, or
    (`back` false, when that page was left in place of its history entry) to
    the start page."""
    if back:
        return f"The window left the app for {url}; going back to {d.site.origin}/"
    return f"The window left the app for {url}; loading {d.site.origin}/ again"


def report(d, kind, **match):
    return d.site.wait_for(lambda r: r["kind"] == kind and
                           all(r.get(k) == v for k, v in match.items()))


def frame_said(d, data, timeout=15):
    return d.site.wait_for(lambda r: r["kind"] == "frame" and r["data"] == data, timeout)


def line_count(d, line):
    return d.program_stderr().splitlines().count(line)


def case_installed(program, build):
    """Installed under a prefix and run with the source and build trees out of
    its reach, the program sends a cross-origin link to the browser."""
    prefix = tempfile.mkdtemp(prefix="nuvol-prefix-")
    try:
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        installed = os.path.join(prefix, "bin", os.path.basename(program))
        assert os.access(installed, os.X_OK), f"{installed} was not installed"
        # A mount namespace of its own, where both trees are empty folders.
        hidden = [os.path.realpath(build), os.path.realpath(SOURCE)]
        script = ('for dir in "$@"; do mount -t tmpfs hidden "$dir" || exit 3; done; '
                  f'[ ! -e "{hidden[0]}/CMakeCache.txt" ] || exit 4; exec "{installed}"')
        with Desktop(["unshare", "--mount", "sh", "-c", script, "sh"] + hidden) as d:
            loaded = d.start_program()
            d.site.act(do="click", id="cross")
            wait_until(lambda: d.browser_urls() == [d.site.other + "/elsewhere.html"],
                       what=f"the browser to get the link, got {d.browser_urls()}")
            assert [p for p in d.site.other_requests if not p.startswith("/frame.html")] == []
            stays(d, loaded)
            still_running(d)
    finally:
        shutil.rmtree(prefix, ignore_errors=True)


def case_requests(program, build):
    """A fetch of the page's own URL that the server redirects to another origin,
    and an image that redirects there, are the page's requests, not navigations."""
    with Desktop(program) as d:
        loaded = d.start_program()
        d.site.act(do="fetch_self")
        fetched = report(d, "fetched")
        assert fetched == dict(fetched, status=200, text="fetched from the other origin"), fetched
        d.site.act(do="image", src="/image-redirect")
        assert report(d, "image")["loaded"] is True
        stays(d, loaded)
        assert d.browser_urls() == [], d.browser_urls()
        assert "Could not open" not in d.program_stderr(), d.program_stderr()
        assert "/fetched.html" in d.site.other_requests and "/image.svg" in d.site.other_requests
        still_running(d)


def case_refusals(program, build):
    """data: is refused with its line and the page stays; about:blank is taken
    back with one line; a refused link does not stop the page's running fetch
    and XHR."""
    with Desktop(program) as d:
        loaded = d.start_program()
        # A frame made with about:blank some time ago.
        d.site.act(do="add_frame")
        report(d, "framed")
        d.site.act(do="go", url="data:text/html,hi")
        wait_until(lambda: line_count(d, not_opened("data:text/html,hi")) == 1, what="the line for data:")
        stays(d, loaded)
        d.site.act(do="go", url="about:blank")
        wait_until(lambda: line_count(d, left_for(d, "about:blank")) == 1, what="the line for about:blank")
        answers(d)
        # A reveal link clicked and an external link while a fetch and an XHR
        # are under way.
        d.site.act(do="add_link", href="nuvol-reveal:1")
        linked = report(d, "linked")
        d.site.act(do="slow")
        wait_until(lambda: d.site.slow_requests == 2, what="the page's fetch and XHR to be sent")
        d.click_at(linked["center"], loaded)
        d.site.act(do="click", id="cross")
        wait_until(lambda: d.browser_urls() == [d.site.other + "/elsewhere.html"],
                   what="the browser to get the external link")
        for via in ("fetch", "xhr"):
            slow = report(d, "slow", via=via)
            assert slow.get("text") == "slow answer", slow
        assert d.browser_urls() == [d.site.other + "/elsewhere.html"], d.browser_urls()
        # The URL a frame of the page was made with, asked for by the page itself.
        frame_url = d.site.other + "/frame.html"
        d.site.act(do="go", url=frame_url)
        wait_until(lambda: d.browser_urls()[-1:] == [frame_url], what=f"the browser to get {frame_url}")
        answers(d)
        assert [line for line in d.program_stderr().splitlines() if "update" not in line] == [
            not_opened("data:text/html,hi"), left_for(d, "about:blank")], d.program_stderr()
        still_running(d)


def case_frame_sends_top_away(program, build):
    """A cross-origin frame that, on a click, sends the top window to about:blank
    while the page holds a frame of its own: one line, and the page is back. To
    a data: URL: refused with the line, the page stays."""
    with Desktop(program) as d:
        loaded = d.start_program()
        d.site.act(do="add_frame", src="/second.html")
        report(d, "framed", src="/second.html")
        for url, line in (("data:text/html,hi", not_opened("data:text/html,hi")),
                          ("about:blank", left_for(d, "about:blank"))):
            src = f"{d.site.other}/top.html?to={url}"
            d.site.act(do="add_frame", src=src)
            framed = report(d, "framed", src=src)
            d.click_at(framed["center"], loaded)
            wait_until(lambda: line_count(d, line) == 1, what=f"the line for {url}")
            answers(d)
        assert d.browser_urls() == [], d.browser_urls()
        # Some time after the click, to a page of its own origin: when WebKit
        # asks, that is what the frame's own navigations look like, so it goes
        # on and is stopped at its response, whose request names the frame:
        # the browser does not get it, and a line says so. The page stays, but
        # WebKit stopped the page's running loads when the navigation went on.
        page = answers(d)
        away = d.site.other + "/elsewhere.html?later"
        src = f"{d.site.other}/top.html?later&to={away}"
        d.site.act(do="add_frame", src=src)
        framed = report(d, "framed", src=src)
        d.site.act(do="slow", seconds=10)
        wait_until(lambda: d.site.slow_requests >= 2, what="the page's fetch and XHR to be sent")
        time.sleep(0.5)
        assert [r for r in d.site.reports if r["kind"] == "slow"] == [], "they ended before the click"
        d.click_at(framed["center"], loaded)
        refused = f"Did not open {away}: content of another origin asked for it without a click"
        wait_until(lambda: line_count(d, refused) == 1, what=f"the line for {away}")
        stays(d, page)
        assert d.browser_urls() == [], d.browser_urls()
        # Stopped by the navigation: in flight at the click, ended after it,
        # and never answered by the server (it answers after ten seconds).
        assert report(d, "slow", via="fetch")["error"] == "TypeError: Load failed"
        xhr = report(d, "slow", via="xhr")
        assert xhr.get("error") == "error", xhr
        assert d.site.slow_answered == 0
        still_running(d)


# (what the page adds, its URL on the other origin, what the frame says once it
# got where it asked to go)
FRAME_NAVIGATIONS = [
    ("a click on a link in the frame", "frame.html?link", "frame:/frame.html?followed"),
    ("a click on a form's button in the frame", "frame.html?form", "frame:/frame.html?sent=1"),
    ("an object", "frame.html?object", "frame:/frame.html?object"),
    ("an embed", "frame.html?embed", "frame:/frame.html?embed"),
    ("an iframe in a closed shadow root", "frame.html?shadow", "frame:/frame.html?shadow"),
    ("a frame moving itself to a blob: URL of its own", "frame.html?blob", "frame:blob"),
]


def case_frame_navigations(program, build):
    """Frames of another origin load what they ask for: the page's frame
    elements of every kind, and a frame's own links, forms, blob: and
    about:blank. Every row is tried; the failures are reported together."""
    with Desktop(program) as d:
        loaded = d.start_program()
        failures = []
        for what, path, said in FRAME_NAVIGATIONS:
            src = f"{d.site.other}/{path}"
            kind = path.split("?")[1]
            if kind in ("object", "embed", "shadow"):
                d.site.act(do="embed", kind=kind, src=src)
            else:
                d.site.act(do="add_frame", src=src)
                framed = report(d, "framed", src=src)
                if kind in ("link", "form"):
                    d.click_at(framed["center"], loaded)
            try:
                frame_said(d, said, timeout=5)
            except AssertionError:
                failures.append(f"{what}: the frame never said {said!r}")
        # about:blank: the frame's element sees a second load.
        src = f"{d.site.other}/frame.html?blank"
        d.site.act(do="add_frame", src=src)
        try:
            wait_until(lambda: len([r for r in d.site.reports
                                    if r["kind"] == "framed" and r["src"] == src]) == 2,
                       timeout=5, what="the frame's load of about:blank")
        except AssertionError:
            failures.append("a frame moving itself to about:blank: it did not load")
        stays(d, loaded)
        if d.browser_urls():
            failures.append(f"the browser got {d.browser_urls()}")
        if "Could not open" in d.program_stderr():
            failures.append(f"lines: {d.program_stderr()}")
        assert not failures, failures
        still_running(d)


def case_frames_start_nothing(program, build):
    """Without a click, frames of another origin start no program: a frame that
    sends no Referer moving itself along, a frame's load redirected again and
    again while the page loads one of its own, and frames going to mailto: and
    to a reveal link. Every case is tried; the failures are reported together."""
    with Desktop(program) as d:
        d.start_program()
        d.site.act(do="click", id="download")
        download_events(d, 2)
        failures = []

        def started_nothing(what):
            time.sleep(1)  # programs are started asynchronously
            opened, shown = d.browser_urls(), shown_paths(d)
            if len(opened) + len(shown) > started_nothing.before:
                failures.append(f"{what}: the browser got {opened}, the file manager {shown}")
            started_nothing.before = len(opened) + len(shown)
        started_nothing.before = 0

        d.site.act(do="add_frame", src=f"{d.site.other}/frame.html?hops=5")
        try:
            frame_said(d, "frame:/frame.html?hops=0", timeout=5)
        except AssertionError:
            failures.append("a frame with no Referer did not move itself")
        started_nothing("a frame with no Referer moving itself")
        for to in ("mailto:x@example.com", "nuvol-reveal:1"):
            d.site.act(do="add_frame", src=f"{d.site.other}/frame.html?to={to}")
            frame_said(d, f"frame:/frame.html?to={to}")
            started_nothing(f"a frame going to {to}")
        # The page loads a page of its own for three seconds; a frame made
        # meanwhile has its load redirected all the while.
        d.site.act(do="go", url="/slow-page", frame=f"{d.site.other}/chain?n=40")
        d.site.wait_for(lambda r: r["kind"] == "loaded" and r["href"] == d.site.origin + "/slow-page")
        if "/chain?n=20" not in d.site.other_requests:
            failures.append(f"the frame's redirects stopped: {d.site.other_requests}")
        started_nothing("a frame's load redirected while the page loads")
        assert not failures, failures
        assert "Could not" not in d.program_stderr().replace("Could not update", ""), d.program_stderr()
        still_running(d)


def case_window_comes_back(program, build):
    """The window never stays on a blank page or on WebKit's error page: the page
    itself going to about:blank while it holds a frame of its own, and a link of
    its own that the server redirects to a data: URL."""
    with Desktop(program) as d:
        d.start_program()
        d.site.act(do="add_frame", src="/second.html")
        report(d, "framed", src="/second.html")
        failures = []
        for what, act, url in (("about:blank", dict(do="go", url="about:blank"), "about:blank"),
                               ("a redirect to data:", dict(do="follow", href="/to-data"),
                                "data:text/html,redirected")):
            d.site.act(**act)
            try:
                wait_until(lambda: line_count(d, left_for(d, url)) == 1, timeout=5,
                           what=f"the line for {url}")
                answers(d)
            except AssertionError as e:
                failures.append(f"{what}: {e}")
        assert not failures, failures
        assert d.browser_urls() == [], d.browser_urls()
        assert len([x for x in d.program_stderr().splitlines() if "update" not in x]) == 2, \
            d.program_stderr()
        still_running(d)


def case_window_comes_back_to_its_page(program, build):
    """The window comes back to the page of its own that it left, not to the
    start page: one the user went to, that put about:blank in place of its
    history entry, is loaded again; one that left it there is gone back to."""
    with Desktop(program) as d:
        loaded = d.start_program()
        work = d.site.origin + "/work"
        d.site.act(do="add_link", href="/work")
        d.click_at(report(d, "linked")["center"], loaded)
        report(d, "loaded", href=work)
        for act, line in ((dict(do="replace", url="about:blank"), "loading " + work + " again"),
                          (dict(do="go", url="about:blank"), "going back to " + work)):
            d.site.act(**act)
            wait_until(lambda: line_count(d, "The window left the app for about:blank; " + line) == 1,
                       what=f"the line ending in {line!r}, got {d.program_stderr()}")
            answers(d, "/work")
        assert len([x for x in d.program_stderr().splitlines() if "update" not in x]) == 2, \
            d.program_stderr()
        still_running(d)


def case_start_page_leads_elsewhere(program, build):
    """A start page that redirects to another origin (a session that ended sent
    to a sign-in site): the browser gets it once, and the one line says so."""
    with Desktop(program) as d:
        signin = d.site.other + "/signin"
        d.site.start_redirect = signin
        d.start_program(wait=False)
        line = (f"The start page {d.site.origin}/ leads to {signin}, another origin, which was "
                "handed to the browser")
        wait_until(lambda: line_count(d, line) == 1, what=f"the line, got {d.program_stderr()}")
        time.sleep(2)
        assert d.browser_urls() == [signin], d.browser_urls()
        assert d.site.start_requests == 1, d.site.start_requests
        assert [x for x in d.program_stderr().splitlines() if "update" not in x] == [line]
        still_running(d)


def case_window_going_back_is_bounded(program, build):
    """A page that leaves for about:blank as soon as it is loaded is brought
    back three times, then left alone with one line: no endless back and forth."""
    with Desktop(program) as d:
        d.start_program()
        d.site.start_body = b"<script>location.href = 'about:blank'</script>"
        d.site.act(do="go", url="/")
        stop = ("The window left the app for about:blank; not going back again, it left 4 times "
                "within 10 seconds")
        wait_until(lambda: line_count(d, stop) == 1, what="the window to stop going back")
        requests = d.site.start_requests
        time.sleep(3)
        assert d.site.start_requests == requests == 1 + 4, d.site.start_requests
        lines = [x for x in d.program_stderr().splitlines() if "update" not in x]
        # A page that leaves while it loads takes its own history entry.
        assert lines == [left_for(d, "about:blank", back=False)] * 3 + [stop], lines
        still_running(d)


def case_frame_cannot_blank_the_window(program, build):
    """A frame of another origin in the start page that, clicked once, sends the
    top window to about:blank, and would again each time a back/forward cache
    brought it back with the page (it would still have the click then): the
    window goes back, which loads its page anew, whose new frame cannot move
    it. The window ends on its own page, which answers."""
    with Desktop(program) as d:
        ad = d.site.other + "/ad-blank.html"
        d.site.start_frame = ad
        loaded = d.start_program()
        framed = report(d, "framed", src=ad)
        frame_said(d, "ad:loaded:refused")  # without a click it cannot
        d.click_at(framed["center"], loaded)
        wait_until(lambda: len(own_lines(d)) >= 1, what="the line")
        time.sleep(3)  # anything more the frame does
        assert own_lines(d) == [left_for(d, "about:blank")], own_lines(d)
        answers(d)
        # The page loaded anew, with a frame loaded anew, which tried and was refused.
        assert d.site.start_requests == 2, d.site.start_requests
        assert d.site.other_requests.count("/ad-blank.html") == 2, d.site.other_requests
        said = [r["data"] for r in d.site.reports if r["kind"] == "frame"]
        assert [x for x in said if x.startswith("ad:")] == ["ad:loaded:refused"] * 2, said
        assert d.browser_urls() == [], d.browser_urls()
        # The user clicks the ad of each page anew, four times within seconds:
        # each click sends the window away once, and it comes back each time.
        def refusals():
            return [r for r in d.site.reports if r["kind"] == "frame" and r["data"] == "ad:loaded:refused"]
        for n in range(4):
            wait_until(lambda: len(refusals()) == n + 2, what="the ad of the page loaded anew")
            lines = len(own_lines(d))
            d.click_at(framed["center"], loaded)
            wait_until(lambda: len(own_lines(d)) > lines, what=f"the line of click {n + 2}")
            answers(d)
        assert not [line for line in own_lines(d) if "not going back" in line], own_lines(d)
        answers(d)
        still_running(d)


def still_running(d):
    assert d.app.poll() is None, f"the program ended early ({d.app.returncode})"


if __name__ == "__main__":
    case, program, build = sys.argv[1], sys.argv[2], sys.argv[3]
    cases_of(globals())[case](program, build)
    print(json.dumps({"case": case, "result": "passed"}))
