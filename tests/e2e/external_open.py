"""End to end: what the page can have opened outside the app. Every scheme the
page tries has a recording handler installed on this desktop, as a program
would register one, but only mailto, tel, http and https URLs reach it; the
others are refused in the window with one line on standard error. (No host
answers here: an http(s) address the page's script asks for is refused too.)
Usage (inside dbus-run-session): external_open.py <program>"""
import json
import os
import sys
import time

from desktop import Desktop, wait_until
from run_case import stays

# (URL the page navigates to or opens a window for, whether it reaches the handler)
CASES = [
    ("https://example.test/a?b=c", True),
    ("http://example.test/", True),
    ("mailto:someone@nuvol.test", True),
    ("tel:+15550100", True),
    ("calculator:1+1", False),
    ("data:text/html,hi", False),
    ("file:///etc/passwd", False),
]


def refusal(url):
    scheme = url.split(":")[0]
    return (f'Could not open {url} in the browser: the scheme "{scheme}" is not opened '
            "outside the app")


def record_every_scheme(d):
    """Makes the desktop's recording browser the handler of the refused
    schemes and of plain text files too."""
    apps = os.path.join(d.tmp, "data", "applications")
    with open(os.path.join(apps, "e2e-anything.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Recording handler\n"
                f"Exec={os.path.join(d.tmp, 'browser.sh')} %u\n"
                "MimeType=x-scheme-handler/calculator;x-scheme-handler/tel;"
                "x-scheme-handler/data;text/plain;\n")
    with open(os.path.join(d.tmp, "config", "mimeapps.list"), "a") as f:
        for kind in ("x-scheme-handler/calculator", "x-scheme-handler/tel",
                     "x-scheme-handler/data", "text/plain"):
            f.write(f"{kind}=e2e-anything.desktop\n")


def not_loaded(url):
    return (f"Did not open {url}: its load failed, and a failed load does not name the page that "
            "asked for it; a click opens it")


def effect_count(d, url, allowed):
    if allowed is None:
        return d.program_stderr().splitlines().count(not_loaded(url))
    if allowed:
        return d.browser_urls().count(url)
    return d.program_stderr().splitlines().count(refusal(url))


def open_by_click(d, loaded, url, allowed):
    """A real click on the page's window.open button, set to open `url`:
    scripts open windows only with a user gesture."""
    before = effect_count(d, url, allowed)
    d.site.act(do="arm", url=url)
    d.site.wait_for(lambda r: r["kind"] == "armed" and r["url"] == url)
    d.click_at(loaded["rects"]["open"], loaded)
    wait_until(lambda: effect_count(d, url, allowed) > before, what=f"{url} to be opened or refused")


def act_until_seen(d, step, url, allowed):
    """Asks the page to go to `step` until its effect is seen: a navigation
    cancelled while the page fetches its next action can lose that action."""
    before = effect_count(d, url, allowed)
    for _ in range(3):
        d.site.act(do="go", url=step)
        try:
            wait_until(lambda: effect_count(d, url, allowed) > before, timeout=5,
                       what=f"{url} to be opened or refused")
            return
        except AssertionError:
            pass
    raise AssertionError(f"{step} had no effect; the handler got {d.browser_urls()}")


def show_anew(d):
    """The window shows its start page again; its new 'loaded' report."""
    shown = {r["token"] for r in d.site.reports if r["kind"] == "loaded"}
    d.site.act(do="go", url="/")
    return d.site.wait_for(lambda r: r["kind"] == "loaded" and r["token"] not in shown)


def check_external_open(d):
    record_every_scheme(d)
    loaded = d.start_program()
    for url, allowed in CASES:
        open_by_click(d, loaded, url, allowed)
    for url, allowed in CASES:
        if url.startswith("file:"):
            # The web view stops these itself, before asking anyone.
            d.site.act(do="go", url=url)
            time.sleep(1)
            continue
        # Without a click, a page of the app hands one address to another
        # program: each is asked for by a page shown anew.
        loaded = show_anew(d)
        if url.startswith("http"):
            # No host answers here: WebKit could not load the address, and
            # gives no word of who asked for it.
            allowed = None
        act_until_seen(d, url, url, allowed)
    stays(d, loaded)
    time.sleep(1)  # handlers start asynchronously
    opened = sorted(d.browser_urls())
    # Each allowed address by a click, and those that are not http(s) by a script too.
    expected = [url for url, allowed in CASES if allowed]
    assert opened == sorted(expected + [url for url in expected if not url.startswith("http")]), \
        opened
    lines = d.program_stderr().splitlines()
    for url, allowed in CASES:
        if not allowed and not url.startswith("file:"):
            assert lines.count(refusal(url)) == 2, (url, lines)
    for line in lines:
        if line.startswith("Could not open file:"):
            assert line == refusal("file:///etc/passwd"), line


if __name__ == "__main__":
    with Desktop(sys.argv[1]) as desktop:
        check_external_open(desktop)
        if desktop.app.poll() is not None:
            raise AssertionError(f"the program ended early ({desktop.app.returncode})")
    print(json.dumps({"case": "external_open", "result": "passed"}))
