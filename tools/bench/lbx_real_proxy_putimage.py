#!/usr/bin/python3
"""x11perf -putimage100 through the LBX proxy of the X distribution: the server's processor
time per 100 x 100 PutImage against zlib's inflate of the same link bytes.

    tools/bench/lbx_real_proxy_putimage.py [--server PATH] [--proxy PATH] [--seconds N]
                                           [--idle-polls N]

Starts the server (access control off, look-ahead off, depth 24 at 32 bits a pixel), the
proxy (TX_LBXPROXY or --proxy; its default options: deltas, tags, XC-ZLIB at level 9) behind a
relay that keeps every byte the proxy sends the server, and runs x11perf -putimage100 through
the proxy. The server's processor time (user and system, from /proc) is read around the
x11perf run, and divided by the images x11perf reports (its calibration runs are counted from
the link: every image is one request on it). The physical limit is the codec's own work: the
kept link bytes are cut into their XC-ZLIB packets and inflated by zlib in this run, and the
time per image is the anchor. The closing line gives both per image and their ratio (goal: at
most 3).

The host's message loop polls a while before it sleeps (configuration item 104, the idle polls;
200 microseconds at least): through a proxy that is itself busy, most of those polls find
nothing, and that waiting is counted too unless --idle-polls 1 is given, which lets the server
sleep at the first empty poll. Both figures are worth reading: the first is what a user's
processor pays, the second is the link's input path alone.
"""
import argparse
import os
import re
import socket
import subprocess
import sys
import threading
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lbx_link_bytes  # noqa: E402
from lbx_link_bytes import free_display  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LBX_START_PROXY, LBX_PUT_IMAGE, LBX_BEGIN_LARGE = 1, 33, 35
DEFAULT_PROXY = os.path.join(ROOT, "..", "shared", "peers", "lbxproxy", "lbxproxy")


def process_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class KeepingRelay:
    """Listens as a display; relays the proxy's connection to the server and keeps what the
    proxy sends."""

    def __init__(self, server_display):
        self.server = server_display
        self.display = free_display()
        self.listener = socket.create_server(("127.0.0.1", 6000 + self.display))
        self.sent = bytearray()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        client, _ = self.listener.accept()
        upstream = socket.create_connection(("127.0.0.1", 6000 + self.server))
        for sock in (client, upstream):
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=self._pump, args=(client, upstream, True), daemon=True).start()
        threading.Thread(target=self._pump, args=(upstream, client, False), daemon=True).start()

    def _pump(self, source, target, keep):
        while True:
            try:
                data = source.recv(65536)
            except OSError:
                return
            if not data:
                return
            if keep:
                self.sent += data
            try:
                target.sendall(data)
            except OSError:
                return


def stream_packets(data, lbx_major):
    """The XC-ZLIB packets (compressed, payload) of what the proxy sent: the link turns to
    packets after its plain set-up and requests, the last of which is LbxStartProxy."""
    names, extra = int.from_bytes(data[6:8], "little"), int.from_bytes(data[8:10], "little")
    at = 12 + names + (-names % 4) + extra + (-extra % 4)
    while True:
        major, minor = data[at], data[at + 1]
        at += 4 * int.from_bytes(data[at + 2:at + 4], "little")
        if major == lbx_major and minor == LBX_START_PROXY:
            break
    packets = []
    while at + 2 <= len(data):
        length = ((data[at] & 0x0F) << 8) | data[at + 1]
        if at + 2 + length > len(data):
            break
        packets.append((bool(data[at] & 0x80), bytes(data[at + 2:at + 2 + length])))
        at += 2 + length
    return packets


def inflate_seconds(packets):
    """zlib's time to inflate every compressed packet, in order, as one stream; the best of
    three passes. Also the bytes that come out."""
    best, out = None, 0
    for _ in range(3):
        inflater = zlib.decompressobj()
        start = time.process_time()
        produced = 0
        for compressed, payload in packets:
            produced += len(inflater.decompress(payload)) if compressed else len(payload)
        spent = time.process_time() - start
        best, out = (spent, produced) if best is None or spent < best else (best, out)
    return best, out


def count_images(stream, lbx_major):
    """The PutImage requests in the inflated request stream of the link: core PutImage (72),
    LbxPutImage, and large requests that begin with either."""
    count, at = 0, 0
    while at + 4 <= len(stream):
        major, minor, length = stream[at], stream[at + 1], int.from_bytes(stream[at + 2:at + 4],
                                                                          "little")
        header = 4
        if length == 0:
            length = int.from_bytes(stream[at + 4:at + 8], "little")
            header = 8
        if length == 0:
            break
        inner = stream[at + header:at + header + 2]
        if major == 72 or (major == lbx_major and minor == LBX_PUT_IMAGE):
            count += 1
        elif major == lbx_major and minor == LBX_BEGIN_LARGE and len(inner) == 2 and (
                inner[0] == 72 or (inner[0] == lbx_major and inner[1] == LBX_PUT_IMAGE)):
            count += 1
        at += 4 * length
    return count


def inflated_stream(packets):
    inflater = zlib.decompressobj()
    return b"".join(inflater.decompress(payload) if compressed else payload
                    for compressed, payload in packets)


def lbx_opcode(display):
    import xcffib
    import xcffib.xproto  # noqa: F401  (the core protocol)
    conn = xcffib.connect(display=f"127.0.0.1:{display}")
    try:
        return conn.core.QueryExtension(3, "LBX").reply().major_opcode
    finally:
        conn.disconnect()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", default=os.path.join(ROOT, "build", "tessellanx"))
    parser.add_argument("--proxy", default=os.environ.get("TX_LBXPROXY", DEFAULT_PROXY))
    parser.add_argument("--seconds", type=int, default=5, help="x11perf's -time")
    parser.add_argument("--idle-polls", type=int, default=0,
                        help="configuration item 104 (0: the server's default)")
    args = parser.parse_args()
    items = {112: 1, 113: 1, 121: 1}
    if args.idle_polls > 0:
        items[104] = args.idle_polls
    server, display = lbx_link_bytes.start_server(args.server, items)
    proxy = None
    try:
        lbx_major = lbx_opcode(display)
        relay = KeepingRelay(display)
        proxy_display = free_display()
        proxy = subprocess.Popen([args.proxy, "-display", f"127.0.0.1:{relay.display}",
                                  f":{proxy_display}"], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + 30
        while True:
            try:
                socket.create_connection(("127.0.0.1", 6000 + proxy_display), 1).close()
                break
            except OSError:
                if time.monotonic() > deadline or proxy.poll() is not None:
                    raise RuntimeError("the proxy did not start")
                time.sleep(0.1)
        env = dict(os.environ, DISPLAY=f"127.0.0.1:{proxy_display}")
        before_bytes = len(relay.sent)
        before = process_seconds(server.pid)
        run = subprocess.run(["x11perf", "-putimage100", "-repeat", "1", "-time",
                              str(args.seconds)], env=env, capture_output=True, text=True,
                             timeout=600)
        server_seconds = process_seconds(server.pid) - before
        link = bytes(relay.sent)
    finally:
        if proxy is not None:
            proxy.kill()
            proxy.wait()
        server.terminate()
        server.wait(timeout=30)
    match = re.search(r"(\d+) reps @ +([\d.]+) msec \( *([\d.]+)/sec\): PutImage", run.stdout)
    if match is None:
        sys.exit(f"x11perf gave no PutImage figure:\n{run.stdout}\n{run.stderr}")
    timed, rate = int(match.group(1)), float(match.group(3))
    packets = stream_packets(link, lbx_major)
    inflate, produced = inflate_seconds(packets)
    # The server's time covers the whole x11perf run, its calibration too: so do the images
    # counted on the link and the anchor.
    images = count_images(inflated_stream(packets), lbx_major)
    server_per_image = server_seconds / images
    anchor = inflate / images
    print(f"link: {len(link) - before_bytes} bytes from the proxy in {len(packets)} packets, "
          f"{produced} bytes inflated")
    print(f"x11perf through the proxy: {timed} images timed at {rate:.0f}/s; "
          f"{images} images in the run; server {server_seconds:.2f} s")
    print(f"per image: server {server_per_image * 1e3:.3f} ms, zlib inflate "
          f"{anchor * 1e3:.3f} ms, ratio {server_per_image / anchor:.1f} (goal: at most 3)")


if __name__ == "__main__":
    main()
