#!/usr/bin/python3
"""x11perf -putimage100 through the LBX proxy of the X distribution: the server's processor
time per 100 x 100 PutImage against zlib's inflate of the same link bytes.

    tools/bench/lbx_real_proxy_putimage.py [--server PATH] [--proxy PATH] [--relay PATH]
                                           [--seconds N] [--runs N] [--idle-polls N]

Each run starts the server (access control off, look-ahead off, depth 24 at 32 bits a pixel),
the proxy (TX_LBXPROXY or --proxy; its default options: deltas, tags, XC-ZLIB at level 9)
behind link_relay, which keeps every byte the proxy sends the server, and x11perf
-putimage100 through the proxy. The server's processor time (user and system, from /proc) and
the bytes the relay kept are sampled every 20 ms; afterwards the kept bytes are cut into their
XC-ZLIB packets and inflated, which tells how many images the link had brought by each sample.
Only the middle of the image stream counts (from a fifth of its images to nine tenths), so
that x11perf's set-up and round-trip calibration are left out.

The physical limit is the codec's own work: zlib inflating the compressed packets of that
window, joined and fed in large pieces, in this run. The line of each run gives both per image
and their ratio; the last line the median ratio of the runs (goal: at most 3). With five
processors or more, this script, the server, the proxy, the relay and x11perf each keep to a
processor of their own. Even so a machine whose processors are shared shows runs far apart
(mostly in the server's system time): the median is the figure.

The host's message loop polls a while before it sleeps (configuration item 104, the idle polls);
--idle-polls 1 lets it sleep at the first empty poll.
"""
import argparse
import bisect
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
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
    """Listens as a display and relays the proxy's connection to the server, keeping what the
    proxy sends in a file (link_relay, a compiled program: a relay in Python cannot keep up
    with the proxy, slows the link to its own pace and makes the server wake for every few
    bytes)."""

    def __init__(self, program, server_display, folder):
        self.display = free_display()
        self.path = os.path.join(folder, "link.bin")
        self.process = subprocess.Popen([program, str(6000 + self.display),
                                         str(6000 + server_display), self.path],
                                        stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise RuntimeError("the relay did not start")

    def kept(self):
        try:
            return os.path.getsize(self.path)
        except OSError:
            return 0

    def bytes(self):
        with open(self.path, "rb") as f:
            return f.read()

    def stop(self):
        """Waits for the relay to end (it keeps its last piece when the proxy's side closes)."""
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def stream_packets(data, lbx_major):
    """The XC-ZLIB packets (compressed, payload) of what the proxy sent, and the offset in data
    at which each ends: the link turns to packets after its plain set-up and requests, the last
    of which is LbxStartProxy."""
    names, extra = int.from_bytes(data[6:8], "little"), int.from_bytes(data[8:10], "little")
    at = 12 + names + (-names % 4) + extra + (-extra % 4)
    while True:
        major, minor = data[at], data[at + 1]
        at += 4 * int.from_bytes(data[at + 2:at + 4], "little")
        if major == lbx_major and minor == LBX_START_PROXY:
            break
    packets, ends = [], []
    while at + 2 <= len(data):
        length = ((data[at] & 0x0F) << 8) | data[at + 1]
        if at + 2 + length > len(data):
            break
        packets.append((bool(data[at] & 0x80), bytes(data[at + 2:at + 2 + length])))
        at += 2 + length
        ends.append(at)
    return packets, ends


def inflate_seconds(packets, low, high):
    """zlib's time to inflate the compressed packets low..high (the stream having taken those
    before them), fed in large pieces so that only zlib's own work is timed; the best of three
    passes. Also the bytes that come out."""
    primed = zlib.decompressobj()
    for compressed, payload in packets[:low]:
        if compressed:
            primed.decompress(payload)
    stream = b"".join(payload for compressed, payload in packets[low:high] if compressed)
    pieces = [stream[at:at + 65536] for at in range(0, len(stream), 65536)]
    plain = sum(len(payload) for compressed, payload in packets[low:high] if not compressed)
    best, out = None, 0
    for _ in range(3):
        inflater = primed.copy()
        start = time.process_time()
        produced = sum(len(inflater.decompress(piece)) for piece in pieces)
        spent = time.process_time() - start
        best, out = (spent, produced + plain) if best is None or spent < best else (best, out)
    return best, out


def is_image(request, lbx_major):
    """Whether a whole request of the inflated link stream is an image: core PutImage (72),
    LbxPutImage, or a large request that begins with either."""
    major, minor = request[0], request[1]
    if major == 72 or (major == lbx_major and minor == LBX_PUT_IMAGE):
        return True
    if major != lbx_major or minor != LBX_BEGIN_LARGE:
        return False
    header = 8 if int.from_bytes(request[2:4], "little") == 0 else 4
    inner = request[header:header + 2]
    return len(inner) == 2 and (inner[0] == 72 or (inner[0] == lbx_major and
                                                   inner[1] == LBX_PUT_IMAGE))


def images_after_packets(packets, lbx_major):
    """For each packet in order, the images whose requests are whole once it has been
    inflated."""
    inflater = zlib.decompressobj()
    pending = bytearray()
    count, counts = 0, []
    for compressed, payload in packets:
        pending += inflater.decompress(payload) if compressed else payload
        at = 0
        while at + 4 <= len(pending):
            length = int.from_bytes(pending[at + 2:at + 4], "little")
            if length == 0:
                if at + 8 > len(pending):
                    break
                length = int.from_bytes(pending[at + 4:at + 8], "little")
            if length == 0 or at + 4 * length > len(pending):
                break
            count += is_image(pending[at:at + 4 * length], lbx_major)
            at += 4 * length
        del pending[:at]
        counts.append(count)
    return counts


class Sampler:
    """Every few milliseconds: the time, the server's processor time and the link bytes the
    relay has kept."""

    def __init__(self, pid, relay):
        self.samples = []
        self.running = True
        self.thread = threading.Thread(target=self._run, args=(pid, relay), daemon=True)
        self.thread.start()

    def _run(self, pid, relay):
        while self.running:
            self.samples.append((time.monotonic(), process_seconds(pid), relay.kept()))
            time.sleep(0.02)

    def stop(self):
        self.running = False
        self.thread.join()


def steady_window(samples, images_at):
    """The samples that bound the middle of the image stream (from a fifth of its images to
    nine tenths): x11perf's set-up, its round-trip calibration and its last image are left
    out, so that only the server's time on images is counted."""
    total = images_at(samples[-1][2])
    first = next(s for s in samples if images_at(s[2]) >= total // 5)
    last = next(s for s in samples if images_at(s[2]) >= total * 9 // 10)
    return first, last


def lbx_opcode(display):
    import xcffib
    import xcffib.xproto  # noqa: F401  (the core protocol)
    conn = xcffib.connect(display=f"127.0.0.1:{display}")
    try:
        return conn.core.QueryExtension(3, "LBX").reply().major_opcode
    finally:
        conn.disconnect()


def pin(pid, slot):
    """Keeps the process on a processor of its own (slot counts from the first one this
    script may use), when there are enough: the server's time per image then does not
    depend on which programs the system puts beside it."""
    if len(ALLOWED_PROCESSORS) >= 5:
        os.sched_setaffinity(pid, {ALLOWED_PROCESSORS[slot]})


ALLOWED_PROCESSORS = sorted(os.sched_getaffinity(0))


def measure(args):
    """One run: a server, the proxy behind the relay, x11perf; prints its figures and returns
    the ratio of the server's time per image to zlib's."""
    items = {112: 1, 113: 1, 121: 1}
    if args.idle_polls > 0:
        items[104] = args.idle_polls
    server, display = lbx_link_bytes.start_server(args.server, items)
    proxy = relay = None
    folder = tempfile.mkdtemp(prefix="tessellanx-link-")
    try:
        lbx_major = lbx_opcode(display)
        relay = KeepingRelay(args.relay, display, folder)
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
        pin(server.pid, 1)
        pin(proxy.pid, 2)
        pin(relay.process.pid, 3)
        sampler = Sampler(server.pid, relay)
        run = subprocess.run(["x11perf", "-putimage100", "-repeat", "1", "-time",
                              str(args.seconds)], env=env, capture_output=True, text=True,
                             timeout=600, preexec_fn=lambda: pin(0, 4))
        sampler.stop()
    finally:
        if proxy is not None:
            proxy.kill()
            proxy.wait()
        if relay is not None:
            relay.stop()
            link = relay.bytes()
        shutil.rmtree(folder, ignore_errors=True)
        server.terminate()
        server.wait(timeout=30)
    match = re.search(r"(\d+) reps @ +([\d.]+) msec \( *([\d.]+)/sec\): PutImage", run.stdout)
    if match is None:
        sys.exit(f"x11perf gave no PutImage figure:\n{run.stdout}\n{run.stderr}")
    timed, rate = int(match.group(1)), float(match.group(3))
    packets, ends = stream_packets(link, lbx_major)
    counts = images_after_packets(packets, lbx_major)

    def images_at(kept):
        return counts[bisect.bisect_right(ends, kept) - 1] if kept >= ends[0] else 0

    first, last = steady_window(sampler.samples, images_at)
    images = images_at(last[2]) - images_at(first[2])
    server_seconds = last[1] - first[1]
    # The anchor: zlib inflating the packets that carried those images.
    low, high = bisect.bisect_right(ends, first[2]), bisect.bisect_right(ends, last[2])
    inflate, produced = inflate_seconds(packets, low, high)
    server_per_image = server_seconds / images
    anchor = inflate / images
    print(f"link: {len(link)} bytes from the proxy in {len(packets)} packets; x11perf through "
          f"the proxy: {timed} images timed at {rate:.0f}/s")
    print(f"measured: {images} images in {last[0] - first[0]:.2f} s, packets {low}-{high} "
          f"({produced} bytes inflated); server {server_seconds:.2f} s")
    print(f"per image: server {server_per_image * 1e3:.3f} ms, zlib inflate "
          f"{anchor * 1e3:.3f} ms, ratio {server_per_image / anchor:.1f}", flush=True)
    return server_per_image / anchor


def main():
    pin(0, 0)
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", default=os.path.join(ROOT, "build", "tessellanx"))
    parser.add_argument("--proxy", default=os.environ.get("TX_LBXPROXY", DEFAULT_PROXY))
    parser.add_argument("--relay", help="link_relay (by default beside the server, in "
                        "tools/bench of its build folder)")
    parser.add_argument("--seconds", type=int, default=5, help="x11perf's -time")
    parser.add_argument("--runs", type=int, default=5, help="runs, each with its own server")
    parser.add_argument("--idle-polls", type=int, default=0,
                        help="configuration item 104 (0: the server's default)")
    args = parser.parse_args()
    if args.relay is None:
        args.relay = os.path.join(os.path.dirname(os.path.abspath(args.server)), "tools",
                                  "bench", "link_relay")
    ratios = sorted(measure(args) for _ in range(args.runs))
    print(f"ratio over {args.runs} runs: median {ratios[len(ratios) // 2]:.1f} "
          f"(least {ratios[0]:.1f}, most {ratios[-1]:.1f}; goal: at most 3)")


if __name__ == "__main__":
    main()
