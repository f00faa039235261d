#!/usr/bin/python3
"""x11perf -noop and GetInputFocus round trips against a started server, beside their physical
limits: the same 4-byte NoOperation requests written through a loopback TCP connection to a
reader that only takes them in, and the same request bytes to a reader that answers each with
32 bytes. Four runs: no RECORD context, one recording another client's requests, one
recording every new client's requests 1-127 (which x11perf then is), and x11perf -sync -noop
(Xlib follows each NoOperation with a GetInputFocus and waits for its reply: a round trip).
Beside them, the server's processor time (/proc/PID/schedstat) per NoOperation and per
GetInputFocus round trip of a raw client: what the work costs, without the time the server
waited for a processor.

Run:  /usr/bin/python3 tools/bench/x11perf_noop.py [server binary]  (default build/tessellanx)
          [--before OTHER_BINARY] [--rounds N] [--instructions] [--requests N]
Prints the rate of each run, its limit and the ratios. With --before, each round starts both
servers and measures every run on the two back to back, the first of the pair alternating,
so that both see the same load; the end gives the median of the paired ratios (after/before
of rates, before/after of processor times: above 1 is faster) and their range. A loaded
machine moves single rates by a third and more; processor times far less.

--instructions adds what no load moves: the instructions the server executes per NoOperation
(alone, with a RECORD context recording another client, and with one recording its own
client) and per GetInputFocus round trip, counted by valgrind's callgrind over N and 2N of
them (the difference, so that the round trip closing each batch cancels out), and with
--before the ratio before/after of those counts. Before each counted round trip the client
waits until the server sleeps in its wait (its state in /proc): a round trip is then the
whole way from a sleeping server to its reply, the same from run to run, where one sent at
once costs less or more by how often the wait finds it already there.
"""
import argparse
import os
import re
import shutil
import socket
import statistics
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


def x11perf_rate(server, *options):
    """x11perf -noop's average rate, with the options (e.g. -sync)."""
    out = subprocess.run(["x11perf", "-display", server.name, "-noop", "-repeat", "2",
                          "-time", "1", *options],
                         capture_output=True, text=True, timeout=120).stdout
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

    def __init__(self, server, specifier, timeout=5):
        self.client = RawClient(server.display, "<")
        self.client.sock.settimeout(timeout)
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

    def finish(self, server, timeout=5):
        """Disables the context from another connection; the recorded request bytes."""
        control = RawClient(server.display, "<")
        control.sock.settimeout(timeout)
        control.setup()
        control.request(self.opcode, struct.pack("<I", self.context), detail=6)
        control.request(43)  # GetInputFocus: the disable is done when its reply comes
        control.receive()
        self.thread.join(timeout=60)
        control.close()
        self.client.close()
        return self.recorded


RUNS = ["no context", "recording another client", "recording x11perf's requests 1-127",
        "round trips (-sync)"]
NOOP = b"\x7f\x00\x01\x00"
CPU_RUNS = ["NoOperation", "GetInputFocus round trip"]
CPU_REQUESTS = 1 << 22
CPU_ROUND_TRIPS = 5000
CPU_PAIRS = 3  # processor-time pairs of each run in a round
GET_INPUT_FOCUS_BYTES = 4


class Bench:
    """A started server and the idle client whose requests the second run records."""

    def __init__(self, binary):
        import conftest
        conftest.BINARY = binary
        self.folder = tempfile.mkdtemp(prefix="tessellanx-bench-")
        self.server = Server(self.folder, free_display()).start()
        self.other = RawClient(self.server.display, "<")
        self.other_base = self.other.setup()["rid_base"]
        self.timed = RawClient(self.server.display, "<")
        self.timed.setup()

    def run(self, name):
        """The rate of one of RUNS."""
        server = self.server
        if name == "no context":
            return x11perf_rate(server)
        if name == "recording another client":
            recorder = Recorder(server, self.other_base)
            rate = x11perf_rate(server)
            if recorder.finish(server) != 0:
                raise RuntimeError("the idle client had requests recorded")
            return rate
        if name == "recording x11perf's requests 1-127":
            recorder = Recorder(server, FUTURE_CLIENTS)
            rate = x11perf_rate(server)
            recorded = recorder.finish(server)
            # x11perf's NoOperation requests, 4 bytes each, must have reached the recorder.
            if recorded < 4 * rate:
                raise RuntimeError(f"only {recorded} bytes of requests were recorded")
            return rate
        return x11perf_rate(server, "-sync")

    def cpu_time(self, name):
        """The server's processor time (ns) per request of one of CPU_RUNS, from a raw client."""
        client = self.timed
        start = server_cpu_ns(self.server.process.pid)
        if name == "NoOperation":
            count = CPU_REQUESTS
            chunk = NOOP * 4096  # x11perf's batches: the requests of one output buffer
            for _ in range(count // 4096):
                client.sock.sendall(chunk)
            client.request(43)  # the requests are done when GetInputFocus's reply comes
            client.receive()
            count = count // 4096 * 4096
        else:
            count = CPU_ROUND_TRIPS
            for _ in range(count):
                client.request(43)
                client.receive()
        return (server_cpu_ns(self.server.process.pid) - start) / count

    def stop(self):
        self.other.close()
        self.timed.close()
        self.server.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


def server_cpu_ns(pid):
    """The processor time the process's main thread has had, in nanoseconds: what its work
    costs, without the time it waited for a processor on a loaded machine."""
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0])


def measure_rounds(binaries, rounds):
    """Each round starts a server of each binary (label -> path) and measures every run and
    processor time on them back to back, the order of the pair alternating; prints the rates,
    their limits and, with two binaries, the paired ratios and their medians."""
    from extension_round_trips import loopback_round_trips
    ratios = {}
    labels = list(binaries)
    for round_number in range(rounds):
        order = labels if round_number % 2 else labels[::-1]
        benches = {}
        try:
            for label in order:
                benches[label] = Bench(binaries[label])
            results = {label: {} for label in order}
            for name in RUNS:
                for label in order:
                    results[label][name] = benches[label].run(name)
            cpu = {label: {name: [] for name in CPU_RUNS} for label in order}
            for pair in range(CPU_PAIRS):
                for name in CPU_RUNS:
                    for label in (order if pair % 2 else order[::-1]):
                        cpu[label][name].append(benches[label].cpu_time(name))
        finally:
            for bench in benches.values():
                bench.stop()
        limits = {"requests": loopback_rate(),
                  # x11perf -sync's NoOperation and GetInputFocus, and the 32-byte reply.
                  "round trips": loopback_round_trips(len(NOOP) + GET_INPUT_FOCUS_BYTES)}
        sequence = f" ({' first, '.join(order)} second)" if len(order) > 1 else ""
        print(f"round {round_number + 1}{sequence}: loopback "
              f"NoOperation requests {limits['requests']:,.0f}/s, loopback round trips "
              f"{limits['round trips']:,.0f}/s (the limits)")
        after = results["after"]
        for name in RUNS:
            rate = after[name]
            limit = limits["round trips" if "round trips" in name else "requests"]
            line = f"  x11perf -noop, {name}: {rate:,.0f}/s, ratio to the limit {rate / limit:.3f}"
            if "recording" in name:
                line += f", to no context {rate / after['no context']:.3f}"
            if "before" in results:
                ratio = rate / results["before"][name]
                ratios.setdefault(name, []).append(ratio)
                line += f", to before {ratio:.3f} (before {results['before'][name]:,.0f}/s)"
            print(line)
        for name in CPU_RUNS:
            times = cpu["after"][name]
            line = (f"  server processor time per {name}: "
                    f"{', '.join(f'{t:,.0f}' for t in times)} ns")
            if "before" in cpu:
                pairs = list(zip(cpu["before"][name], times))
                key = f"server processor time per {name}"
                ratios.setdefault(key, []).extend(b / a for b, a in pairs)
                line += (f", before {', '.join(f'{b:,.0f}' for b, _ in pairs)} ns, before/after "
                         f"{', '.join(f'{b / a:.3f}' for b, a in pairs)}")
            print(line)
    for name, values in ratios.items():
        what = name if name.startswith("server") else f"x11perf -noop, {name}"
        kind = "before/after" if name.startswith("server") else "after/before"
        print(f"{what}: {kind} median {statistics.median(values):.3f}, "
              f"range {min(values):.3f}-{max(values):.3f} over {len(values)} pairs")


class CallgrindServer:
    """The server run by valgrind's callgrind, which counts the instructions it executes
    between a zeroing and a dump (callgrind_control)."""

    def __init__(self, binary):
        import conftest
        self.folder = tempfile.mkdtemp(prefix="tessellanx-callgrind-")
        self.output = os.path.join(self.folder, "callgrind.out")
        wrapper = os.path.join(self.folder, "under-callgrind")
        with open(wrapper, "w") as f:
            f.write(f'#!/bin/sh\nexec valgrind --tool=callgrind --callgrind-out-file='
                    f'"{self.output}" "{binary}" "$@"\n')
        os.chmod(wrapper, 0o755)
        conftest.BINARY = wrapper
        self.server = Server(self.folder, free_display())
        try:
            self.server.start(wait_for_port=False)
            self.server.wait_for_port(timeout=CALLGRIND_DEADLINE)
        except BaseException:
            if self.server.process is not None and self.server.process.poll() is None:
                self.server.process.kill()
                self.server.process.wait()
            shutil.rmtree(self.folder, ignore_errors=True)
            raise
        self.dumps = 0

    def control(self, *options):
        subprocess.run(["callgrind_control", *options, str(self.server.process.pid)],
                       check=True, capture_output=True, timeout=CALLGRIND_DEADLINE)

    def count(self, action):
        """The instructions the server executes while action() runs."""
        self.control("-z")
        action()
        self.control("-d")
        self.dumps += 1
        path = f"{self.output}.{self.dumps}"
        deadline = time.monotonic() + CALLGRIND_DEADLINE
        while True:
            try:
                with open(path) as f:
                    for line in f:
                        if line.startswith("totals:"):  # the dump's last line
                            return int(line.split()[1])
            except FileNotFoundError:
                pass
            if time.monotonic() > deadline:
                raise RuntimeError(f"callgrind wrote no complete {path}")
            time.sleep(0.1)

    def stop(self):
        # Ended here, with the time valgrind needs; stop() then checks the exit status.
        self.server.process.terminate()
        self.server.process.wait(timeout=CALLGRIND_DEADLINE)
        self.server.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


# How long the server run by valgrind may take to start, answer and end on a loaded machine.
CALLGRIND_DEADLINE = 600


def wait_until_asleep(pid):
    """Returns once the process sleeps (blocked in a wait)."""
    deadline = time.monotonic() + CALLGRIND_DEADLINE
    while True:
        with open(f"/proc/{pid}/stat") as f:
            if f.read().rsplit(")", 1)[1].split()[0] == "S":
                return
        if time.monotonic() > deadline:
            raise RuntimeError("the server did not go back to its wait")


def instructions(binary, requests):
    """Instructions per NoOperation (alone, another client recorded, its own client recorded)
    and per GetInputFocus round trip."""
    counted = CallgrindServer(binary)
    server = counted.server
    try:
        client = RawClient(server.display, "<")
        client.sock.settimeout(CALLGRIND_DEADLINE)
        base = client.setup()["rid_base"]

        def noops(count):
            def send():
                client.sock.sendall(NOOP * count)
                client.request(43)  # the requests are done when GetInputFocus's reply comes
                client.receive()
            return send

        def round_trips(count):
            def send():
                for _ in range(count):
                    wait_until_asleep(server.process.pid)
                    client.request(43)
                    client.receive()
            return send

        def per_one(make, count):
            return (counted.count(make(2 * count)) - counted.count(make(count))) / count

        results = {"NoOperation": per_one(noops, requests)}
        other = RawClient(server.display, "<")
        other.sock.settimeout(CALLGRIND_DEADLINE)
        recorder = Recorder(server, other.setup()["rid_base"], timeout=CALLGRIND_DEADLINE)
        results["NoOperation, another client recorded"] = per_one(noops, requests)
        if recorder.finish(server, timeout=CALLGRIND_DEADLINE) != 0:
            raise RuntimeError("the idle client had requests recorded")
        other.close()
        recorder = Recorder(server, base, timeout=CALLGRIND_DEADLINE)
        results["NoOperation, its client recorded"] = per_one(noops, requests)
        recorded = recorder.finish(server, timeout=CALLGRIND_DEADLINE)
        # 3 * requests NoOperations and two GetInputFocus requests, 4 bytes each.
        if recorded != 4 * (3 * requests + 2):
            raise RuntimeError(f"{recorded} bytes of requests were recorded")
        trips = max(requests // 100, 1)
        results["GetInputFocus round trip"] = per_one(round_trips, trips)
        client.close()
    finally:
        counted.stop()
    return results


def compare_instructions(binaries, requests):
    counts = {label: instructions(path, requests) for label, path in binaries.items()}
    for name, after in counts["after"].items():
        line = f"instructions per {name}: {after:,.1f}"
        if "before" in counts:
            before = counts["before"][name]
            line += f", before {before:,.1f}, before/after {before / after:.3f}"
        print(line)


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("server", nargs="?", default="build/tessellanx")
    parser.add_argument("--before", help="a server to compare with: each round measures both, "
                        "back to back, and prints the ratios of the two")
    parser.add_argument("--rounds", type=int, default=None,
                        help="rounds (default 1, or 5 with --before)")
    parser.add_argument("--instructions", action="store_true",
                        help="count the server's instructions per request with callgrind")
    parser.add_argument("--requests", type=int, default=100000,
                        help="NoOperation requests of a counted batch (round trips: 1/100)")
    args = parser.parse_args(argv)
    binaries = {"after": os.path.abspath(args.server)}
    if args.before:
        binaries["before"] = os.path.abspath(args.before)
    os.environ["TESSELLANX"] = binaries["after"]
    if args.instructions:
        compare_instructions(binaries, args.requests)
    measure_rounds(binaries, args.rounds or (5 if args.before else 1))


if __name__ == "__main__":
    main(sys.argv[1:])
