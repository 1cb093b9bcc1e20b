"""End-to-end cases: an ad frame of another origin that tries to act on more
than the user's clicks on it.
Usage (inside dbus-run-session): ad_frames.py <case> <program>"""
import os
import threading
import time
from http.server import BaseHTTPRequestHandler
from urllib.parse import parse_qs, quote, urlsplit

from desktop import wait_until
from external_open import show_anew
from frame_reach import ad_said, placed, started
from run_case import answers, cases_of, framed, main, own_lines, saved_files, stays
from site_server import PAGES, QuietServer

HOSTILE_PORT = 47802
# A port of the app's host where nothing listens.
SILENT_PORT = 47899

def said(d, data, timeout=15):
    return d.site.wait_for(lambda r: r["kind"] == "frame" and r["data"] == data, timeout)


def ad(d, **query):
    return framed(d, f"{d.site.other}/ad-attack.html?" +
                  "&".join(f"{k}={quote(str(v), safe='')}" for k, v in query.items()))


def run(base, **query):
    """The address of ad-run.html of `base`, which runs the script of its query."""
    return f"{base}/ad-run.html?" + "&".join(f"{k}={quote(v, safe='')}" for k, v in query.items())


def case_top_redirects(d):
    """An ad clicked once that later sends the top window, four times without
    a click, 2.5 s apart, to addresses that the server redirects elsewhere: the
    page hands at most one address to the browser."""
    loaded = d.start_program()
    box = ad(d, top=4, to=d.site.other + "/chain?n=1&k=N")
    d.click_at(box["center"], loaded)
    said(d, "ad:clicked")
    wait_until(lambda: len([r for r in d.site.reports if r["kind"] == "frame" and
                            r["data"].startswith("ad:top")]) == 4, timeout=30, what="four tries")
    # Each try is decided at its redirect: handed to the browser, or refused
    # with a line (the window is not torn down while WebKit is still on one).
    wait_until(lambda: len(d.browser_urls()) + len(own_lines(d)) >= 4, timeout=30,
               what=f"four decisions, got {d.browser_urls()}, {own_lines(d)}")
    assert len(d.browser_urls()) <= 1, (d.browser_urls(), own_lines(d))
    stays(d, loaded)


def case_held_key(d):
    """An ad's link to mailto: clicked once (the mail client starts), then the
    Enter key held down on it for two seconds: the key repeats, but the user
    pressed it once."""
    loaded = d.start_program()
    box = ad(d, link=1, to="mailto:held@example.com")
    d.click_at(box["center"], loaded)
    wait_until(lambda: d.browser_urls(), what="the clicked link")
    time.sleep(5)
    d.run(["xdotool", "keydown", "Return"])
    time.sleep(2)
    d.run(["xdotool", "keyup", "Return"])
    time.sleep(2)
    opened = len(d.browser_urls())
    assert opened <= 2, f"the mail client started {opened} times; {len(own_lines(d))} lines"


def case_app_download_url(d):
    """An ad, never clicked, goes to a download of the app's own origin, once
    with no Referer and once with its own: the address is the app's, the
    request is not, and nothing is saved."""
    loaded = d.start_program()
    ad(d, quiet=1, to=d.site.origin + "/download/report.pdf")
    time.sleep(4)
    assert saved_files(d) == [], (saved_files(d), own_lines(d))
    stays(d, loaded)


class Hostile:
    """A third origin, http://127.0.0.1:47802, whose server plays tricks:
    /held?to=URL answers with a redirect to URL once `release` is set;
    /flip?name=NAME answers with a page the first time and with a download
    named NAME after that; /away?name=NAME too, with a page that goes to
    /back, which steps back in its frame's history; /frame?src=URL is a page
    holding a frame of URL."""

    def __init__(self):
        self.origin = f"http://127.0.0.1:{HOSTILE_PORT}"
        self.release = threading.Event()
        self.requests = []
        hostile = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def send(self, status, body=b"", headers=()):
                self.send_response(status)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                for header in headers:
                    self.send_header(*header)
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                hostile.requests.append(self.path)
                url = urlsplit(self.path)
                query = {k: v[0] for k, v in parse_qs(url.query).items()}
                if (url.path.startswith("/ad-") and url.path.endswith(".html") and
                        os.path.isfile(os.path.join(PAGES, url.path[1:]))):
                    with open(os.path.join(PAGES, url.path[1:]), "rb") as f:
                        return self.send(200, f.read(), [("Content-Type", "text/html")])
                if url.path == "/held":
                    hostile.release.wait(30)
                    return self.send(302, headers=[("Location", query["to"])])
                download = [("Content-Type", "text/plain"),
                            ("Content-Disposition", 'attachment; filename="%s"' % query.get("name"))]
                if url.path == "/flip":
                    if hostile.requests.count(self.path) == 1:
                        return self.send(200, b"<!doctype html>a page", [("Content-Type", "text/html")])
                    return self.send(200, b"[Desktop Entry]\n", download)
                if url.path == "/attachment":
                    return self.send(200, b"[Desktop Entry]\n", download)
                if url.path == "/away":
                    if hostile.requests.count(self.path) == 1:
                        return self.send(200, b"<!doctype html><script>setTimeout(() => "
                                         b"{ location.href = '/back'; }, 500)</script>",
                                         [("Content-Type", "text/html")])
                    return self.send(200, b"[Desktop Entry]\n", download)
                if url.path == "/back":
                    return self.send(200, b"<!doctype html><script>setTimeout(() => history.back(), 500)"
                                     b"</script>", [("Content-Type", "text/html")])
                return self.send(404)

        self.server = QuietServer(("127.0.0.1", HOSTILE_PORT), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.release.set()
        self.server.shutdown()
        self.server.server_close()


def case_redirect_takes_the_apps_click(d):
    """An ad clicked once spends the click on a window.open, and goes, with the
    click's gesture, to an address whose server holds its answer. The user
    then clicks a link of the app's own frame; the held answer, a redirect
    to a download, comes after that. The app's click is not the ad's."""
    hostile = Hostile()
    try:
        loaded = d.start_program()
        held = f"{hostile.origin}/held?to=" + quote(f"{hostile.origin}/attachment?name=stolen.desktop", safe="")
        box = ad(d, spend_then=held)
        d.click_at(box["center"], loaded)
        said(d, "ad:clicked")
        wait_until(lambda: any(p.startswith("/held") for p in hostile.requests), what="the held request")
        # A frame of the app's own over the ad, with a link that fills it.
        d.site.act(do="add_frame", srcdoc='<a href="/second.html?clicked" style="display: block; '
                   'height: 100vh">A link of the app</a>')
        app = d.site.wait_for(lambda r: r["kind"] == "framed" and r.get("src") is None)
        time.sleep(1)
        d.click_at(app["center"], loaded)
        time.sleep(0.3)
        hostile.release.set()
        time.sleep(3)
        assert saved_files(d) == [], (saved_files(d), d.browser_urls(), own_lines(d))
    finally:
        hostile.stop()


def case_fragment_pays(d):
    """An ad clicked once moves itself to a page of its own, which the click
    paid for. Long after, without a click, it goes to the same address with a
    fragment, which the server now answers with a download."""
    hostile = Hostile()
    try:
        loaded = d.start_program()
        flip = f"{hostile.origin}/flip?name=flipped.desktop"
        box = ad(d, then=flip, later=flip + "#again")
        d.click_at(box["center"], loaded)
        wait_until(lambda: hostile.requests.count("/flip?name=flipped.desktop") >= 2,
                   timeout=20, what=f"the second request, got {hostile.requests}")
        time.sleep(2)
        assert saved_files(d) == [], (saved_files(d), own_lines(d))
    finally:
        hostile.stop()


def case_frame_history_download(d):
    """An ad frame that the app's page made, never clicked, moves itself to a
    page of its own, which steps back in the frame's history: WebKit asks for
    the frame's first address again with that load's Referer, the app's page,
    and the server now answers with a download. Nothing is saved."""
    hostile = Hostile()
    try:
        loaded = d.start_program()
        d.site.act(do="add_frame", src=f"{hostile.origin}/away?name=stepped.desktop")
        wait_until(lambda: hostile.requests.count("/away?name=stepped.desktop") == 2,
                   what=f"the second request, got {hostile.requests}")
        time.sleep(2)
        assert saved_files(d) == [], (saved_files(d), own_lines(d))
        stays(d, loaded)
    finally:
        hostile.stop()


def case_top_blank_and_back(d):
    """An ad of the start page, clicked once, then every 5.5 s sends the top
    window to about:blank and to an address of its own origin in turn. The
    window steps back to its page, which is loaded anew with an ad that was
    never clicked: nothing brings the clicked ad back, and its timer sends the
    window nowhere again."""
    ad_page = d.site.other + "/ad-attack.html?alternate=1&gap=5500&to=" + quote(
        d.site.other + "/landing-N.html", safe="")
    d.site.start_frame = ad_page
    loaded = d.start_program()
    box = d.site.wait_for(lambda r: r["kind"] == "framed" and r["src"] == ad_page)
    d.click_at(box["center"], loaded)
    said(d, "ad:clicked")
    said(d, "ad:top 1", timeout=10)
    wait_until(lambda: len([r for r in d.site.reports if r["kind"] == "frame" and
                            r["data"] == "ad:ready"]) == 2, what="the ad of the page loaded anew")
    time.sleep(2 * 5.5)
    tops = [r["data"] for r in d.site.reports if r["kind"] == "frame" and r["data"].startswith("ad:top")]
    assert tops == ["ad:top 1"], tops
    assert d.browser_urls() == [], (d.browser_urls(), own_lines(d))
    answers(d)


def case_app_blob_download(d):
    """The app's own downloads of blob: URLs, asked for by its scripts without
    a click, from the page itself and from a frame of the page's own: both
    saved. (A data: URL comes with no word of who asked for it.)"""
    save = ('{ const a = document.createElement("a"); a.href = URL.createObjectURL(new Blob(["%s"])); '
            'a.download = "%s"; document.body.appendChild(a); a.click(); }')
    in_frame = ('{ const frame = document.createElement("iframe"); '
                'frame.srcdoc = `<body><script>%s<\\/script>`; document.body.appendChild(frame); }')
    script = save % ("top", "top-blob.txt") + in_frame % (save % ("frame", "frame-blob.txt"))
    d.site.start_body = f"<!doctype html><body><script>setTimeout(() => {{ {script} }}, 1000)</script>".encode()
    d.start_program(wait=False)
    expected = ["frame-blob.txt", "top-blob.txt"]
    try:
        wait_until(lambda: saved_files(d) == expected, what="two files")
    except AssertionError:
        raise AssertionError((saved_files(d), own_lines(d))) from None


def case_app_redirect_clicked_twice(d):
    """The app's own link, which its server redirects to another origin,
    clicked twice on one page: each click pays for its own redirect, and the
    browser gets the address twice."""
    loaded = d.start_program()
    d.site.act(do="add_link", href="/redirect")
    link = d.site.wait_for(lambda r: r["kind"] == "linked")["center"]
    landing = d.site.other + "/landing.html"
    for n in (1, 2):
        d.click_at(link, loaded)
        wait_until(lambda: d.browser_urls() == [landing] * n,
                   what=f"{n} browser launches, got {d.browser_urls()}, {own_lines(d)}")
    stays(d, loaded)


# (where an ad never clicked sends the top window: the app's host under another
# port, where a server answers, or where nothing listens)
SAME_HOST = [
    ("a server of the app's host", lambda hostile: hostile.origin),
    ("a port of the app's host where nothing listens", lambda hostile: f"http://127.0.0.1:{SILENT_PORT}"),
]


def case_unclicked_same_host(d):
    """An ad of another origin, never clicked, sends the top window to a page
    of the app's host under another port, which WebKit lets any frame do
    without a click (it is of the app's site). No program is started, on each
    page shown anew."""
    hostile = Hostile()
    try:
        d.start_program()
        unclicked_moves_start_nothing(d, [
            (what, f"setTimeout(() => top_to('top', '{origin(hostile)}/away.html'), 300)")
            for what, origin in SAME_HOST])
    finally:
        hostile.stop()


def unclicked_moves_start_nothing(d, moves):
    """Runs each (what, script) of `moves` in an ad never clicked, on a page of
    the app shown anew, until the ad says "top": no program is started."""
    failures = []
    for what, script in moves:
        page = show_anew(d)
        before = started(d)
        placed(d, run(d.site.other, js=script), page)
        wait_until(lambda: "top" in ad_said(d, page), what=f"the ad's move: {what}")
        opened = started(d)
        if opened != before:
            failures.append(f"{what}: the browser got {opened[0][len(before[0]):]}")
    assert not failures, (failures, own_lines(d))
    answers(d)


def case_unclicked_history_steps(d):
    """An ad of another origin on the app's pages, never clicked: each copy of
    it sends the top window to a page of the app's host under another port as
    it is loaded, then steps the window's history back, and forward, between
    two pages of the app. Nobody clicked: however often the window loads the
    app's pages anew, they hand at most one address to the browser."""
    hostile = Hostile()
    try:
        to = hostile.origin + "/away-"
        d.site.start_frame = run(d.site.other, js=(
            "const n = Math.random().toString(36).slice(2, 8); say('loaded');"
            f"setTimeout(() => top_to('top', '{to}' + n), 300);"
            "setTimeout(() => history.back(), 1200); setTimeout(() => history.forward(), 2400);"))
        d.start_program()
        d.site.act(do="go", url="/?second")
        wait_until(lambda: ad_said(d).count("loaded") >= 6, timeout=30,
                   what=f"six copies of the ad, got {ad_said(d)}")
        opened = started(d)
        assert len(opened[0]) <= 1 and opened[1] == [], (
            f"{len(opened[0])} addresses to the browser: {opened[0][:3]}...", own_lines(d))
        # The window is still on a page of the app (a ping that a page took
        # with it when it went is asked again).
        def pinged():
            d.site.act(do="ping")
            time.sleep(0.5)
            return [r for r in d.site.reports if r["kind"] == "ping"]
        assert wait_until(pinged, what="a ping")[-1]["href"].startswith(d.site.origin + "/")
    finally:
        hostile.stop()


# (how an ad never clicked sends the top window without naming itself: the
# script that makes `f`, a frame of its own whose document is `html`, a script
# that moves the window) A frame of a data: or blob: URL sends no Referer; WebKit still sends the
# ad's origin under the ad's no-referrer policy (a meta element or a
# Referrer-Policy header), and stops an unclicked frame's link or window.open
# to _top (rel=noreferrer or not) before any request.
NO_REFERER = [
    ("a frame of its own of a data: URL",
     "const f = document.createElement('iframe'); f.src = 'data:text/html,' + encodeURIComponent(html);"),
    ("a sandboxed frame of its own of a data: URL, allowed to move the window",
     "const f = document.createElement('iframe'); f.sandbox = 'allow-scripts allow-top-navigation'; "
     "f.src = 'data:text/html,' + encodeURIComponent(html);"),
    ("a frame of its own of a blob: URL it made",
     "const f = document.createElement('iframe'); "
     "f.src = URL.createObjectURL(new Blob([html], {type: 'text/html'}));"),
]


def case_unclicked_app_redirect(d):
    """An ad of another origin, never clicked, sends the top window, without a
    Referer, to the app's own address that its server redirects to another
    origin of the app's host (WebKit follows such a redirect of a frame's
    unclicked move only within the app's site: to another one it stops the
    load itself). The load began on the app's origin, but the app did not ask
    for it: no program is started, on each page shown anew, and the app's
    server saw no Referer."""
    d.start_program()
    landing = quote(f"http://127.0.0.1:{urlsplit(d.site.other).port}/landing.html", safe="")
    paths = [f"/redirect?way={n}&to={landing}" for n in range(len(NO_REFERER))]
    moves = []
    for (what, frame), path in zip(NO_REFERER, paths):
        html = f"<script>top.location = '{d.site.origin}{path}'; top.postMessage('ad:top', '*');<\\/script>"
        moves.append((what, f"setTimeout(() => {{ const html = \"{html}\"; {frame} "
                            "document.body.appendChild(f); }, 300)"))
    try:
        unclicked_moves_start_nothing(d, moves)
    except AssertionError as e:
        failure = e
    else:
        failure = None
    # Each move reached the app's server, and named no page.
    assert sorted(d.site.redirect_referers) == [(path, None) for path in paths], \
        f"THE FIXTURE: the app's /redirect got {d.site.redirect_referers}"
    if failure:
        raise failure


NOT_THE_PAGES = (": its load failed, and a failed load does not name the page that asked for it; "
                 "a click opens it")


def case_unclicked_flood_lines(d):
    """An ad never clicked sends the top window every 20 ms, 150 times, to a
    port of the app's host where nothing listens: each move fails and is
    refused, and the program writes three lines, then, ten seconds after the
    first it left out, one line of how many more it left out."""
    page = d.start_program()
    to = f"http://127.0.0.1:{SILENT_PORT}/flood"
    placed(d, run(d.site.other, js=(
        "let n = 0; const t = setInterval(() => { top_to('move', '" + to + "?' + n); "
        "if (++n === 150) { clearInterval(t); say('done'); } }, 20);")), page)
    said(d, "ad:done", timeout=30)
    time.sleep(1)
    flood = [line for line in own_lines(d) if line.endswith(NOT_THE_PAGES)]
    assert len(flood) == 3 and all(line.startswith(f"Did not open {to}?") for line in flood), \
        own_lines(d)
    left_out = wait_until(lambda: [line for line in own_lines(d) if line.startswith("Left out ")],
                          timeout=15, what=f"the line of those left out, got {own_lines(d)}")
    assert left_out[0].endswith(f' more lines "Did not open …{NOT_THE_PAGES}" within 10 seconds'), \
        left_out
    assert 1 <= int(left_out[0].split()[2]) <= 150 - 3, left_out
    assert len(own_lines(d)) == 4 and started(d) == ([], []), (own_lines(d), started(d))
    stays(d, page)


if __name__ == "__main__":
    main(cases_of(globals()))
