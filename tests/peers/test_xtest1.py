"""XTestExtension1: input given to the virtual desktop captured as input actions (sending modes,
exclusive capture), actions played back with an acknowledgement, one capturer and one player at
a time, and the request errors; from raw clients of both byte orders."""
import struct
import time

import pytest
import xcffib
import xcffib.xproto as xp

from test_byte_orders import OrderedClient
from test_desktop import control

EM = xp.EventMask
VK_A, SCAN_A = 0x41, 0x1E
KEY_A = VK_A + 8  # key codes are the virtual keys plus 8 without a keymap file


class Extension1Client(OrderedClient):
    def __init__(self, display, order="<"):
        super().__init__(display, order)
        name = b"XTestExtension1"
        reply = self.answer(98, self.pack("H2x", len(name)) + name)
        assert reply[8] == 1
        self.major, self.event_base = reply[9], reply[10]

    def call(self, minor, body=b""):
        """Sends a request without a reply; returns its error, or None."""
        self.request(self.major, body, detail=minor)
        self.request(43)  # GetInputFocus: an error of the request comes before its reply
        answer = self.next_answer()
        if answer[0] == 0:
            assert self.next_answer()[0] == 1
            return answer
        return None

    def actions(self, wait=0.3):
        """The action bytes of the input-action events received, in order."""
        time.sleep(wait)
        self.sync()
        found, kept = [], []
        for event in self.events:
            if event[0] & 0x7F == self.event_base:
                found.append(event[4:32])
            else:
                kept.append(event)
        self.events = kept
        return found


def parse(order, events):
    """Each event's actions as tuples: ('key', device, code, release), ('motion', device, dx,
    dy), ('jump', device, x, y), ('delay',)."""
    result = []
    for data in events:
        actions, at = [], 0
        while at < 28:
            header = data[at]
            kind = header & 3
            if kind == 1:
                actions.append(("key", header >> 4, data[at + 1], bool(header & 4)))
                at += 4
            elif kind == 2:
                dx, dy = data[at + 1] & 15, data[at + 1] >> 4
                actions.append(("motion", header >> 4, -dx if header & 4 else dx,
                                -dy if header & 8 else dy))
                at += 4
            elif kind == 3:
                x, y = struct.unpack_from(order + "hh", data, at + 2)
                actions.append(("jump", header >> 4, x, y))
                at += 8
            elif header >= 0xF0:
                actions.append(("delay",))
                at += 8
            else:
                break
        result.append(actions)
    return result


def type_a(server):
    control(server, "key", "down", VK_A, SCAN_A)
    control(server, "key", "up", VK_A, SCAN_A)


@pytest.fixture
def focus_window(server):
    """A mapped top-level that has the keyboard focus on the desktop and selects keys."""
    conn = xcffib.connect(display=server.name)
    screen = conn.get_setup().roots[0]
    window = conn.generate_id()
    conn.core.CreateWindow(screen.root_depth, window, screen.root, 100, 50, 200, 150, 0,
                           xp.WindowClass.InputOutput, screen.root_visual, xp.CW.EventMask,
                           [EM.KeyPress | EM.KeyRelease])
    conn.core.MapWindow(window)
    conn.core.GetInputFocus().reply()
    time.sleep(0.2)
    control(server, "mouse", 150, 100)
    yield conn
    conn.disconnect()


@pytest.mark.parametrize("order", ["<", ">"])
def test_capture_sends_each_action_at_once_in_mode_0(server, focus_window, order):
    capturer = Extension1Client(server.display, order)
    assert capturer.call(2, capturer.pack("I", 0)) is None
    start = parse(order, capturer.actions())
    assert len(start) == 1 and start[0][0][:2] == ("jump", 0)
    control(server, "mouse", 155, 103)          # a small step: a motion action
    control(server, "mouse", 185, 103)          # 30 pixels: a jump
    type_a(server)
    events = parse(order, capturer.actions())
    assert events == [[("motion", 1, 5, 3)], [("jump", 1, 185, 103)],
                      [("key", 2, KEY_A, False)], [("key", 2, KEY_A, True)]]
    # Not exclusive: the window had the keys too.
    keys = []
    while (event := focus_window.poll_for_event()) is not None:
        keys.append(type(event))
    assert keys == [xp.KeyPressEvent, xp.KeyReleaseEvent]
    assert capturer.call(3) is None
    capturer.close()


def test_mode_2_packs_actions_and_exclusive_capture_keeps_all_but_the_abort_release(
        server, focus_window):
    capturer = Extension1Client(server.display)
    assert capturer.call(2, capturer.pack("I", 2 | 1)) is None
    type_a(server)
    assert capturer.actions() == [], "packed actions wait for a full event"
    # The abort key's release is sent at once, with what was waiting.
    control(server, "key", "down", 0x1F, 0x1F)  # virtual key 31: key code 39
    control(server, "key", "up", 0x1F, 0x1F)
    events = parse("<", capturer.actions())
    assert len(events) == 1 and events[0][0][:2] == ("jump", 0)
    assert events[0][1:] == [("key", 2, KEY_A, False), ("key", 2, KEY_A, True),
                             ("key", 2, 39, False), ("key", 2, 39, True)]
    focus_window.core.GetInputFocus().reply()
    seen = []
    while (event := focus_window.poll_for_event()) is not None:
        seen.append((type(event), event.detail))
    # Only the abort key's release reached the core, which drops it: its press never came.
    assert seen == []
    # A second capture is refused while this one runs; StopInput by another client too.
    other = Extension1Client(server.display)
    assert other.call(2, other.pack("I", 0))[1] == 10  # BadAccess
    assert other.call(3)[1] == 10
    assert capturer.call(3) is None
    assert other.call(2, other.pack("I", 0)) is None
    other.close()
    capturer.close()


def key_action(order, code, release, delay=0, device=2):
    return struct.pack(order + "BBH", device * 16 + (4 if release else 0) + 1, code, delay)


def jump_action(order, x, y, delay=0):
    return struct.pack(order + "BxhhH", 1 * 16 + 3, x, y, delay)


def fake_input_body(order, actions, ack):
    return struct.pack(order + "I", 1 if ack else 0) + actions.ljust(64, b"\0")


@pytest.mark.parametrize("order", ["<", ">"])
def test_playback_plays_in_order_and_acknowledges_once(server, focus_window, order):
    player = Extension1Client(server.display, order)
    actions = (jump_action(order, 160, 110) + key_action(order, KEY_A, False, 100)
               + key_action(order, KEY_A, True, 50) + struct.pack(order + "BxHI", 0xF0, 0, 100)
               + jump_action(order, 170, 120))
    start = time.monotonic()
    assert player.call(1, fake_input_body(order, actions, True)) is None
    # A second player is refused while this one plays.
    other = Extension1Client(server.display, order)
    assert other.call(1, fake_input_body(order, jump_action(order, 0, 0), False))[1] == 10
    deadline = time.monotonic() + 3
    acks = []
    while not acks and time.monotonic() < deadline:
        player.sync()
        acks = [e for e in player.events if e[0] == player.event_base + 1]
        time.sleep(0.02)
    assert len(acks) == 1 and time.monotonic() - start >= 0.24
    focus_window.core.GetInputFocus().reply()
    seen = []
    while (event := focus_window.poll_for_event()) is not None:
        seen.append((type(event), event.detail, event.root_x, event.root_y))
    assert seen == [(xp.KeyPressEvent, KEY_A, 160, 110), (xp.KeyReleaseEvent, KEY_A, 160, 110)]
    pointer = focus_window.core.QueryPointer(focus_window.get_setup().roots[0].root).reply()
    assert (pointer.root_x, pointer.root_y) == (170, 120)
    # Once done, another client may play.
    assert other.call(1, fake_input_body(order, jump_action(order, 10, 10), False)) is None
    other.close()
    player.close()


def test_query_input_size_and_wrong_lengths(server):
    client = Extension1Client(server.display, ">")
    client.request(client.major, b"", detail=5)
    reply = client.next_answer()
    assert reply[0] == 1 and struct.unpack_from(">I", reply, 8)[0] == 100
    for minor, body in ((1, b"\0" * 8), (2, b""), (3, b"\0" * 4), (4, b"\0" * 4), (5, b"\0" * 4),
                        (9, b"")):
        answer = client.call(minor, body)
        assert answer is not None and answer[1] == (1 if minor == 9 else 16), minor
    assert client.call(4) is None  # Reset
    client.close()


class LibraryClient:
    """tests/peers/c/xtest1_client.c: the extension through libXext's own calls."""

    def __init__(self, server, program):
        import subprocess
        self.process = subprocess.Popen([program], env=server.client_env(), text=True,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        lines = []
        while (answer := self.process.stdout.readline().strip()) != "done":
            assert answer, "the library client ended"
            lines.append(answer)
        return lines

    def actions(self, wait=0.3):
        time.sleep(wait)
        lines = self.command("events")
        return parse("<", [bytes.fromhex(line) for line in lines[:-1]])

    def close(self):
        self.process.stdin.close()
        assert self.process.wait(10) == 0


@pytest.fixture(scope="module")
def library_program(tmp_path_factory):
    import os
    import subprocess
    source = os.path.join(os.path.dirname(__file__), "c", "xtest1_client.c")
    program = str(tmp_path_factory.mktemp("xtest1") / "xtest1_client")
    subprocess.run(["cc", "-Wall", "-Werror", "-o", program, source, "-lXext", "-lX11"],
                   check=True, timeout=60)
    return program


def test_library_capture_in_modes_0_and_2(server, focus_window, library_program):
    capturer = LibraryClient(server, library_program)
    assert capturer.command("query") == ["size 0 100"]
    assert capturer.command("get 0") == []
    start = capturer.actions()
    assert len(start) == 1 and start[0][0][:2] == ("jump", 0)
    control(server, "mouse", 155, 103)          # a small step: a motion action
    control(server, "mouse", 185, 103)          # 30 pixels: a jump
    type_a(server)
    assert capturer.actions() == [[("motion", 1, 5, 3)], [("jump", 1, 185, 103)],
                                  [("key", 2, KEY_A, False)], [("key", 2, KEY_A, True)]]
    assert capturer.command("stop") == []
    while focus_window.poll_for_event() is not None:
        pass

    # Packed and exclusive: keys wait for a full event or the abort key's release, and the
    # core sees none of them.
    assert capturer.command("get 3") == []
    type_a(server)
    assert capturer.actions() == [], "packed actions wait for a full event"
    control(server, "key", "down", 0x1F, 0x1F)  # virtual key 31: key code 39
    control(server, "key", "up", 0x1F, 0x1F)
    events = capturer.actions()
    assert len(events) == 1 and events[0][0][:2] == ("jump", 0)
    assert events[0][1:] == [("key", 2, KEY_A, False), ("key", 2, KEY_A, True),
                             ("key", 2, 39, False), ("key", 2, 39, True)]
    focus_window.core.GetInputFocus().reply()
    assert focus_window.poll_for_event() is None
    other = LibraryClient(server, library_program)
    assert other.command("get 0") == ["error 10"]  # BadAccess: one capturer at a time
    assert capturer.command("stop") == []
    other.close()
    capturer.close()


def test_library_playback_acknowledges_once(server, focus_window, library_program):
    player = LibraryClient(server, library_program)
    actions = (jump_action("<", 160, 110) + key_action("<", KEY_A, False, 100)
               + key_action("<", KEY_A, True, 50) + struct.pack("<BxHI", 0xF0, 0, 300)
               + jump_action("<", 170, 120))
    assert player.command(f"play {actions.hex()} 1") == []
    other = LibraryClient(server, library_program)
    assert other.command(f"play {jump_action('<', 0, 0).hex()} 0") == ["error 10"]
    deadline = time.monotonic() + 3
    acks = ["acks 0"]
    while acks == ["acks 0"] and time.monotonic() < deadline:
        time.sleep(0.05)
        acks = player.command("acks")
    time.sleep(0.2)
    assert player.command("acks") == ["acks 1"]
    focus_window.core.GetInputFocus().reply()
    seen = []
    while (event := focus_window.poll_for_event()) is not None:
        seen.append((type(event), event.detail, event.root_x, event.root_y))
    assert seen == [(xp.KeyPressEvent, KEY_A, 160, 110), (xp.KeyReleaseEvent, KEY_A, 160, 110)]
    other.close()
    player.close()
