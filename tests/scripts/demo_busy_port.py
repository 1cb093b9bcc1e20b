"""scripts/demo while another program holds one of its ports (47800 and 47801
for the demo site, 47809 for the update endpoint): the demo stops before it
builds anything, with a line that names the port and one that says what to do,
exits non-zero, takes no screenshot and leaves none of its servers running.
Usage: demo_busy_port.py <scripts/demo>"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

PORTS = [47800, 47801, 47809]
ADVICE = ("demo: the demo needs the ports 47800, 47801 and 47809 on 127.0.0.1; stop the program "
          "that holds one and run the demo again")


def bound_socket():
    # Connections of earlier runs waiting out TIME_WAIT on a port do not make
    # it busy: only a listener does, as for the demo's own servers.
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    return s


def hold(port):
    """A listening socket on the port, or None when some other program
    already holds it (it is busy all the same)."""
    s = bound_socket()
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        s.close()
        return None
    s.listen()
    return s


def free(port):
    s = bound_socket()
    try:
        s.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        s.close()


def run_demo(demo, tmp):
    env = dict(os.environ, NUVOL_BUILD_DIR=os.path.join(tmp, "build"),
               NUVOL_SCREENSHOT=os.path.join(tmp, "shot.png"))
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    process = subprocess.Popen(["bash", demo], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        out, err = process.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        out, err = process.communicate()
        raise AssertionError(f"the demo did not stop; stderr:\n{err}")
    return process.returncode, out, err


def main():
    demo = sys.argv[1]
    for port in PORTS:
        tmp = tempfile.mkdtemp(prefix="nuvol-demo-test-")
        holder = hold(port)
        try:
            code, out, err = run_demo(demo, tmp)
            lines = err.splitlines()
            context = f"port {port} taken; exit {code}; stdout:\n{out}\nstderr:\n{err}"
            assert code != 0, context
            assert any(line.endswith(f"cannot listen on 127.0.0.1:{port}: Address already in use")
                       for line in lines), context
            assert lines[-1] == ADVICE, context
            assert "Traceback" not in out + err and "wrote" not in err, context
            assert not os.path.exists(os.path.join(tmp, "build")), "the demo built"
            assert not os.path.exists(os.path.join(tmp, "shot.png")), context
        finally:
            if holder is not None:
                holder.close()
            shutil.rmtree(tmp, ignore_errors=True)
        # None of the demo's own servers outlives it.
        deadline = time.monotonic() + 5
        while not all(free(p) for p in PORTS if p != port or holder is not None):
            assert time.monotonic() < deadline, f"a demo server still runs after port {port}"
            time.sleep(0.1)
    print("demo with a busy port: passed")


if __name__ == "__main__":
    main()
