#!/usr/bin/python3
"""x11perf -noop against a started server, beside its physical limit: the same 4-byte
NoOperation requests written through a loopback TCP connection to a reader that only takes
them in. Three runs: no RECORD context, one recording another client's requests, and one
recording every new client's requests 1-127 (which x11perf then is).

Run:  /usr/bin/python3 tools/bench/x11perf_noop.py [server binary]  (default build/tessellanx)
Prints requests per second of each run, the loopback rate and the ratios.
"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "peers"))
from conftest import Server, free_display  # noqa: E402

RECORDER = os.path.join(os.path.dirname(__file__), "..", "..", "tests", "peers",
                        "record_recorder.py")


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


def recorder(server, specifier):
    process = subprocess.Popen(["/usr/bin/python3", RECORDER, server.name, "0", specifier,
                                "requests"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
    if not process.stdout.readline():
        raise RuntimeError(process.stderr.read())
    return process


def main():
    os.environ["TESSELLANX"] = os.path.abspath(sys.argv[1] if len(sys.argv) > 1
                                               else "build/tessellanx")
    import conftest
    conftest.BINARY = os.environ["TESSELLANX"]
    server = Server(tempfile.mkdtemp(prefix="tessellanx-bench-"), free_display()).start()
    try:
        results = {"no context": x11perf_rate(server)}
        other = socket.create_connection(("127.0.0.1", 6000 + server.display))
        other.sendall(b"l\0\x0b\0\0\0\0\0\0\0\0\0")
        reply = other.recv(8)
        assert reply[0] == 1
        base_reply = other.recv(1 << 16)
        base = int.from_bytes(base_reply[4:8], "little")
        process = recorder(server, hex(base))
        results["recording another client"] = x11perf_rate(server)
        process.kill()
        process.wait()
        process = recorder(server, "1")  # XRecordFutureClients
        results["recording x11perf's requests 1-127"] = x11perf_rate(server)
        process.kill()
        process.wait()
        other.close()
    finally:
        server.stop()
    limit = loopback_rate()
    print(f"loopback transfer of NoOperation requests: {limit:,.0f}/s (the limit)")
    for name, rate in results.items():
        print(f"x11perf -noop, {name}: {rate:,.0f}/s, ratio to the limit {rate / limit:.3f}")


if __name__ == "__main__":
    main()
