"""The display calibration from outside: the start-up question when drawing settings are
missing, and a test acting as the tuning program through its window, the shared instance
record and message 1079."""
import mmap
import os
import struct
import time

import pytest

from test_optional_libraries import control, wait_for

PERF_ITEMS = range(93, 104)
DEFAULTS = {95: 1, 99: 1, 103: 3, 93: 2, 94: 2, 100: 1, 97: 1, 96: 1, 101: 2, 102: 2, 98: 2}
QUESTION_CAPTION = "X Server Performance Tuning"
EXCHANGE = 12  # the calibration block's offset in the instance record


def stored_items(server):
    items = {}
    with open(os.path.join(server.folder, "qlmcfg.ini")) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            if key.isdigit():
                items[int(key)] = value
    return items


def boxes(server, text):
    """The boxes shown whose line holds the text."""
    return [line for line in control(server, "boxes") if text in line]


def questions(server):
    return boxes(server, f'caption="{QUESTION_CAPTION}"')


def start(server_factory, items, *args, answers=None):
    srv = server_factory(items)
    if answers is not None:
        srv.env["TESSELLAN_BOX_ANSWERS"] = f"{QUESTION_CAPTION}={answers}"
    return srv.start(*args)


def settle(server):
    """Lets the first dispatch turn (where the start-up check runs) pass."""
    control(server, "list")
    time.sleep(0.3)
    control(server, "list")


def test_missing_item_asks_and_no_stores_the_defaults(server_factory):
    items = {item: DEFAULTS[item] for item in PERF_ITEMS if item != 99}
    first = start(server_factory, items, answers="no")
    assert wait_for(lambda: questions(first))
    written = wait_for(lambda: stored_items(first).get(99) and stored_items(first))
    assert {item: int(written[item]) for item in PERF_ITEMS} == DEFAULTS
    assert len(questions(first)) == 1

    # Everything stored now: the next server asks nothing.
    second = start(server_factory, {item: written[item] for item in PERF_ITEMS})
    settle(second)
    assert questions(second) == []


@pytest.mark.parametrize("with_program", [False, True])
def test_yes_starts_the_tuning_program_or_warns(server_factory, with_program):
    srv = server_factory({item: 1 for item in PERF_ITEMS if item != 97})
    srv.env["TESSELLAN_BOX_ANSWERS"] = f"{QUESTION_CAPTION}=yes"
    program = os.path.join(srv.folder, "speedlab.exe")
    if with_program:
        # A stand-in that ends at once: only its start is looked at.
        with open(program, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(program, 0o755)
    srv.start()
    assert wait_for(lambda: questions(srv))
    settle(srv)
    warnings = boxes(srv, "Performance GUI Application could not be started.")
    if with_program:
        assert warnings == []
        assert control(srv, "programs")[-1].split("\t") == [program, "-i"]
    else:
        assert len(warnings) == 1
        # The attempt is recorded; the program was not there to start.
        assert control(srv, "programs")[-1].split("\t") == [program, "-i"]
    # Nothing is written when the question was answered yes.
    assert 97 not in stored_items(srv)


class TuningProgram:
    """A test acting as the tuning program: its own window and the shared record."""

    def __init__(self, server):
        self.server = server
        self.hwnd = control(server, "foreign-create", 600, 600, 20, 20, "tuner")[0].split()[0]
        path = f"/dev/shm/tessellan-{os.geteuid()}-map-QLMMap_{server.display}"
        self.file = open(path, "r+b")
        self.record = mmap.mmap(self.file.fileno(), 52)

    def field(self, offset, fmt="<I"):
        return struct.unpack_from(fmt, self.record, EXCHANGE + offset)[0]

    def set(self, offset, value, fmt="<I"):
        struct.pack_into(fmt, self.record, EXCHANGE + offset, value)

    def ask(self, action, mask, apply=0):
        self.set(0, int(self.hwnd, 16))
        self.set(8, mask)
        self.set(5, apply, "<B")
        main = struct.unpack_from("<I", self.record, 0)[0]
        control(self.server, "post", main, 1079, action)

    def answers(self):
        """The actions the server posted to the tuning program's window."""
        # The server answers the socket only between two timed records: allow for a slow
        # machine.
        return [int(line.split()[1], 16) for line in
                control(self.server, "foreign-messages", self.hwnd, timeout=120)
                if line.split()[0] == "0x0437"]

    def close(self):
        self.record.close()
        self.file.close()


@pytest.fixture
def stored(server_factory):
    return {item: DEFAULTS[item] for item in PERF_ITEMS}


def test_measuring_reports_each_record_with_both_times(server_factory, stored):
    srv = start(server_factory, stored)
    settle(srv)
    tuner = TuningProgram(srv)
    # A frozen clock: every run takes 0 ticks, so each record is drawn once per pass.
    control(srv, "clock", "freeze", 0)
    tuner.set(16, 0xDEADBEEF)
    tuner.set(20, 0xDEADBEEF)
    # Wide lines and points: timed in the order 0, 8.
    tuner.ask(1, 0x101)
    assert wait_for(lambda: len(tuner.answers()) == 2, timeout=120)
    assert set(tuner.answers()) == {4}
    assert tuner.field(12) == 1 << 8
    assert (tuner.field(16), tuner.field(20)) == (0, 0)
    # Wide lines chose the batched lines and the PatBlt spans (no mode won by 120 ticks).
    assert (tuner.field(6, "<B"), tuner.field(7, "<B")) == (1, 3)
    assert tuner.field(4, "<B") == 0

    # Request bits above the nine records ask for nothing.
    tuner.set(12, 0)
    tuner.ask(1, 0xFFFFFE00)
    tuner.ask(2, 0x200, apply=2)
    control(srv, "list")
    time.sleep(0.3)
    assert len(tuner.answers()) == 2
    assert tuner.field(12) == 0

    # A reset answers at once.
    tuner.ask(3, 0)
    assert wait_for(lambda: len(tuner.answers()) == 3)
    tuner.close()


def test_single_window_mode_refuses(server_factory, stored):
    srv = start(server_factory, stored, "-singlewindow")
    settle(srv)
    tuner = TuningProgram(srv)
    tuner.ask(1, 0x100)
    assert wait_for(lambda: tuner.answers() == [6])
    tuner.close()
