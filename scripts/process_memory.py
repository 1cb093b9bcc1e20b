"""Reading a running program's memory for the measure-* scripts: which process
is the UI process, its PSS, RSS and private dirty memory, the private dirty
memory by mapping, the slope of a series, and malloc_trim(0) in the process."""
import os
import subprocess


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def ui_process(app, name):
    """The program's own process: the one started, or under a wrapper its descendant."""
    for pid in descendants(app.pid):
        try:
            if os.path.basename(os.readlink(f"/proc/{pid}/exe")) == name:
                return pid
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv0 = f.read().split(b"\0")[0].decode(errors="replace")
            if os.path.basename(argv0) == name and "valgrind" in os.readlink(f"/proc/{pid}/exe"):
                return pid
        except OSError:
            continue
    return None


def memory(pid):
    """KiB: Pss, Rss and Private_Dirty of the process."""
    values = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2 and parts[0].rstrip(":") in ("Pss", "Rss", "Private_Dirty"):
                values[parts[0].rstrip(":")] = int(parts[1])
    return values


def dirty_by_mapping(pid):
    """KiB of private dirty memory per mapping name ("[anon]" for nameless ones)."""
    totals = {}
    name = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            fields = line.split()
            if "-" in fields[0] and not fields[0].endswith(":"):
                name = fields[5] if len(fields) > 5 else "[anon]"
            elif fields[0] == "Private_Dirty:":
                totals[name] = totals.get(name, 0) + int(fields[1])
    return totals


def growth_by_mapping(start, end, most=6):
    """The mappings whose private dirty memory changed most, as one line."""
    growth = sorted(((end.get(k, 0) - start.get(k, 0), k) for k in set(start) | set(end)),
                    reverse=True)
    return ", ".join(f"{name} {kib:+d} KiB" for kib, name in growth[:most] if kib)


def slope(points):
    n = len(points)
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    return sum((x - mx) * (y - my) for x, y in points) / sxx if sxx else 0.0


def malloc_trim(pid):
    """Has the process call malloc_trim(0) (through gdb): what it gives back
    was free memory the C library still held, not memory in use."""
    subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "call (int) malloc_trim(0)"],
                   check=True, capture_output=True)
