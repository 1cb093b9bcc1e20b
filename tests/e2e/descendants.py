"""The processes a program leaves below it (WebKit's web and network
processes, maybe under bwrap) still use the display for a moment after the
program ends: whoever stops the X server waits for them first.

As a command, runs COMMAND and exits with its status once every process it
started has ended (or has been killed after a bound):
    descendants.py COMMAND [ARGUMENT...]"""
import ctypes
import os
import signal
import subprocess
import sys
import time

PR_SET_CHILD_SUBREAPER = 36
# WebKit's processes end within a second of the program's end; a bound for
# the ones that do not.
END_SECONDS = 10


def become_subreaper():
    """The processes that lose their parent below this one become its children,
    instead of init's: they stay below it, where processes_below finds them."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


class Process:
    def __init__(self, fields):  # of /proc/PID/stat, after the command's name
        self.state = fields[0]
        self.parent = int(fields[1])
        self.started = int(fields[19])  # in clock ticks since boot


def process_table():
    """{pid: Process} of every process, from /proc."""
    table = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    table[int(entry)] = Process(f.read().rsplit(")", 1)[1].split())
            except OSError:
                continue  # it ended meanwhile
    return table


def processes_below(root, leave_out=(), table=None):
    """The running processes below `root` (in `table`, else as they are now),
    without those at or below a pid of `leave_out`. A zombie has ended: it is
    reaped if it is ours."""
    table = process_table() if table is None else table
    children = {}
    for pid, process in table.items():
        children.setdefault(process.parent, []).append(pid)
    found, todo = [], [root]
    while todo:
        for pid in children.get(todo.pop(), []):
            if pid in leave_out:
                continue
            if table[pid].state == "Z":
                _reap(pid)
            else:
                found.append(pid)
            todo.append(pid)
    return found


def _reap(pid):
    try:
        os.waitpid(pid, os.WNOHANG)
    except ChildProcessError:
        pass  # another process's child


def end_all(find, seconds=END_SECONDS):
    """Waits until `find()` names no process, at most `seconds`; then kills the
    ones it still names. Returns the pids that had to be killed."""
    deadline = time.monotonic() + seconds
    while find() and time.monotonic() < deadline:
        time.sleep(0.05)
    left = find()
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + 5
    while find() and time.monotonic() < deadline:
        time.sleep(0.05)
    return left


def main():
    become_subreaper()
    # The command gets every descriptor of ours, as it would through exec.
    status = subprocess.call(sys.argv[1:], close_fds=False)
    if status < 0:
        status = 128 - status  # as a shell reports a signal
    left = end_all(lambda: processes_below(os.getpid()))
    if left:
        sys.stderr.write(f"descendants.py: killed {len(left)} processes that did not end\n")
    sys.exit(status)


if __name__ == "__main__":
    main()
