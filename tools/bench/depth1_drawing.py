#!/usr/bin/python3
"""Drawing with and into depth-1 drawables: CopyPlane of a bitmap, stippled and opaque stippled
fills, copies between bitmaps, text into a bitmap and its images put and got, each beside its physical limit measured
in the same run: a memset of the bytes the request changes in the server's layout (4 bytes a
pixel in a window, one bit a pixel in a bitmap).

    tools/bench/depth1_drawing.py [--server PATH] [--count N]

Starts the server (default: build-bench/tessellanx, else build/tessellanx) with request
look-ahead off (configuration items 112 and 113), so that every request sent is done.
"""
import argparse
import os
import sys
import tempfile
import time

import xcffib
import xcffib.xproto as xp

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "peers"))
import conftest  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from huge_shapes import memset_seconds  # noqa: E402
from x11perf_images import default_server  # noqa: E402

SIDE = 500
TEXT = b"The quick brown fox jumps over the lazy dog 0123456789 ~!@#$%^&*()_+ ABCDEFGHIJKLM"


def timed(conn, count, send):
    """Seconds a request takes: count of them, then a round trip, best of three."""
    best = float("inf")
    for _ in range(3):
        conn.core.GetInputFocus().reply()
        start = time.perf_counter()
        for _ in range(count):
            send()
        conn.core.GetInputFocus().reply()
        best = min(best, (time.perf_counter() - start) / count)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", default=default_server())
    parser.add_argument("--count", type=int, default=200)
    options = parser.parse_args()
    conftest.BINARY = os.path.abspath(options.server)
    window_limit = memset_seconds(SIDE * SIDE * 4)
    bitmap_limit = memset_seconds((SIDE + 7) // 8 * SIDE)
    folder = tempfile.mkdtemp(prefix="tessellanx-bench-")
    srv = conftest.Server(folder, conftest.free_display(), {112: 1, 113: 1})
    srv.start()
    try:
        c = xcffib.connect(display=srv.name)
        screen = c.get_setup().roots[0]
        window = c.generate_id()
        c.core.CreateWindow(screen.root_depth, window, screen.root, 0, 0, SIDE + 20, SIDE + 20, 0,
                            xp.WindowClass.InputOutput, screen.root_visual,
                            xp.CW.BackPixel | xp.CW.EventMask,
                            [screen.white_pixel, xp.EventMask.Exposure])
        c.core.MapWindow(window)
        c.flush()
        deadline = time.monotonic() + 120
        while not isinstance(c.wait_for_event(), xp.ExposeEvent):
            if time.monotonic() > deadline:
                raise RuntimeError("the window was never exposed")
        bitmap = c.generate_id()
        target = c.generate_id()
        stipple = c.generate_id()
        for pixmap, side in ((bitmap, SIDE), (target, SIDE), (stipple, 16)):
            c.core.CreatePixmap(1, pixmap, window, side, side)
        font = c.generate_id()
        c.core.OpenFont(font, len("fixed"), "fixed")
        gc1 = c.generate_id()
        c.core.CreateGC(gc1, bitmap, xp.GC.Foreground | xp.GC.Background | xp.GC.Font,
                        [1, 0, font])
        # A checkered stipple and a bitmap of diagonal stripes to copy from.
        c.core.PolyFillRectangle(stipple, gc1, 2, [xp.RECTANGLE.synthetic(0, 0, 8, 8),
                                                   xp.RECTANGLE.synthetic(8, 8, 8, 8)])
        c.core.PolySegment(bitmap, gc1, SIDE // 4,
                           [xp.SEGMENT.synthetic(i * 8 - SIDE, 0, i * 8, SIDE)
                            for i in range(SIDE // 4)])
        gcw = c.generate_id()
        c.core.CreateGC(gcw, window, xp.GC.Foreground | xp.GC.Background | xp.GC.Stipple,
                        [screen.black_pixel, screen.white_pixel, stipple])
        gcs = c.generate_id()
        c.core.CreateGC(gcs, target, xp.GC.Foreground | xp.GC.Background | xp.GC.FillStyle |
                        xp.GC.Stipple, [1, 0, xp.FillStyle.Stippled, stipple])
        whole = [xp.RECTANGLE.synthetic(0, 0, SIDE, SIDE)]
        pad = c.get_setup().bitmap_format_scanline_pad
        image = bytes((i * 37) & 0xFF for i in range((SIDE + pad - 1) // pad * pad // 8 * SIDE))

        def fill_style(style):
            c.core.ChangeGC(gcw, xp.GC.FillStyle, [style])

        def stippled():
            c.core.PolyFillRectangle(window, gcw, 1, whole)

        cases = [
            ("CopyPlane 500x500 bitmap -> window", window_limit, None,
             lambda: c.core.CopyPlane(bitmap, window, gcw, 0, 0, 0, 0, SIDE, SIDE, 1)),
            ("stippled fill 500x500 in the window", window_limit,
             lambda: fill_style(xp.FillStyle.Stippled), stippled),
            ("opaque stippled fill 500x500 in the window", window_limit,
             lambda: fill_style(xp.FillStyle.OpaqueStippled), stippled),
            ("stippled fill 500x500 in a bitmap", bitmap_limit, None,
             lambda: c.core.PolyFillRectangle(target, gcs, 1, whole)),
            ("CopyArea 500x500 bitmap -> bitmap (shifted 3)", bitmap_limit, None,
             lambda: c.core.CopyArea(bitmap, target, gc1, 0, 0, 3, 0, SIDE - 3, SIDE)),
            ("PolyText8 of 80 characters of fixed into a bitmap", None, None,
             lambda: c.core.PolyText8(target, gc1, 4, 20, 2 + len(TEXT),
                                      bytes([len(TEXT), 0]) + TEXT)),
            ("PutImage 500x500 of depth 1 into a bitmap", bitmap_limit, None,
             lambda: c.core.PutImage(xp.ImageFormat.XYPixmap, target, gc1, SIDE, SIDE, 0, 0, 0,
                                     1, len(image), image)),
            ("GetImage 500x500 of a bitmap", bitmap_limit, None,
             lambda: c.core.GetImage(xp.ImageFormat.XYPixmap, bitmap, 0, 0, SIDE, SIDE, 1)),
        ]
        for name, limit, prepare, send in cases:
            if prepare is not None:
                prepare()
            send()
            c.core.GetInputFocus().reply()
            c.poll_for_event()  # raises the error of a request that failed
            seconds = timed(c, options.count, send)
            ratio = f" ({seconds / limit:.2f} x a memset of its bytes)" if limit else ""
            print(f"{name}: {seconds * 1e6:.1f} us{ratio}")
        c.disconnect()
    finally:
        srv.stop()


if __name__ == "__main__":
    main()
