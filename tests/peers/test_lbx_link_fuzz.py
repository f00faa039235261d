"""A short run of the link fuzz, tools/fuzz/lbx-link-streams.py: mutated proxy link streams
against a started server while a direct client makes round trips."""
import os
import subprocess

import pytest

FUZZ = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "fuzz",
                    "lbx-link-streams.py")
STREAMS = 500
# The most processor time the server may spend in one round trip of the direct client. A
# server that looks at its sockets only when no client has a whole request buffered spends
# 0.6 s to 3 s in one (the links keep it serving them); one that looks at least every 20 ms
# spends under 0.1 s (the turn it is in). Processor time, not the wait: a loaded machine that
# runs the server seldom lengthens the wait but not that time.
CPU_BOUND = 0.3
# The wait itself only has to end: a server that stops answering fails.
WAIT_BOUND = 30


@pytest.fixture
def open_server(server_factory):
    return server_factory().start("-ac")


def test_mutated_link_streams_leave_a_direct_client_served(open_server):
    """The fuzz's first 500 streams, three at a time: the server lives through them and answers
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
