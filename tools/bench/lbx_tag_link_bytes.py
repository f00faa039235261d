#!/usr/bin/python3
"""Bytes on the link of the LBX proxy of the X distribution for repeated reads of tag-cached
data: font information and property values.

    tools/bench/lbx_tag_link_bytes.py [--server PATH] [--proxy PATH] [--rounds N] [PROXY_OPTION...]

Starts the server (access control off) and the proxy (default options unless given) behind a
relay that counts the bytes both ways, then runs each case ROUNDS times through the proxy and
prints the link's bytes of each round: xlsfonts -lll of the Adobe Courier iso8859-1 fonts, of
the two 13-pixel UTF-8 fixed fonts (a font's tag dies when its last client closes it), 200 values
of 1,000 B a direct client set on the root window, read by one proxied client, then 200 such
values the proxied client set itself, and the direct client's values again. A round whose data
went with tags the proxy kept costs little after the first.
"""
import argparse
import os
import socket
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import x11perf_images  # noqa: E402
from lbx_link_bytes import CountingRelay, free_display  # noqa: E402

import xcffib  # noqa: E402
import xcffib.xproto as xp  # noqa: E402

FONT_CASES = [("courier iso8859-1", "-adobe-courier-*-iso8859-1"),
              ("fixed 13 iso10646-1", "-misc-fixed-medium-r-normal--13-*-iso10646-1")]
VALUES, VALUE_BYTES = 200, 1000


def settled(relay):
    """The relay's byte count once the link has been quiet for half a second."""
    last = -1
    while True:
        now = relay.bytes
        if now == last:
            return now
        last = now
        time.sleep(0.5)


def value(index):
    return bytes((i * 7 + index) % 251 for i in range(VALUE_BYTES))


def read_values(conn, window, atoms):
    cookies = [conn.core.GetProperty(False, window, atom, 0, 0, VALUE_BYTES // 4 + 1)
               for atom in atoms]
    for index, cookie in enumerate(cookies):
        assert cookie.reply().value.raw == value(index), index


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", default=os.path.join(ROOT, "build-test", "tessellanx"))
    parser.add_argument("--proxy", default=os.environ.get(
        "TX_LBXPROXY", os.path.join(ROOT, "..", "shared", "peers", "lbxproxy", "lbxproxy")))
    parser.add_argument("--rounds", type=int, default=3)
    args, options = parser.parse_known_args()
    server, display, folder = x11perf_images.start_server(args.server, args=["-ac"])
    relay = CountingRelay(display)
    proxy_display = free_display()
    proxy = subprocess.Popen([args.proxy, "-display", f"127.0.0.1:{relay.display}",
                              f":{proxy_display}", *options],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    env = dict(os.environ, DISPLAY=f"127.0.0.1:{proxy_display}")
    try:
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", 6000 + proxy_display), 0.5).close()
                break
            except OSError:
                time.sleep(0.1)
        direct = xcffib.connect(display=f"127.0.0.1:{display}")
        proxied = xcffib.connect(display=f"127.0.0.1:{proxy_display}")
        root = direct.get_setup().roots[0].root
        names = [b"LBX_BENCH_%d" % i for i in range(VALUES)]
        direct_atoms = [direct.core.InternAtom(False, len(n), n).reply().atom for n in names]
        for index, atom in enumerate(direct_atoms):
            direct.core.ChangeProperty(xp.PropMode.Replace, root, atom, xp.Atom.STRING, 8,
                                       VALUE_BYTES, value(index))
        direct.core.GetInputFocus().reply()
        own = [b"LBX_OWN_%d" % i for i in range(VALUES)]
        own_atoms = [proxied.core.InternAtom(False, len(n), n).reply().atom for n in own]
        screen = proxied.get_setup().roots[0]
        window = proxied.generate_id()
        proxied.core.CreateWindow(screen.root_depth, window, screen.root, 0, 0, 10, 10, 0,
                                  xp.WindowClass.InputOutput, screen.root_visual, 0, [])
        proxied.core.GetInputFocus().reply()

        def set_own():
            for index, atom in enumerate(own_atoms):
                proxied.core.ChangeProperty(xp.PropMode.Replace, window, atom, xp.Atom.STRING, 8,
                                            VALUE_BYTES, value(index))
            proxied.core.GetInputFocus().reply()
        cases = [(title, lambda pattern=pattern: subprocess.run(
                     ["xlsfonts", "-lll", "-fn", pattern], env=env, stdout=subprocess.DEVNULL,
                     check=True, timeout=120)) for title, pattern in FONT_CASES]
        cases.append((f"{VALUES} direct values", lambda: read_values(proxied, root, direct_atoms)))
        cases.append((None, set_own))
        cases.append((f"{VALUES} own values", lambda: read_values(proxied, window, own_atoms)))
        cases.append(("then direct values", lambda: read_values(proxied, root, direct_atoms)))
        print(f"{'case':22}" + "".join(f"{'round ' + str(r + 1):>12}" for r in range(args.rounds)))
        for title, case in cases:
            if title is None:
                case()
                continue
            counts = []
            for _ in range(args.rounds):
                before = settled(relay)
                case()
                counts.append(settled(relay) - before)
            print(f"{title:22}" + "".join(f"{count:12d}" for count in counts), flush=True)
        proxied.disconnect()
        direct.disconnect()
    finally:
        proxy.kill()
        proxy.wait(timeout=10)
        x11perf_images.stop_server(server, folder)


if __name__ == "__main__":
    main()
