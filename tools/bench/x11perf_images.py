#!/usr/bin/python3
"""Copies and image transfers against their physical limits, measured in one run.

    tools/bench/x11perf_images.py [--server PATH] [--time SECONDS]

Starts the server (default: build-bench/tessellanx, else build/tessellanx) on a free display
with a private user folder, runs x11perf -copywinwin500, -copypixwin500, -putimage500 and
-getimage500 against it, and measures in the same run what moving the same bytes costs: a
memcpy of one 500x500 surface of the server's pixels (4 bytes a pixel) for the copies, and a
TCP loopback transfer of one 500x500 image of the screen's pixmap format for the image
requests. The closing note gives each rate and its ratio to that limit; for the copies it adds
the ratio to the same rows copied in the server's layout (see window_rows_rate). A test x11perf cannot
run (it also draws text) is timed by a scripted client doing the same requests.

The server runs with request look-ahead off (configuration items 112 and 113), so that every
request x11perf sends is done; --lookahead leaves it on.
"""
import argparse
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def default_server():
    """The server the benches start unless told: the Release build's, else the plain build's."""
    path = os.path.join(ROOT, "build-bench", "tessellanx")
    return path if os.path.exists(path) else os.path.join(ROOT, "build", "tessellanx")

TESTS = ["copywinwin500", "copypixwin500", "putimage500", "getimage500"]
SIDE = 500
# Look-ahead would merge x11perf's identical requests and time less work than it asked for.
NO_LOOKAHEAD = {112: 1, 113: 1}


def free_display():
    for number in range(150, 400):
        with socket.socket() as s:
            try:
                s.bind(("", 6000 + number))
            except OSError:
                continue
        return number
    raise RuntimeError("no free display")


def start_server(binary, items=None, args=(), colour_names=True):
    """A server on a free display with its own folder, log and configuration items; args are
    more words of its command line; colour_names gives it the system's colour name database."""
    folder = tempfile.mkdtemp(prefix="tessellanx-bench-")
    with open(os.path.join(folder, "qlmcfg.ini"), "w") as f:
        f.write(f"8={folder}/logfile.txt\n")
        if colour_names:
            f.write("18=/usr/share/X11/rgb.txt\n")
        for item, value in sorted((items or {}).items()):
            f.write(f"{item}={value}\n")
    env = dict(os.environ, TESSELLAN_USER_DIR=folder + "/", TESSELLAN_INSTALL_DIR=folder + "/")
    display = free_display()
    process = subprocess.Popen([binary, f":{display}", *args], cwd=folder, env=env,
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


def stop_server(process, folder, timeout=20):
    """Ends a server start_server started and removes its folder."""
    process.terminate()
    process.wait(timeout=timeout)
    shutil.rmtree(folder, ignore_errors=True)


def x11perf(display, test, seconds):
    """Operations a second of one x11perf test (the best of its repetitions)."""
    done = subprocess.run(["x11perf", "-display", f"127.0.0.1:{display}", "-repeat", "3",
                           "-time", str(seconds), f"-{test}"],
                          capture_output=True, text=True, timeout=600)
    rates = [float(m.group(1)) for m in re.finditer(r"\(\s*([0-9.]+)/sec\)", done.stdout)]
    if not rates:
        raise RuntimeError(f"x11perf -{test} gave no rate:\n{done.stdout}\n{done.stderr}")
    return max(rates)


class RawClient:
    """A minimal X client on a socket: requests are sent as bytes and replies read whole, so
    the client's own cost per image is one send or receive of its bytes."""

    def __init__(self, display):
        self.sock = socket.create_connection(("127.0.0.1", 6000 + display))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.sendall(struct.pack("<BxHHHH2x", ord("l"), 11, 0, 0, 0))
        head = self.receive_exactly(8)
        block = self.receive_exactly(4 * struct.unpack_from("<H", head, 6)[0])
        self.base = struct.unpack_from("<I", block, 4)[0]
        vendor, formats = struct.unpack_from("<H2xB", block, 16)[0], block[21]
        screen = 32 + (vendor + 3) // 4 * 4 + 8 * formats
        self.root, self.depth = struct.unpack_from("<I", block, screen)[0], block[screen + 38]
        self.visual = struct.unpack_from("<I", block, screen + 32)[0]
        self.next_id = 0
        self.spare = bytearray()
        name = b"BIG-REQUESTS"
        reply = self.call(98, struct.pack("<H2x", len(name)) + name)
        self.call(reply[9])  # BigReqEnable

    def new_id(self):
        self.next_id += 1
        return self.base + self.next_id

    def receive_exactly(self, count):
        data = bytearray(count)
        self.receive_into(memoryview(data))
        return data

    def receive_into(self, view):
        got = 0
        while got < len(view):
            n = self.sock.recv_into(view[got:])
            if n == 0:
                raise EOFError("the server closed the connection")
            got += n

    def send(self, major, body=b"", detail=0):
        body += b"\0" * (-len(body) % 4)
        units = 1 + len(body) // 4
        if units < 65536:
            self.sock.sendall(struct.pack("<BBH", major, detail, units) + body)
        else:
            self.sock.sendall(struct.pack("<BBHI", major, detail, 0, units + 1) + body)

    def reply(self):
        while True:
            head = self.receive_exactly(32)
            if head[0] == 1:
                return head + self.receive_exactly(4 * struct.unpack_from("<I", head, 4)[0])
            if head[0] == 0:
                raise RuntimeError(f"X error {head[1]} (request {head[10]})")

    def skip_reply(self):
        """Reads a reply into one buffer kept for the purpose. A fresh buffer for each large
        reply costs the client a page fault per page (tens of milliseconds a 750 KB image on
        this virtual machine), which would be timed as the server's."""
        while True:
            head = self.receive_exactly(32)
            if head[0] == 1:
                count = 4 * struct.unpack_from("<I", head, 4)[0]
                if len(self.spare) < count:
                    self.spare = bytearray(count)
                self.receive_into(memoryview(self.spare)[:count])
                return
            if head[0] == 0:
                raise RuntimeError(f"X error {head[1]} (request {head[10]})")

    def call(self, major, body=b"", detail=0):
        self.send(major, body, detail)
        return self.reply()


def scripted_rate(display, test, seconds):
    """The same operation timed by a scripted client (used when x11perf cannot run, for
    example while the server cannot draw x11perf's text yet): operations a second, counted
    up to a round trip after the last one."""
    c = RawClient(display)

    def window(x):
        wid = c.new_id()
        c.send(1, struct.pack("<IIhhHHHHIIII", wid, c.root, x, 10, SIDE, SIDE, 0, 1, c.visual,
                              0x202, 0x808080, 1), c.depth)
        c.send(8, struct.pack("<I", wid))
        return wid

    first, second = window(10), window(520)
    gc, pixmap = c.new_id(), c.new_id()
    c.send(55, struct.pack("<IIII", gc, first, 1 << 16, 0))
    c.send(53, struct.pack("<IIHH", pixmap, c.root, SIDE, SIDE), c.depth)
    image = os.urandom((SIDE * 24 + 31) // 32 * 4 * SIDE)
    requests = {
        "copywinwin500": (62, struct.pack("<IIIhhhhHH", first, second, gc, 0, 0, 0, 0, SIDE,
                                          SIDE), 0),
        "copypixwin500": (62, struct.pack("<IIIhhhhHH", pixmap, first, gc, 0, 0, 0, 0, SIDE,
                                          SIDE), 0),
        "putimage500": (72, struct.pack("<IIHHhhBB2x", first, gc, SIDE, SIDE, 0, 0, 0,
                                        c.depth) + image, 2),
        "getimage500": (73, struct.pack("<IhhHHI", first, 0, 0, SIDE, SIDE, 0xFFFFFFFF), 2),
    }
    major, body, detail = requests[test]
    c.call(43)
    best = 0.0
    for _ in range(3):
        count, start = 0, time.perf_counter()
        while time.perf_counter() - start < seconds:
            for _ in range(10):
                c.send(major, body, detail)
                if major == 73:
                    c.skip_reply()
            count += 10
            c.call(43)
        best = max(best, count / (time.perf_counter() - start))
    c.sock.close()
    return best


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


def window_rows_rate(seconds=1.0):
    """Copies a second of 500 rows of 500 pixels from a 600 x 600 pixmap into a 1280 x 1024
    screen, at positions moving within 96 pixels as x11perf's copies do (numpy's strided copy).
    A window's rows lie far apart in the screen and x11perf's source and destination together
    outgrow the processor's second-level cache, where one block memcpy of the same bytes stays
    in it: this is what the same bytes cost in the server's layout, printed beside the memcpy
    ratio (which stays the target) to show how much of the gap the layout itself makes."""
    import numpy
    screen = numpy.zeros((1024, 1280), numpy.uint32)
    pixmap = numpy.frombuffer(os.urandom(600 * 600 * 4), numpy.uint32).reshape(600, 600).copy()
    count, start = 0, time.perf_counter()
    while time.perf_counter() - start < seconds:
        for _ in range(20):
            step = count + _
            sx, sy, dx, dy = (step * 17) % 96, (step * 29) % 96, (step * 7) % 96, (step * 13) % 96
            screen[100 + dy:100 + dy + SIDE, 100 + dx:100 + dx + SIDE] = \
                pixmap[sy:sy + SIDE, sx:sx + SIDE]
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
    parser.add_argument("--server", default=default_server())
    parser.add_argument("--time", type=int, default=2)
    parser.add_argument("--lookahead", action="store_true", help="leave request look-ahead on")
    parser.add_argument("tests", nargs="*", choices=TESTS + [[]], default=[],
                        help="a subset of the tests (default: all)")
    args = parser.parse_args(argv)
    args.server = os.path.abspath(args.server)
    tests = args.tests or TESTS
    process, display, folder = start_server(args.server, None if args.lookahead else NO_LOOKAHEAD)
    rates, sources = {}, {}
    try:
        for test in tests:
            try:
                rates[test], sources[test] = x11perf(display, test, args.time), "x11perf"
            except RuntimeError as error:
                print(f"x11perf -{test} did not run ({str(error).splitlines()[-1].strip()});"
                      " timed by a scripted client instead", file=sys.stderr)
                rates[test] = scripted_rate(display, test, args.time)
                sources[test] = "scripted"
    finally:
        stop_server(process, folder)
    surface_bytes = SIDE * SIDE * 4          # the server's pixels: 4 bytes each
    image_bytes = (SIDE * 24 + 31) // 32 * 4 * SIDE  # depth 24 packed, rows padded to 32 bits
    limits = {
        "copywinwin500": ("memcpy", lambda: memcpy_rate(surface_bytes)),
        "copypixwin500": ("memcpy", lambda: memcpy_rate(surface_bytes)),
        "putimage500": ("loopback", lambda: loopback_rate(image_bytes)),
        "getimage500": ("loopback", lambda: loopback_rate(image_bytes)),
    }
    print(f"server {args.server}, display :{display},"
          f" look-ahead {'on' if args.lookahead else 'off'}")
    for test in tests:
        kind, measure = limits[test]
        limit = measure()
        rows = ""
        if kind == "memcpy":
            try:
                rows = f"   (window rows {rates[test] / window_rows_rate():.3f})"
            except ImportError:
                pass
        print(f"-{test:14} {rates[test]:10.1f}/sec ({sources[test]:8})   {kind} of the same"
              f" bytes {limit:10.1f}/sec   ratio {rates[test] / limit:.3f}{rows}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
