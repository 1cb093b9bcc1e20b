"""scripts/memcheck-window's check of valgrind's logs: any error that the
suppressions leave fails the run, whatever its kind, and so does a log whose
process ended before valgrind could sum up.
Usage: memcheck_check.py <scripts/memcheck-window>"""
import subprocess
import sys
import tempfile

PREAMBLE = """==4242== Memcheck, a memory error detector
==4242== Command: build/test/src/nuvol-demo
==4242== 
"""
SYSCALL = """==4242== Syscall param writev(vector[...]) points to unaddressable byte(s)
==4242==    at 0x4C1E2F7: writev (writev.c:26)
==4242==  Address 0x5a1c040 is 0 bytes after a block of size 16 alloc'd
==4242== 
"""
JUMP = """==4242== Jump to the invalid address stated on the next line
==4242==    at 0x0: ???
==4242==  Address 0x0 is not stack'd, malloc'd or (recently) free'd
==4242== 
"""

# (what, log, passes, a line the check prints)
CASES = [
    ("only suppressed errors", PREAMBLE + "==4242== ERROR SUMMARY: 0 errors from 0 contexts "
     "(suppressed: 3 from 1)\n", True, "ERROR SUMMARY: 0 errors"),
    ("errors of kinds other than invalid reads and writes",
     PREAMBLE + SYSCALL + JUMP + "==4242== ERROR SUMMARY: 2 errors from 2 contexts "
     "(suppressed: 3 from 1)\n", False, "Jump to the invalid address"),
    ("no summary", PREAMBLE + SYSCALL, False, "no ERROR SUMMARY"),
]


def main():
    script = sys.argv[1]
    for what, log, passes, line in CASES:
        with tempfile.NamedTemporaryFile("w", suffix=".log") as f:
            f.write(log)
            f.flush()
            run = subprocess.run(["bash", script, "--check", f.name], capture_output=True, text=True)
        context = f"{what}: exit {run.returncode}\n{run.stdout}{run.stderr}"
        assert (run.returncode == 0) == passes, context
        assert line in run.stdout, context
    print("memcheck log check: passed")


if __name__ == "__main__":
    main()
