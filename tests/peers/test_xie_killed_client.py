"""A client killed (SIGKILL) while its flo runs: the server stops working for the flo at once,
however busy the machine. The client is a process of its own reading a 4000 x 3000 Gaussian
Geometry flow; the test watches the server's processor time (user + system, from
/proc/<pid>/stat), not the wall clock, so that a loaded machine does not decide the result.

The Geometry scales a 1000 x 750 source up four times. Its 12 MB of output are made as the
client reads them: the export holds about a MiB of unread output and the flo then waits for its
reader, and the 750 KB the client sent are no reason to run ahead. (Fed a 4000 x 3000 source,
the flo would make much of its output while the pieces arrive, since it must turn the client's
data into output rather than hold both, and would leave too little work in the read phase to
tell a server that stops from one that runs on.)"""
import os
import subprocess
import sys
import time

import pytest

import xie_client as xc
from xie_client import XieClient

WIDTH, HEIGHT = 4000, 3000
SCALE = 4
SOURCE_WIDTH, SOURCE_HEIGHT = WIDTH // SCALE, HEIGHT // SCALE
RADIUS = 4
# Bytes a GetClientData asks for: as much as the export holds before it waits, and more than
# the flo makes between two reads, so the flo is running (in slices) when the client is killed.
READ_BYTES = 1 << 20
# How long the flow's own steps may take on a loaded two-core machine (not a check of speed).
PATIENCE = 120
# The server's processor time the flo must have had before the kill: it is well under way.
RUN_BEFORE_KILL = 0.3
# After the kill has been seen (the client reaped), the server's processor time is watched for
# WATCH seconds of wall time and may grow by at most CPU_BOUND seconds. A server that sees the
# closed connection stops within one slice (a few milliseconds) and then only closes the
# client: some 0.03 s here, with the sanitizers, idle or loaded. A server that runs the flo on
# until it waits for its reader makes a MiB or two more of the scaled Gaussian output: more
# than 5 s of processor time here with the sanitizers. It passes the bound within the watch as
# long as the loaded machine gives it a tenth of a core (here, with a burner per core and other
# builds, it had two thirds).
WATCH = 5.0
CPU_BOUND = 0.5


def cpu_seconds(pid):
    """The process's user and system time so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def read_flow(display):
    """The killed client: feeds the whole image, then reads the Geometry's output for ever,
    saying "reading" once it begins."""
    x = XieClient(display, "<")
    x.sock.settimeout(PATIENCE)
    space = x.info["rid_base"] + 0x40
    x.resource(xc.CREATE_PHOTOSPACE, space)
    elements = [x.import_client_photo(width=(SOURCE_WIDTH, 0, 0), height=(SOURCE_HEIGHT, 0, 0)),
                x.geometry(1, WIDTH, HEIGHT, coefficients=(1 / SCALE, 0, 0, 1 / SCALE, 0, 0),
                           technique=10, params=x.geometry_gaussian(radius=RADIUS, sigma=2.0)),
                x.export_client_photo(2)]
    x.execute_immediate(space, 1, b"".join(elements), count=len(elements), notify=False)
    rows = 64
    block = bytes(range(256)) * (SOURCE_WIDTH * rows // 256) + bytes(SOURCE_WIDTH * rows % 256)
    for y in range(0, SOURCE_HEIGHT, rows):
        count = min(rows, SOURCE_HEIGHT - y)
        x.put_client_data(space, 1, 1, block[:SOURCE_WIDTH * count],
                          final=y + count == SOURCE_HEIGHT)
    # Requests are served in order: once the first read is answered, every piece has been
    # taken in and what is left to kill is the reading of a running flo.
    first = True
    while True:
        reply = x.get_client_data(space, 1, 3, READ_BYTES)
        assert reply[0] == 1, x.flo_error(reply)
        if first:
            print("reading", flush=True)
            first = False
        if reply[1] == 1:
            print("finished", flush=True)  # too fast a server: the test says so
            return


@pytest.mark.parametrize("load", [False, True], ids=["idle", "loaded"])
def test_killed_clients_running_flo_stops_at_once(server, load):
    pid = server.process.pid
    # A processor-bound process per core, ended by its id.
    burners = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
               for _ in range(os.cpu_count() if load else 0)]
    child = None
    try:
        child = subprocess.Popen([sys.executable, __file__, str(server.display)],
                                 stdout=subprocess.PIPE, cwd=os.path.dirname(__file__))
        assert child.stdout.readline().strip() == b"reading", "the client failed"
        began = cpu_seconds(pid)
        deadline = time.monotonic() + PATIENCE
        while cpu_seconds(pid) - began < RUN_BEFORE_KILL:
            assert child.poll() is None, "the client ended"
            assert time.monotonic() < deadline, "the flo never ran"
            time.sleep(0.01)
        child.kill()
        child.wait()
        killed = cpu_seconds(pid)
        watch_end = time.monotonic() + WATCH
        used = 0.0
        while time.monotonic() < watch_end and used <= CPU_BOUND:
            time.sleep(0.05)
            used = cpu_seconds(pid) - killed
        print(f"server processor time after the kill: {used:.2f} s")
        assert used <= CPU_BOUND, f"the server went on for the killed client's flo: " \
                                  f"{used:.2f} s of processor time"
    finally:
        for process in burners + ([child] if child is not None else []):
            if process.poll() is None:
                process.kill()
            process.wait()
    # The server serves others still.
    other = XieClient(server.display, "<")
    other.sync()
    other.close()


# A client that queues many Gaussian flos and closes: its flos can give their output to no one
# once the server has seen it go. Each would make a MiB or two of scaled output (some 0.1 s of
# processor time here, several times that with the sanitizers) before it waited for a reader.
QUEUED_FLOS = 200
# The scheduler's slice (wall time). A server that saw the client go only after giving each of
# its flos a slice would spend, for each, what it gets of the processor in a slice: the bound
# takes half of that, at the share of a core the server had while the flos ran before the
# close (all of it idle, less on a loaded machine, where a slice gets less done too).
SLICE_SECONDS = 0.004
# What the close itself may take: the end of the flo running at the close, and the going of
# every flo queued behind it without a slice. Some 0.05-0.13 s here with the sanitizers, idle
# or with the server and seven processor-bound processes on two cores; a slice each took
# 1.3-1.4 s idle and 0.8 s so loaded, and a server that runs them all takes tens of seconds.
QUEUED_CPU_ALLOWANCE = 0.2


def flo_exists(other, space, flo):
    """Whether the other client's QueryPhotoflo finds the flo (state 3: no such flo)."""
    reply = other.query_photoflo(space, flo)
    assert reply[0] == 1, reply
    return reply[1] != 3


def test_queued_flos_of_a_closed_client_do_not_run_on(server):
    """One connection sends 200 x [ExecuteImmediate of 8 x 8 -> Geometry to 4000 x 3000 GAUSSIAN
    -> ExportClientPhoto, PutClientData of its 64 bytes (final)] and closes while the first
    runs: the requests behind the close are still served, in order, but the flos they start
    deliver to no one and do not run, so the server spends about nothing more on the client."""
    pid = server.process.pid
    x = XieClient(server.display, "<")
    other = XieClient(server.display, "<")
    other.sock.settimeout(PATIENCE)
    space = x.info["rid_base"] + 0x40
    x.resource(xc.CREATE_PHOTOSPACE, space)
    elements = [x.import_client_photo(),
                x.geometry(1, WIDTH, HEIGHT, coefficients=(8 / WIDTH, 0, 0, 8 / HEIGHT, 0, 0),
                           technique=10, params=x.geometry_gaussian(radius=RADIUS, sigma=2.0)),
                x.export_client_photo(2)]
    began, began_at = cpu_seconds(pid), time.monotonic()
    for flo in range(1, QUEUED_FLOS + 1):
        x.execute_immediate(space, flo, b"".join(elements), count=len(elements), notify=False)
        x.put_client_data(space, flo, 1, bytes(range(64)), final=True)
    # The first flo runs: the requests are being served.
    deadline = time.monotonic() + PATIENCE
    while not flo_exists(other, space, 1) or cpu_seconds(pid) - began < RUN_BEFORE_KILL:
        assert time.monotonic() < deadline, "the flos never ran"
        time.sleep(0.01)
    x.close()
    closed, closed_at = cpu_seconds(pid), time.monotonic()
    share = min(1.0, (closed - began) / (closed_at - began_at))
    # The photospace, and so its flos, go when the server has served the client's last request
    # and closed it.
    while flo_exists(other, space, 1):
        assert time.monotonic() < deadline + PATIENCE, "the client was never closed"
        time.sleep(0.02)
    used = cpu_seconds(pid) - closed
    bound = QUEUED_CPU_ALLOWANCE + QUEUED_FLOS * SLICE_SECONDS * share / 2
    print(f"server processor time from the close to the client's end: {used:.2f} s (bound "
          f"{bound:.2f} s at {share:.0%} of a core before the close)")
    assert used <= bound, f"the server ran the closed client's flos: {used:.2f} s of " \
                          f"processor time"
    other.sync()
    other.close()


if __name__ == "__main__":
    read_flow(int(sys.argv[1]))
