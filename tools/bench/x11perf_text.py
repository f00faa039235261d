#!/usr/bin/python3
"""x11perf's text tests against the cost of writing the same glyph pixels, measured in one run.

    tools/bench/x11perf_text.py [--server PATH] [--time SECONDS]

Starts the server (default: build-bench/tessellanx, else build/tessellanx) as
x11perf_images.py does and runs x11perf -ftext, -f8text, -f9text, -tr10text, -tr24text,
-polytext, -fitext and -f8itext (fonts from Debian's xfonts-base and xfonts-75dpi). The limit
of each is a memset of the pixels of one of its lines (characters x cell width x height, 4
bytes a pixel as the server keeps them) timed in the same run and turned into characters a
second. The closing note gives each rate and its ratio to that limit. Request look-ahead is
off unless --lookahead is given.
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11perf_images import (NO_LOOKAHEAD, default_server, start_server, stop_server,  # noqa: E402
                            x11perf)

# Test: (characters a line, pixels a character: average width x height of the font's cells).
# A cell is as high as the font's ascent plus descent: 13 for 6x13 and 8x13, 15 for 9x15, 12
# for Times 10 (9 + 3) and 26 for Times 24 (20 + 6). The proportional Times fonts use their
# average width (the XLFD's AVERAGE_WIDTH / 10); -polytext draws 40 characters of 6x13 and 40
# of Times 10 in each 80.
TESTS = {
    "ftext": (80, 6 * 13),
    "f8text": (70, 8 * 13),
    "f9text": (60, 9 * 15),
    "tr10text": (80, 5.4 * 12),
    "tr24text": (30, 12.4 * 26),
    "polytext": (80, (6 * 13 + 5.4 * 12) / 2),
    "fitext": (80, 6 * 13),
    "f8itext": (70, 8 * 13),
}


def memset_chars(characters, pixels, seconds=0.5):
    """Characters a second that a memset of their lines' pixel bytes allows."""
    line = int(characters * pixels * 4)
    target = bytearray(line)
    zero = bytes(line)
    count, start = 0, time.perf_counter()
    while time.perf_counter() - start < seconds:
        for _ in range(50):
            target[:] = zero
        count += 50
    return count * characters / (time.perf_counter() - start)


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", default=default_server())
    parser.add_argument("--time", type=int, default=2)
    parser.add_argument("--lookahead", action="store_true", help="leave request look-ahead on")
    parser.add_argument("tests", nargs="*", help="a subset of the tests (default: all)")
    args = parser.parse_args(argv)
    args.server = os.path.abspath(args.server)
    tests = {t: TESTS[t] for t in (args.tests or TESTS)}
    process, display, folder = start_server(args.server, None if args.lookahead else NO_LOOKAHEAD)
    rates = {}
    try:
        for test in tests:
            rates[test] = x11perf(display, test, args.time)
    finally:
        stop_server(process, folder)
    print(f"server {args.server}, display :{display},"
          f" look-ahead {'on' if args.lookahead else 'off'}")
    for test, (characters, pixels) in tests.items():
        limit = memset_chars(characters, pixels)
        print(f"-{test:10} {rates[test]:12.0f} chars/sec   memset of their pixels"
              f" {limit:14.0f} chars/sec   ratio {rates[test] / limit:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
