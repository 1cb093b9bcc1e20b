"""The web origins a build accepts: https, or http on a loopback host, where
WebKit sends the Sec-Fetch-* headers that tell the app's own requests from
those of other origins' frames. A configure with any other origin stops with
a message that says why; a value that is no absolute URL is left to the
program, which refuses it when it starts.
Usage: web_origin_check.py <source dir>"""
import os
import subprocess
import sys
import tempfile

WHY = "the web origin must be https, or http on a loopback host"

# (NUVOL_WEB_ORIGIN, whether a build accepts it)
CASES = [
    ("https://nuvol.app", True),
    ("HTTPS://app.example.test:8443/start?from=desktop", True),
    ("http://127.0.0.1:47800/", True),
    ("http://127.8.9.10", True),
    ("http://localhost:3000/app", True),
    ("http://LocalHost", True),
    ("http://[::1]:8080/", True),
    ("nuvol.app", True),
    ("http://10.9.9.9:47830/", False),
    ("http://nuvol.app/", False),
    ("http://localhost.example.test/", False),
    ("http://127.0.0.1.example.test/", False),
    ("http://127.0.0.1@example.test/", False),
    ("ftp://127.0.0.1/", False),
    ("file:///srv/app/index.html", False),
    ("nuvol.app:443", False),
    # What the program's URL parser drops before it reads a URL: spaces and
    # control characters around it, tabs and newlines inside it.
    (" http://nuvol.app/", False),
    ("http://nuvol.app/\t", False),
    ("ht\ttp://nuvol.app/", False),
    ("http:\n//nuvol.app/", False),
]


def check(source, origin):
    return subprocess.run(["cmake", f"-DNUVOL_WEB_ORIGIN={origin}", "-P",
                           os.path.join(source, "cmake", "NuvolWebOrigin.cmake")],
                          capture_output=True, text=True)


def main(source):
    failures = []
    for origin, accepted in CASES:
        result = check(source, origin)
        told = WHY in " ".join(result.stderr.split())
        if (result.returncode == 0) != accepted or told == accepted:
            failures.append(f"{origin}: exit {result.returncode}, {result.stderr.strip()!r}")
    # The project itself, configured for a plain-http origin on the network.
    with tempfile.TemporaryDirectory(prefix="nuvol-origin-") as build:
        result = subprocess.run(["cmake", "-S", source, "-B", build,
                                 "-DNUVOL_WEB_ORIGIN=http://10.9.9.9:47830/", "-DNUVOL_GTK=OFF",
                                 "-DNUVOL_TESTS=OFF", "-DNUVOL_BENCH=OFF"],
                                capture_output=True, text=True)
        said = " ".join(result.stderr.split())
        if result.returncode == 0 or f'NUVOL_WEB_ORIGIN is "http://10.9.9.9:47830/": {WHY}' not in said:
            failures.append(f"the project configured: exit {result.returncode}, {said!r}")
    assert not failures, "\n".join(failures)


if __name__ == "__main__":
    main(sys.argv[1])
