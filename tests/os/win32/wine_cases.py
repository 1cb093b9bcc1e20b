#!/usr/bin/env python3
"""The Windows side run for real under wine, in a private prefix.

    wine_cases.py --prefix DIR --bin DIR --work DIR --start
        makes a fresh prefix and starts its wine server
    wine_cases.py ... --case NAME
        runs one case (os_smoke, or a hand-over case of CASES below)
    wine_cases.py ... --stop
        ends the prefix's wine server and every program in it
    wine_cases.py --list
        the case names, one a line

--bin holds the cross-built os_smoke.exe, print_args.exe and handover_driver.exe.
The installers are made at test time: an NSIS installer from
installer_recorder.nsi (makensis) and a Windows Installer package from
test_package.wxs (wixl). Each hand-over case runs handover_driver.exe with the
package, checks the driver's exit code and output, the ShellExecuteW call as
wine's shell saw it (its "exec" trace), and what the installer really did in
the prefix; it waits until every program it started has ended. A missing tool
is a failure.
"""
import argparse
import glob
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = ["wine", "wineserver", "makensis", "wixl"]
# The prefix's own programs, which run as long as its server does.
SYSTEM_PROGRAMS = {"services.exe", "winedevice.exe", "plugplay.exe", "svchost.exe", "rpcss.exe",
                   "explorer.exe", "conhost.exe", "wineserver", "wineserver64"}
# How long the server stays up without programs: the cases run back to back.
SERVER_PERSISTENCE = "20"

NSIS_ARGS = ["--open", "My File.txt"]

# name: kind ("nsis", "msi", "junk": begins "MZ" but is no program, "text"),
# install mode, offered version, start arguments, driver "options", the
# parameters the shell must be given, and for MSI the "file" started ("{root}":
# the prefix's SYSTEMROOT), the "ui_level" and "launch_args" the package saw
# (LAUNCHAPPARGS: "" unless given, None: not checked); a case whose start
# fails has the "failure" text instead of an installation.
CASES = {
    "handover_nsis_passive": dict(
        kind="nsis", mode="passive", version="2.1.0", args=NSIS_ARGS,
        parameters='/P /UPDATE /R /ARGS --open "My File.txt"'),
    "handover_nsis_basic_ui": dict(
        kind="nsis", mode="basicUi", version="2.1.1", args=NSIS_ARGS,
        parameters='/UPDATE /ARGS --open "My File.txt"'),
    "handover_nsis_quiet": dict(
        kind="nsis", mode="quiet", version="2.1.2", args=NSIS_ARGS,
        parameters='/S /UPDATE /R /ARGS --open "My File.txt"'),
    "handover_msi_passive": dict(
        kind="msi", mode="passive", version="2.2.0", args=[],
        parameters='/i "{package}" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=""',
        file="{root}\\System32\\msiexec.exe", ui_level="3"),
    # The property's value as wine's msiexec reads it is its own business (it
    # drops the doubled quotes): only what the shell was given is checked.
    "handover_msi_passive_with_arguments": dict(
        kind="msi", mode="passive", version="2.2.4", args=NSIS_ARGS,
        parameters='/i "{package}" /passive /promptrestart AUTOLAUNCHAPP=True '
                   'LAUNCHAPPARGS="--open ""My File.txt"""',
        file="{root}\\System32\\msiexec.exe", ui_level="3", launch_args=None),
    "handover_msi_basic_ui": dict(
        kind="msi", mode="basicUi", version="2.2.1", args=[],
        parameters='/i "{package}" /qb+ /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=""',
        file="{root}\\System32\\msiexec.exe", ui_level="3"),
    "handover_msi_quiet": dict(
        kind="msi", mode="quiet", version="2.2.2", args=[],
        parameters='/i "{package}" /quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=""',
        file="{root}\\System32\\msiexec.exe", ui_level="2"),
    "handover_msi_no_systemroot": dict(
        kind="msi", mode="passive", version="2.2.3", args=[], options=["--no-systemroot"],
        parameters='/i "{package}" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=""',
        file="msiexec.exe", ui_level="3"),
    # A file that begins "MZ" but that the system cannot start. The failure
    # texts are wine 8's for codes 11 and 2 (they differ from Windows').
    "handover_start_fails_bad_format": dict(
        kind="junk", mode="passive", version="2.3.0", args=NSIS_ARGS,
        parameters='/P /UPDATE /R /ARGS --open "My File.txt"',
        failure="Bad format. (os error 11)"),
    # msiexec looked up under a SYSTEMROOT that holds none.
    "handover_start_fails_no_msiexec": dict(
        kind="msi", mode="passive", version="2.3.1", args=[],
        options=["--systemroot", "C:\\nowhere"],
        parameters='/i "{package}" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=""',
        file="C:\\nowhere\\System32\\msiexec.exe",
        failure="File not found. (os error 2)"),
    "handover_unknown_format": dict(
        kind="text", mode="passive", version="2.3.2", args=[],
        failure="invalid updater binary format"),
}


class Failure(Exception):
    pass


def check(ok, what):
    if not ok:
        raise Failure(what)


STARTED = time.monotonic()


def note(text):
    """A step of the run with its time, for the test's output."""
    print(f"{time.monotonic() - STARTED:6.2f} s  {text}", flush=True)


def wait_for(predicate, what, timeout=60.0):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.1)
    note("waited for " + what)


class Prefix:
    def __init__(self, path, work):
        self.path = os.path.abspath(path)
        self.work = os.path.abspath(work)

    def env(self, debug="-all"):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        env.setdefault("HOME", pwd.getpwuid(os.getuid()).pw_dir)
        env.update(WINEPREFIX=self.path, WINEARCH="win64", WINEDEBUG=debug,
                   # No prompts to install wine's .NET and HTML engines, and no
                   # menu entries or file associations written outside the prefix.
                   WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        return env

    def run(self, args, cwd=None, out=None, err=None, debug="-all", timeout=120):
        """Runs a wine command to its end. Output goes to files, never to a pipe
        that programs it starts could hold open."""
        with open(out or os.devnull, "wb") as o, open(err or os.devnull, "wb") as e:
            code = subprocess.run(args, cwd=cwd, env=self.env(debug), stdin=subprocess.DEVNULL,
                                  stdout=o, stderr=e, timeout=timeout).returncode
        note(f"ran {os.path.basename(args[0])} {os.path.basename(args[1]) if len(args) > 1 else ''}"
             f": exit code {code}")
        return code

    def start_server(self):
        # Answers 2 when a server already runs.
        self.run(["wineserver", "-p" + SERVER_PERSISTENCE])

    def unix_path(self, windows_path):
        drive, rest = windows_path[0].lower(), windows_path[2:].replace("\\", "/").lstrip("/")
        return os.path.join(self.path, "dosdevices", drive + ":", rest)

    @staticmethod
    def windows_path(unix_path):
        return "Z:" + os.path.abspath(unix_path).replace("/", "\\")

    def variable(self, name):
        """A variable of the prefix's environment, read when it was made."""
        return read(os.path.join(self.work, name + ".txt"))

    def temp_folder(self):
        return self.variable("TEMP").rstrip("\\") + "\\"

    def programs(self):
        """The prefix's programs that are still running, its own excepted."""
        found = []
        marker = b"WINEPREFIX=" + self.path.encode()
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                # Wine's loaders: not this script, nor anything else with the variable.
                if not os.path.basename(os.readlink(f"/proc/{pid}/exe")).startswith("wine"):
                    continue
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if marker not in f.read().split(b"\0"):
                        continue
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    first = f.read().split(b"\0")[0].decode(errors="replace")
            except OSError:
                continue
            name = re.split(r"[\\/]", first)[-1].lower()
            if name and name not in SYSTEM_PROGRAMS:
                found.append(f"{pid} {first}")
        return found

    def wait_for_programs(self, timeout=120.0):
        wait_for(lambda: not self.programs(), "the programs started in the prefix to end", timeout)

    def end_programs(self):
        """Ends what a failed case left running, so that the next case starts clean."""
        for program in self.programs():
            try:
                os.kill(int(program.split()[0]), signal.SIGKILL)
            except OSError:
                pass


def require_tools():
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    check(not missing, "missing tools (scripts/install-deps installs them): " + " ".join(missing))


def start(prefix):
    require_tools()
    stop(prefix)
    shutil.rmtree(prefix.path, ignore_errors=True)
    shutil.rmtree(prefix.work, ignore_errors=True)
    os.makedirs(prefix.work)
    prefix.start_server()
    log = os.path.join(prefix.work, "wineboot.log")
    check(prefix.run(["wine", "wineboot", "--init"], err=log, timeout=240) == 0, "wineboot")
    # No display: wine's null graphics driver, so that a program that makes a
    # window does not wait for a desktop on X11 first.
    check(prefix.run(["wine", "reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics",
                      "/d", "null", "/f"]) == 0, "choosing the null graphics driver")
    # A program that holds the desktop for the whole run: otherwise each case's
    # first window starts a new desktop while the last case's one is still
    # ending, and waits some 10 s for it. --stop ends it with the server.
    subprocess.Popen(["wine", "C:\\windows\\explorer.exe"], env=prefix.env(), stdin=subprocess.DEVNULL,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    for name in ("TEMP", "SYSTEMROOT"):
        out = os.path.join(prefix.work, name + ".out")
        check(prefix.run(["wine", "cmd", "/c", "echo %" + name + "%"], out=out) == 0,
              "reading %" + name + "%")
        value = read(out).strip()
        check(re.fullmatch(r"[A-Za-z]:\\.*", value) is not None, f"the prefix's {name}: {value}")
        with open(os.path.join(prefix.work, name + ".txt"), "w") as f:
            f.write(value)
    print(f"prefix ready: TEMP {prefix.variable('TEMP')}, SYSTEMROOT {prefix.variable('SYSTEMROOT')}")


def stop(prefix):
    if os.path.isdir(prefix.path):
        prefix.run(["wineserver", "-k"])
        prefix.run(["wineserver", "-w"])
        wait_for(lambda: not prefix.programs(), "every wine program to end", 30)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


TRACE = re.compile(r"^[0-9a-f]{4}:(trace|fixme|err|warn):")
STRING = r'L"((?:[^"\\]|\\.)*)"'
EXECUTE = re.compile(r"trace:exec:SHELL_execute mask=\S+ hwnd=(\S+) verb=" + STRING + " file=" +
                     STRING + " parm=" + STRING + r" dir=(\S+) show=(\S+)")


def unescape(text):
    """Undoes the escaping of wine's debug strings."""
    simple = {"n": "\n", "r": "\r", "t": "\t"}

    def one(m):
        c = m.group(1)
        if c.startswith("x"):
            return chr(int(c[1:], 16))
        return simple.get(c, c)

    return re.sub(r"\\(x[0-9a-fA-F]{2,4}|.)", one, text)


def shell_calls(err_text):
    """The ShellExecuteW calls that wine's shell traced: (owner, verb, file, parameters,
    directory, show)."""
    calls = []
    for line in err_text.splitlines():
        m = EXECUTE.search(line)
        if m:
            calls.append((m.group(1), unescape(m.group(2)), unescape(m.group(3)),
                          unescape(m.group(4)), m.group(5), m.group(6)))
    return calls


def build_nsis(folder):
    out = os.path.join(folder, "recorder.exe")
    subprocess.run(["makensis", "-V2", "-DOUTFILE=" + out,
                    os.path.join(HERE, "installer_recorder.nsi")],
                   check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    return out


def build_msi(folder, case):
    source = os.path.join(folder, "msi")
    os.makedirs(source)
    with open(os.path.join(source, "payload.txt"), "w") as f:
        f.write("installed by " + case + "\n")
    out = os.path.join(folder, "package.msi")
    subprocess.run(["wixl", "--arch", "x64", "-D", "Case=" + case, "-o", out,
                    os.path.join(HERE, "test_package.wxs")],
                   check=True, cwd=source, stdin=subprocess.DEVNULL)
    return out


def registry_values(prefix, key, folder):
    out = os.path.join(folder, "reg.txt")
    check(prefix.run(["wine", "reg", "query", key], out=out) == 0, "the key " + key)
    values = {}
    for line in read(out).splitlines():
        m = re.match(r"\s+(\S+)\s+REG_SZ\s+\((.*)\)\s*$", line)
        if m:
            values[m.group(1)] = m.group(2)
    return values


def run_case(prefix, name):
    case = CASES[name]
    folder = os.path.join(prefix.work, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    prefix.start_server()
    temp = prefix.temp_folder()
    version = case["version"]
    # Left by an earlier run of the same case in this prefix.
    for old in glob.glob(prefix.unix_path(temp + f"Nuvol-{version}-updater-*")):
        shutil.rmtree(old)

    kind = case["kind"]
    if kind == "nsis":
        package = build_nsis(folder)
    elif kind == "msi":
        package = build_msi(folder, name)
    else:
        package = os.path.join(folder, "package.bin")
        with open(package, "wb") as f:
            f.write(b"MZ this is no program" if kind == "junk" else b"<html>not found</html>")
    with open(package, "rb") as f:
        package_bytes = f.read()
    # The installer records into the folder it inherits: a folder of the case's own.
    run_folder = os.path.join(folder, "run")
    os.makedirs(run_folder)

    driver = os.path.join(prefix.bin, "handover_driver.exe")
    out, err = os.path.join(folder, "driver.out"), os.path.join(folder, "driver.err")
    command = (["wine", driver, "--mode", case["mode"]] + case.get("options", []) +
               [Prefix.windows_path(package), version, "--"] + case["args"])
    code = prefix.run(command, cwd=run_folder, out=out, err=err, debug="-all,+exec")
    stdout, stderr = read(out), read(err)
    report = f"exit code {code}\nstdout:\n{stdout}\nstderr:\n{stderr}"
    lines = [line for line in stderr.splitlines() if line and not TRACE.match(line)]
    calls = shell_calls(stderr)
    folder_pattern = (re.escape(temp) + re.escape(f"Nuvol-{version}-updater-") +
                      r"[A-Za-z0-9]{6}")
    installer_name = f"Nuvol-{version}-installer" + (".msi" if kind == "msi" else ".exe")
    installer_pattern = folder_pattern + re.escape("\\" + installer_name)
    update_folders = glob.glob(prefix.unix_path(temp + f"Nuvol-{version}-updater-*"))

    if "failure" in case:
        check(code == 1, "the driver ended instead of going on:\n" + report)
        check(lines == ["Could not update Nuvol: " + case["failure"]],
              "the failure line:\n" + report)
        if kind == "text":
            check(stdout == "still running\n", "nothing before the failure:\n" + report)
            check(calls == [] and update_folders == [], "nothing written or started:\n" + report)
            return
        check(stdout == "before exit\nstill running\n",
              "the before-exit action, then the failure:\n" + report)
        check(len(calls) == 1, "one start:\n" + report)
        check(len(update_folders) == 1 and os.listdir(update_folders[0]) == [],
              f"the update folder stays, empty: {update_folders}")
    else:
        check(code == 0, "the driver ended with exit code 0:\n" + report)
        check(stdout == "before exit\n" and lines == [],
              "the before-exit action, and no failure:\n" + report)
        check(len(calls) == 1, "one start:\n" + report)

    owner, verb, file, parameters, directory, show = calls[0]
    if kind == "msi":
        m = re.fullmatch(re.escape(case["parameters"]).replace(re.escape("{package}"),
                                                              "(" + installer_pattern + ")"),
                         parameters)
        check(m is not None, f"msiexec's parameters: {parameters}")
        installer = m.group(1)
        expected = case["file"].replace("{root}", prefix.variable("SYSTEMROOT"))
        check(file == expected, f"the file started: {file}, not {expected}")
    else:
        installer = file
        check(re.fullmatch(installer_pattern, file) is not None, f"the file started: {file}")
        check(parameters == case["parameters"], f"the parameters: {parameters}")
    check((owner, verb, directory, show) == ("0000000000000000", "open", "(null)", "0x00000005"),
          f"no owner window, verb open, no folder, SW_SHOW: {calls[0]}")

    unix_installer = prefix.unix_path(installer)
    if "failure" in case:
        check(not os.path.exists(unix_installer), "the written installer is gone")
        prefix.wait_for_programs()
        return
    check(len(update_folders) == 1 and os.listdir(update_folders[0]) == [installer_name],
          f"the update folder holds the installer: {update_folders}")
    with open(unix_installer, "rb") as f:
        check(f.read() == package_bytes, "the installer file holds the package")

    if kind == "nsis":
        args_file = os.path.join(run_folder, "args.txt")
        wait_for(lambda: os.path.exists(args_file), "the installer's record")
        # The installer waits for "release": the driver had ended while it still ran.
        check(not os.path.exists(os.path.join(run_folder, "done.txt")),
              "the installer still ran when the driver had ended")
        check(read(args_file) == case["parameters"],
              f"the installer's own command line: {read(args_file)!r}")
        check(read(os.path.join(run_folder, "exe.txt")) == installer,
              f"the installer ran from {read(os.path.join(run_folder, 'exe.txt'))}")
        open(os.path.join(run_folder, "release"), "w").close()
        wait_for(lambda: os.path.exists(os.path.join(run_folder, "done.txt")),
                 "the installer to finish")
        prefix.wait_for_programs()
    else:
        prefix.wait_for_programs()
        payload = prefix.unix_path(f"C:\\Program Files\\NuvolTest {name}\\payload.txt")
        check(os.path.exists(payload), "msiexec installed the package's file " + payload)
        values = registry_values(prefix, "HKLM\\Software\\NuvolTest\\" + name, folder)
        expected = {"AUTOLAUNCHAPP": "True", "LAUNCHAPPARGS": case.get("launch_args", ""),
                    "OriginalDatabase": installer, "UILevel": case["ui_level"]}
        if expected["LAUNCHAPPARGS"] is None:
            del expected["LAUNCHAPPARGS"], values["LAUNCHAPPARGS"]
        check(values == expected, f"the properties msiexec installed with: {values}")
        prefix.wait_for_programs()


def run_smoke(prefix):
    folder = os.path.join(prefix.work, "os_smoke")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    prefix.start_server()
    out, err = os.path.join(folder, "smoke.out"), os.path.join(folder, "smoke.err")
    code = prefix.run(["wine", os.path.join(prefix.bin, "os_smoke.exe"),
                       Prefix.windows_path(os.path.join(prefix.bin, "print_args.exe"))],
                      cwd=folder, out=out, err=err)
    print(read(out) + read(err))
    check(code == 0 and "os smoke passed" in read(out), f"os smoke: exit code {code}")
    prefix.wait_for_programs()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix")
    parser.add_argument("--bin")
    parser.add_argument("--work")
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--start", action="store_true")
    group.add_argument("--stop", action="store_true")
    group.add_argument("--case")
    group.add_argument("--list", action="store_true")
    options = parser.parse_args()
    if options.list:
        print("\n".join(["os_smoke"] + list(CASES)))
        return 0
    prefix = Prefix(options.prefix, options.work)
    prefix.bin = os.path.abspath(options.bin)
    try:
        if options.start:
            start(prefix)
        elif options.stop:
            stop(prefix)
        else:
            require_tools()
            check(os.path.isdir(prefix.path), "no prefix: run --start first")
            if options.case == "os_smoke":
                run_smoke(prefix)
            else:
                run_case(prefix, options.case)
    except (Failure, subprocess.CalledProcessError, subprocess.TimeoutExpired, OSError) as e:
        print("FAILED: " + str(e), file=sys.stderr)
        if options.case:
            prefix.end_programs()
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
