"""End-to-end cases of the navigation gate: the installed program keeps its
window on the web origin, a page's own requests are never taken for
navigations, and a refused navigation leaves the page as it was.
Usage (inside dbus-run-session): navigation_gate.py <case> <program> <build dir>"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

from desktop import Desktop, wait_until
from run_case import cases_of, stays


def not_opened(url):
    scheme = url.split(":")[0]
    return (f'Could not open {url} in the browser: the scheme "{scheme}" is not opened '
            "outside the app")


def report(d, kind, **match):
    return d.site.wait_for(lambda r: r["kind"] == kind and
                           all(r.get(k) == v for k, v in match.items()))


def case_installed(program, build):
    """Installed under a prefix, with the build tree's own web-process parts out
    of reach, the program still sends a cross-origin link to the browser."""
    prefix = tempfile.mkdtemp(prefix="nuvol-prefix-")
    hidden = []
    try:
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        installed = os.path.join(prefix, "bin", os.path.basename(program))
        assert os.access(installed, os.X_OK), f"{installed} was not installed"
        for name in ("web-extension", "lib"):
            folder = os.path.join(build, name)
            if os.path.isdir(folder):
                shutil.move(folder, folder + ".hidden")
                hidden.append(folder)
        with Desktop(installed) as d:
            loaded = d.start_program()
            d.site.act(do="click", id="cross")
            wait_until(lambda: d.browser_urls() == [d.site.other + "/elsewhere.html"],
                       what=f"the browser to get the link, got {d.browser_urls()}")
            assert [p for p in d.site.other_requests if not p.startswith("/frame.html")] == []
            stays(d, loaded)
            still_running(d)
    finally:
        for folder in hidden:
            shutil.move(folder + ".hidden", folder)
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
    """about:blank and data: are refused with their line and the page stays; a
    refused navigation does not stop the page's running fetch and XHR."""
    with Desktop(program) as d:
        loaded = d.start_program()
        # A frame made with about:blank some time ago does not take the page's.
        d.site.act(do="add_frame")
        report(d, "framed")
        for url in ("about:blank", "data:text/html,hi"):
            d.site.act(do="go", url=url)
            wait_until(lambda: d.program_stderr().splitlines().count(not_opened(url)) == 1,
                       what=f"the line for {url}")
            stays(d, loaded)
        # A reveal link and an external link while a fetch and an XHR are under way.
        d.site.act(do="slow")
        d.site.act(do="go", url="nuvol-reveal:1")
        d.site.act(do="click", id="cross")
        wait_until(lambda: d.browser_urls() == [d.site.other + "/elsewhere.html"],
                   what="the browser to get the external link")
        for via in ("fetch", "xhr"):
            slow = report(d, "slow", via=via)
            assert slow.get("text") == "slow answer", slow
        stays(d, loaded)
        assert d.browser_urls() == [d.site.other + "/elsewhere.html"], d.browser_urls()
        # The URL a frame of the page was made with, asked for by the page itself.
        frame_url = d.site.other + "/frame.html"
        d.site.act(do="go", url=frame_url)
        wait_until(lambda: d.browser_urls()[-1:] == [frame_url], what=f"the browser to get {frame_url}")
        stays(d, loaded)
        still_running(d)


def case_frame_sends_top_away(program, build):
    """A cross-origin frame that, on a click, sends the top window to about:blank
    or to a data: URL: refused with the line, the page stays."""
    with Desktop(program) as d:
        loaded = d.start_program()
        for url in ("about:blank", "data:text/html,hi"):
            src = f"{d.site.other}/top.html?to={url}"
            d.site.act(do="add_frame", src=src)
            framed = report(d, "framed", src=src)
            d.click_at(framed["center"], loaded)
            wait_until(lambda: d.program_stderr().splitlines().count(not_opened(url)) == 1,
                       what=f"the line for {url}")
            stays(d, loaded)
        assert d.browser_urls() == [], d.browser_urls()
        # Some time after the click, to a page of its own origin: when WebKit
        # asks, that is what the frame's own navigations look like, so it goes
        # on and the page's load is stopped at its response. The page stays, but
        # WebKit stopped the page's running loads when the navigation went on.
        away = d.site.other + "/elsewhere.html?later"
        src = f"{d.site.other}/top.html?later&to={away}"
        d.site.act(do="add_frame", src=src)
        framed = report(d, "framed", src=src)
        d.site.act(do="slow", seconds=10)
        d.click_at(framed["center"], loaded)
        wait_until(lambda: d.browser_urls() == [away], what=f"the browser to get {away}")
        stays(d, loaded)
        for via in ("fetch", "xhr"):
            slow = report(d, "slow", via=via)
            assert "error" in slow, slow
        still_running(d)


def still_running(d):
    assert d.app.poll() is None, f"the program ended early ({d.app.returncode})"


if __name__ == "__main__":
    case, program, build = sys.argv[1], sys.argv[2], sys.argv[3]
    cases_of(globals())[case](program, build)
    print(json.dumps({"case": case, "result": "passed"}))
