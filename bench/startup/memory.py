"""Memory of one run of a program, counted among that run's processes only.

The kernel's PSS splits a shared page among every process on the machine that
maps it: a WebKit library page counts less while another WebKit program runs
next to the measured one, and an OpenSSL page less because the harness's own
python maps libcrypto (hashlib). The figure moves with whatever else the
machine is doing. Here a page is split only among the processes of the run (the
program and its children), read from /proc/PID/pagemap, which needs root for
the page frame numbers. The same figure, by mapping, says where the memory is.
"""
import collections
import ctypes
import mmap
import os
import struct

PAGE = os.sysconf("SC_PAGE_SIZE")
# Non-main malloc arenas are reserved at multiples of their largest size, 64 MiB.
ARENA_ALIGN = 64 << 20


def _mappings(pid):
    """(start, end, perms, name) of each mapping with resident pages."""
    found = []
    with open(f"/proc/{pid}/smaps") as f:
        current = None
        for line in f:
            head = line.split(maxsplit=5)
            if "-" in head[0] and len(head) >= 5 and not head[0].endswith(":"):
                low, high = (int(x, 16) for x in head[0].split("-"))
                current = [low, high, head[1], head[5].strip() if len(head) > 5 else ""]
            elif head[0] == "Rss:" and int(head[1]) > 0:
                found.append(tuple(current))
    return found


def _thread_stacks(pid):
    """Stack pointer -> thread name, for the threads waiting in a system call."""
    stacks = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/syscall") as f:
                fields = f.read().split()
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        if len(fields) >= 8:
            stacks[int(fields[-2], 16)] = "main thread" if tid == str(pid) else name
    return stacks


def _label(mapping, stacks):
    low, high, perms, name = mapping
    for sp, thread in stacks.items():
        if low <= sp < high:
            return f"[stack: {thread}]"
    if name.startswith("/"):
        return os.path.basename(name.split(" (deleted)")[0])
    if name:
        return name
    if low % ARENA_ALIGN == 0 and high - low <= ARENA_ALIGN and perms.startswith("rw"):
        return "[malloc arena]"
    return "[anon]"


def _pages(pid, low, high):
    """Page frame numbers of the resident pages of [low, high)."""
    with open(f"/proc/{pid}/pagemap", "rb") as f:
        f.seek(low // PAGE * 8)
        data = f.read((high - low) // PAGE * 8)
    frames = []
    for (entry,) in struct.iter_unpack("<Q", data):
        if entry >> 63 & 1:
            frames.append(entry & ((1 << 55) - 1))
    return frames


def _zero_page():
    """The frame of the kernel's shared zero page, which RSS does not count either."""
    page = mmap.mmap(-1, PAGE, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS)
    page[0]  # a read maps the zero page
    address = ctypes.addressof(ctypes.c_char.from_buffer(page))
    frames = _pages(os.getpid(), address, address + PAGE)
    return frames[0] if frames else None


def run_memory(pids):
    """{pid: {label: KiB}} with each resident page split among the pids that map it."""
    pages = {}
    for pid in pids:
        try:
            stacks = _thread_stacks(pid)
            pages[pid] = [(_label(m, stacks), _pages(pid, *m[:2])) for m in _mappings(pid)]
        except (FileNotFoundError, ProcessLookupError):
            pages[pid] = []
    users = collections.Counter()
    for labelled in pages.values():
        for _, frames in labelled:
            users.update(frames)
    if users and max(users) == 0:
        raise PermissionError("/proc/PID/pagemap gives no page frame numbers: run as root")
    users.pop(_zero_page(), None)
    result = {}
    for pid, labelled in pages.items():
        by_label = collections.Counter()
        for label, frames in labelled:
            by_label[label] += sum(PAGE / 1024 / users[frame] for frame in frames if frame in users)
        result[pid] = by_label
    return result
