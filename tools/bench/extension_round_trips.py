#!/usr/bin/python3
"""SHAPE round trips and DOUBLE-BUFFER swaps against their physical limits, in one run.

    tools/bench/extension_round_trips.py [--server PATH] [--time SECONDS]
                                         [--before OTHER_PATH] [--rounds N]

Starts the server as x11perf_images.py does, then with a raw client times
- ShapeMask of a 500x500 ellipse (a depth-1 pixmap) onto a 500x500 window, and ShapeRectangles
  of 1,000 rectangles, each followed by a GetInputFocus round trip: round trips a second, beside
  the loopback limit, a round trip of the same request bytes to a reader that answers 32 bytes;
- SwapBuffers of a 500x500 window for each swap action (Undefined, Background, Untouched,
  Copied), ten swaps to a round trip: swaps a second, beside a memcpy of the window's pixels
  (4 bytes each).
The closing note gives each rate and its ratio to its limit; with --before, each round measures
the other server first, and each rate's ratio to its rate follows, with their ranges at the end.
"""
import argparse
import os
import shutil
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11perf_images import RawClient, default_server, memcpy_rate, start_server  # noqa: E402

SIDE = 500
SWAP_ACTIONS = ["Undefined", "Background", "Untouched", "Copied"]


def extension_opcode(c, name):
    reply = c.call(98, struct.pack("<H2x", len(name)) + name)
    if reply[8] != 1:
        raise RuntimeError(f"the server has no {name.decode()} extension")
    return reply[9]


def window(c, x=10):
    wid = c.new_id()
    c.send(1, struct.pack("<IIhhHHHHIIII", wid, c.root, x, 10, SIDE, SIDE, 0, 1, c.visual,
                          0x202, 0x808080, 1), c.depth)
    c.send(8, struct.pack("<I", wid))
    return wid


def timed(c, seconds, batch, step):
    """Operations a second of step(), batch of them to a GetInputFocus round trip."""
    c.call(43)
    best = 0.0
    for _ in range(3):
        count, start = 0, time.perf_counter()
        while time.perf_counter() - start < seconds:
            for _ in range(batch):
                step()
            c.call(43)
            count += batch
        best = max(best, count / (time.perf_counter() - start))
    return best


def shape_requests(c, wid, opcode):
    """The ShapeMask and ShapeRectangles requests (major, body, minor) onto the window."""
    pixmap, gc = c.new_id(), c.new_id()
    c.send(53, struct.pack("<IIHH", pixmap, c.root, SIDE, SIDE), 1)   # CreatePixmap, depth 1
    c.send(55, struct.pack("<IIII", gc, pixmap, 1 << 2, 0))            # foreground 0
    c.send(70, struct.pack("<IIhhHH", pixmap, gc, 0, 0, SIDE, SIDE))   # clear
    c.send(56, struct.pack("<III", gc, 1 << 2, 1))                     # foreground 1
    c.send(71, struct.pack("<IIhhHHhh", pixmap, gc, 0, 0, SIDE, SIDE, 0, 360 * 64))
    mask = struct.pack("<BBxxIhhI", 0, 0, wid, 0, 0, pixmap)          # Set, Bounding
    rectangles = b"".join(struct.pack("<hhHH", (i % 40) * 12, (i // 40) * 12, 10, 10)
                          for i in range(1000))
    rects = struct.pack("<BBBxIhh", 0, 0, 0, wid, 0, 0) + rectangles  # Set, Bounding, Unsorted
    return {"ShapeMask 500x500 ellipse": (opcode, mask, 2),
            "ShapeRectangles 1,000": (opcode, rects, 1)}


def loopback_round_trips(request_bytes, seconds=1.0):
    """Round trips a second of request_bytes to a reader that answers each with 32 bytes."""
    listener = socket.create_server(("127.0.0.1", 0))
    client = socket.create_connection(listener.getsockname())
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    server, _ = listener.accept()
    server.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def answer():
        buffer = bytearray(request_bytes)
        view = memoryview(buffer)
        while True:
            got = 0
            while got < request_bytes:
                n = server.recv_into(view[got:])
                if n == 0:
                    return
                got += n
            server.sendall(bytes(32))

    thread = threading.Thread(target=answer)
    thread.start()
    message = bytes(request_bytes)
    reply = bytearray(32)
    count, start = 0, time.perf_counter()
    while time.perf_counter() - start < seconds:
        client.sendall(message)
        got = 0
        while got < 32:
            got += client.recv_into(memoryview(reply)[got:])
        count += 1
    elapsed = time.perf_counter() - start
    client.close()
    thread.join()
    server.close()
    listener.close()
    return count / elapsed


def measure(server, seconds):
    """(name, rate, unit, kind of limit, limit) of each operation against the server binary."""
    process, display, folder = start_server(server)
    results = []
    try:
        c = RawClient(display)
        shape = extension_opcode(c, b"SHAPE")
        wid = window(c)
        for name, (major, body, minor) in shape_requests(c, wid, shape).items():
            rate = timed(c, seconds, 1, lambda: c.send(major, body, minor))
            request_bytes = 4 + len(body) + 4 + 4   # the request and the GetInputFocus
            results.append((name, rate, "round trips", "loopback round trip",
                            loopback_round_trips(request_bytes)))
        dbe = extension_opcode(c, b"DOUBLE-BUFFER")
        c.call(dbe, struct.pack("<BBxx", 1, 0), 0)  # GetVersion
        surface = SIDE * SIDE * 4
        for action, label in enumerate(SWAP_ACTIONS):
            target = window(c, 520 + 10 * action)
            c.send(dbe, struct.pack("<IIB3x", target, c.new_id(), action), 1)
            swap = struct.pack("<IIB3x", 1, target, action)
            rate = timed(c, seconds, 10, lambda: c.send(dbe, swap, 3))
            results.append((f"SwapBuffers {label}", rate, "swaps", "memcpy of the window",
                            memcpy_rate(surface, 0.5)))
        c.sock.close()
    finally:
        process.terminate()
        process.wait(timeout=20)
        shutil.rmtree(folder, ignore_errors=True)
    print(f"server {server}, display :{display}")
    return results


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", default=default_server())
    parser.add_argument("--before", help="a server to compare with: each round measures it, "
                        "then --server, and prints the ratios of the two")
    parser.add_argument("--rounds", type=int, default=None,
                        help="rounds (default 1, or 3 with --before)")
    parser.add_argument("--time", type=float, default=1.0)
    args = parser.parse_args(argv)
    args.server = os.path.abspath(args.server)
    rounds = args.rounds or (3 if args.before else 1)
    ratios = {}
    for _ in range(rounds):
        before = ({name: rate for name, rate, *_ in measure(os.path.abspath(args.before),
                                                              args.time)}
                  if args.before else None)
        for name, rate, unit, kind, limit in measure(args.server, args.time):
            line = (f"{name:28} {rate:10.1f} {unit}/sec   {kind} {limit:10.1f}/sec"
                    f"   ratio {rate / limit:.3f}")
            if before:
                ratios.setdefault(name, []).append(rate / before[name])
                line += f"   to before {rate / before[name]:.3f}"
            print(line)
    for name, values in ratios.items():
        print(f"{name:28} after/before {min(values):.3f}-{max(values):.3f} "
              f"over {len(values)} rounds")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
