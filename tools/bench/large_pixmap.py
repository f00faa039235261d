#!/usr/bin/python3
"""The largest pixmaps: CreatePixmap of 32767 x 32767 at depth 1 timed from the request to the
reply of a following round trip, and the server's resident growth, beside the physical limit:
one memset zeroing the pixmap's bytes at one bit a pixel. While the request runs, a second
client's round trip is timed too. The goal is under 0.5 s and 150 MB. Then the whole pixmap is
filled (the memory it then holds is its bits) and a row of it read back.

    tools/bench/large_pixmap.py [--server PATH]

Starts the server (default: build-bench/tessellanx, else build/tessellanx).
"""
import argparse
import os
import sys
import tempfile
import threading
import time

import xcffib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "peers"))
import conftest  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from huge_shapes import memset_seconds  # noqa: E402
from x11perf_images import default_server  # noqa: E402

SIDE = 32767


def resident_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", default=default_server())
    options = parser.parse_args()
    conftest.BINARY = os.path.abspath(options.server)
    bytes_one_bit = (SIDE + 31) // 32 * 4 * SIDE
    limit = memset_seconds(bytes_one_bit)
    print(f"memset of {bytes_one_bit >> 20} MB (the pixmap at one bit a pixel): {limit:.3f} s")
    folder = tempfile.mkdtemp(prefix="tessellanx-bench-")
    srv = conftest.Server(folder, conftest.free_display())
    srv.start()
    try:
        conn = xcffib.connect(display=srv.name)
        other = xcffib.connect(display=srv.name)
        root = conn.get_setup().roots[0].root
        other.core.GetInputFocus().reply()
        before = resident_kb(srv.process.pid)
        round_trips = []

        def time_round_trips(stop):
            while not stop.is_set():
                start = time.perf_counter()
                other.core.GetInputFocus().reply()
                round_trips.append(time.perf_counter() - start)

        stop = threading.Event()
        timer = threading.Thread(target=time_round_trips, args=(stop,))
        timer.start()
        pixmap = conn.generate_id()
        start = time.perf_counter()
        conn.core.CreatePixmap(1, pixmap, root, SIDE, SIDE)
        conn.core.GetInputFocus().reply()
        seconds = time.perf_counter() - start
        stop.set()
        timer.join()
        grown = (resident_kb(srv.process.pid) - before) / 1024
        print(f"CreatePixmap {SIDE}x{SIDE}x1: {seconds:.3f} s ({seconds / limit:.2f} x the memset), "
              f"resident +{grown:.0f} MB; the other client's longest round trip "
              f"{max(round_trips):.3f} s")
        # Drawn over whole, the pixmap takes its bits: one fill of all of it, beside the memset
        # of as many bytes, and a band read back across the middle.
        gc = conn.generate_id()
        conn.core.CreateGC(gc, pixmap, xcffib.xproto.GC.Foreground, [1])
        conn.core.GetInputFocus().reply()
        start = time.perf_counter()
        conn.core.PolyFillRectangle(pixmap, gc, 1,
                                    [xcffib.xproto.RECTANGLE.synthetic(0, 0, SIDE, SIDE)])
        conn.core.GetInputFocus().reply()
        seconds = time.perf_counter() - start
        band = conn.core.GetImage(xcffib.xproto.ImageFormat.XYPixmap, pixmap, 0, SIDE // 2, SIDE,
                                  1, 1).reply()
        ones = all(b == 0xFF for b in bytes(band.data.buf())[:SIDE // 8])
        grown = (resident_kb(srv.process.pid) - before) / 1024
        print(f"PolyFillRectangle over all of it: {seconds:.3f} s ({seconds / limit:.2f} x the "
              f"memset), resident +{grown:.0f} MB; a row read back {'set' if ones else 'WRONG'}")
        conn.core.FreeGC(gc)
        conn.core.FreePixmap(pixmap)
        conn.core.GetInputFocus().reply()
        conn.disconnect()
        other.disconnect()
    finally:
        srv.stop()


if __name__ == "__main__":
    main()
