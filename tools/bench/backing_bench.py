#!/usr/bin/python3
"""The cost of backing store, measured in one run.

    tools/bench/backing_bench.py [--server PATH] [--time SECONDS]

Times what x11perf -rect10, -seg10, -copywinwin100 and -putimage100 with "-bs Always" time
(x11perf labels its window with text, which cannot finish before fonts exist, so this client
times the same requests itself) against a server started without backing store
(configuration item 23 off) and one started with it, and
measures in the same run what moving the bytes of one operation costs (a memcpy of its pixels,
4 bytes each). The closing note gives each rate, its ratio to that limit, and the ratio of the
rate with backing store to the rate without: the cost of keeping every window's pixmap.
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11perf_images import default_server, memcpy_rate, start_server, stop_server  # noqa: E402

# Test, pixels one operation writes.
TESTS = [("rect10", 10 * 10), ("seg10", 10), ("copywinwin100", 100 * 100),
         ("putimage100", 100 * 100)]


def timed(display, test, seconds):
    """Operations a second of one test, on a 600 x 600 window with backing store Always."""
    import xcffib
    import xcffib.xproto as xp
    conn = xcffib.connect(display=f"127.0.0.1:{display}")
    screen = conn.get_setup().roots[0]
    window = conn.generate_id()
    conn.core.CreateWindow(screen.root_depth, window, screen.root, 0, 0, 600, 600, 0,
                           xp.WindowClass.InputOutput, 0,
                           xp.CW.BackPixel | xp.CW.BackingStore | xp.CW.OverrideRedirect,
                           [0, xp.BackingStore.Always, 1])
    conn.core.MapWindow(window)
    gc = conn.generate_id()
    conn.core.CreateGC(gc, window, xp.GC.Foreground, [screen.white_pixel])
    batch = 500
    image = b"\x55" * (100 * 100 * 4)

    def one_batch(k):
        for n in range(batch):
            x, y = (n * 13 + k) % 580, (n * 7) % 580
            if test == "rect10":
                conn.core.PolyFillRectangle(window, gc, 1,
                                            [xp.RECTANGLE.synthetic(x, y, 10, 10)])
            elif test == "seg10":
                conn.core.PolySegment(window, gc, 1, [xp.SEGMENT.synthetic(x, y, x + 9, y)])
            elif test == "copywinwin100":
                conn.core.CopyArea(window, window, gc, x % 400, y % 400, (x + 50) % 400,
                                   (y + 30) % 400, 100, 100)
            else:
                conn.core.PutImage(xp.ImageFormat.ZPixmap, window, gc, 100, 100, x % 400,
                                   y % 400, 0, screen.root_depth, len(image), image)
        conn.core.GetInputFocus().reply()

    one_batch(0)
    count, k, start = 0, 1, time.perf_counter()
    while time.perf_counter() - start < seconds:
        one_batch(k)
        count += batch
        k += 1
    rate = count / (time.perf_counter() - start)
    conn.disconnect()
    return rate


def run(binary, items, seconds):
    process, display, folder = start_server(binary, items)
    try:
        return {test: timed(display, test, seconds) for test, _ in TESTS}
    finally:
        stop_server(process, folder)


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", default=default_server())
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
