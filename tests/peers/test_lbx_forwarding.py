"""Real X clients carried over one LBX link by the emulator's forwarding mode behave as when
connected directly."""
import os
import re
import subprocess

import pytest

from conftest import free_display
from lbx.forward import Forwarder

COMMANDS = [
    ["xdpyinfo"],
    ["xprop", "-root"],
    ["xwininfo", "-root", "-tree"],
    ["xlsatoms"],
]


def run(command, display):
    env = dict(os.environ, DISPLAY=f"127.0.0.1:{display}")
    done = subprocess.run(command, env=env, capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    text = done.stdout.decode(errors="replace")
    return re.sub(r"127\.0\.0\.1:\d+", "DISPLAY", text)


@pytest.fixture
def forwarded(server_factory, request):
    server = server_factory().start("-ac")
    forwarders = []

    def make(order="<", options=b"\0"):
        forwarder = Forwarder(server.display, free_display(), order, options)
        forwarders.append(forwarder)
        return server, forwarder

    yield make
    for forwarder in forwarders:
        forwarder.close()


@pytest.mark.parametrize("order", ["<", ">"])
@pytest.mark.parametrize("command", COMMANDS, ids=lambda c: " ".join(c))
def test_client_output_equals_the_direct_one(forwarded, order, command):
    server, forwarder = forwarded(order)
    direct = run(command, server.display)
    through = run(command, forwarder.display)
    assert through == direct
