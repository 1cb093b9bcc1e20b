"""A private desktop for one end-to-end run: an Xvfb display, dunst as the
notification server, a fake file manager, a default browser that only records
the URLs it is given, a temporary home with its own XDG folders, the fixture
site, and the program itself. Run inside dbus-run-session."""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

from descendants import become_subreaper, end_all, processes_below

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures"))
from site_server import Site  # noqa: E402

ORIGIN_PORT = 47800
OTHER_PORT = 47801
# A GLib warning, critical or error of the program or of its web processes, as
# GLib writes them: "(nuvol-demo:12): Gtk-WARNING **: ...", "(process:7): CRITICAL **: ...",
# and GObject's report of a freed instance, which may come without a prefix.
GLIB_FAULT = re.compile(r"\b(WARNING|CRITICAL|ERROR) \*\*|instance with invalid")


def wait_until(check, timeout=15, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def stop(process):
    """Ends a process of ours: SIGTERM, then SIGKILL after 5 seconds."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Desktop:
    def __init__(self, program, site=Site):
        self.program = program  # a path, or a whole command line
        self.site_class = site  # the fixture site's class
        self.tmp = tempfile.mkdtemp(prefix="nuvol-e2e-")
        self.home = os.path.join(self.tmp, "home")
        self.downloads = os.path.join(self.home, "Downloads-e2e")  # made by the program
        self.browser_log = os.path.join(self.tmp, "browser.log")
        self.file_manager_log = os.path.join(self.tmp, "file-manager.log")
        self.stderr_path = os.path.join(self.tmp, "program.stderr")
        self.processes = []
        self.env = dict(os.environ)
        self.site = None
        self.app = None

    # -- setting up ---------------------------------------------------------
    def __enter__(self):
        # What the program starts stays below this process when the program
        # ends, so that the display can outlive it.
        become_subreaper()
        try:
            self._home()
            self._display()
            self._services()
            self.site = self._site()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _site(self):
        # The program's origin is built in, so the ports are fixed: wait for
        # another run on this machine to let them go.
        deadline = time.monotonic() + 90
        while True:
            try:
                return self.site_class(ORIGIN_PORT, OTHER_PORT).start()
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(1)

    def _home(self):
        config = os.path.join(self.tmp, "config")
        data = os.path.join(self.tmp, "data")
        apps = os.path.join(data, "applications")
        for d in (self.home, config, apps, os.path.join(self.tmp, "cache")):
            os.makedirs(d)
        with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads-e2e"\n')
        browser = os.path.join(self.tmp, "browser.sh")
        with open(browser, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.browser_log}"\n')
        os.chmod(browser, 0o755)
        with open(os.path.join(apps, "e2e-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Recording browser\n"
                    f"Exec={browser} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;"
                    "x-scheme-handler/mailto;\n")
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for scheme in ("http", "https", "mailto"):
                f.write(f"x-scheme-handler/{scheme}=e2e-browser.desktop\n")
        self.env.update(HOME=self.home, XDG_CONFIG_HOME=config, XDG_DATA_HOME=data,
                        XDG_CACHE_HOME=os.path.join(self.tmp, "cache"), GTK_A11Y="none",
                        NO_AT_BRIDGE="1")
        self.env.pop("WAYLAND_DISPLAY", None)

    def _display(self):
        # WebKit's web process reaches the display through its socket file in
        # /tmp/.X11-unix, which X servers of other network namespaces on this
        # machine may share or remove when they start from display 0 too: take a
        # number of our own, far from theirs.
        for _ in range(50):
            number = random.randrange(100, 1000)
            if any(os.path.exists(p) for p in (f"/tmp/.X11-unix/X{number}", f"/tmp/.X{number}-lock")):
                continue
            read, write = os.pipe()
            xvfb = subprocess.Popen(["Xvfb", f":{number}", "-displayfd", str(write), "-screen", "0",
                                     "1600x1000x24", "-nolisten", "tcp"], pass_fds=[write],
                                    stderr=subprocess.DEVNULL)
            os.close(write)
            ready = b""
            while not ready.endswith(b"\n"):
                chunk = os.read(read, 16)
                if not chunk:
                    break
                ready += chunk
            os.close(read)
            if ready.strip() == str(number).encode():
                self.processes.append(xvfb)
                self.env["DISPLAY"] = f":{number}"
                return
            xvfb.wait()  # the number was taken after all
        raise AssertionError("Xvfb did not start")

    def _services(self):
        # Whatever the bus starts on demand sees this desktop too.
        self.run(["dbus-update-activation-environment"] +
                 [f"{k}={self.env[k]}" for k in ("DISPLAY", "HOME", "XDG_CONFIG_HOME",
                                                 "XDG_DATA_HOME", "XDG_CACHE_HOME")])
        self._spawn(["dunst"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: self.has_owner("org.freedesktop.Notifications"), what="dunst")
        self._spawn(["/usr/bin/python3", os.path.join(HERE, "fake_file_manager.py"),
                     self.file_manager_log])
        wait_until(lambda: "ready" in self._read(self.file_manager_log), what="file manager")

    def has_owner(self, name):
        out = self.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                        "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                        "string:" + name], check=False).stdout
        return "boolean true" in out

    def _spawn(self, argv, **kw):
        process = subprocess.Popen(argv, env=self.env, **kw)
        self.processes.append(process)
        return process

    def run(self, argv, check=True):
        return subprocess.run(argv, env=self.env, check=check, capture_output=True, text=True)

    # -- the program --------------------------------------------------------
    def start_program(self, timeout=15, wait=True):
        stderr = open(self.stderr_path, "w")
        argv = self.program if isinstance(self.program, list) else [self.program]
        self.app = self._spawn(argv, stderr=stderr)
        if not wait:
            return None
        return self.site.wait_for(lambda r: r["kind"] == "loaded" and r["href"] == self.site.origin + "/",
                                  timeout)

    def window_id(self):
        out = wait_until(lambda: self.run(["xdotool", "search", "--name", "^Nuvol$"],
                                          check=False).stdout.split(), what="the window")
        return out[0]

    def geometry(self, window):
        out = self.run(["xdotool", "getwindowgeometry", "--shell", window]).stdout
        values = dict(line.split("=") for line in out.split())
        return {k: int(v) for k, v in values.items() if k != "WINDOW"}

    def point_at(self, page_point, loaded):
        """The mouse moves to a point of the page, given its 'loaded' report."""
        window = self.window_id()
        g = self.geometry(window)
        inner_w, inner_h = loaded["inner"]
        x = g["X"] + (g["WIDTH"] - inner_w) // 2 + int(page_point[0])
        y = g["Y"] + (g["HEIGHT"] - inner_h) + int(page_point[1])
        self.run(["xdotool", "mousemove", str(x), str(y)])

    def click_at(self, page_point, loaded, modifiers=(), hold=None, button=1):
        """A real click of `button` at a point of the page, given its 'loaded'
        report; with `hold`, the button stays down that many seconds, as a
        person's does."""
        self.point_at(page_point, loaded)
        for key in modifiers:
            self.run(["xdotool", "keydown", key])
        if hold is None:
            self.run(["xdotool", "click", str(button)])
        else:
            self.run(["xdotool", "mousedown", str(button)])
            time.sleep(hold)
            self.run(["xdotool", "mouseup", str(button)])
        for key in reversed(modifiers):
            self.run(["xdotool", "keyup", key])

    def program_stderr(self):
        return self._read(self.stderr_path)

    def glib_faults(self):
        return [line for line in self.program_stderr().splitlines() if GLIB_FAULT.search(line)]

    def browser_urls(self):
        return self._read(self.browser_log).split()

    def shown_items(self):
        return [line.split()[1:] for line in self._read(self.file_manager_log).splitlines()
                if line.startswith("ShowItems")]

    @staticmethod
    def _read(path):
        try:
            with open(path) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    # -- tearing down -------------------------------------------------------
    def __exit__(self, *exc):
        if self.site:
            self.site.stop()
        if self.app is not None:
            stop(self.app)
            # WebKit's processes may outlive the program a moment; one that
            # finds the display gone says so on the program's stderr.
            services = [p.pid for p in self.processes if p is not self.app]
            end_all(lambda: processes_below(os.getpid(), leave_out=services))
        for process in reversed(self.processes):
            stop(process)
        # The program's standard error carries only its own one-line reports.
        faults = self.glib_faults() if exc[0] is None and self.app is not None else []
        if (exc[0] is not None or faults) and self.app is not None:
            sys.stderr.write("program stderr:\n" + self.program_stderr())
        shutil.rmtree(self.tmp, ignore_errors=True)
        if faults:
            raise AssertionError(f"GLib warnings on the program's stderr: {faults}")
        return False
