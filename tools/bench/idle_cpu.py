#!/usr/bin/python3
"""The server's processor time on an idle desktop: only xclock -update 1, then only xeyes.

    tools/bench/idle_cpu.py [--server PATH] [--seconds 60]

Starts the server (default: build-bench/tessellanx, else build/tessellanx) on a free display,
then for each client alone: starts it, waits until it has connected and drawn, and reads the
server's user and system time from /proc/<pid>/stat before and after the measured interval.
Prints the share of one core each client costs (the goal is under 1%), beside the share with
no client at all, which is the floor of the same machine.
"""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11perf_images import ROOT, default_server, start_server, stop_server  # noqa: E402

sys.path.insert(0, os.path.join(ROOT, "tests", "peers"))
from conftest import DRAWING_SETTINGS  # noqa: E402

CLIENTS = {
    "none": None,
    "xclock -update 1": ["xclock", "-analog", "-update", "1", "-geometry", "160x160+100+100"],
    "xeyes": ["xeyes", "-geometry", "200x150+300+100"],
}


def cpu_seconds(pid):
    """User plus system time of the process, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are the 14th and 15th fields; the split starts at the 3rd.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wait_for_clients(display, count, timeout=20):
    """Waits until xlsclients lists count clients, or the time-out passes."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        done = subprocess.run(["xlsclients", "-display", f"127.0.0.1:{display}"],
                              capture_output=True, text=True, timeout=20)
        if len(done.stdout.splitlines()) >= count:
            return
        time.sleep(0.2)
    raise RuntimeError("the client did not show up")


def measure(binary, args, seconds):
    process, display, folder = start_server(binary, DRAWING_SETTINGS)
    client = None
    try:
        if args is not None:
            client = subprocess.Popen(args, env=dict(os.environ, DISPLAY=f"127.0.0.1:{display}"),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for_clients(display, 1)
        # Let start-up work (the first exposures, the first ticks) pass before measuring.
        time.sleep(2)
        before = cpu_seconds(process.pid)
        start = time.monotonic()
        time.sleep(seconds)
        used = cpu_seconds(process.pid) - before
        return used / (time.monotonic() - start)
    finally:
        if client is not None:
            client.terminate()
            client.wait(timeout=10)
        stop_server(process, folder, timeout=10)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", default=default_server())
    parser.add_argument("--seconds", type=float, default=60)
    options = parser.parse_args()
    for name, args in CLIENTS.items():
        share = measure(os.path.abspath(options.server), args, options.seconds)
        print(f"{name:20s} {100 * share:7.2f}% of a core over {options.seconds:.0f} s"
              f" (goal under 1%)", flush=True)


if __name__ == "__main__":
    main()
