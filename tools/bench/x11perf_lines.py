#!/usr/bin/python3
"""Lines and arcs as x11perf measures them, with the physical limit of two of them.

    tools/bench/x11perf_lines.py [--server PATH] [--time SECONDS]

Starts the server (default: build-bench/tessellanx, else build/tessellanx) on a free display
with a private user folder and runs x11perf -seg10, -seg100, -line100, -wline10, -circle10,
-fcircle10 and -dseg100 against it. For -seg100 and -fcircle10 it also measures, in the same
run, what writing the same pixels costs with the fastest loop at hand (one memset over the
pixels' bytes, 4 bytes a pixel), and prints the server's pixel rate and its ratio to that limit
(1: as fast as memset). Measure a build without sanitizers.
"""
import argparse
import ctypes
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11perf_images import ROOT, start_server, stop_server, x11perf  # noqa: E402

TESTS = ["seg10", "seg100", "line100", "wline10", "circle10", "fcircle10", "dseg100"]


def segment_pixels(length):
    """A zero-width segment of x11perf's length sets length + 1 pixels (both ends)."""
    return length + 1


def filled_circle_pixels(diameter):
    """Pixels of a filled circle by the protocol's rule (centre inside, ties to the right)."""
    count = 0
    d = diameter
    for py in range(-1, d + 2):
        for px in range(-1, d + 2):
            X, Y = 2 * px - d, 2 * py - d
            lhs = X * X + Y * Y
            if lhs < d * d or (lhs == d * d and (X < 0 or (X == 0 and Y < 0))):
                count += 1
    return count


def memset_pixels_per_second():
    """Pixels a second that memset writes, 4 bytes a pixel, over a 64 MB surface."""
    size = 64 << 20
    buffer = ctypes.create_string_buffer(size)
    ctypes.memset(buffer, 1, size)
    best = 0.0
    for _ in range(5):
        start = time.perf_counter()
        for _ in range(8):
            ctypes.memset(buffer, 0x5A, size)
        elapsed = time.perf_counter() - start
        best = max(best, 8 * size / elapsed / 4)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server")
    parser.add_argument("--time", type=int, default=2)
    args = parser.parse_args()
    binary = args.server
    if binary is None:
        for folder in ("build-bench", "build"):
            candidate = os.path.join(ROOT, folder, "tessellanx")
            if os.path.exists(candidate):
                binary = candidate
                break
    if binary is not None:
        binary = os.path.abspath(binary)
    if binary is None or shutil.which("x11perf") is None:
        sys.exit("need a server binary and x11perf (x11-apps)")
    process, display, folder = start_server(binary)
    rates = {}
    try:
        for test in TESTS:
            rates[test] = x11perf(display, test, args.time)
            print(f"{test:>10}: {rates[test]:12.0f} /sec", flush=True)
    finally:
        stop_server(process, folder)
    limit = memset_pixels_per_second()
    print(f"memset: {limit / 1e6:.0f} Mpixels/sec (4 bytes a pixel)")
    for test, pixels in (("seg100", segment_pixels(100)), ("fcircle10", filled_circle_pixels(10))):
        rate = rates[test] * pixels
        print(f"{test}: {pixels} pixels each, {rate / 1e6:.1f} Mpixels/sec, "
              f"ratio to memset {rate / limit:.4f}")


if __name__ == "__main__":
    main()
