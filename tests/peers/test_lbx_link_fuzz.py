"""A short run of the link fuzz, tools/fuzz/lbx-link-streams.py: mutated proxy link streams
against a started server while a direct client makes round trips."""
import os
import subprocess

import pytest

FUZZ = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "fuzz",
                    "lbx-link-streams.py")
STREAMS = 800
# The server's processor time while the direct client waits for one round trip (less the time
# the client waits for a processor itself: the server may run on then), and how many round
# trips may take more. A server that looks at its sockets only when no client has a whole
# request buffered (the links keep it serving them) spent more than 0.15 s in 10 to 13 of some
# 700 round trips on an idle machine, more beside a whole parallel test run on eight cores; one
# that looks at least every 20 ms in none of some 970, idle or so loaded, and in one round trip
# of a whole test run (0.84 s: the sanitizer recycling freed memory). Processor time and a count
# of round trips, not the longest wait: load lengthens the wait far more, and a single slow step
# is no fault.
CPU_BOUND = 0.15
CPU_OVER = 4
# The wait itself only has to end: a server that stops answering fails.
WAIT_BOUND = 30


@pytest.fixture
def open_server(server_factory):
    server = server_factory().start("-ac")
    # After the streams, the sanitizer's leak check at the server's exit takes some 2 s over
    # what they left allocated (0.13 s without it), several times that on a loaded machine.
    server.stop_seconds = 60
    return server


def test_mutated_link_streams_leave_a_direct_client_served(open_server):
    """The fuzz's first 800 streams, three at a time: the server lives through them and answers
    every round trip of the direct client, spending more than CPU_BOUND on others in at most
    CPU_OVER of them."""
    run = subprocess.run(
        ["/usr/bin/python3", FUZZ, f":{open_server.display}", "--streams", str(STREAMS),
         "--server-pid", str(open_server.process.pid), "--cpu-bound", str(CPU_BOUND),
         "--cpu-over", str(CPU_OVER),
         "--bound", str(WAIT_BOUND)],
        capture_output=True, text=True, timeout=900)
    assert run.returncode == 0, run.stdout + run.stderr
    assert f"streams: {STREAMS} " in run.stdout, run.stdout
    assert open_server.process.poll() is None
