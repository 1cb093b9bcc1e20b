"""End-to-end cases: hostile content against the app's own flows. A frame of
another origin, never clicked, that hammers navigations of hidden frames of
its own while the app's page moves itself (so that the navigation WebKit lets
go on last before the page's load starts is the frame's), and frames that end at a
download of the app's own address without a click.
Usage (inside dbus-run-session): attacks_2.py <case> <program>"""
import json
import time
from urllib.parse import quote, unquote

from ad_frames import run as ad_page
from app_flows import heard, open_page, ping
from app_site import AppSite
from desktop import wait_until
from external_open import record_every_scheme
from ad_frames import SILENT_PORT
from run_case import main, own_lines, saved_files, wait_told

# How often each race is run, on a page loaded anew each time.
TRIES = 5
SETTLE = 3


class AttackSite(AppSite):
    """The app's site; its other origin also answers /bounce?to=URL with a
    redirect to URL (a hostile server that sends a frame on)."""

    def _handler(self, origin):
        app = super()._handler(origin)

        class Handler(app):
            def do_GET(self):
                if not origin and self.path.startswith("/bounce?to="):
                    return self.send(302, headers=[("Location", unquote(self.path[len("/bounce?to="):]))])
                return super().do_GET()

        return Handler


def hammer(url):
    """An ad never clicked with four hidden frames of its own, each sent to
    `url` (numbered) every few milliseconds, for five seconds at most (a
    busy web process runs its timer late). WebKit asks about each frame's
    last navigation of a turn only."""
    return ("const fs = [0, 1, 2, 3].map(() => { const f = document.createElement('iframe'); "
            "f.style.display = 'none'; document.body.appendChild(f); return f; }); "
            "let n = 0; const start = Date.now(); say('hammering'); const t = setInterval(() => { "
            "fs.forEach((f, i) => { f.src = '" + url + "' + (n * 4 + i); }); "
            "if (++n === 2000 || Date.now() - start > 5000) { clearInterval(t); say('done'); } }, 1);")


def app_move(d, page, step):
    kind, arg = step
    if kind == "click":
        d.click_at(page["rects"][arg], page)
    else:
        d.site.act(do="run", js=arg)


# Each race: what it shows, the app's page, the app's own step (a real click
# on an element, or a script of the page's), where the hidden frame is sent
# ("{other}", another origin; "{idp}", the app's identity provider), and what
# the app's step must do: the addresses the browser or mail client gets, and
# the path the window then shows (None: it stays).
RACES = [
    dict(what="Save clicked, a POST answered 303 to a page of the app", page="/settings",
         step=("click", "save"), decoy="mailto:decoy@hostile.test?n=", opened=[],
         shows="/app/saved"),
    dict(what="Save clicked, a POST answered 303 to a page of the app, hidden frame to a web page",
         page="/settings", step=("click", "save"), decoy="{other}/decoy?", opened=[],
         shows="/app/saved"),
    dict(what="the settings form sent by the page's script, answered 303 to a page of the app",
         page="/settings", step=("run", "document.querySelector('form').submit()"),
         decoy="mailto:decoy@hostile.test?n=", opened=[], shows="/app/saved"),
    dict(what="the sign-in form sent by the page's script, answered 302 to the identity provider",
         page="/login", step=("run", "document.getElementById('sign-in-form').submit()"),
         decoy="{other}/decoy?", opened=["{idp}/idp?client=acme"], shows=None),
    dict(what="the page's script through /out to a page of its own", page="/settings",
         step=("run", "location.href = '/out?to=%2Fapp%2Fsaved'"),
         decoy="mailto:decoy@hostile.test?n=", opened=[], shows="/app/saved"),
]


def fill(value, d):
    return value.replace("{idp}", d.site.idp).replace("{other}", d.site.other)


def race_once(d, race):
    """One race on a page loaded anew: what went wrong, or None."""
    page = open_page(d, race["page"])
    opened, lines = len(d.browser_urls()), len(own_lines(d))
    src = ad_page(d.site.other, js=hammer(fill(race["decoy"], d)))
    d.site.act(do="add_frame", src=src, left=40, top=400)
    heard(d, page, "ad:hammering")
    time.sleep(0.5)
    app_move(d, page, (race["step"][0], fill(race["step"][1], d)))
    expected = [fill(u, d) for u in race["opened"]]
    shows = race["shows"]

    def window():
        answer = ping(d)
        if answer is None:
            return "answers no ping"
        href = answer["href"].removeprefix(d.site.origin)
        return f"{'stays on its page' if answer['token'] == page['token'] else 'shows a new page'} at {href}"

    right_window = (f"shows a new page at {shows}" if shows else
                    f"stays on its page at {race['page']}")
    try:
        wait_until(lambda: d.browser_urls()[opened:] == expected, timeout=8, what=race["what"])
    except AssertionError:
        pass
    if shows is None:
        # The page stays, and so does the ad, whose loop holds the page's web
        # process (a frame's busy script holds the page) until it ends.
        d.site.wait_for(lambda r: r["kind"] == "frame" and r["data"] == "ad:done" and
                        r["token"] == page["token"], timeout=60)
    try:
        wait_until(lambda: window() == right_window, timeout=20, what=race["what"])
    except AssertionError:
        pass
    time.sleep(SETTLE)
    got, now = d.browser_urls()[opened:], window()
    print(json.dumps({"race": race["what"], "opened": got, "window": now}), flush=True)
    if got == expected and now == right_window:
        return None
    return (f"{race['what']}: the browser or mail client got {got} (expected {expected}), the "
            f"window {now} (expected it {right_window}); the program's lines {own_lines(d)[lines:]}")


def case_races(d):
    """An ad of another origin, never clicked, hammers hidden frames of its
    own while the app's page moves itself, by its script or on the user's
    click, through its server's redirect: the app's move goes where the app
    sent it, and nothing of the ad's reaches another program."""
    record_every_scheme(d)
    d.start_program()
    failures = [race_once(d, race) for race in RACES for _ in range(TRIES)]
    failures = [f for f in failures if f]
    assert not failures, f"{len(failures)} of {len(RACES) * TRIES} races lost:\n" + "\n".join(failures)


# Frames that end at a download of the app's own address, nobody clicking:
# (what, how the page of /app/inbox gets the frame: ("bounce", URL) a frame the
# app's page makes, of an address of another origin whose server redirects it
# to URL; ("ad", js) an ad of another origin running `js`). "{app}" is the
# app's origin.
UNASKED_DOWNLOADS = [
    ("a frame the app made, whose server sends it to the app's download",
     ("bounce", "{app}/files/bounced.desktop")),
    ("a frame the app made, sent to the app's own redirect to its download",
     ("bounce", "{app}/out?to=" + quote("/files/rebounced.desktop", safe=""))),
    ("an ad's link with a download attribute to the app's address, clicked by its script",
     ("ad", "const a = document.createElement('a'); a.href = '{app}/files/linked.desktop'; "
            "a.download = ''; document.body.appendChild(a); a.click(); say('asked');")),
    ("the same link, with no Referer",
     ("ad", "const a = document.createElement('a'); a.href = '{app}/files/unnamed.desktop'; "
            "a.download = ''; a.rel = 'noreferrer'; document.body.appendChild(a); a.click(); "
            "say('asked');")),
    ("an ad moving itself to the app's redirect to its download",
     ("ad", "location.href = '{app}/out?to=" + quote("/files/moved.desktop", safe="") + "';")),
    ("an ad moving itself to the app's redirect to its download, with no Referer",
     ("ad", "const m = document.createElement('meta'); m.name = 'referrer'; m.content = 'no-referrer'; "
            "document.head.appendChild(m); location.href = '{app}/out?to=" +
            quote("/files/moved-unnamed.desktop", safe="") + "';")),
]


def case_unasked_downloads(d):
    """Frames of another origin, never clicked, that end at a download of the
    app's own address: none of the files is saved, the page stays, and the
    refusals are told in at most three lines and one of those left out."""
    d.start_program()
    page = open_page(d, "/app/inbox")
    for n, (what, (kind, value)) in enumerate(UNASKED_DOWNLOADS):
        value = value.replace("{other}", d.site.other).replace("{app}", d.site.origin)
        src = (f"{d.site.other}/bounce?to={quote(value, safe='')}" if kind == "bounce" else
               ad_page(d.site.other, js=value))
        d.site.act(do="add_frame", src=src, left=40 + 10 * n, top=300)
    # Each frame got as far as the app's download.
    files = ["bounced", "rebounced", "linked", "unnamed", "moved", "moved-unnamed"]
    wait_until(lambda: all(("app", "GET", f"/files/{name}.desktop") in d.site.seen for name in files),
               what=f"the app's server to be asked for each file, it saw {d.site.seen}")
    time.sleep(SETTLE)
    assert saved_files(d) == [], (saved_files(d), own_lines(d))
    # One kind of refusal: three lines, then one of how many more were left out.
    wait_told(d, ": content of another origin asked for it without a click", len(files))
    answer = ping(d)
    assert answer is not None and answer["token"] == page["token"], answer



def case_click_outlives_its_page(d):
    """An ad clicked once moves a hidden frame of its own, with the click, to
    an address of the app's host where nothing listens: the click is spent on
    the frame's own load, which fails, and no program starts. On the app's
    next page, loaded anew, an ad of the app's site, never clicked, sends the
    window to that address (WebKit lets a frame of the app's site move the
    window there without a click), and to another one. Then the page's own
    session ends, and it sends itself to its identity provider. Nobody
    clicked on that page: the browser gets the page's address, and only
    that."""
    d.start_program()
    page = open_page(d, "/app/inbox")
    first, second = (f"http://127.0.0.1:{SILENT_PORT}/{name}" for name in ("first", "second"))
    # The hidden frame is there before the click: a frame made in the click's
    # handler would spend it on its first, empty document.
    made = ("window.f = document.createElement('iframe'); f.style.display = 'none'; "
            "document.body.appendChild(f); say('ready');")
    src = ad_page(d.site.other, js=made, click=f"f.src = '{first}'; say('clicked');")
    d.site.act(do="add_frame", src=src, left=40, top=300)
    box = d.site.wait_for(lambda r: r["kind"] == "framed" and r["src"] == src and
                          r["token"] == page["token"])
    d.click_at(box["center"], page)
    heard(d, page, "ad:clicked")
    time.sleep(2)
    assert d.browser_urls() == [], d.browser_urls()
    page = open_page(d, "/app/projects")
    d.site.act(do="add_frame", left=40, top=300, src=ad_page(d.site.idp, js=(
        f"setTimeout(() => top_to('top 1', '{first}'), 500); "
        f"setTimeout(() => top_to('top 2', '{second}'), 2000);")))
    heard(d, page, "ad:top 2")
    time.sleep(SETTLE)
    expired = f"{d.site.idp}/idp?expired=after-the-ad"
    d.site.act(do="run", js=f"location.href = '{expired}'")
    try:
        wait_until(lambda: expired in d.browser_urls(), timeout=8, what="the page's own move")
    except AssertionError:
        pass
    time.sleep(SETTLE)
    assert d.browser_urls() == [expired], (d.browser_urls(), own_lines(d))

if __name__ == "__main__":
    main({name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")},
         site=AttackSite)
