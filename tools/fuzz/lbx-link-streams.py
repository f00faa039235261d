#!/usr/bin/python3
"""Mutated LBX link streams against a running server, and a direct client's wait meanwhile.

    tools/fuzz/lbx-link-streams.py DISPLAY [--streams N] [--workers N] [--seed N] [--bound S]
                                           [--server-pid PID --cpu-bound S [--cpu-over N]]

The server on DISPLAY must take clients from 127.0.0.1 (start it with -ac). Each stream is a
link of the proxy emulator of tests/peers/lbx: it starts its proxy as a proxy does, then sends
the bytes of a scripted proxy session (new clients, core requests, the LBX requests of a link:
deltas, large requests in pieces, tags, properties, the link's own client waiting for its own
proxy's value, colormap grabs), mutated (bytes flipped, lengths rewritten, runs repeated,
dropped or cut short); whatever the server sends back is read and dropped. Meanwhile a
direct client, in a process of its own, makes GetInputFocus round trips one after the other.
At the end: the streams sent, the round trips, the longest, the count over 0.5 s and 1 s, and for each of the longest waits the streams in flight then
(their seeds, to replay one with --replay SEED). Exit status 1 when the server stopped
answering or a round trip took longer than the bound (--bound, 0.5 s), else 0.

With --server-pid, each round trip also gives the processor time the server used while the
direct client waited for it (less the time the client itself waited for a processor), and
--cpu-bound bounds those: at most --cpu-over round trips (0 by default) may take more. A wait
the server spends serving the links is its processor time, while a loaded machine that runs
the server or the client seldom lengthens the wait but not that time; a server that keeps a
direct client unread while links have requests buffered spends it in many round trips, where
a rare slow step of its own (a sanitizer's recycling of freed memory) takes one.
"""
import argparse
import multiprocessing
import os
import queue
import random
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "peers"))
from lbx import proxy as emulator  # noqa: E402

# Each stream is dropped (its socket closed) after at most this long.
STREAM_SECONDS = 2.0


def session(link, rng):
    """The bytes of one scripted proxy session on a started link, not sent."""
    order = link.order
    link.hold()
    clients = [1, 2, 3][:rng.randint(1, 3)]
    for cid in clients:
        link.new_client(cid, order)
    vendor = struct.unpack_from(order + "H", link.setup_block, 16)[0]
    root = struct.unpack_from(order + "I", link.setup_block,
                              32 + vendor + (-vendor % 4) + 8 * link.setup_block[21])[0]
    for _ in range(rng.randint(4, 40)):
        cid = rng.choice(clients)
        base = (cid << 21) | rng.randint(1, 255)
        kind = rng.randrange(13)
        if kind == 0:  # CreateWindow, MapWindow
            link.core(cid, 1, struct.pack(order + "IIhhHHHHII", base, root, 0, 0, 20, 20, 0, 1,
                                          0x800, 0x400000))
            link.core(cid, 8, struct.pack(order + "I", base))
        elif kind == 1:  # InternAtom, GetInputFocus
            link.core(cid, 16, struct.pack(order + "H2x", 7) + b"LBX_FUZ")
            link.core(cid, 43)
        elif kind == 2:  # ChangeProperty and GetProperty on the root
            value = bytes(rng.randrange(256) for _ in range(rng.choice((4, 40, 400))))
            link.core(cid, 18, struct.pack(order + "IIIB3xI", root, 31, 31, 8, len(value)) + value)
            link.core(cid, 20, struct.pack(order + "IIIII", root, 31, 0, 0, 1000))
        elif kind == 3:  # LbxChangeProperty, LbxTagData, LbxGetProperty
            units = rng.choice((0, 4, 100, 70000))
            link.link_request(emulator.CHANGE_PROPERTY,
                              struct.pack(order + "IIIBB2xI", root, 31, 31, 8, 0, units), cid=cid)
            value = bytes(rng.randrange(256) for _ in range(min(units, 4000)))
            link.link_request(emulator.TAG_DATA, struct.pack(order + "II", rng.randint(1, 200),
                                                             len(value)) + value, cid=0)
            link.link_request(emulator.GET_PROPERTY,
                              struct.pack(order + "IIIB3xII", root, 31, 0, 0, 0, 1000), cid=cid)
        elif kind == 4:  # the tag-cached requests and a given-up tag
            link.link_request(emulator.GET_MODIFIER_MAPPING, cid=cid)
            link.link_request(emulator.GET_KEYBOARD_MAPPING, bytes([8, 100, 0, 0]), cid=cid)
            link.link_request(emulator.INVALIDATE_TAG, struct.pack(order + "I",
                                                                   rng.randint(1, 200)), cid=0)
        elif kind == 5:  # a large request in pieces (PutImage)
            width = rng.choice((64, 300))
            data = bytes(width * width * 4)
            request = struct.pack(order + "BBHIIIHHhhBB2x", 72, 2, 0, 0, base, base, width,
                                  width, 0, 0, 0, 24) + data
            request = request[:4] + struct.pack(order + "I", len(request) // 4) + request[8:]
            link.link_request(emulator.BEGIN_LARGE, struct.pack(order + "I", len(request) // 4),
                              cid=cid)
            pieces = [request[at:at + 60000] for at in range(0, len(request), 60000)]
            for piece in pieces[:-1]:
                link.link_request(emulator.LARGE_DATA, piece, cid=cid)
            link.link_request(emulator.END_LARGE, pieces[-1], cid=cid)
        elif kind == 6:  # deltas against the input mirror
            link.core(cid, 43)
            link.send_raw_delta(cid, 1, rng.randrange(16), [(rng.randrange(8), 1)])
        elif kind == 7:  # colormap requests
            link.link_request(emulator.GRAB_CMAP, struct.pack(order + "I", 0x20), cid=cid)
            link.link_request(emulator.ALLOC_COLOR, struct.pack(order + "IIHHH2x", 0x20, 0,
                                                                1, 2, 3), cid=cid)
            link.link_request(emulator.RELEASE_CMAP, struct.pack(order + "I", 0x20), cid=cid)
        elif kind == 8:  # LbxQueryFont of a font and of nothing
            link.core(cid, 45, struct.pack(order + "IH2x", base, 5) + b"fixed")
            link.link_request(emulator.QUERY_FONT, struct.pack(order + "I", base), cid=cid)
        elif kind == 9:  # motion, sequence and sync requests
            link.link_request(emulator.ALLOW_MOTION, struct.pack(order + "I", 4), cid=cid)
            link.link_request(emulator.MODIFY_SEQUENCE, struct.pack(order + "I", 1), cid=cid)
            link.link_request(emulator.SYNC, cid=cid)
        elif kind == 10:  # drawing
            link.core(cid, 55, struct.pack(order + "IIII", base + 1, base, 0x4, 0))
            link.core(cid, 70, struct.pack(order + "II", base, base + 1) +
                      struct.pack(order + "hhHH", 0, 0, 10, 10) * 50)
        elif kind == 11:  # the link's own client reads a value its proxy holds, and goes on
            units = rng.choice((4, 400, 50000))
            link.link_request(emulator.CHANGE_PROPERTY,
                              struct.pack(order + "IIIBB2xI", root, 31, 31, 8, 0, units), cid=cid)
            link.core(0, 20, struct.pack(order + "IIIII", root, 31, 0, 0, units))
            link.core(0, 43)
            if rng.random() < 0.7:
                value = bytes(rng.randrange(256) for _ in range(min(units, 4000)))
                link.link_request(emulator.TAG_DATA, struct.pack(order + "II", rng.randint(1, 200),
                                                                 len(value)) + value, cid=0)
        else:  # a client's close and a new client under the same id
            link.link_request(emulator.CLOSE_CLIENT, struct.pack(order + "I", cid), cid=0)
            link.new_client(cid, order)
    data = b"".join(link.held_output)
    link.held_output = None
    return data


def mutate(data, rng):
    data = bytearray(data)
    for _ in range(rng.randint(1, 8)):
        if not data:
            break
        at = rng.randrange(len(data))
        kind = rng.randrange(7)
        if kind == 0:
            data[at] ^= 1 << rng.randrange(8)
        elif kind == 1:
            data[at] = rng.randrange(256)
        elif kind == 2:  # a length field rewritten
            at &= ~3
            data[at + 2:at + 4] = struct.pack("<H", rng.choice((0, 1, 2, 0xFFFF,
                                                                rng.randrange(65536))))
        elif kind == 3:  # a run repeated
            run = bytes(data[at:at + rng.randint(4, 400)])
            data[at:at] = run * rng.randint(1, 50)
        elif kind == 4:  # a run dropped
            del data[at:at + rng.randint(1, 200)]
        elif kind == 5:  # cut short
            del data[at:]
        else:  # random bytes inserted
            data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 64)))
    return bytes(data)


def one_stream(display, seed):
    rng = random.Random(seed)
    order = "<" if rng.random() < 0.7 else ">"
    try:
        link = emulator.LbxLink(display, order)
        link.start_proxy()
    except (OSError, EOFError, AssertionError):
        return
    data = mutate(session(link, rng), rng)
    sock = link.sock
    sock.setblocking(False)
    deadline = time.monotonic() + STREAM_SECONDS
    sent = 0
    try:
        while time.monotonic() < deadline:
            try:
                while True:
                    if not sock.recv(1 << 16):
                        return
            except BlockingIOError:
                pass
            if sent < len(data):
                try:
                    sent += sock.send(data[sent:sent + (1 << 16)])
                except BlockingIOError:
                    pass
            elif rng.random() < 0.5:
                return
            time.sleep(0.005)
    except OSError:
        return
    finally:
        sock.close()


def processor_seconds(pid):
    """The processor time (user and system) the process has used, or 0 when it is unknown."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return 0.0
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run_delay_seconds():
    """How long this process has waited for a processor while it could run (0 when unknown)."""
    try:
        with open("/proc/self/schedstat") as stat:
            return int(stat.read().split()[1]) / 1e9
    except (OSError, IndexError, ValueError):
        return 0.0


def probe(display, stop, results, server_pid=None):
    """GetInputFocus round trips of a direct client, one after the other, until stop is set:
    (start, seconds, the server's processor seconds meanwhile or 0) of each put in results,
    then None (the failure, if any, instead). It runs in a process of its own: the streams'
    threads must not hold it up."""
    try:
        sock = socket.create_connection(("127.0.0.1", 6000 + display), 10)
        sock.settimeout(60)

        def read(count):
            data = b""
            while len(data) < count:
                chunk = sock.recv(count - len(data))
                if not chunk:
                    raise EOFError("the server closed the direct client")
                data += chunk
            return data

        sock.sendall(struct.pack("<cxHHHH2x", b"l", 11, 0, 0, 0))
        head = read(8)
        read(4 * struct.unpack_from("<H", head, 6)[0])
        while not stop.is_set():
            start = time.monotonic()
            sock.sendall(struct.pack("<BxH", 43, 1))
            # The server's processor time while this client waited for it: less the time
            # this client waited for a processor itself (the server may run on meanwhile).
            used = processor_seconds(server_pid) if server_pid else 0.0
            delayed = run_delay_seconds()
            while read(32)[0] != 1:
                pass
            seconds = time.monotonic() - start
            if server_pid:
                used = max(0.0, processor_seconds(server_pid) - used -
                           (run_delay_seconds() - delayed))
            results.put((start, seconds, used))
            time.sleep(0.01)
        results.put(None)
    except (OSError, EOFError) as failure:
        results.put(str(failure))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("display", type=lambda name: int(name.lstrip(":").split(":")[-1]))
    parser.add_argument("--streams", type=int, default=2000)
    parser.add_argument("--workers", type=int, default=3)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--replay", type=int, help="send only the stream of this seed")
    parser.add_argument("--bound", type=float, default=0.5,
                        help="the longest round trip of the direct client that passes (s)")
    parser.add_argument("--server-pid", type=int,
                        help="the server's process, whose processor time each wait measures")
    parser.add_argument("--cpu-bound", type=float,
                        help="the most processor time of the server in one round trip (s)")
    parser.add_argument("--cpu-over", type=int, default=0,
                        help="how many round trips may take more than --cpu-bound")
    args = parser.parse_args()

    stop, results = multiprocessing.Event(), multiprocessing.Queue()
    prober = multiprocessing.Process(target=probe,
                                     args=(args.display, stop, results, args.server_pid))
    prober.start()
    trips, failed = [], None

    def collect(block):
        nonlocal failed
        while True:
            try:
                item = results.get(block, 60) if block else results.get_nowait()
            except queue.Empty:
                return False
            if item is None or isinstance(item, str):
                failed = item
                return True
            trips.append(item)

    in_flight = {}  # seed: (start, end)
    lock = threading.Lock()
    seeds = iter([args.replay] if args.replay is not None else
                 range(args.seed * 1000003, args.seed * 1000003 + args.streams))

    def worker():
        while True:
            with lock:
                seed = next(seeds, None)
            if seed is None or not prober.is_alive():
                return
            start = time.monotonic()
            one_stream(args.display, seed)
            with lock:
                in_flight[seed] = (start, time.monotonic())

    workers = [threading.Thread(target=worker) for _ in range(args.workers)]
    began = time.monotonic()
    for thread in workers:
        thread.start()
    for thread in workers:
        thread.join()
    time.sleep(0.5)
    stop.set()
    collect(True)
    prober.join(timeout=60)
    waits = sorted(trips, key=lambda trip: -trip[1]) or [(0, 0, 0)]
    print(f"streams: {len(in_flight)} in {time.monotonic() - began:.0f} s; round trips: "
          f"{len(trips)}; longest {waits[0][1]:.3f} s; over 0.5 s: "
          f"{sum(1 for _, s, _ in waits if s > 0.5)}; over 1 s: "
          f"{sum(1 for _, s, _ in waits if s > 1)}")
    busiest = max(trips, key=lambda trip: trip[2], default=(0, 0, 0))
    over_cpu = sum(1 for _, _, used in trips
                   if args.cpu_bound is not None and used > args.cpu_bound)
    if args.server_pid:
        print(f"the most processor time of the server in one round trip: {busiest[2]:.3f} s "
              f"(in a wait of {busiest[1]:.3f} s)")
        if args.cpu_bound is not None:
            print(f"round trips in which the server used more than {args.cpu_bound} s: "
                  f"{over_cpu}")
    for start, seconds, _ in waits[:5]:
        if seconds <= min(0.5, args.bound):
            break
        during = sorted(seed for seed, (s, e) in in_flight.items()
                        if s < start + seconds and e > start)
        # The monotonic time matches the server's steady clock, for its log.
        print(f"  {seconds:.3f} s at {start - began:.1f} s (monotonic {start:.3f}); streams in "
              f"flight: {during}")
    if failed is not None:
        print(f"the direct client failed: {failed}")
        return 1
    if not trips:
        print("the direct client made no round trip")
        return 1
    if waits[0][1] > args.bound:
        print(f"the longest round trip, {waits[0][1]:.3f} s, is over the bound of {args.bound} s")
        return 1
    if over_cpu > args.cpu_over:
        print(f"the server used more than {args.cpu_bound} s of processor time in {over_cpu} "
              f"round trips, over the {args.cpu_over} allowed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
