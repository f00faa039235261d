"""Real X clients carried over one LBX link by the emulator's forwarding mode behave as when
connected directly."""
import os
import re
import subprocess

import time

import pytest

from conftest import CLIENT_DEADLINE, free_display
from test_desktop import control, windows
import test_whole_clients as whole_clients
from test_xev_input import Xev
from lbx.forward import Forwarder
from lbx.proxy import zlib_option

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

    def make(order="<", options=b"\0", motion=0):
        forwarder = Forwarder(server.display, free_display(), order, options, motion)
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


@pytest.mark.parametrize("level", [1, 9])
@pytest.mark.parametrize("order", ["<", ">"])
def test_client_output_over_the_zlib_stream(forwarded, order, level):
    server, forwarder = forwarded(order, b"\1" + zlib_option(level))
    assert forwarder.link.stream is not None
    for command in COMMANDS:
        assert run(command, forwarder.display) == run(command, server.display)
    assert forwarder.link.stream.packets["compressed"] > 0


def logo_picture(server, display):
    """xlogo's client area once drawn, xlogo connected to the display: rows of pixels."""
    return whole_clients.logo_picture(server,
                                      dict(os.environ, DISPLAY=f"127.0.0.1:{display}"))[1]


@pytest.mark.parametrize("order", ["<", ">"])
def test_xlogo_draws_the_same_picture(forwarded, order):
    server, forwarder = forwarded(order)
    direct = logo_picture(server, server.display)
    # The window has gone before the next one shows.
    deadline = time.monotonic() + CLIENT_DEADLINE
    while any(e.get("title") == "xlogo" for e in windows(server)) and \
            time.monotonic() < deadline:
        time.sleep(0.1)
    through = logo_picture(server, forwarder.display)
    assert through == direct


class Through:
    """The server as xev sees it through the forwarder (its window queries go direct)."""

    def __init__(self, server, display):
        self.server = server
        self.name = server.name
        self.display = display

    def client_env(self):
        return dict(os.environ, DISPLAY=f"127.0.0.1:{self.display}")


def pointer_report(server, target, tmp_path):
    xev = Xev(target, tmp_path)
    try:
        xev.next_events("Expose")
        for x, y in [(100, 100), (130, 110), (133, 112), (150, 120)]:
            control(server, "mouse", xev.x + x, xev.y + y)
        control(server, "mouse", xev.x + 150, xev.y + 120, "left", "down")
        control(server, "mouse", xev.x + 150, xev.y + 120, "left", "up")
        events = xev.next_events("ButtonRelease")
    finally:
        xev.close()
    return [(kind, fields.get("pointer", ())[3:]) for kind, _, fields in events
            if kind in ("MotionNotify", "ButtonPress", "ButtonRelease", "EnterNotify")]


def test_xev_sees_the_same_pointer_events_once_motion_is_allowed(forwarded, tmp_path):
    server, forwarder = forwarded(motion=1000)
    (tmp_path / "direct").mkdir()
    (tmp_path / "through").mkdir()
    direct = pointer_report(server, server, tmp_path / "direct")
    control(server, "mouse", 5, 5)
    through = pointer_report(server, Through(server, forwarder.display), tmp_path / "through")
    # When the pointer's entry lands relative to xev's own start-up requests depends on the
    # link's latency; the motion and the buttons after it must be the same.
    def motions(report):
        return [place for kind, place in report if kind == "MotionNotify"]

    def buttons(report):
        return [(kind, place) for kind, place in report if kind.startswith("Button")]

    assert len(motions(direct)) >= 2
    assert buttons(through) == buttons(direct)
    seen = iter(motions(through))
    assert all(place in seen for place in motions(direct)), (direct, through)
