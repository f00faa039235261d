#!/usr/bin/python3
"""The server's processor time per 100 x 100 PutImage through the real LBX proxy, against
zlib's inflate of the link bytes of the same images.

    tools/bench/lbx_proxy_putimage.py [--server PATH] [--proxy PATH] [--time SECONDS]

Starts the server (access control and request look-ahead off, so that every image x11perf
sends is drawn) and the LBX proxy (TX_LBXPROXY, default ../shared/peers/lbxproxy/lbxproxy from
the repository; the benchmark skips with a message when it is missing) with its default
options and zlib level 9, and runs `x11perf -putimage100 -repeat 1` through it. A relay between
x11perf and the proxy keeps x11perf's requests with the time each passed; a sampler keeps the
server's processor time (user and system, from /proc) every few milliseconds. The server's
time per image is its processor time from the first PutImage to the reply that closes the run
(x11perf's last synchronisation), over the images in between; x11perf's start (its
synchronisation calibration: a few thousand one-pixel GetImage round trips) is outside. The
same run of x11perf directly to the server gives its time per image without the link.

The physical limit is the codec's work on the link's bytes of those images: the proxy's own
compression is rebuilt from the requests (one deflate stream at level 9, each packet of at
most 270 input bytes ended by a partial flush, as the link carries them) and inflated with
zlib here, in one stream, one call per image (the best of five passes). The closing note gives both, and the ratio
(goal: at most 3).
"""
import argparse
import bisect
import os
import select
import socket
import struct
import subprocess
import sys
import threading
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import x11perf_images  # noqa: E402

PROXY_LEVEL = 9
PACKET_INPUT = 270
PUT_IMAGE = 72
NO_LOOKAHEAD = {112: 1, 113: 1}


def default_proxy():
    """../shared/peers/lbxproxy/lbxproxy beside the repository (or beside the folder of
    worktrees it is in)."""
    for up in (1, 2):
        path = os.path.join(ROOT, *[".."] * up, "shared", "peers", "lbxproxy", "lbxproxy")
        if os.path.exists(path):
            return path
    return os.path.join(ROOT, "..", "shared", "peers", "lbxproxy", "lbxproxy")


def process_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def wait_for_port(display, deadline, process):
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError(f"{process.args[0]} ended with {process.returncode}")
        try:
            socket.create_connection(("127.0.0.1", 6000 + display), 0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"display :{display} did not open")


class Sampler:
    """Every few milliseconds while x11perf runs: the server's processor ticks and the bytes
    x11perf has written, with their times."""

    def __init__(self, server_pid, client):
        self.server_pid = server_pid
        self.client = client
        self.samples = []  # (time, server ticks, client bytes written)
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while self.client.poll() is None:
            try:
                with open(f"/proc/{self.client.pid}/io") as f:
                    written = int(f.read().split("wchar:")[1].split()[0])
            except (OSError, IndexError):
                break
            self.samples.append((time.monotonic(), process_ticks(self.server_pid), written))
            time.sleep(0.002)
        self.samples.append((time.monotonic(), process_ticks(self.server_pid),
                             self.samples[-1][2] if self.samples else 0))


class RequestRelay:
    """Listens as a display for one client and relays it to another display, keeping the
    client's requests (whole) and when each passed, and when the replies came."""

    def __init__(self, target_display, display):
        self.target = target_display
        self.display = display
        self.listener = socket.create_server(("127.0.0.1", 6000 + display))
        self.requests = []  # (time, bytes)
        self.reply_times = []
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        client, _ = self.listener.accept()
        upstream = socket.create_connection(("127.0.0.1", 6000 + self.target))
        for sock in (client, upstream):
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        pending = bytearray()
        setup_done = False
        order = "<"
        while True:
            ready, _, _ = select.select([client, upstream], [], [])
            for sock in ready:
                data = sock.recv(1 << 18)
                if not data:
                    client.close()
                    upstream.close()
                    return
                now = time.monotonic()
                (upstream if sock is client else client).sendall(data)
                if sock is upstream:
                    self.reply_times.append(now)
                    continue
                pending += data
                if not setup_done:
                    if len(pending) < 12:
                        continue
                    order = "<" if pending[0] == ord("l") else ">"
                    name, auth = struct.unpack_from(order + "HH", pending, 6)
                    size = 12 + name + (-name % 4) + auth + (-auth % 4)
                    if len(pending) < size:
                        continue
                    del pending[:size]
                    setup_done = True
                while len(pending) >= 4:
                    units = struct.unpack_from(order + "H", pending, 2)[0]
                    head = 4
                    if units == 0:
                        if len(pending) < 8:
                            break
                        units = struct.unpack_from(order + "I", pending, 4)[0]
                        head = 8
                    size = max(units * 4, head)
                    if len(pending) < size:
                        break
                    self.requests.append((now, bytes(pending[:size])))
                    del pending[:size]


def link_packets(stream_bytes, deflater):
    """The compressed payloads the link carries for these bytes: packets of at most 270 input
    bytes, each ended by a partial flush (the stream's open packet carries over)."""
    payloads = []
    for at in range(0, len(stream_bytes), PACKET_INPUT):
        payloads.append(deflater.compress(stream_bytes[at:at + PACKET_INPUT]) +
                        deflater.flush(zlib.Z_PARTIAL_FLUSH))
    return payloads


def inflate_anchor(images):
    """Seconds per image of zlib's inflate of the images' link bytes, and their size."""
    deflater = zlib.compressobj(PROXY_LEVEL)
    linked = [b"".join(link_packets(image, deflater)) for image in images]
    best = None
    for _ in range(5):  # the best of a few passes: the limit, not the machine's load
        inflater = zlib.decompressobj()
        start = time.perf_counter()
        out = [inflater.decompress(data) for data in linked]
        seconds = time.perf_counter() - start
        assert out == images
        best = seconds if best is None else min(best, seconds)
    return best / len(images), sum(map(len, linked)) / len(images)


def captured_images(proxy_display, count):
    """The first count PutImage requests x11perf -putimage100 sends, taken by a relay (x11perf
    is stopped then)."""
    relay = RequestRelay(proxy_display, x11perf_images.free_display())
    client = subprocess.Popen(["x11perf", "-display", f"127.0.0.1:{relay.display}",
                               "-putimage100", "-repeat", "1", "-time", "5"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        deadline = time.monotonic() + 120
        while sum(1 for _, data in list(relay.requests) if data[0] == PUT_IMAGE) < count:
            if client.poll() is not None or time.monotonic() > deadline:
                client.kill()
                raise RuntimeError("x11perf sent too few PutImage requests:\n" +
                                   client.communicate()[0])
            time.sleep(0.05)
    finally:
        client.terminate()
        client.wait(30)
    relay.thread.join(30)
    return [data for _, data in relay.requests if data[0] == PUT_IMAGE][:count]


def measured_run(server_pid, proxy_display, seconds, image_bytes):
    """x11perf's rate line, the images it put after its start, and the server's seconds for
    them."""
    client = subprocess.Popen(["x11perf", "-display", f"127.0.0.1:{proxy_display}",
                               "-putimage100", "-repeat", "1", "-time", str(seconds)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    sampler = Sampler(server_pid, client)
    out, err = client.communicate(timeout=600)
    sampler.thread.join()
    samples = sampler.samples
    # The images begin where x11perf first writes an image's bytes within one sample.
    first = next((i for i in range(1, len(samples))
                  if samples[i][2] - samples[i - 1][2] >= image_bytes // 2), None)
    if first is None:
        raise RuntimeError(f"x11perf put no images:\n{out}\n{err}")
    begin, end = samples[first - 1], samples[-1]
    images = (end[2] - begin[2]) // image_bytes
    ticks = end[1] - begin[1]
    rate = [line.strip() for line in out.splitlines() if "reps" in line]
    return (rate[-1] if rate else out), images, ticks / os.sysconf("SC_CLK_TCK"), end[0] - begin[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", default=x11perf_images.default_server())
    parser.add_argument("--proxy", default=os.environ.get("TX_LBXPROXY", default_proxy()))
    parser.add_argument("--time", type=int, default=2)
    args = parser.parse_args()
    args.server = os.path.abspath(args.server)
    if not os.access(args.proxy, os.X_OK):
        print(f"skipped: no LBX proxy at {args.proxy} (set TX_LBXPROXY)")
        return
    server, display, folder = x11perf_images.start_server(args.server, NO_LOOKAHEAD, args=["-ac"],
                                                          colour_names=False)
    proxy = None
    try:
        proxy_display = x11perf_images.free_display()
        proxy = subprocess.Popen([args.proxy, "-display", f"127.0.0.1:{display}",
                                  f":{proxy_display}", "-zlevel", str(PROXY_LEVEL)],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for_port(proxy_display, time.monotonic() + 30, proxy)
        sample = captured_images(proxy_display, 40)
        rate, images, server_seconds, span = measured_run(server.pid, proxy_display, args.time,
                                                          len(sample[0]))
        _, direct_images, direct_seconds, _ = measured_run(server.pid, display, args.time,
                                                           len(sample[0]))
    finally:
        if proxy is not None:
            proxy.terminate()
            proxy.wait(10)
        x11perf_images.stop_server(server, folder)
    per_image = server_seconds / images
    # The same images again and again in one stream, as x11perf sends them.
    anchor, link_bytes = inflate_anchor([sample[i % len(sample)] for i in range(400)])
    print(f"x11perf -putimage100 through the LBX proxy: {rate}")
    print(f"  {images} PutImage of {len(sample[0])} bytes in {span:.2f} s; "
          f"server time {server_seconds:.2f} s")
    print(f"  server time per image:            {per_image * 1e6:8.1f} us "
          f"(x11perf directly: {direct_seconds / direct_images * 1e6:.1f} us)")
    print(f"  zlib inflate of its link bytes:   {anchor * 1e6:8.1f} us "
          f"({link_bytes:.0f} bytes at level {PROXY_LEVEL}, packets of {PACKET_INPUT})")
    print(f"  server time / inflate: {per_image / anchor:6.2f} (goal <= 3)")


if __name__ == "__main__":
    main()
