#!/usr/bin/python3
"""GetImage and PutImage of 100 x 100 pixels through an LBX link against direct, with the
server's own processor time per image.

    tools/bench/lbx_image_speed.py [--server PATH] [--count N]

Starts the server (access control off) and the proxy emulator's forwarding mode
(tests/peers/lbx) with a real proxy's defaults: delta caches, tags and the XC-ZLIB stream at
level 6. A client sends N GetImage (each waiting for its reply) and N PutImage (then one round
trip) of a 100 x 100 ZPixmap of depth 24, once directly and once through the link, and the
server's processor time (user and system, from /proc) is read around each run. The physical
limit of the link is the codec's own work: zlib's deflate (in 270-byte packets, each ended by a
partial flush) and inflate of the same bytes at the same level, timed in this run. The closing
note gives, per image, the server's time direct and through the link, the zlib anchor, and the
ratio of the link's server time to the anchor (goal: at most 1.3).
"""
import argparse
import os
import socket
import struct
import sys
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "peers"))
from lbx.forward import Forwarder  # noqa: E402
from lbx.proxy import zlib_option  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lbx_link_bytes  # noqa: E402
from lbx_link_bytes import free_display  # noqa: E402

SIDE = 100
LEVEL = 6


def start_server(binary):
    # Look-ahead off (every request is served), depth 24 at 32 bits a pixel.
    return lbx_link_bytes.start_server(binary, {112: 1, 113: 1, 121: 1})


def process_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Client:
    """A bare 'l' client: requests out, replies read whole."""

    def __init__(self, display):
        self.sock = socket.create_connection(("127.0.0.1", 6000 + display), 10)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.sendall(struct.pack("<BxHHHH2x", ord("l"), 11, 0, 0, 0))
        head = self.receive(8)
        assert head[0] == 1, head
        block = self.receive(4 * struct.unpack_from("<H", head, 6)[0])
        self.base = struct.unpack_from("<I", block, 4)[0]
        vendor = struct.unpack_from("<H", block, 16)[0]
        screen = 32 + vendor + (-vendor % 4) + 8 * block[21]
        self.root = struct.unpack_from("<I", block, screen)[0]

    def receive(self, count):
        data = bytearray()
        while len(data) < count:
            chunk = self.sock.recv(count - len(data))
            if not chunk:
                raise EOFError("connection closed")
            data += chunk
        return bytes(data)

    def request(self, major, body=b"", detail=0):
        body += b"\0" * (-len(body) % 4)
        self.sock.sendall(struct.pack("<BBH", major, detail, 1 + len(body) // 4) + body)

    def reply(self):
        head = self.receive(32)
        assert head[0] == 1, head
        return head + self.receive(4 * struct.unpack_from("<I", head, 4)[0])

    def round_trip(self):
        self.request(43)  # GetInputFocus
        return self.reply()


def image_bytes():
    """A 100 x 100 picture of depth 24 (32 bits a pixel): bands of colour, as a screen has."""
    rows = []
    for y in range(SIDE):
        rows.append(b"".join(struct.pack("<I", ((x // 10) * 0x1F0F07 + (y // 5) * 0x030507) &
                                         0xFFFFFF) for x in range(SIDE)))
    return b"".join(rows)


def run_images(server_pid, display, count):
    client = Client(display)
    pixmap, gc = client.base | 1, client.base | 2
    client.request(53, struct.pack("<IIHH", pixmap, client.root, SIDE, SIDE), detail=24)
    client.request(55, struct.pack("<III", gc, pixmap, 0))
    data = image_bytes()
    put = struct.pack("<IIHHhhBB2x", pixmap, gc, SIDE, SIDE, 0, 0, 0, 24) + data
    client.round_trip()
    # PutImage: each as its own request; one round trip closes the run.
    before = process_seconds(server_pid)
    for _ in range(count):
        client.request(72, put, detail=2)
    client.round_trip()
    put_time = process_seconds(server_pid) - before
    # GetImage: each waits for its reply.
    client.request(73, struct.pack("<IhhHHI", pixmap, 0, 0, SIDE, SIDE, 0xFFFFFFFF), detail=2)
    first = client.reply()
    before = process_seconds(server_pid)
    for _ in range(count):
        client.request(73, struct.pack("<IhhHHI", pixmap, 0, 0, SIDE, SIDE, 0xFFFFFFFF), detail=2)
        reply = client.reply()
    get_time = process_seconds(server_pid) - before
    # What the screen keeps of the colours; every reply the same.
    assert len(reply) == 32 + len(data) and reply[4:] == first[4:], len(reply)
    client.sock.close()
    return put_time / count, get_time / count


def zlib_anchor(count):
    """Seconds per image of the codec's own work on a link: one deflate stream and one
    inflate stream for the whole run (as a link keeps them), each image with its 32-byte
    reply header deflated in 270-byte packets ended by partial flushes, and inflated."""
    data = bytes(32) + image_bytes()
    deflater = zlib.compressobj(LEVEL)
    inflater = zlib.decompressobj()
    start = time.process_time()
    for _ in range(count):
        packets = []
        for at in range(0, len(data), 270):
            packets.append(deflater.compress(data[at:at + 270]) +
                           deflater.flush(zlib.Z_PARTIAL_FLUSH))
        out = b"".join(inflater.decompress(p) for p in packets)
    assert out == data
    return (time.process_time() - start) / count


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", default=os.path.join(ROOT, "build", "tessellanx"))
    parser.add_argument("--count", type=int, default=300)
    args = parser.parse_args()
    process, display = start_server(args.server)
    try:
        forwarder = Forwarder(display, free_display(), "<", b"\1" + zlib_option(LEVEL))
        direct_put, direct_get = run_images(process.pid, display, args.count)
        link_put, link_get = run_images(process.pid, forwarder.display, args.count)
        forwarder.close()
    finally:
        process.terminate()
        process.wait(10)
    anchor = zlib_anchor(args.count)
    print(f"server time per 100x100 image ({args.count} each), zlib level {LEVEL}:")
    print(f"  PutImage: direct {direct_put * 1e6:8.1f} us, through the link "
          f"{link_put * 1e6:8.1f} us")
    print(f"  GetImage: direct {direct_get * 1e6:8.1f} us, through the link "
          f"{link_get * 1e6:8.1f} us")
    print(f"  zlib deflate + inflate of the same 40000 bytes: {anchor * 1e6:8.1f} us")
    for name, value in (("PutImage", link_put), ("GetImage", link_get)):
        print(f"  {name} through the link / zlib anchor: {value / anchor:5.2f} (goal <= 1.3)")


if __name__ == "__main__":
    main()
