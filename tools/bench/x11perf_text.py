#!/usr/bin/python3
"""Text drawing against its limit, measured in one run.

    tools/bench/x11perf_text.py [--server PATH] [--time SECONDS]

Starts the server (default: build-bench/tessellanx, else build/tessellanx) on a free display
with a private user folder and runs x11perf -ftext, -f8text, -tr10text and -polytext against
it (characters a second). In the same run it times the server's fastest way of writing the
same pixels: CopyArea from one window to another of a rectangle as large as each test's line
of text (its characters' cells, font ascent plus descent high), sent by a scripted client and
counted up to a round trip after the last copy. The closing note gives each text rate, the
blit's rate in characters a second and their ratio.
"""
import argparse
import os
import shutil
import struct
import sys
import time

import xcffib
import xcffib.xproto as xp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11perf_images import ROOT, RawClient, start_server, x11perf  # noqa: E402

# Each test: its font (the one x11perf opens) and the characters of one line.
TESTS = {
    "ftext": ("6x13", 80),
    "f8text": ("8x13", 70),
    "tr10text": ("-adobe-times-medium-r-normal--10-100-75-75-p-54-iso8859-1", 80),
    "polytext": ("6x13", 80),  # 20 and 20 of 6x13 around 40 of Times-Roman 10
}


def cell(display, font):
    """The pixels of an average character of the font: average advance x (ascent + descent)."""
    conn = xcffib.connect(display=f"127.0.0.1:{display}")
    fid = conn.generate_id()
    conn.core.OpenFontChecked(fid, len(font), font).check()
    reply = conn.core.QueryFont(fid).reply()
    names = {conn.core.GetAtomName(p.name).reply().name.to_string(): p.value
             for p in reply.properties}
    width = names.get("AVERAGE_WIDTH", reply.max_bounds.character_width * 10) / 10
    height = reply.font_ascent + reply.font_descent
    conn.disconnect()
    return max(1, round(width)), height


def blit_rate(display, width, height, seconds):
    """CopyArea of width x height from one mapped window to another: copies a second."""
    c = RawClient(display)

    def window(x):
        wid = c.new_id()
        c.send(1, struct.pack("<IIhhHHHHIIII", wid, c.root, x, 10, width + 20, height + 20, 0,
                              1, c.visual, 0x202, 0x808080, 1), c.depth)
        c.send(8, struct.pack("<I", wid))
        return wid

    first, second = window(10), window(width + 60)
    gc = c.new_id()
    c.send(55, struct.pack("<IIII", gc, first, 1 << 16, 0))  # no GraphicsExposures
    body = struct.pack("<IIIhhhhHH", first, second, gc, 0, 0, 0, 0, width, height)
    c.call(43)
    best = 0.0
    for _ in range(3):
        count, start = 0, time.perf_counter()
        while time.perf_counter() - start < seconds:
            for _ in range(50):
                c.send(62, body)
            count += 50
            c.call(43)
        best = max(best, count / (time.perf_counter() - start))
    c.sock.close()
    return best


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
    results = {}
    try:
        for test, (font, line) in TESTS.items():
            rate = x11perf(display, test, args.time)
            width, height = cell(display, font)
            blits = blit_rate(display, width * line, height, args.time)
            results[test] = (rate, blits * line, width, height, line)
    finally:
        process.terminate()
        process.wait(timeout=20)
        shutil.rmtree(folder, ignore_errors=True)
    print(f"server {args.server}, display :{display}")
    for test, (rate, limit, width, height, line) in results.items():
        print(f"-{test:9} {rate:10.1f} chars/sec   CopyArea of the line ({line} x {width}x{height})"
              f" {limit:10.1f} chars/sec   ratio {rate / limit:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
