"""End-to-end cases: a frame of another origin reaches no further than the
user's click on it. An ad clicked once, which sends the top window on long
after the click, starts at most one program for each page of the app; a page
brought back with such an ad still in it, or stepped to by a fresh copy of
the ad through the window's history, gives it nothing more; and an ad never
clicked does not move the window, not even to a page of the app's own.
Usage (inside dbus-run-session): frame_reach.py <case> <program>"""
import re
import time
from urllib.parse import quote

from desktop import wait_until
from external_open import record_every_scheme, show_anew
from run_case import (answers, cases_of, download_events, main, own_lines, shown_paths,
                      stays, subsequence, wait_told)

ONE_ADDRESS = ": without a click, each page of the app hands at most one address to another program"
NOT_SHOWN = ": content of another origin asked for it without a click"
# The same refusal when frames went on at the moment the window's load began.
NOT_SHOWN_UNKNOWN = (": frames were loading when the window's load began, so the window cannot "
                     "tell whether the app's page asked for it; a click opens it")
NOT_STEPPED = " in the history: the window stays on the app's own pages"
NOT_BACK_AGAIN = "; not going back again"


def named(uri):
    """An address as the program's lines name it: its first 200 characters."""
    return uri if len(uri) <= 200 else uri[:200] + "..."


def not_opened(uri):
    return f"Did not open {named(uri)}{ONE_ADDRESS}"


def not_shown(uri):
    return f"Did not show {named(uri)}{NOT_SHOWN}"


def not_shown_lines(d, uri):
    """The lines of the window's refusals to show `uri`, for either reason."""
    return [line for line in own_lines(d)
            if line in (not_shown(uri), f"Did not show {named(uri)}{NOT_SHOWN_UNKNOWN}")]


def not_stepped(uri):
    return f"Did not step to {named(uri)}{NOT_STEPPED}"


def left_for(d, uri, back=True):
    way = f"going back to {d.site.origin}/" if back else f"loading {d.site.origin}/ again"
    return f"The window left the app for {uri}; {way}"


def ad_url(d, **query):
    """The address of the ad page of the other origin, driven by `query`."""
    return f"{d.site.other}/ad-reach.html?" + "&".join(
        f"{k}={quote(str(v), safe='')}" for k, v in query.items())


def ad_said(d, page=None):
    """What the ads told their page (the one of `page`'s report, or any), in order."""
    return [r["data"][len("ad:"):] for r in d.site.reports
            if r["kind"] == "frame" and r["data"].startswith("ad:")
            and (page is None or r.get("token") == page["token"])]


def placed(d, src, page):
    """The ad of `src` that the page of `page`'s report adds, placed for a click."""
    d.site.act(do="add_frame", src=src)
    return d.site.wait_for(lambda r: r["kind"] == "framed" and r["src"] == src and
                           r["token"] == page["token"])


def start_with_ad(d, src):
    """The program on a start page that holds the ad of `src`: the start page's
    'loaded' report and the ad's 'framed' one."""
    d.site.start_frame = src
    loaded = d.start_program()
    return loaded, d.site.wait_for(lambda r: r["kind"] == "framed" and r["src"] == src)


def started(d):
    """The programs started by now: the addresses the recording handler got
    (browser, mail client, dialer) and the files the file manager was asked
    to show. Programs start asynchronously: this waits for late ones first."""
    time.sleep(1.5)
    return d.browser_urls(), [" ".join(paths) for paths in shown_paths(d)]


def started_since(d, before):
    """The programs started since `before`, an earlier started(d), in one list."""
    now = started(d)
    return [x for kind, earlier in zip(now, before) for x in kind[len(earlier):]]


def line_within(d, line, timeout, told=lambda: ""):
    """Waits for `line` on the program's stderr; if it does not come, the lines
    so far and what `told` tells are the failure."""
    try:
        wait_until(lambda: line in own_lines(d), timeout=timeout, what=line)
    except AssertionError:
        raise AssertionError(f"no line {line!r} within {timeout} s; lines: {own_lines(d)} "
                             f"{told()}") from None


def answering(d, page, timeout=4):
    """Whether the page of `page`'s report answers a ping within `timeout`."""
    before = len(d.site.reports)
    d.site.act(do="ping")
    return soft_wait(lambda: any(r["kind"] == "ping" and r["token"] == page["token"]
                                 for r in d.site.reports[before:]), timeout)


def soft_wait(check, timeout):
    """Waits up to `timeout` for `check`; whether it came."""
    try:
        wait_until(check, timeout=timeout)
        return True
    except AssertionError:
        return False


TRIES = 6
LONG_MAILTO = "mailto:longN@example.com?body=" + "x" * 1000

# (the case, where the ad sends the top window, "N" numbered by the try; with
# `link`, by a link aimed at the top window that its script clicks)
PROGRAMS = [
    ("mail", "mailto:nN@example.com", False),
    ("phone", "tel:+1555010N", False),
    ("reveal", "nuvol-reveal:1", False),
    ("long_mail_link", LONG_MAILTO, True),
]


def one_program_a_page(to, link):
    def case(d):
        """An ad that gets one click, which does nothing by itself, then, with
        no click, sends the top window every 2.5 s, six times, to addresses of
        another program (a mail address, a phone number, the app's reveal link
        of a saved file, or, by a link its script clicks, a mail address a
        thousand characters long). The page of the app hands at most one of
        them to the program; each of the others is one line, which names a
        long address by its beginning. The page stays."""
        record_every_scheme(d)  # the dialer: the recording handler
        page = d.start_program()
        if to.startswith("nuvol-reveal:"):
            d.site.act(do="click", id="download")
            download_events(d, 2)  # nuvol-reveal:1 shows the saved report
            page = show_anew(d)
        before, lines = started(d), len(own_lines(d))
        query = dict(top=TRIES, to=to, link=1) if link else dict(top=TRIES, to=to)
        d.click_at(placed(d, ad_url(d, **query), page)["center"], page)
        wait_until(lambda: any(said in (f"top {TRIES}", f"top refused {TRIES}")
                               for said in ad_said(d, page)),
                   timeout=TRIES * 2.5 + 10, what="the ad's last try")
        opened = started_since(d, before)
        asked = [to.replace("N", str(i)) for i in range(1, TRIES + 1)]
        # Each of the others is a line, or (beyond three within ten seconds)
        # counted in the line of those left out.
        refused = [not_opened(uri) for uri in asked[len(opened):]]
        written = wait_told(d, ONE_ADDRESS, len(refused))
        assert len(opened) <= 1 and own_lines(d)[lines:lines + 3] == refused[:3] and \
            subsequence(written, refused), (
            f"{len(opened)} started {[x[:60] for x in opened]}", f"lines {own_lines(d)}",
            f"the ad said {ad_said(d, page)}")
        stays(d, page)
    return case


for name, to, link in PROGRAMS:
    globals()["case_programs_" + name] = one_program_a_page(to, link)


def case_restored_page(d):
    """An ad of the start page that gets one click, which does nothing by
    itself, then sends the top window every 2.5 s to a mail address: the first
    goes to the mail client, the page's one address without a click. Three
    times, the app moves on to a page of its own that steps back in the
    history at once. The start page the window steps back to holds no ad that
    had the click: the mail client gets nothing more, and the window is on its
    start page."""
    loaded, box = start_with_ad(d, ad_url(d, top=40, to="mailto:pageN@example.com"))
    d.click_at(box["center"], loaded)
    wait_until(d.browser_urls, what="the mail client to get the ad's first address")
    for _ in range(3):
        # Just after one of the ad's moves, if it still makes them: one in
        # the middle of the app's own would stop it.
        tries = len([x for x in ad_said(d) if x.startswith("top")])
        soft_wait(lambda: len([x for x in ad_said(d) if x.startswith("top")]) > tries, 3)
        d.site.act(do="go", url="/back.html")
        time.sleep(1.5)  # back.html steps back 300 ms after it is shown
        answers(d)
        time.sleep(2.5)  # the ad's next move, if it had one
    opened = started(d)[0]
    assert len(opened) <= 1, (f"{len(opened)} started", opened, own_lines(d))
    assert not [line for line in own_lines(d) if NOT_BACK_AGAIN in line], own_lines(d)
    answers(d)


def case_restored_page_sent_home(d):
    """An ad of the start page that gets one click, which does nothing by
    itself, then, every 3 s for 30 s, sends the top window to a page of its
    own origin and, 1.5 s later, to the app's start page; each fresh copy of
    the ad steps back in the history as it is loaded. The browser gets at
    most one address, the moves to the app's page are refused (with a line,
    at most three in ten seconds), and the window ends on its start page."""
    home = d.site.origin + "/"
    tries = 10
    loaded, box = start_with_ad(d, ad_url(d, top=tries, gap=3000, to=f"{d.site.other}/bf-N.html",
                                          home=home, after=1500, step="back"))
    d.click_at(box["center"], loaded)
    last = lambda: any(x in (f"home {tries}", f"home refused {tries}") for x in ad_said(d))
    soft_wait(last, tries * 3 + 10)
    opened = started(d)[0]
    assert len(opened) <= 1, (f"{len(opened)} started", opened, own_lines(d))
    homes = [x for x in ad_said(d) if re.fullmatch(r"home \d+", x)]
    assert homes and 1 <= len(not_shown_lines(d, home)) <= len(homes), (homes, own_lines(d))
    answers(d)


def case_history_forward(d):
    """An ad of the start page that, in the handler of a click, sends the top
    window to about:blank: the window goes back to its start page. The start
    page's fresh copy of the ad steps the history forward, to about:blank
    again, as it is loaded: refused with a line, and the window stays on its
    page."""
    loaded, box = start_with_ad(d, ad_url(d, on_click="about:blank", step="forward"))
    d.click_at(box["center"], loaded)
    told = lambda: f"the ads said {ad_said(d)}"
    line_within(d, left_for(d, "about:blank"), 10, told)
    line_within(d, not_stepped("about:blank"), 10, told)
    time.sleep(3)  # anything more the ad does
    answers(d)
    assert own_lines(d) == [left_for(d, "about:blank"), not_stepped("about:blank")], own_lines(d)


# (what the ad, never clicked, sends the top window to, on the app's origin)
HOME_MOVES = [
    ("a page the site does not have (404)", "/no-such-page"),
    ("a page that is answered only after 5 s", "/slow?seconds=5"),
]


def case_home_moves(d):
    """An ad never clicked sends the top window to a page of the app's own
    origin, which WebKit lets any frame do: refused with a line when the app's
    server answers (WebKit holds the page's own requests until then), and the
    page shown stays. Nothing is started."""
    loaded = d.start_program()
    failures = []
    for what, path in HOME_MOVES:
        url = d.site.origin + path
        placed(d, ad_url(d, now=url), loaded)
        if not soft_wait(lambda: not_shown(url) in own_lines(d), 10):
            failures.append(f"{what}: no line within 10 s; lines: {own_lines(d)}")
        if not answering(d, loaded):
            failures.append(f"{what}: the window left the page")
            break
    assert not failures, failures
    assert started(d) == ([], []), started(d)


def case_home_move_clicked(d):
    """An ad sends the top window to a page of the app's own origin in the
    handler of the user's click on it: the window shows that page, and no
    line."""
    loaded = d.start_program()
    second = d.site.origin + "/second.html"
    d.click_at(placed(d, ad_url(d, on_click=second), loaded)["center"], loaded)
    d.site.wait_for(lambda r: r["kind"] == "loaded" and r["href"] == second)
    time.sleep(1)
    assert own_lines(d) == [], own_lines(d)
    assert started(d) == ([], []), started(d)


if __name__ == "__main__":
    main(cases_of(globals()))
