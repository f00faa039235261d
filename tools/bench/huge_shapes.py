#!/usr/bin/python3
"""Huge shapes on a 200 x 200 window: each heavy request's time beside a memset of the
window's pixels.

    tools/bench/huge_shapes.py [--server PATH]

Starts the server (default: build-bench/tessellanx, else build/tessellanx) twice, once with
every primitive through the generic code and once through our GDI where a setting allows it,
and times each heavy request of tests/peers/test_bounded_work.py (a 65535-wide double-dashed
arc, 1000 and 16000 thin 65535 arcs, a 3000-point polygon over the whole coordinate space,
30000- and 40000-wide lines...) from sending it to the reply of a following round trip. The
physical limit beside it: one memset over the window's 200 x 200 pixels, 4 bytes each. The
goal is under 2 s a request, whatever the shape's nominal size.
"""
import argparse
import ctypes
import os
import shutil
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "peers"))
import conftest  # noqa: E402
import test_bounded_work as shapes  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11perf_images import default_server  # noqa: E402


def memset_seconds(nbytes):
    buffer = ctypes.create_string_buffer(nbytes)
    best = float("inf")
    for _ in range(20):
        start = time.perf_counter()
        ctypes.memset(buffer, 0x5A, nbytes)
        best = min(best, time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", default=default_server())
    parser.add_argument("--only", default="", help="run only the cases whose name holds this")
    options = parser.parse_args()
    conftest.BINARY = os.path.abspath(options.server)
    limit = memset_seconds(shapes.SIZE * shapes.SIZE * 4)
    print(f"memset of the window's pixels: {limit * 1e6:.1f} us")
    for setting, items in shapes.SETTINGS.items():
        folder = tempfile.mkdtemp(prefix="tessellanx-bench-")
        srv = conftest.Server(folder, conftest.free_display(), items)
        srv.start()
        try:
            win = shapes.Window(srv)
            for name, draw, settings in shapes.HEAVY:
                if setting not in settings or options.only not in name:
                    continue
                start = time.perf_counter()
                draw(win.conn, win)
                win.sync()
                took = time.perf_counter() - start
                print(f"{setting:8s} {name:40s} {took:8.3f} s  {took / limit:10.0f} x memset"
                      f"  {'ok' if took < 2 else 'OVER 2 s'}", flush=True)
            win.conn.disconnect()
        finally:
            srv.stop()
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
