"""End-to-end cases: Ledgerly, an app of its own, used as its users use it.
Each row is one thing a user does on a page of the app loaded anew: sign in
and out through its identity provider, come back from single sign-on, lose a
session, export files, click embeds of other sites, mail and call, go through
the settings panel, step back and forward. What it opens, saves and shows must
be exactly what the user asked for, once, with no line on the program's
stderr but those a row names.
Usage (inside dbus-run-session): app_use.py <case> <program>"""
import json
import os
import sys
import time
from urllib.parse import quote

from app_flows import loaded_tokens, loads, open_page, ping, run_rows
from desktop import wait_until
from external_open import record_every_scheme
from run_case import main, own_lines, saved_files

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures",
                                "app-use"))
from ledger_site import LedgerSite  # noqa: E402

EFFECT_TIMEOUT = 8
SETTLE = 1.5
# Where a click lands inside a frame, from its centre: its frames are 400 x 200
# and split into halves or quarters.
SIDES = {"left": (-100, 0), "right": (100, 0), "top-left": (-100, -50), "top-right": (100, -50),
         "bottom-left": (-100, 50), "bottom-right": (100, 50)}


def in_panel(js):
    """A script that the settings page's panel, a frame of the app's own, runs."""
    return ("run", "document.getElementById('panel').contentWindow.eval(" + json.dumps(js) + ")")


# Each row: its case; what the user does; the app's page, loaded anew (and the
# route its router then goes to); the steps: ("click", id) a real click on the
# current page, ("frame", id, side) a real click inside one of its frames,
# ("run", js) the page's own script, ("heard", text) a frame's message to the
# page, ("load", path) a new page of `path` that then is the current one; then
# what the browser, mail client or dialer got, the files saved (each told to the
# page once as saved), the window's page at the end ("stays": the current page
# still, at that path; "shows": a new one), and the program's lines.
# {idp} is the identity provider, {cdn} the CDN and other sites, {app_quoted} the app's
# origin, as a query's value.
ROWS = [
    # Signing in and out.
    dict(case="sign_in", what="Sign in with Ledgerly ID: one hop to the provider", page="/signin",
         steps=[("click", "with-id")], opened=["{idp}/authorize?client=ledgerly"]),
    dict(case="sign_in", what="Sign in with your company: three hops to the provider",
         page="/signin", steps=[("click", "with-sso")], opened=["{idp}/authorize?client=ledgerly"]),
    dict(case="sign_in", what="Continue by email: a POST answered 303 to the provider",
         page="/signin", steps=[("click", "continue")],
         opened=["{idp}/authorize?client=ledgerly&via=form"]),
    dict(case="sign_in", what="the email form sent by the page's script (Enter handled by the app)",
         page="/signin", steps=[("run", "document.getElementById('by-email').submit()")],
         opened=["{idp}/authorize?client=ledgerly&via=form"]),
    dict(case="sign_in", what="Forgot password: a link to the provider", page="/signin",
         steps=[("click", "forgot")], opened=["{idp}/forgot"]),
    dict(case="sign_in", what="Sign out: a POST answered 303 to the app's sign-in page",
         page="/app/invoices", steps=[("click", "sign-out-button")],
         window=("shows", "/signin?signed-out=1")),
    dict(case="sign_in", what="Sign out everywhere: a POST answered 303 to the provider",
         page="/app/invoices", steps=[("click", "sign-out-all-button")],
         opened=["{idp}/end-session?client=ledgerly"]),
    dict(case="sign_in", what="signed out when idle: the sign-out form sent by script",
         page="/reports", steps=[("run", "document.getElementById('sign-out').submit()")],
         window=("shows", "/signin?signed-out=1")),
    # Sessions: single sign-on checks and a session that ends, with no click.
    dict(case="session", what="a silent single sign-on check in a hidden frame, back at the app",
         page="/app/invoices", steps=[("run", "ledger.silentSso()"), ("heard", "sso:silent")]),
    dict(case="session", what="a single sign-on check of the whole window that bounces back",
         page="/app/invoices", steps=[("run", "location.href = '/auth/sso'")],
         opened=["{idp}/sso?return={app_quoted}%2F"]),
    dict(case="session", what="the session check finds it gone: location.assign to /signin",
         page="/app/customers", steps=[("run", "ledger.checkSession()")],
         window=("shows", "/signin?expired=1")),
    dict(case="session", what="the session gone: to the provider through the app's /auth/start",
         page="/reports", steps=[("run", "location.href = '/auth/start?hops=2'")],
         opened=["{idp}/authorize?client=ledgerly"]),
    dict(case="session", what="the session gone: straight to the provider, on a timer",
         page="/settings",
         steps=[("run", "setTimeout(() => location.href = '{idp}/authorize?client=ledgerly&expired=1', 300)")],
         opened=["{idp}/authorize?client=ledgerly&expired=1"]),
    dict(case="session", what="signed out by script, then the session check of the sign-in page",
         page="/app/invoices",
         steps=[("run", "document.getElementById('sign-out').submit()"), ("load", "/signin?signed-out=1"),
                ("run", "location.href = '/auth/start?hops=1'")],
         opened=["{idp}/authorize?client=ledgerly"], window=("stays", "/signin?signed-out=1")),
    # Exports of the reports page, while its support chat polls.
    dict(case="exports", what="<a download> clicked", page="/reports", steps=[("click", "csv")],
         saved=["invoices.csv"]),
    dict(case="exports", what="<a download> clicked twice, a second apart", page="/reports",
         steps=[("click", "csv"), ("wait", 1), ("click", "csv")],
         saved=["invoices (1).csv", "invoices.csv"]),
    dict(case="exports", what="a download link made and clicked by the click's handler",
         page="/reports", steps=[("click", "aged")], saved=["aged-debt.csv"]),
    dict(case="exports", what="a fetch, a blob, saved by the click's handler", page="/reports",
         steps=[("click", "pdf")], saved=["summary.pdf"]),
    dict(case="exports", what="a form POST answered with an attachment", page="/reports",
         steps=[("click", "statement")], saved=["statement.pdf"]),
    dict(case="exports", what="Download all: three files 300 ms apart", page="/reports",
         steps=[("click", "all")], saved=["q1.csv", "q2.csv", "q3.csv"]),
    dict(case="exports", what="Download all, run by the page's script (a scheduled export)",
         page="/reports", steps=[("run", "document.getElementById('all').click()")],
         saved=["q1.csv", "q2.csv", "q3.csv"]),
    dict(case="exports", what="Download all in one loop, no pause (only the last, as WebKit does)",
         page="/reports", steps=[("run", "['r1.csv', 'r2.csv', 'r3.csv'].forEach((n) => ledger.save('/export/' + n))")],
         saved=["r3.csv"]),
    dict(case="exports", what="the settings panel's <a download> clicked", page="/settings",
         steps=[("frame", "panel", "bottom-right")], saved=["invoice-42.pdf"]),
    # Downloads that the CDN answers. WebKit keeps a download link's download
    # only on the link's own origin: one that the app's server sends on to the
    # CDN (the page is told that download failed), or a link to the CDN, moves
    # the window there instead, and that address goes to the browser, once,
    # which saves the file.
    dict(case="cdn", what="<a download> of the app's address that redirects to the CDN",
         page="/reports", steps=[("click", "archive")], opened=["{cdn}/cdn/archive.zip"],
         told=["archive.zip failed"]),
    dict(case="cdn", what="the same link clicked by the page's script", page="/reports",
         steps=[("run", "document.getElementById('archive').click()")],
         opened=["{cdn}/cdn/archive.zip"], told=["archive.zip failed"]),
    dict(case="cdn", what="a signed CDN link fetched from the app, then saved by the handler",
         page="/reports", steps=[("click", "backup")], opened=["{cdn}/cdn/backup.zip?sig=abc"]),
    dict(case="cdn", what="a CDN link saved by the click's handler", page="/reports",
         steps=[("click", "receipt")], opened=["{cdn}/cdn/receipt.pdf"]),
    # Embeds of other sites, clicked.
    dict(case="embeds", what="the video's Play", page="/settings",
         steps=[("frame", "video", "left"), ("heard", "video:playing")]),
    dict(case="embeds", what="the video's Watch on Vidly (target _blank)", page="/settings",
         steps=[("frame", "video", "right")], opened=["{cdn}/watch?v=tour"]),
    dict(case="embeds", what="the map's View larger map (target _blank)", page="/settings",
         steps=[("frame", "map", "left")], opened=["{cdn}/maps?q=ledgerly"]),
    dict(case="embeds", what="the map's Directions (target _top)", page="/settings",
         steps=[("frame", "map", "right")], opened=["{cdn}/maps/dir?to=ledgerly"]),
    dict(case="embeds", what="the chat's mail link", page="/settings",
         steps=[("frame", "chat", "left")], opened=["mailto:ada@example.test?subject=Chat%20transcript"]),
    dict(case="embeds", what="the chat's article (target _top)", page="/app/invoices",
         steps=[("frame", "chat", "right")], opened=["{cdn}/kb/42"]),
    dict(case="embeds", what="Play, then the map's Directions", page="/settings",
         steps=[("frame", "video", "left"), ("heard", "video:playing"), ("frame", "map", "right")],
         opened=["{cdn}/maps/dir?to=ledgerly"]),
    # Other programs, from a route the router went to.
    dict(case="programs", what="Email billing", page="/app/invoices", route="/app/customers",
         steps=[("click", "mail")], opened=["mailto:billing@ledgerly.test?subject=Invoice%2042"]),
    dict(case="programs", what="Call us", page="/app/invoices", route="/app/customers",
         steps=[("click", "phone")], opened=["tel:+15550142"]),
    dict(case="programs", what="Service status: window.open in the click's handler",
         page="/app/invoices", route="/app/customers", steps=[("click", "status")],
         opened=["{cdn}/status"]),
    dict(case="programs", what="Pay: the app's link that redirects to the payment provider",
         page="/app/invoices", route="/app/customers", steps=[("click", "pay")],
         opened=["{cdn}/checkout?invoice=42"]),
    dict(case="programs", what="Terms: a link to another site", page="/app/invoices",
         steps=[("click", "terms")], opened=["{cdn}/terms"]),
    # What the README's limits of the web view leave undone, though the user
    # asked for it: these rows hold the program to those limits.
    dict(case="programs", what="Help: a link of the app's with target _blank (opens nowhere)",
         page="/app/invoices", steps=[("click", "help")],
         lines=["Did not open {cdn}/help: a link with target _blank, or a Ctrl- or Shift-click on "
                "a link, opens nothing while the app is not granted opener:allow-open-url; a plain "
                "link to another origin opens in the browser"]),
    dict(case="programs", what="Share: window.open after the handler's fetch (opens nothing)",
         page="/app/invoices", steps=[("click", "share")]),
    # The settings panel, a frame of the app's own, moves the window.
    dict(case="panel", what="the panel's Done (target _top)", page="/settings",
         steps=[("frame", "panel", "top-left")], window=("shows", "/app/invoices")),
    dict(case="panel", what="the panel's Save and close: a fetch, then top.location",
         page="/settings", steps=[("frame", "panel", "top-right")],
         window=("shows", "/app/invoices?saved=1")),
    dict(case="panel", what="the panel moves the window by its script, no click",
         page="/settings", steps=[in_panel("top.location = '/app/customers'")],
         window=("shows", "/app/customers")),
    dict(case="panel", what="the panel's Billing portal (another site, target _top)",
         page="/settings", steps=[("frame", "panel", "bottom-left")], opened=["{cdn}/billing-portal"]),
    # Back and forward.
    dict(case="history", what="two routes, then Back", page="/app/invoices",
         steps=[("click", "nav-customers"), ("click", "nav-invoices"), ("click", "back")],
         window=("stays", "/app/customers")),
    dict(case="history", what="a route, Back, then Forward", page="/app/invoices",
         steps=[("click", "nav-customers"), ("click", "back"), ("wait", 0.5), ("click", "forward")],
         window=("stays", "/app/customers")),
    dict(case="history", what="Reports, Settings by a link, then Back", page="/reports",
         steps=[("click", "nav-settings"), ("load", "/settings"), ("click", "back")],
         window=("shows", "/reports")),
    dict(case="history", what="Reports, Settings, Back, then Forward", page="/reports",
         steps=[("click", "nav-settings"), ("load", "/settings"), ("click", "back"),
                ("load", "/reports"), ("click", "forward")],
         window=("shows", "/settings")),
    dict(case="history", what="sent to sign in by the session check, then Back", page="/app/invoices",
         steps=[("run", "ledger.checkSession()"), ("load", "/signin?expired=1"), ("click", "back")],
         window=("shows", "/app/invoices")),
    dict(case="history", what="a download, then Back", page="/app/invoices",
         steps=[("click", "nav-reports"), ("load", "/reports"), ("click", "csv"), ("wait", 1),
                ("click", "back")],
         saved=["invoices.csv"], window=("shows", "/app/invoices")),
]


def filled(value, names):
    if isinstance(value, dict):
        return {k: filled(v, names) for k, v in value.items()}
    if isinstance(value, str):
        for key, name in names.items():
            value = value.replace("{%s}" % key, name)
        return value
    if isinstance(value, (tuple, list)):
        return type(value)(filled(v, names) for v in value)
    return value


def next_page(d, path, known):
    """The first page of `path` loaded after those of `known` tokens."""
    return wait_until(lambda: loads(d, path, known), what=f"{path} loaded")[0]


def take_steps(d, page, steps, known):
    """Takes a row's steps from `page`: the page current at the end. The
    pages loaded on the way join the tokens of `known`."""
    for step in steps:
        kind, arg = step[0], step[1]
        if kind == "click":
            d.click_at(page["rects"][arg], page)
        elif kind == "frame":
            x, y = page["rects"][arg]
            dx, dy = SIDES[step[2]]
            d.click_at((x + dx, y + dy), page)
        elif kind == "run":
            d.site.act(do="run", js=arg)
        elif kind == "heard":
            d.site.wait_for(lambda r: r["kind"] == "frame" and r["data"] == arg and
                            r["token"] == page["token"], timeout=10)
        elif kind == "load":
            page = next_page(d, arg, known)
            known.add(page["token"])
        elif kind == "wait":
            time.sleep(arg)
    return page


def saved_events(d, since):
    """The files the pages were told of as saved or failed, after report `since`."""
    events = [r["detail"] for r in d.site.reports[since:] if r["kind"] == "download"]
    return sorted(e["file"] + ("" if e["state"] == "saved" else " " + e["state"])
                  for e in events if e["state"] != "going")


def run_row(d, row, names):
    """Runs one row on a fresh page: what went wrong, or None."""
    row = filled(row, names)
    page = open_page(d, row["page"])
    # The user has moved the files of the rows before away.
    for name in saved_files(d):
        os.remove(os.path.join(d.downloads, name))
    path = row.get("route", row["page"])
    if row.get("route"):
        d.site.act(do="run", js=f"ledger.route('{path}')")
        wait_until(lambda: (ping(d) or {}).get("href") == d.site.origin + path, what=f"the route {path}")
    opened, files, lines, seen, reports = (len(d.browser_urls()), set(saved_files(d)),
                                           len(own_lines(d)), len(d.site.seen), len(d.site.reports))
    known = loaded_tokens(d)
    expected = (row.get("opened", []), sorted(row.get("saved", [])), row.get("lines", []))
    told_expected = sorted(row.get("told", expected[1]))
    how, where = row.get("window", ("stays", path))
    page = take_steps(d, page, row["steps"], known)
    got = lambda: (d.browser_urls()[opened:], sorted(set(saved_files(d)) - files), own_lines(d)[lines:])
    try:
        wait_until(lambda: got() == expected and saved_events(d, reports) == told_expected and
                   (how == "stays" or loads(d, where, known)),
                   timeout=EFFECT_TIMEOUT, what=row["what"])
    except AssertionError:
        pass
    time.sleep(SETTLE)
    answer = ping(d)
    if answer is None:
        shown, shown_right = "answers no ping", False
    else:
        href = answer["href"].removeprefix(d.site.origin)
        same = answer["token"] == page["token"]
        shown = f"{'stays on its page' if same else 'shows a new page'} at {href}"
        shown_right = href == where and same == (how == "stays")
    got, told = got(), saved_events(d, reports)
    passed = got == expected and told == told_expected and shown_right
    print(json.dumps({"row": row["what"], "passed": passed, "opened": got[0], "saved": got[1],
                      "told": told, "window": shown, "lines": got[2]}), flush=True)
    if passed:
        return None
    requests = [" ".join(r) for r in d.site.seen[seen:] if "/chat/poll" not in r[2]]
    return (f"{row['what']} (on {path}): the browser got {got[0]} (expected {expected[0]}), files "
            f"saved {got[1]} and told {told} (expected {told_expected}), the window {shown} "
            f"(expected it {how} at {where}); the program's lines {got[2]} (expected {expected[2]}); "
            f"the server saw {requests}")


def run_case(d, case):
    record_every_scheme(d)  # tel: goes to the recording handler too
    d.start_program()
    names = {"idp": d.site.idp, "cdn": d.site.cdn, "app_quoted": quote(d.site.origin, safe="")}
    run_rows(d, [row for row in ROWS if row["case"] == case], lambda row: run_row(d, row, names))


def start_signed_out(d):
    """The app is started with its session gone: its server sends the start
    page to sign in at the provider."""
    d.site.signed_out = True
    d.start_program(wait=False)
    authorize = d.site.idp + "/authorize?client=ledgerly"
    wait_until(lambda: d.browser_urls() == [authorize], what=f"the browser to get {authorize}")
    time.sleep(SETTLE)
    print(json.dumps({"opened": d.browser_urls(), "lines": own_lines(d)}), flush=True)
    assert d.browser_urls() == [authorize], d.browser_urls()
    assert own_lines(d) == [f"The start page {d.site.origin}/ leads to {authorize}, another origin, "
                            "which was handed to the browser"], own_lines(d)


CASES = {case: (lambda d, case=case: run_case(d, case)) for case in dict.fromkeys(r["case"] for r in ROWS)}
CASES["start_signed_out"] = start_signed_out

if __name__ == "__main__":
    main(CASES, site=LedgerSite)
