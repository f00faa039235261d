#!/usr/bin/python3
"""Bytes on an LBX link over the bytes of the same clients connected directly.

    tools/bench/lbx_link_bytes.py [--server PATH]

Starts the server (access control off, so that proxied clients need no cookie) and runs
xdpyinfo, xlsfonts, xwininfo -root -tree and a short xterm session four ways: directly through a
counting relay, and through the proxy emulator's forwarding mode (tests/peers/lbx) with the
delta caches off, on, and on with the XC-ZLIB stream (level 6). For each run the bytes both ways
are counted, the link's own start excluded. The relay also compresses each direction of the
direct stream with zlib at level 6, flushed at every read as a compressing tunnel sends it:
that is the anchor of the XC-ZLIB run (goal: at most 0.8 of it). Ratios below 1: the link
carries less.
"""
import argparse
import os
import select
import socket
import subprocess
import sys
import threading
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "peers"))
from lbx.forward import Forwarder  # noqa: E402
from lbx.proxy import OPT_DELTA_PROXY, OPT_DELTA_SERVER, delta_option, zlib_option  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import x11perf_images  # noqa: E402

COMMANDS = [["xdpyinfo"], ["xlsfonts"], ["xwininfo", "-root", "-tree"],
            ["xterm", "-geometry", "80x24", "-e", "sh", "-c", "ls -l /usr/bin | head -300"]]
CACHES_OFF = bytes([2]) + delta_option(OPT_DELTA_PROXY, 0, 0) + delta_option(OPT_DELTA_SERVER, 0, 0)
STREAM = b"\1" + zlib_option(6)


def free_display():
    for display in range(300, 900):
        probe = socket.socket()
        try:
            probe.bind(("0.0.0.0", 6000 + display))
            return display
        except OSError:
            continue
        finally:
            probe.close()
    raise RuntimeError("no free display")


def start_server(binary, items=None):
    """A server on a free display, access control off, with its own folder and items."""
    process, display, _ = x11perf_images.start_server(binary, items, args=["-ac"],
                                                      colour_names=False)
    return process, display


class CountingRelay:
    """Listens as a display and relays each client to the server, counting the bytes."""

    def __init__(self, server_display):
        self.server = server_display
        self.display = free_display()
        self.listener = socket.create_server(("127.0.0.1", 6000 + self.display))
        self.bytes = 0
        self.tunnel_bytes = 0  # the same, deflated per direction at level 6
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            upstream = socket.create_connection(("127.0.0.1", 6000 + self.server))
            threading.Thread(target=self._relay, args=(client, upstream), daemon=True).start()

    def _relay(self, a, b):
        peers = {a: b, b: a}
        deflaters = {a: zlib.compressobj(6), b: zlib.compressobj(6)}
        while True:
            ready, _, _ = select.select(list(peers), [], [])
            for sock in ready:
                data = sock.recv(1 << 16)
                if not data:
                    a.close()
                    b.close()
                    return
                self.bytes += len(data)
                deflater = deflaters[sock]
                self.tunnel_bytes += len(deflater.compress(data) +
                                         deflater.flush(zlib.Z_SYNC_FLUSH))
                peers[sock].sendall(data)


def run(command, display):
    env = dict(os.environ, DISPLAY=f"127.0.0.1:{display}")
    subprocess.run(command, env=env, stdout=subprocess.DEVNULL, check=True, timeout=120)


def lbx_bytes(command, server_display, options):
    forwarder = Forwarder(server_display, free_display(), "<", options)
    link = forwarder.link
    start = link.bytes_in + link.bytes_out
    run(command, forwarder.display)
    time.sleep(0.5)  # the client's close reaches the link
    total = link.bytes_in + link.bytes_out - start
    forwarder.close()
    return total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", default=os.path.join(ROOT, "build-test", "tessellanx"))
    args = parser.parse_args()
    process, display = start_server(args.server)
    try:
        relay = CountingRelay(display)
        print(f"{'client':16} {'direct':>8} {'no cache':>9} {'ratio':>6} {'caches':>8} "
              f"{'ratio':>6} {'zlib-6 tunnel':>13} {'caches+XC-ZLIB':>15} {'ratio':>6}")
        for command in COMMANDS:
            before, tunnel_before = relay.bytes, relay.tunnel_bytes
            run(command, relay.display)
            time.sleep(0.5)
            direct = relay.bytes - before
            tunnel = relay.tunnel_bytes - tunnel_before
            off = lbx_bytes(command, display, CACHES_OFF)
            on = lbx_bytes(command, display, b"\0")
            stream = lbx_bytes(command, display, STREAM)
            print(f"{command[0]:16} {direct:8d} {off:9d} {off / direct:6.3f} {on:8d} "
                  f"{on / direct:6.3f} {tunnel:13d} {stream:15d} {stream / tunnel:6.3f}")
    finally:
        process.terminate()
        process.wait(timeout=10)


if __name__ == "__main__":
    main()
