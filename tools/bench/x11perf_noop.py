#!/usr/bin/python3
"""x11perf -noop against a started server, beside its physical limit: the same 4-byte
NoOperation requests written through a loopback TCP connection to a reader that only takes
them in. Three runs: no RECORD context, one recording another client's requests, and one
recording every new client's requests 1-127 (which x11perf then is).

Run:  /usr/bin/python3 tools/bench/x11perf_noop.py [server binary]  (default build/tessellanx)
          [--before OTHER_BINARY] [--rounds N]
Prints requests per second of each run, the loopback rate and the ratios; with --before, each
round measures the other server first and prints each rate's ratio to its rate, and the range
of those ratios at the end.
"""
import argparse
import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "peers"))
from conftest import Server, free_display  # noqa: E402

from test_connection_setup import RawClient  # noqa: E402

RECORD_NAME = b"RECORD"
ALL_CORE_REQUESTS = bytes([1, 127]) + bytes(22)  # a range of core requests 1-127
FUTURE_CLIENTS = 2


def x11perf_rate(server):
    out = subprocess.run(["x11perf", "-display", server.name, "-noop", "-repeat", "3",
                          "-time", "2"], capture_output=True, text=True, timeout=120).stdout
    rates = [float(m) for m in re.findall(r"\(\s*([0-9.]+)/sec\)", out)]
    if not rates:
        raise RuntimeError("x11perf printed no rate:\n" + out)
    return rates[-1]  # the average line comes last


def loopback_rate(seconds=2.0):
    """NoOperation requests per second through a loopback TCP connection."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    received = [0]

    def reader():
        conn, _ = listener.accept()
        while True:
            data = conn.recv(1 << 16)
            if not data:
                break
            received[0] += len(data)
        conn.close()

    thread = threading.Thread(target=reader)
    thread.start()
    sender = socket.create_connection(listener.getsockname())
    # x11perf's batches: the requests of one output buffer per write.
    chunk = b"\x7f\x00\x01\x00" * 4096
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        sender.sendall(chunk)
    sender.close()
    thread.join()
    elapsed = time.monotonic() - start
    listener.close()
    return received[0] / 4 / elapsed


class Recorder:
    """A recording client on a raw connection: creates and enables a context recording the
    requests 1-127 of one client specifier, then a thread only takes the data in, counting
    the recorded request bytes, until EndOfData. Parsing nothing more keeps the recorder
    from being the slow end."""

    def __init__(self, server, specifier):
        self.client = RawClient(server.display, "<")
        self.context = self.client.setup()["rid_base"] | 1
        name = RECORD_NAME
        self.client.request(98, struct.pack("<H2x", len(name)) + name)
        reply, _ = self.client.receive()
        if reply[8] != 1:
            raise RuntimeError("the server has no RECORD extension")
        self.opcode = reply[9]
        self.client.request(self.opcode, struct.pack("<IB3xII", self.context, 0, 1, 1) +
                            struct.pack("<I", specifier) + ALL_CORE_REQUESTS, detail=1)
        self.client.request(self.opcode, struct.pack("<I", self.context), detail=5)
        head, _ = self.client.receive()
        if (head[0], head[1]) != (1, 4):
            raise RuntimeError(f"no StartOfData: {head.hex()}")
        self.client.sock.settimeout(None)
        self.recorded = 0
        self.thread = threading.Thread(target=self.drain)
        self.thread.start()

    def drain(self):
        sock = self.client.sock
        pending = bytearray()
        while True:
            data = sock.recv(1 << 20)
            if not data:
                return
            pending += data
            at = 0
            while len(pending) - at >= 32:
                total = 32 + 4 * int.from_bytes(pending[at + 4:at + 8], "little")
                if len(pending) - at < total:
                    break
                category = pending[at + 1]
                if category == 1:  # from a client
                    self.recorded += total - 32
                at += total
                if category == 5:  # EndOfData
                    return
            del pending[:at]

    def finish(self, server):
        """Disables the context from another connection; the recorded request bytes."""
        control = RawClient(server.display, "<")
        control.setup()
        control.request(self.opcode, struct.pack("<I", self.context), detail=6)
        control.request(43)  # GetInputFocus: the disable is done when its reply comes
        control.receive()
        self.thread.join(timeout=60)
        control.close()
        self.client.close()
        return self.recorded


def measure(binary):
    """The three runs' rates against the server binary."""
    import conftest
    conftest.BINARY = binary
    server = Server(tempfile.mkdtemp(prefix="tessellanx-bench-"), free_display()).start()
    try:
        results = {"no context": x11perf_rate(server)}
        other = RawClient(server.display, "<")
        base = other.setup()["rid_base"]
        recorder = Recorder(server, base)
        results["recording another client"] = x11perf_rate(server)
        if recorder.finish(server) != 0:
            raise RuntimeError("the idle client had requests recorded")
        recorder = Recorder(server, FUTURE_CLIENTS)
        results["recording x11perf's requests 1-127"] = x11perf_rate(server)
        recorded = recorder.finish(server)
        # x11perf's NoOperation requests, 4 bytes each, must have reached the recorder.
        if recorded < 4 * results["recording x11perf's requests 1-127"]:
            raise RuntimeError(f"only {recorded} bytes of requests were recorded")
        print(f"{binary}: recorded while x11perf ran: {recorded:,} bytes of requests")
        other.close()
    finally:
        server.stop()
    return results


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("server", nargs="?", default="build/tessellanx")
    parser.add_argument("--before", help="a server to compare with: each round measures it, "
                        "then the server, and prints the ratios of the two")
    parser.add_argument("--rounds", type=int, default=None,
                        help="rounds (default 1, or 3 with --before)")
    args = parser.parse_args(argv)
    binary = os.path.abspath(args.server)
    os.environ["TESSELLANX"] = binary
    rounds = args.rounds or (3 if args.before else 1)
    ratios = {}
    for round_number in range(rounds):
        before = measure(os.path.abspath(args.before)) if args.before else None
        results = measure(binary)
        limit = loopback_rate()
        print(f"loopback transfer of NoOperation requests: {limit:,.0f}/s (the limit)")
        for name, rate in results.items():
            line = (f"x11perf -noop, {name}: {rate:,.0f}/s, ratio to the limit "
                    f"{rate / limit:.3f}, to no context {rate / results['no context']:.3f}")
            if before:
                ratio = rate / before[name]
                ratios.setdefault(name, []).append(ratio)
                line += f", to before {ratio:.3f} (before {before[name]:,.0f}/s)"
            print(line)
    for name, values in ratios.items():
        print(f"x11perf -noop, {name}: after/before {min(values):.3f}-{max(values):.3f} "
              f"over {len(values)} rounds")


if __name__ == "__main__":
    main(sys.argv[1:])
