#!/usr/bin/python3
"""Copies and image transfers against their physical limits, measured in one run.

    tools/bench/x11perf_images.py [--server PATH] [--time SECONDS]

Starts the server (default: build-bench/tessellanx, else build/tessellanx) on a free display
with a private user folder, runs x11perf -copywinwin500, -copypixwin500, -putimage500 and
-getimage500 against it, and measures in the same run what moving the same bytes costs: a
memcpy of one 500x500 surface of the server's pixels (4 bytes a pixel) for the copies, and a
TCP loopback transfer of one 500x500 image of the screen's pixmap format for the image
requests. The closing note gives each rate and its ratio to that limit.
"""
import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TESTS = ["copywinwin500", "copypixwin500", "putimage500", "getimage500"]
SIDE = 500


def free_display():
    for number in range(150, 400):
        with socket.socket() as s:
            try:
                s.bind(("", 6000 + number))
            except OSError:
                continue
        return number
    raise RuntimeError("no free display")


def start_server(binary):
    folder = tempfile.mkdtemp(prefix="tessellanx-bench-")
    with open(os.path.join(folder, "qlmcfg.ini"), "w") as f:
        f.write(f"8={folder}/logfile.txt\n18=/usr/share/X11/rgb.txt\n")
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
    """Operations a second of one x11perf test (the best of its repetitions)."""
    done = subprocess.run(["x11perf", "-display", f"127.0.0.1:{display}", "-repeat", "3",
                           "-time", str(seconds), f"-{test}"],
                          capture_output=True, text=True, timeout=600)
    rates = [float(m.group(1)) for m in re.finditer(r"\(\s*([0-9.]+)/sec\)", done.stdout)]
    if not rates:
        raise RuntimeError(f"x11perf -{test} gave no rate:\n{done.stdout}\n{done.stderr}")
    return max(rates)


def memcpy_rate(nbytes, seconds=1.0):
    """Copies a second of nbytes between two buffers (a slice assignment is one memcpy)."""
    source = bytearray(os.urandom(nbytes))
    target = bytearray(nbytes)
    count, start = 0, time.perf_counter()
    while time.perf_counter() - start < seconds:
        for _ in range(20):
            target[:] = source
        count += 20
    return count / (time.perf_counter() - start)


def loopback_rate(nbytes, seconds=1.0):
    """Transfers a second of nbytes from one TCP socket to another over 127.0.0.1."""
    listener = socket.create_server(("127.0.0.1", 0))
    sender = socket.create_connection(listener.getsockname())
    receiver, _ = listener.accept()
    payload = os.urandom(nbytes)
    stop = threading.Event()

    def send():
        while not stop.is_set():
            sender.sendall(payload)
        sender.close()

    thread = threading.Thread(target=send)
    thread.start()
    buffer = bytearray(1 << 20)
    view = memoryview(buffer)
    received, start = 0, time.perf_counter()
    while time.perf_counter() - start < seconds:
        received += receiver.recv_into(view)
    elapsed = time.perf_counter() - start
    stop.set()
    while receiver.recv_into(view):
        pass
    thread.join()
    receiver.close()
    listener.close()
    return received / nbytes / elapsed


def main(argv):
    parser = argparse.ArgumentParser()
    default = os.path.join(ROOT, "build-bench", "tessellanx")
    if not os.path.exists(default):
        default = os.path.join(ROOT, "build", "tessellanx")
    parser.add_argument("--server", default=default)
    parser.add_argument("--time", type=int, default=2)
    args = parser.parse_args(argv)
    args.server = os.path.abspath(args.server)
    process, display, folder = start_server(args.server)
    try:
        rates = {test: x11perf(display, test, args.time) for test in TESTS}
    finally:
        process.terminate()
        process.wait(timeout=20)
        shutil.rmtree(folder, ignore_errors=True)
    surface_bytes = SIDE * SIDE * 4          # the server's pixels: 4 bytes each
    image_bytes = (SIDE * 24 + 31) // 32 * 4 * SIDE  # depth 24 packed, rows padded to 32 bits
    limits = {
        "copywinwin500": ("memcpy", memcpy_rate(surface_bytes)),
        "copypixwin500": ("memcpy", memcpy_rate(surface_bytes)),
        "putimage500": ("loopback", loopback_rate(image_bytes)),
        "getimage500": ("loopback", loopback_rate(image_bytes)),
    }
    print(f"server {args.server}, display :{display}")
    for test in TESTS:
        kind, limit = limits[test]
        print(f"-{test:14} {rates[test]:10.1f}/sec   {kind} of the same bytes {limit:10.1f}/sec"
              f"   ratio {rates[test] / limit:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
