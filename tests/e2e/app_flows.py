"""End-to-end cases: the app's own flows, on its pages past the start page.
A sign-in that its server sends to an identity provider of another origin,
the app's redirects and its CDN, its downloads however its pages start them,
a session that ends without a click, links to other programs, and frames of
its own that move the window: each reaches the browser once, saves its files
once, or shows the app's page, while frames of another origin ask for the
same addresses without a click.
Usage (inside dbus-run-session): app_flows.py <case> <program>"""
import json
import time
from collections import Counter
from urllib.parse import quote

from ad_frames import SILENT_PORT, run as ad_page
from app_site import AppSite
from desktop import wait_until
from external_open import record_every_scheme
from run_case import main, own_lines, saved_files

# Seconds a row's effects may take to show, and those to wait after them for
# anything more (programs are launched asynchronously).
EFFECT_TIMEOUT = 8
SETTLE = 1.5


def in_billing(js):
    """A script that the settings page's frame of the app's own runs as its own."""
    return ("run", f"document.getElementById('billing').contentWindow.postMessage({json.dumps(js)}, "
                   "location.origin)")


def hammering(url):
    """A frame of another origin, never clicked, that points a hidden frame of
    its own at `url` every 15 ms, 300 times."""
    return ("hammer", "const f = document.createElement('iframe'); f.style.display = 'none'; "
                      "document.body.appendChild(f); let n = 0; say('hammering'); "
                      "const t = setInterval(() => { f.src = '" + url + "'; "
                      "if (++n === 300) { clearInterval(t); say('done'); } }, 15);")


# The page tells the first frame it added to act. A message of the page's
# script, sent with no click behind it: it gives the frame no gesture.
TELL_AD = ("run", "frames[0].postMessage('go', '*')")


def hidden_frame(url):
    """A frame of another origin, never clicked, that adds one hidden frame of
    `url` when its page tells it to (TELL_AD)."""
    return ("ad", "addEventListener('message', () => { const f = document.createElement('iframe'); "
                  "f.style.display = 'none'; f.src = '" + url + "'; document.body.appendChild(f); "
                  "say('framed'); }); say('ready');")


def top_move(url):
    """A frame of another origin, never clicked, that sends the window to `url`
    1.4 s after its page tells it to (TELL_AD); with None, it only says so."""
    move = f"top_to('top', '{url}')" if url else "say('top')"
    return ("ad", "addEventListener('message', () => { say('armed'); setTimeout(() => " + move +
                  ", 1400); }); say('ready');")


def while_in_flight(step):
    """`step`, which begins the app's load, taken 0.7 s after the ad of
    `top_move` is told to move: the ad's move comes about 0.7 s after the load
    began. (While the load is in flight, the page takes no action: it cannot
    tell the ad then.) A click's mouse is on its element before."""
    kind, arg = step
    point, step = ([("point", arg)], ("press", None)) if kind == "click" else ([], step)
    return [*point, TELL_AD, ("heard", "ad:armed"), ("wait", 0.7), step, ("heard", "ad:top")]


# A port of the app's host where nothing listens.
SILENT = f"http://127.0.0.1:{SILENT_PORT}"


def statement_named(name):
    """The page's script names the file of the app's link to its slow
    statement (answered after 2 s): each row saves a file of its own."""
    return ("run", f"document.getElementById('statement').href = '/files/{name}?held=2'")


def user_link(href):
    """A frame of the identity provider's origin, filled by a link to `href`."""
    return ("idp", "frame.html?link&href=" + quote(href, safe=""))


# Each row: the case it belongs to; what it shows; the app's page it is run on,
# loaded anew (and the route its router then goes to); frames the page adds
# first ((origin, page) with origin "idp", the app's identity provider, or
# else a frame of yet another origin, an ad never clicked, that runs the
# script `page`); its steps
# ("click", id) a real click on an element of the page, ("frame", n) one on the
# page's n-th added frame, ("point", id) the mouse on an element and ("press",
# None) a click where it is, ("run", js) a script of the page, ("heard", text)
# a message from a frame, ("wait", seconds); then what the browser (or mail client, dialer) got,
# the files saved, the window's page ("stays" on the row's page or "shows" a
# new one of that path), and requests the server must have seen, to tell a
# fault of the fixture from one of the program. Optional: "sent", requests the
# server must have seen exactly that many times, and "lines", all the lines the
# program writes during the row. "{idp}" is the identity provider's origin,
# "{app}" the app's, "{other}" that of the ads.
# More steps, each the user's own: ("menu", id, n[, seconds]) a right click on
# an element and a click on the n-th item of the context menu (a second after,
# or `seconds`); ("type", id, text) a click
# on an input and the text typed; ("key", keys) a key press (xdotool's names),
# with a click on an empty spot first unless the row clicked the page already;
# ("button", n) a click of mouse button n on an empty spot; ("loaded", path)
# waits for a new page of that path.
ROWS = [
    # The app's own clicks, redirected by its server to another origin: each
    # clicked twice, as the page's one address without a click is spent by the
    # first if no click paid for it.
    dict(case="redirects", what="Sign in, a POST answered 302 to the identity provider",
         page="/login", steps=[("click", "sign-in"), ("wait", 1.5), ("click", "sign-in")],
         opened=["{idp}/idp?client=acme"] * 2, asked=[("app", "POST", "/login")]),
    dict(case="redirects", what="a link through the app's /out to another origin",
         page="/login", steps=[("click", "partner"), ("wait", 1.5), ("click", "partner")],
         opened=["{idp}/partner"] * 2, asked=[("app", "GET", "/out?to=http")]),
    dict(case="redirects", what="a download link /dl/ that the app sends on to its CDN",
         page="/login", steps=[("click", "manual"), ("wait", 1.5), ("click", "manual")],
         opened=["{idp}/cdn/manual.pdf"] * 2, asked=[("app", "GET", "/dl/manual.pdf")]),
    dict(case="redirects", what="two hops, /out to /out to another origin",
         page="/login", steps=[("click", "partner-hops"), ("wait", 1.5), ("click", "partner-hops")],
         opened=["{idp}/partner?hops=2"] * 2,
         asked=[("app", "GET", "/out?to=%2Fout"), ("app", "GET", "/out?to=http")]),
    # The app's downloads.
    dict(case="downloads", what="<a download> clicked", page="/downloads",
         steps=[("click", "report")], saved=["report.pdf"]),
    dict(case="downloads", what="<a download> clicked by the page's script", page="/downloads",
         steps=[("run", "document.getElementById('summary').click()")], saved=["summary.pdf"]),
    dict(case="downloads", what="Download all, two links clicked 500 ms apart", page="/downloads",
         steps=[("click", "all")], saved=["part-1.txt", "part-2.txt"]),
    dict(case="downloads", what="Export: a fetch, a blob, a link clicked by the handler",
         page="/downloads", steps=[("click", "export")], saved=["export.csv"],
         asked=[("app", "GET", "/files/export-source.csv")]),
    dict(case="downloads", what="location.href to a file, by script", page="/downloads",
         steps=[("run", "location.href = '/files/scripted.txt'")], saved=["scripted.txt"]),
    dict(case="downloads", what="a form POST answered with an attachment", page="/downloads",
         steps=[("click", "export-form")], saved=["form-export.csv"],
         asked=[("app", "POST", "/form-file")]),
    dict(case="downloads", what="<a download> in the page's own frame, clicked by its script",
         page="/settings", steps=[in_billing("document.getElementById('invoice').click()")],
         saved=["invoice.pdf"]),
    # The session ends: the page sends itself to sign in, with no click.
    dict(case="expiry", what="location.href to the identity provider", page="/app/inbox",
         steps=[("run", "location.href = '{idp}/idp?expired=href'")],
         opened=["{idp}/idp?expired=href"]),
    dict(case="expiry", what="location.replace to the identity provider", page="/app/inbox",
         steps=[("run", "location.replace('{idp}/idp?expired=replace')")],
         opened=["{idp}/idp?expired=replace"]),
    dict(case="expiry", what="a form submitted by script, answered 302 to another origin",
         page="/login", steps=[("run", "document.getElementById('sign-in-form').submit()")],
         opened=["{idp}/idp?client=acme"], asked=[("app", "POST", "/login")]),
    *[dict(case="expiry", what=f"location.href to the identity provider, on a page under {policy}",
           page=f"/app/inbox?referrer-policy={policy}",
           steps=[("run", f"location.href = '{{idp}}/idp?expired={policy}'")], opened=[],
           lines=[f"Did not open {{idp}}/idp?expired={policy}: its request names no page, so the "
                  "window cannot tell whether the app's page asked for it (a page under a "
                  "Referrer-Policy of no-referrer or same-origin sends no Referer to another "
                  "origin); a click opens it"])
      for policy in ("same-origin", "no-referrer")],
    dict(case="expiry", what="a check at the identity provider that sends straight back",
         page="/app/inbox", steps=[("run", "location.href = '{idp}/sso-check'")],
         opened=["{idp}/sso-check"]),
    dict(case="expiry", what="the same check at a provider of another site, on a page with frames",
         page="/settings",
         steps=[("run", "location.href = 'http://localhost:47801/sso-check?site=other'")],
         opened=["http://localhost:47801/sso-check?site=other"]),
    # Clicks that open other programs, on a route the router went to.
    dict(case="opens", what="a link to another origin", page="/app/inbox", route="/app/projects",
         steps=[("click", "help")], opened=["{idp}/help"]),
    dict(case="opens", what="a mailto: link", page="/app/inbox", route="/app/projects",
         steps=[("click", "mail")], opened=["mailto:support@acme.test"]),
    dict(case="opens", what="a tel: link", page="/app/inbox", route="/app/projects",
         steps=[("click", "call")], opened=["tel:+15550100"]),
    dict(case="opens", what="window.open in a click's handler", page="/app/inbox",
         route="/app/projects", steps=[("click", "open-docs")], opened=["{idp}/docs"]),
    dict(case="opens", what="a click's handler that awaits a 0.4 s fetch, then moves the page",
         page="/app/inbox", route="/app/projects", steps=[("click", "refresh")],
         opened=["{idp}/idp?expired=refresh"], asked=[("app", "GET", "/slow?seconds=0.4")]),
    # The window's own moves among the app's pages.
    dict(case="moves", what="a nav link of the router (pushState)", page="/app/inbox",
         steps=[("click", "nav-projects")], window=("stays", "/app/projects")),
    dict(case="moves", what="the page's own frame moves the window, on a click", page="/settings",
         steps=[("click", "billing")], window=("shows", "/app/billing")),
    dict(case="moves", what="the page's own frame moves the window, with no click",
         page="/settings", steps=[in_billing("top.location = '/app/billing'")],
         window=("shows", "/app/billing")),
    dict(case="moves", what="a form POST answered 303", page="/settings",
         steps=[("click", "save")], window=("shows", "/app/saved"),
         asked=[("app", "POST", "/form-303")]),
    dict(case="moves", what="a player of another origin clicked, then the unclicked sign-in",
         page="/settings", steps=[("click", "player"), ("heard", "player:playing"),
                                  ("run", "location.href = '{idp}/idp?expired=after-play'")],
         opened=["{idp}/idp?expired=after-play"]),
    # The user's click while another origin's frame asks for the same address;
    # first, alone.
    dict(case="hammered", what="a frame's download link clicked, with no other frame",
         page="/app/inbox", frames=[user_link("/attachment?name=alone.txt&held=0.2")],
         steps=[("frame", 0)], saved=["alone.txt"],
         asked=[("other", "GET", "/attachment?name=alone.txt")]),
    dict(case="hammered", what="a frame's download link (answered after 0.2 s), clicked",
         page="/app/inbox",
         frames=[user_link("/attachment?name=fast.txt&held=0.2"),
                 hammering("{idp}/attachment?name=fast.txt&held=0.2")],
         steps=[("heard", "ad:hammering"), ("frame", 0), ("heard", "ad:done")], saved=["fast.txt"],
         asked=[("other", "GET", "/attachment?name=fast.txt")]),
    dict(case="hammered", what="a frame's CDN link (answered after 1 s), clicked",
         page="/app/inbox",
         frames=[user_link("/cdn/slow.txt?held=1"), hammering("{idp}/cdn/slow.txt?held=1")],
         steps=[("heard", "ad:hammering"), ("frame", 0), ("heard", "ad:done")], saved=["slow.txt"],
         asked=[("other", "GET", "/cdn/slow.txt")]),
    dict(case="hammered", what="the app's link through /out, clicked", page="/login",
         frames=[hammering("{idp}/partner")],
         steps=[("heard", "ad:hammering"), ("click", "partner"), ("wait", 1.5), ("click", "partner"),
                ("heard", "ad:done")],
         opened=["{idp}/partner"] * 2, asked=[("app", "GET", "/out?to=http")]),
    # The context menu's items that save or open what they were chosen on:
    # the user's choice is the act, whatever the origin. A link's menu:
    # 1 Open Link, 2 Open Link in New Window, 3 Download Linked File.
    dict(case="menu", what="Download Linked File on the app's <a download>", page="/downloads",
         steps=[("menu", "report", 3)], saved=["report.pdf"], lines=[]),
    dict(case="menu", what="Download Linked File on the app's link to a file", page="/downloads",
         steps=[("menu", "notes", 3)], saved=["notes.txt"], lines=[]),
    dict(case="menu", what="Download Linked File on a link to another origin's CDN",
         page="/downloads", steps=[("menu", "guide", 3)], saved=["guide.pdf"], lines=[],
         sent=[("other", "GET", "/cdn/guide.pdf")]),
    dict(case="menu", what="Open Link in New Window on a link to another origin",
         page="/app/inbox", steps=[("menu", "help", 2)], opened=["{idp}/help"], lines=[]),
    dict(case="menu", what="Open Link in New Window chosen 5 s after the right click",
         page="/app/inbox", steps=[("menu", "help", 2, 5)], opened=["{idp}/help"], lines=[]),
    # The window's keys, with the focus in an input the user typed in.
    *[dict(case="keys", what=f"{keys} with text typed in an input", page="/editor",
           steps=[("type", "note", "a draft"), ("key", keys)], window=("shows", "/editor"),
           lines=[])
      for keys in ("F5", "ctrl+r", "shift+F5", "ctrl+shift+r")],
    # WebKit hands the key back once the page's handlers are done, which may
    # be after the key was let go: each tap still reloads once.
    dict(case="keys", what="F5 tapped twice, the first on a page whose handler takes 0.3 s",
         page="/editor",
         steps=[("run", "addEventListener('keydown', () => { const t = Date.now(); "
                        "while (Date.now() - t < 300); })"),
                ("wait", 0.5), ("key", "F5"), ("loaded", "/editor"), ("key", "F5"),
                ("loaded", "/editor")],
         window=("shows", "/editor"), lines=[]),
    dict(case="keys", what="F5 on a page that keeps it", page="/editor?keeps=F5",
         steps=[("type", "note", "a draft"), ("key", "F5"), ("heard", "kept:F5")], lines=[]),
    *[dict(case="keys", what=f"{back} after a real load", page="/editor",
           steps=[("click", "next"), ("loaded", "/settings"), step],
           window=("shows", "/editor"), lines=[])
      for back, step in (("Alt+Left", ("key", "alt+Left")), ("mouse button 8", ("button", 8)))],
    *[dict(case="keys", what=f"{forward} after a step back", page="/editor",
           steps=[("click", "next"), ("loaded", "/settings"), ("key", "alt+Left"),
                  ("loaded", "/editor"), step],
           window=("shows", "/settings"), lines=[])
      for forward, step in (("Alt+Right", ("key", "alt+Right")),
                            ("mouse button 9", ("button", 9)))],
    dict(case="keys", what="F5 on the page that answered a form's POST", page="/editor",
         steps=[("type", "note", "a draft"), ("click", "send"), ("loaded", "/form-200"),
                ("key", "F5"), ("wait", 1.5)],
         window=("shows", "/form-200"), sent=[("app", "POST", "/form-200")],
         lines=["Did not reload {app}/form-200: it is the answer to a form, which would be sent "
                "again"]),
    # A load that has ended decides nothing more: the user's Refresh session
    # goes to the browser; 3 s on, an ad's hidden frame is sent to the window's
    # own address by a redirect, which WebKit shows as the window's address
    # again; the page's one address without a click is still its own to spend.
    *[dict(case="finished_load", what=f"Refresh session, then an ad's frame of {frame}, then the "
                                      "page's own move",
           page="/app/inbox", frames=[hidden_frame(src)],
           steps=[("click", "refresh"), ("wait", 3), TELL_AD, ("heard", "ad:framed"), ("wait", 3),
                  ("run", "location.href = '{idp}/idp?expired=later'")],
           opened=["{idp}/idp?expired=refresh", "{idp}/idp?expired=later"],
           asked=[("app", "GET", "/slow?seconds=0.4"), bounced])
      for frame, src, bounced in (
          ("the app's /out to the window's address", "{app}/out?to={app}/app/inbox",
           ("app", "GET", "/out?to=http")),
          ("its own address that redirects to the window's", "{other}/bounce?to={app}/app/inbox",
           ("other", "GET", "/bounce?to=http")))],
    # A frame's load that failed is not where a later load of the page began:
    # 3 s after an ad's hidden frame failed, the page's own move is known as
    # the page's.
    dict(case="failed_frame", what="an ad's frame failed, then the page's check at the identity "
                                   "provider that sends straight back",
         page="/app/inbox", frames=[hidden_frame(SILENT + "/failed")],
         steps=[TELL_AD, ("heard", "ad:framed"), ("wait", 3),
                ("run", "location.href = '{idp}/sso-check'")],
         opened=["{idp}/sso-check"], asked=[("other", "GET", "/sso-check")]),
    dict(case="failed_frame", what="an ad's frame failed, then the page's move to a provider "
                                   "address its server sends on twice",
         page="/app/inbox", frames=[hidden_frame(SILENT + "/failed")],
         steps=[TELL_AD, ("heard", "ad:framed"), ("wait", 3),
                ("run", "location.href = '{idp}/hop?n=2'")],
         opened=["{idp}/hop?n=2"], asked=[("other", "GET", "/hop?n=2")]),
]
# An ad, never clicked, sends the window once, 0.6 s after it is told to, while
# the app's own load is in flight: to a port of the app's host where nothing
# listens, or to a page of the app. Neither takes the app's load: the window
# shows the app's page, the browser gets the app's address, the app's file is
# saved, and nothing starts for the ad's move. First, an ad that only says so.
AD_TARGETS = [("an ad that moves nothing", None), ("an ad's move to a silent port", SILENT + "/moved"),
              ("an ad's move to a page of the app", "{app}/app/elsewhere")]
for n, (mover, target) in enumerate(AD_TARGETS):
    ROWS += [
        dict(case="load_in_flight_link", what=f"a link whose page answers after 3 s, clicked; {mover}",
             page="/app/inbox", frames=[top_move(target)],
             steps=while_in_flight(("click", "later")),
             window=("shows", "/app/later?held=3"), asked=[("app", "GET", "/app/later?held=3")]),
        dict(case="load_in_flight_move", what=f"the page's move to a provider page answered after "
                                              f"5 s; {mover}",
             page="/app/inbox", frames=[top_move(target)],
             steps=while_in_flight(("run", f"location.href = '{{idp}}/idp?expired=slow-{n}&held=5'")),
             opened=[f"{{idp}}/idp?expired=slow-{n}&held=5"],
             asked=[("other", "GET", f"/idp?expired=slow-{n}")]),
        dict(case="load_in_flight_file", what=f"a file link answered after 2 s, clicked; {mover}",
             page="/app/inbox", frames=[top_move(target)],
             steps=[statement_named(f"statement-{n}.pdf"), *while_in_flight(("click", "statement"))],
             saved=[f"statement-{n}.pdf"], asked=[("app", "GET", f"/files/statement-{n}.pdf")]),
    ]


# The user's own click on a link to another program while the app's slow page
# loads: WebKit stops the load as the link's navigation begins; the mail client
# or the browser gets the link once, and the app's page still comes.
ROWS += [
    dict(case="load_in_flight_link", what=f"a link whose page answers after 3 s, clicked; then {what}",
         page="/app/inbox", steps=[("click", "later"), ("wait", 1), ("click", link)],
         opened=[opened], window=("shows", "/app/later?held=3"),
         asked=[("app", "GET", "/app/later?held=3")])
    for what, link, opened in (("the mail link, clicked", "mail", "mailto:support@acme.test"),
                               ("a link to another origin, clicked", "help", "{idp}/help"))
]


def filled(value, names):
    """`value` with "{idp}", "{app}" and "{other}" replaced, in strings,
    tuples, lists and dicts."""
    if isinstance(value, dict):
        return {k: filled(v, names) for k, v in value.items()}
    if isinstance(value, str):
        for name, origin in names.items():
            value = value.replace("{%s}" % name, origin)
        return value
    if isinstance(value, (tuple, list)):
        return type(value)(filled(v, names) for v in value)
    return value


def loaded_tokens(d):
    return {r["token"] for r in d.site.reports if r["kind"] == "loaded"}


def loads(d, path, known=()):
    """The 'loaded' reports of the pages of `path`, but those of `known` tokens."""
    return [r for r in d.site.reports if r["kind"] == "loaded" and r["href"] == d.site.origin + path
            and r["token"] not in known]


def open_page(d, path):
    """The app's page at `path`, loaded anew: its 'loaded' report. A page that
    leaves while it fetches its next action loses that action: ask again."""
    known = loaded_tokens(d)
    fresh = lambda: loads(d, path, known)
    for _ in range(3):
        d.site.act(do="go", url=path)
        try:
            wait_until(fresh, timeout=6, what=f"{path} loaded")
            time.sleep(0.5)  # a second load, when both actions came through
            return fresh()[-1]
        except AssertionError:
            pass
    raise AssertionError(f"the window did not load {path}: it {window_now(d)}")


def ping(d, timeout=6):
    """The ping report of the page in the window, or None when none answers."""
    def pinged():
        before = len(d.site.reports)
        d.site.act(do="ping")
        time.sleep(0.5)
        return [r for r in d.site.reports[before:] if r["kind"] == "ping"]
    try:
        return wait_until(pinged, timeout=timeout, what="a ping")[-1]
    except AssertionError:
        return None


def window_now(d):
    answer = ping(d)
    return f"shows {answer['href']}" if answer else "answers no ping"


def heard(d, page, text):
    d.site.wait_for(lambda r: r["kind"] == "frame" and r["data"] == text and
                    r["token"] == page["token"], timeout=20)


def add_frames(d, page, frames, names):
    """The frames of a row, added by its page: their 'framed' reports."""
    boxes = []
    for n, (origin, path) in enumerate(frames):
        base = names["idp"] if origin == "idp" else names["other"]
        src = f"{base}/{path}" if origin == "idp" else ad_page(base, js=path)
        d.site.act(do="add_frame", src=src, left=40, top=300 + 180 * n)
        boxes.append(d.site.wait_for(lambda r: r["kind"] == "framed" and r["src"] == src and
                                     r["token"] == page["token"]))
    return boxes


def menu_item(point, n):
    """Where the n-th item of the context menu opened at `point` of the page
    is: the popover puts its first item 23 px below and 40 px right of where
    the right click was, the others 30 px apart."""
    return point[0] + 40, point[1] + 23 + 30 * (n - 1)


def empty_spot(page):
    """A point of the page near its bottom right corner, where no element is."""
    return page["inner"][0] - 40, page["inner"][1] - 40


def take_steps(d, page, steps, boxes):
    """Takes the steps: the GLib faults that the program wrote, as (step, lines)."""
    known = loaded_tokens(d)
    clicked = False  # whether the web view has the focus, from a click of the row's
    faults, glib = [], len(d.glib_faults())
    for step in steps:
        kind, arg = step[0], step[1]
        if kind == "click":
            d.click_at(page["rects"][arg], page)
        elif kind == "point":
            d.point_at(page["rects"][arg], page)
        elif kind == "press":  # a click where the mouse is
            d.run(["xdotool", "click", "1"])
        elif kind == "frame":
            d.click_at(boxes[arg]["center"], page)
        elif kind == "run":
            d.site.act(do="run", js=arg)
        elif kind == "heard":
            heard(d, page, arg)
        elif kind == "wait":
            time.sleep(arg)
        elif kind == "menu":
            d.click_at(page["rects"][arg], page, button=3)
            time.sleep(step[3] if len(step) > 3 else 1)  # the popover shows; the user reads it
            d.click_at(menu_item(page["rects"][arg], step[2]), page)
        elif kind == "type":
            d.click_at(page["rects"][arg], page)
            d.run(["xdotool", "type", "--delay", "20", step[2]])
        elif kind == "key":
            if not clicked:
                d.click_at(empty_spot(page), page)
            d.run(["xdotool", "key", arg])
        elif kind == "button":
            d.click_at(empty_spot(page), page, button=arg)
        elif kind == "loaded":
            wait_until(lambda: loads(d, arg, known), timeout=EFFECT_TIMEOUT, what=f"{arg} loaded")
            known = loaded_tokens(d)
            time.sleep(0.3)  # its first poll of the harness
        clicked = (kind in ("click", "press", "menu", "type", "key", "button") or
                   clicked and kind != "loaded")
        new = d.glib_faults()[glib:]
        if new:
            faults.append((step, new))
            glib += len(new)
    return faults


def window_shown(d, page, expected):
    """What the window shows after a row, and whether it is what the row expects:
    its first page still, at `path`, or a page of `path` loaded anew."""
    how, path = expected
    answer = ping(d)
    if answer is None:
        return "answers no ping", False
    href = answer["href"].removeprefix(d.site.origin)
    same = answer["token"] == page["token"]
    shown = f"{'stays on its page' if same else 'shows a new page'} at {href}"
    return shown, href == path and same == (how == "stays")


def run_row(d, row, names):
    """Runs one row on a fresh page: what went wrong, or None."""
    row = filled(row, names)
    page = open_page(d, row["page"])
    path = row["page"]
    if row.get("route"):
        d.site.act(do="run", js=f"route('{row['route']}')")
        path = row["route"]
        wait_until(lambda: (ping(d) or {}).get("href") == d.site.origin + path, what=f"the route {path}")
    opened, files, lines, seen, glib = (len(d.browser_urls()), set(saved_files(d)),
                                        len(own_lines(d)), len(d.site.seen), len(d.glib_faults()))
    known = loaded_tokens(d)
    expected = (row.get("opened", []), sorted(row.get("saved", [])))
    window = row.get("window", ("stays", path))
    faults = take_steps(d, page, row["steps"], add_frames(d, page, row.get("frames", []), names))
    got = lambda: (d.browser_urls()[opened:], sorted(set(saved_files(d)) - files))
    try:
        wait_until(lambda: got() == expected and (window[0] == "stays" or loads(d, window[1], known)),
                   timeout=EFFECT_TIMEOUT, what=row["what"])
    except AssertionError:
        pass
    time.sleep(SETTLE)
    shown, shown_right = window_shown(d, page, window)
    got = got()
    requests = [" ".join(r[:2]) + " " + r[2] for r in d.site.seen[seen:]]
    unseen = [" ".join(a) for a in row.get("asked", [])
              if not any(r.startswith(" ".join(a)) for r in requests)]
    to_send = Counter(" ".join(s) for s in row.get("sent", []))
    sent = {s: sum(r.startswith(s) for r in requests) for s in to_send}
    sent_right = sent == dict(to_send)
    written = own_lines(d)[lines:]
    lines_right = row.get("lines") is None or written == row["lines"]
    late = d.glib_faults()[glib + sum(len(new) for _, new in faults):]
    faults = [f"at {step}: {new}" for step, new in faults] + (
        [f"after the steps: {late}"] if late else [])
    passed = (got == expected and shown_right and not unseen and sent_right and lines_right and
              not faults)
    print(json.dumps({"row": row["what"], "passed": passed, "opened": got[0], "saved": got[1],
                      "window": shown, "sent": sent, "lines": written, "glib": faults}), flush=True)
    if passed:
        return None
    fixture = f"THE FIXTURE: the server never saw {unseen}; " if unseen else ""
    return (f"{row['what']} (on {path}): {fixture}the browser got {got[0]} (expected "
            f"{expected[0]}), files saved {got[1]} (expected {expected[1]}), the window {shown} "
            f"(expected it {window[0]} at {window[1]}), requests sent {sent} (expected each "
            f"{row.get('sent')}); the program's lines {written}"
            f"{'' if lines_right else ' (expected ' + str(row['lines']) + ')'}; GLib faults "
            f"{faults}; the server saw {requests}")


def run_rows(d, rows, run):
    """Runs each row with `run`, which returns what went wrong or None; fails
    with what went wrong in any of them."""
    failures = []
    for row in rows:
        try:
            failures.append(run(row))
        except AssertionError as e:  # the window left the app, or a step's report never came
            print(json.dumps({"row": row["what"], "passed": False, "error": str(e)[:300]}), flush=True)
            failures.append(f"{row['what']}: {str(e)[:1000]}; the program's lines {own_lines(d)}")
    print(json.dumps({"lines": own_lines(d)}), flush=True)
    failures = [f for f in failures if f]
    assert not failures, "\n".join(failures)


def run_case(d, case):
    record_every_scheme(d)  # tel: goes to the recording handler too
    d.start_program()
    names = {"idp": d.site.idp, "app": d.site.origin, "other": d.site.other}
    run_rows(d, [row for row in ROWS if row["case"] == case], lambda row: run_row(d, row, names))


CASES = {case: (lambda d, case=case: run_case(d, case)) for case in dict.fromkeys(r["case"] for r in ROWS)}

if __name__ == "__main__":
    main(CASES, site=AppSite)
