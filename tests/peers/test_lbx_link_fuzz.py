"""A short run of the link fuzz, tools/fuzz/lbx-link-streams.py: mutated proxy link streams
against a started server while a direct client makes round trips."""
import os
import subprocess

import pytest

FUZZ = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "fuzz",
                    "lbx-link-streams.py")
STREAMS = 800
# The most processor time the server may spend while the direct client waits for one round
# trip (less the time the client waits for a processor itself: the server may run on then).
# A server that looks at its sockets only when no client has a whole request buffered spent
# 0.9 s to 2.8 s in one (the links keep it serving them), on an idle machine and on two cores
# each also running a busy loop; one that looks at least every 20 ms spent 0.07 s to 0.12 s
# idle and 0.11 s to 0.49 s so loaded (a turn of a link, slower when the caches are shared).
# Processor time, not the wait: load lengthens the wait far more.
CPU_BOUND = 0.7
# The wait itself only has to end: a server that stops answering fails.
WAIT_BOUND = 30


@pytest.fixture
def open_server(server_factory):
    return server_factory().start("-ac")


def test_mutated_link_streams_leave_a_direct_client_served(open_server):
    """The fuzz's first 800 streams, three at a time: the server lives through them and answers
    every round trip of the direct client without spending more than CPU_BOUND on others in
    any of them."""
    run = subprocess.run(
        ["/usr/bin/python3", FUZZ, f":{open_server.display}", "--streams", str(STREAMS),
         "--server-pid", str(open_server.process.pid), "--cpu-bound", str(CPU_BOUND),
         "--bound", str(WAIT_BOUND)],
        capture_output=True, text=True, timeout=900)
    assert run.returncode == 0, run.stdout + run.stderr
    assert f"streams: {STREAMS} " in run.stdout, run.stdout
    assert open_server.process.poll() is None
