"""Injected input with "+kb": xdotool (which reads the XKB map to choose its keys) drives the
pointer and types through XTEST into an xcffib listener, xmacrorec2 records (through RECORD)
the keys that xdotool types, and cnee records injected input and replays it."""
import os
import subprocess
import time

import pytest
import xcffib
import xcffib.xproto as xp

from test_desktop import wait_for
from test_xkb_startup import make_server
from test_xtest import Listener

SHIFT = xp.KeyButMask.Shift
XK_Escape = 0xFF1B


@pytest.fixture
def kb(server_factory):
    return make_server(server_factory).start("+kb")


class KeyListener(Listener):
    """The test_xtest listener, holding the keyboard focus and gathering events with a
    deadline instead of a pause."""

    def __init__(self, server):
        super().__init__(server)
        self.conn.core.SetInputFocus(xp.InputFocus._None, self.window, 0)
        self.conn.core.GetInputFocus().reply()
        setup = self.conn.get_setup()
        self.first = setup.min_keycode
        reply = self.conn.core.GetKeyboardMapping(
            self.first, setup.max_keycode - self.first + 1).reply()
        self.per = reply.keysyms_per_keycode
        self.keysyms = list(reply.keysyms)
        modifiers = self.conn.core.GetModifierMapping().reply()
        self.modifier_keys = {k for k in modifiers.keycodes if k}

    def sym(self, keycode, column):
        row = self.keysyms[(keycode - self.first) * self.per:][:self.per]
        # A row with one keysym serves both columns (its upper case when it has one).
        if column == 1 and row[1] == 0:
            return row[0]
        return row[column]

    def keycode_of(self, keysym):
        for index in range(0, len(self.keysyms), self.per):
            if self.keysyms[index] == keysym:
                return self.first + index // self.per
        raise AssertionError(f"keysym {keysym:#x} not in the map")

    def gather(self, done, timeout=20):
        """Events until done(events) holds, with a deadline."""
        found = []
        deadline = time.monotonic() + timeout
        while not done(found) and time.monotonic() < deadline:
            self.conn.core.GetInputFocus().reply()
            event = self.conn.poll_for_event()
            if event is None:
                time.sleep(0.02)
            else:
                found.append(event)
        return found

    def text(self, events):
        """The characters the presses of non-modifier keys give, by the core rules."""
        chars = []
        for e in events:
            if isinstance(e, xp.KeyPressEvent) and e.detail not in self.modifier_keys:
                chars.append(chr(self.sym(e.detail, 1 if e.state & SHIFT else 0)))
        return "".join(chars)


def releases_all(events):
    """Every key pressed has been released again (the last event of each key a release)."""
    last = {}
    for e in events:
        if isinstance(e, (xp.KeyPressEvent, xp.KeyReleaseEvent)):
            last[e.detail] = type(e)
    return bool(last) and all(kind is xp.KeyReleaseEvent for kind in last.values())


def xdotool(server, *args):
    subprocess.run(["xdotool", *args], env=server.client_env(), check=True, timeout=30,
                   capture_output=True)


def test_xdotool_pointer_and_keys_reach_a_listener(kb):
    listener = KeyListener(kb)
    pointer_types = (xp.MotionNotifyEvent, xp.ButtonPressEvent, xp.ButtonReleaseEvent)

    def pointer(events):
        return [(type(e).__name__, e.detail, e.root_x, e.root_y, e.event_x, e.event_y,
                 e.state) for e in events if isinstance(e, pointer_types)]

    xdotool(kb, "mousemove", "150", "100")
    got = listener.gather(lambda ev: pointer(ev))
    assert pointer(got)[-1] == ("MotionNotifyEvent", 0, 150, 100, 50, 50, 0)
    xdotool(kb, "mousemove_relative", "10", "5")
    got = listener.gather(lambda ev: pointer(ev))
    assert pointer(got) == [("MotionNotifyEvent", 0, 160, 105, 60, 55, 0)]
    xdotool(kb, "click", "1")
    got = listener.gather(lambda ev: len(pointer(ev)) >= 2)
    assert pointer(got) == [("ButtonPressEvent", 1, 160, 105, 60, 55, 0),
                            ("ButtonReleaseEvent", 1, 160, 105, 60, 55,
                             xp.KeyButMask.Button1)]

    # A chord: the key comes with Shift in its state, and nothing is left down.
    xdotool(kb, "key", "shift+a")
    got = listener.gather(lambda ev: releases_all(ev) and listener.text(ev))
    assert listener.text(got) == "A"
    assert all(e.event == listener.window for e in got)
    # Text: xdotool finds each character's key and level in the map it read.
    xdotool(kb, "type", "--delay", "0", "Hi there!")
    got = listener.gather(lambda ev: releases_all(ev) and len(listener.text(ev)) >= 9)
    assert listener.text(got) == "Hi there!"
    keys = listener.conn.core.QueryKeymap().reply().keys
    assert not any(keys)
    assert listener.conn.core.QueryPointer(listener.root).reply().mask == 0


def test_xmacrorec2_records_what_xdotool_types(kb, tmp_path):
    listener = KeyListener(kb)
    quit_key = listener.keycode_of(XK_Escape)
    errors = tmp_path / "xmacrorec2.err"
    with open(tmp_path / "xmacrorec2.out", "w") as out, open(errors, "w") as err:
        recorder = subprocess.Popen(["xmacrorec2", "-k", str(quit_key)], env=kb.client_env(),
                                    stdout=out, stderr=err)
    try:
        assert wait_for(lambda: "Got Start Of Data" in errors.read_text(), 20), \
            errors.read_text()
        xdotool(kb, "type", "--delay", "0", "Hi!")
        xdotool(kb, "key", "Escape")
        # The quit key ends the recording.
        assert recorder.wait(timeout=20) == 0
    finally:
        if recorder.poll() is None:
            recorder.kill()
            recorder.wait()
    lines = (tmp_path / "xmacrorec2.out").read_text().splitlines()
    presses = [line.split()[1] for line in lines if line.startswith("KeyStrPress")]
    releases = [line.split()[1] for line in lines if line.startswith("KeyStrRelease")]
    # xmacrorec2 names each key by its first keysym; H and ! need Shift held.
    assert [k for k in presses if k != "Shift_L"] == ["h", "i", "1"]
    assert presses[:2] == ["Shift_L", "h"]
    assert presses[presses.index("i") + 1:][:2] == ["Shift_L", "1"]
    assert sorted(presses) == sorted(releases)


def record_with_cnee(kb, tmp_path, count, inject):
    """cnee's recording (its event lines: "0,type,x,y,button,key,0,time") of count device
    events made by inject()."""
    recording = tmp_path / "input.xns"
    log = tmp_path / "cnee.log"
    with open(log, "w") as out:
        recorder = subprocess.Popen(
            ["cnee", "--record", "--keyboard", "--mouse", "--events-to-record", str(count),
             "-rfdd", "-o", str(recording), "--verbose"], env=kb.client_env(), stdout=out,
            stderr=subprocess.STDOUT)
    try:
        assert wait_for(lambda: "enable context" in log.read_text(), 20), log.read_text()
        inject()
        assert recorder.wait(timeout=20) == 0
    finally:
        if recorder.poll() is None:
            recorder.kill()
            recorder.wait()
    return recording, [line.split(",") for line in recording.read_text().splitlines()
                       if line[:1].isdigit()]


def test_cnee_records_injected_input(kb, tmp_path):
    # cnee records from its data connection ("-rfdd"): in its default mode it enables the
    # context there, then reads only its other connection and records nothing (the same
    # without "+kb").
    listener = KeyListener(kb)
    a, b = listener.keycode_of(ord("a")), listener.keycode_of(ord("b"))

    def inject():
        xdotool(kb, "type", "--delay", "0", "ab")
        xdotool(kb, "click", "1")

    _, events = record_with_cnee(kb, tmp_path, 6, inject)
    # Buttons are in the fifth field, keys in the sixth.
    seen = [(int(e[1]), int(e[4]) if e[1] in ("4", "5") else int(e[5])) for e in events]
    assert seen == [(2, a), (3, a), (2, b), (3, b), (4, 1), (5, 1)], events
    times = [int(e[-1]) for e in events]
    assert times == sorted(times)


@pytest.mark.skip(reason="cnee's replay needs XInputExtension (XI2) to tell device events from "
                         "the master device's; without it it replays none ('Not replaying "
                         "master device events'), and the server has no XInputExtension")
def test_cnee_replays_a_recording(kb, tmp_path):
    listener = KeyListener(kb)
    recording, _ = record_with_cnee(
        kb, tmp_path, 4, lambda: xdotool(kb, "type", "--delay", "0", "ab"))
    listener.gather(lambda ev: releases_all(ev) and len(listener.text(ev)) >= 2)
    subprocess.run(["cnee", "--replay", "-ns", "-f", str(recording)], env=kb.client_env(),
                   check=True, timeout=60, capture_output=True)
    got = listener.gather(lambda ev: releases_all(ev) and len(listener.text(ev)) >= 2)
    assert listener.text(got) == "ab"
