#!/usr/bin/python3
"""The cost of backing store, measured in one run.

    tools/bench/x11perf_backing.py [--server PATH] [--time SECONDS]

Runs x11perf -rect10, -seg10, -copywinwin100 and -putimage100 with "-bs Always" against a
server started without backing store (configuration item 23 off) and one started with it, and
measures in the same run what moving the bytes of one operation costs (a memcpy of its pixels,
4 bytes each). The closing note gives each rate, its ratio to that limit, and the ratio of the
rate with backing store to the rate without: the cost of keeping every window's pixmap.
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11perf_images import ROOT, free_display, memcpy_rate  # noqa: E402

# Test, pixels one operation writes.
TESTS = [("rect10", 10 * 10), ("seg10", 10), ("copywinwin100", 100 * 100),
         ("putimage100", 100 * 100)]


def start_server(binary, items):
    folder = tempfile.mkdtemp(prefix="tessellanx-bench-")
    with open(os.path.join(folder, "qlmcfg.ini"), "w") as f:
        f.write(f"8={folder}/logfile.txt\n")
        for item, value in sorted(items.items()):
            f.write(f"{item}={value}\n")
    env = dict(os.environ, TESSELLAN_USER_DIR=folder + "/", TESSELLAN_INSTALL_DIR=folder + "/")
    display = free_display()
    process = subprocess.Popen([binary, f":{display}"], cwd=folder, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", 6000 + display), 0.2).close()
            return process, display, folder
        except OSError:
            time.sleep(0.1)
    process.kill()
    raise RuntimeError("the server did not start")


def x11perf(display, test, seconds):
    import re
    done = subprocess.run(["x11perf", "-display", f"127.0.0.1:{display}", "-repeat", "3",
                           "-time", str(seconds), "-bs", "Always", f"-{test}"],
                          capture_output=True, text=True, timeout=600)
    rates = [float(m.group(1)) for m in re.finditer(r"\(\s*([0-9.]+)/sec\)", done.stdout)]
    if not rates:
        raise RuntimeError(f"x11perf -{test} gave no rate:\n{done.stdout}\n{done.stderr}")
    return max(rates)


def run(binary, items, seconds):
    process, display, folder = start_server(binary, items)
    try:
        return {test: x11perf(display, test, seconds) for test, _ in TESTS}
    finally:
        process.terminate()
        process.wait(timeout=20)
        shutil.rmtree(folder, ignore_errors=True)


def main(argv):
    parser = argparse.ArgumentParser()
    default = os.path.join(ROOT, "build-bench", "tessellanx")
    if not os.path.exists(default):
        default = os.path.join(ROOT, "build", "tessellanx")
    parser.add_argument("--server", default=default)
    parser.add_argument("--time", type=int, default=2)
    args = parser.parse_args(argv)
    binary = os.path.abspath(args.server)
    without = run(binary, {}, args.time)
    with_bs = run(binary, {23: 1}, args.time)
    print(f"server {binary}")
    for test, pixels in TESTS:
        limit = memcpy_rate(pixels * 4)
        print(f"-{test:14} off {without[test]:10.1f}/sec  on {with_bs[test]:10.1f}/sec"
              f"   memcpy {limit:12.1f}/sec   ratio on/limit {with_bs[test] / limit:.4f}"
              f"   on/off {with_bs[test] / without[test]:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
