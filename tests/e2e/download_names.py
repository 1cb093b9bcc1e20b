"""End to end: whatever name the server suggests, the download is saved as a
plain, visible file inside the download folder, and the page event names it.
Usage (inside dbus-run-session): download_names.py <program>"""
import json
import os
import stat
import sys
from urllib.parse import quote

import desktop
from desktop import Desktop, wait_until

LONG = "\u00e9" * 296 + ".pdf"  # 300 characters, 596 bytes: too long for a file system
# (what the server suggests in Content-Disposition, the name it is saved under)
CASES = [
    ('filename="../../.bashrc"', "bashrc"),
    ('filename="/etc/passwd"', "passwd"),
    ('filename="a/b.pdf"', "b.pdf"),
    ("filename*=UTF-8''" + quote(LONG), "\u00e9" * 118 + ".pdf"),
]


def body(index):
    return f"download {index} of the name test\n".encode() * 50


class NamingSite(desktop.Site):
    """The fixture site, with /download/named/<n> suggesting case n's name."""

    def _handler(self, origin):
        base = super()._handler(origin)
        if not origin:
            return base

        class Handler(base):
            def do_GET(self):
                prefix = "/download/named/"
                if not self.path.startswith(prefix):
                    return base.do_GET(self)
                index = int(self.path[len(prefix):])
                disposition = "attachment; " + CASES[index][0]
                return self.send(200, body(index), "application/octet-stream",
                                 [("Content-Disposition", disposition)])

        return Handler


def download_events(d, count):
    wait_until(lambda: len([r for r in d.site.reports if r["kind"] == "download"]) >= count,
               what=f"{count} download events")
    events = sorted((r for r in d.site.reports if r["kind"] == "download"), key=lambda r: r["seq"])
    return [r["detail"] for r in events]


def check_names(d):
    d.start_program()
    for index, (_, name) in enumerate(CASES):
        d.site.act(do="go", url=f"/download/named/{index}")
        going, saved = download_events(d, 2 * index + 2)[-2:]
        number = index + 1
        assert going == {"file": name, "id": number, "state": "going"}, going
        assert saved == {"file": name, "folder": "Downloads-e2e", "id": number,
                         "reveal": f"nuvol-reveal:{number}", "state": "saved"}, saved
        path = os.path.join(d.downloads, name)
        mode = os.lstat(path).st_mode
        assert stat.S_ISREG(mode), oct(mode)
        with open(path, "rb") as f:
            assert f.read() == body(index), path
    assert sorted(os.listdir(d.downloads)) == sorted(name for _, name in CASES), \
        os.listdir(d.downloads)
    # Nothing landed beside the download folder or above it.
    for folder in (d.home, d.tmp):
        strays = {"bashrc", ".bashrc", "passwd", "b.pdf", "a"} & set(os.listdir(folder))
        assert not strays, (folder, strays)


if __name__ == "__main__":
    with Desktop(sys.argv[1], site=NamingSite) as d:
        check_names(d)
        if d.app.poll() is not None:
            raise AssertionError(f"the program ended early ({d.app.returncode})")
    print(json.dumps({"case": "download_names", "result": "passed"}))
