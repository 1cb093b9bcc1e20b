"""End-to-end cases of sign-in dialogs: a server of another origin that wants
a password, in a frame or where the page's script sends the window, gets no
dialog over the app; the window's own origin gets WebKit's.
Usage (inside dbus-run-session): sign_in.py <case> <program>"""
from desktop import wait_until
from run_case import cases_of, main, own_lines, stays, wait_for_focus


def refusal(origin):
    return f"Refused a sign-in dialog for {origin}: only the app's own origin may ask for a password"


def asked(d, who, count):
    """Until `who` has been asked for /auth `count` times."""
    wait_until(lambda: len([s for s in d.site.sign_ins if s[0] == who]) >= count,
               what=f"{count} requests of {who}/auth")


def type_in(d, *keys):
    """The user types into the window: text, or xdotool key names after "key"."""
    wait_for_focus(d)
    for key in keys:
        if key.startswith("key "):
            d.run(["xdotool", "key", key[len("key "):]])
        else:
            d.run(["xdotool", "type", key])


def keys_reach_the_page(d):
    """What the user types goes to the page: no dialog holds the keyboard, and
    no password went to any server."""
    type_in(d, "alice", "key Return")
    d.site.wait_for(lambda r: r["kind"] == "key" and r["key"] == "Enter")
    assert [s for s in d.site.sign_ins if s[1]] == [], d.site.sign_ins


def refused(d, ask):
    """`ask` makes the other origin ask for a password twice: no dialog, one
    line, and the page goes on."""
    loaded = d.start_program()
    other = d.site.other
    ask(d, other + "/auth")
    asked(d, other, 1)
    wait_until(lambda: refusal(other) in own_lines(d), what="the refusal's line")
    ask(d, other + "/auth")
    asked(d, other, 2)
    keys_reach_the_page(d)
    stays(d, loaded)
    assert own_lines(d) == [refusal(other)], own_lines(d)


def case_frame(d):
    """A frame of another origin whose server wants a password, and whose
    answer without one sends the frame back at once."""
    refused(d, lambda d, url: d.site.act(do="add_frame", src=url))


def case_navigation(d):
    """The page's own script sends the window to a page of another origin that
    wants a password."""
    refused(d, lambda d, url: d.site.act(do="go", url=url))


def case_alternating(d):
    """A frame whose frames ask for a password every 50 ms for 6 s, under the
    two names of one server in turn: a few lines in all, not one for each
    change of origin, and the page goes on."""
    loaded = d.start_program()
    d.site.act(do="add_frame", src=d.site.other + "/ad-sign-in.html")
    asked(d, d.site.other, 120)  # the site counts both names' requests as one origin's
    keys_reach_the_page(d)
    stays(d, loaded)
    port = d.site.other.rsplit(":", 1)[1]
    origins = {f"http://127.0.0.1:{port}", f"http://localhost:{port}"}
    lines = own_lines(d)
    assert lines and set(lines) <= {refusal(o) for o in origins}, lines
    assert len(lines) <= 3, f"{len(lines)} lines, the first: {lines[:4]}"


def case_own_origin(d):
    """The window's own origin asks in a frame: WebKit's dialog takes the
    user's name and password to it."""
    d.start_program()
    d.site.act(do="add_frame", src="/auth")
    asked(d, d.site.origin, 1)
    type_in(d, "alice", "key Tab", "secret", "key Return")
    # "alice:secret"
    wait_until(lambda: (d.site.origin, "Basic YWxpY2U6c2VjcmV0") in d.site.sign_ins,
               what=f"the password at {d.site.origin}/auth, got {d.site.sign_ins}")
    assert own_lines(d) == [], own_lines(d)


if __name__ == "__main__":
    main(cases_of(globals()))
