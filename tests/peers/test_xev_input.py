"""Real clients fed with input given to the virtual desktop (the control socket posts the
Windows messages a person's mouse and keyboard would): xev's report checked field by field in
both window modes, the middle button made from a left and right chord, and text typed into
xterm with Shift and Control."""
import os
import re
import subprocess
import time

import pytest
import xcffib
import xcffib.xproto as xp

from conftest import CLIENT_DEADLINE, wait_for_client
from test_desktop import Client, control, find_titled, press_key, wait_for

VK_SHIFT, SCAN_SHIFT = 0x10, 0x2A
VK_CONTROL, SCAN_CONTROL = 0x11, 0x1D
FOCUS_FOLLOWS_ACTIVATION = 22
EMULATE_3_BUTTONS, EMULATE_3_TIMEOUT = 10, 11
KEYCODE_SHIFT_L, KEYCODE_CONTROL_L = 0x10 + 8, 0x11 + 8
SHIFT, CONTROL, BUTTON1, BUTTON2, BUTTON3 = 0x1, 0x4, 0x100, 0x200, 0x400

HEADER = re.compile(r"^(\w+) event, serial \d+, synthetic (\w+), window (0x[0-9a-f]+),")
FIELDS = {
    "pointer": re.compile(r"root (0x[0-9a-f]+), subw (0x[0-9a-f]+), time (\d+), "
                          r"\((-?\d+),(-?\d+)\), root:\((-?\d+),(-?\d+)\)"),
    "key": re.compile(r"state (0x[0-9a-f]+), keycode (\d+) \(keysym (0x[0-9a-f]+), (\w+)\)"),
    "button": re.compile(r"state (0x[0-9a-f]+), button (\d+)"),
    "motion": re.compile(r"state (0x[0-9a-f]+), is_hint (\d)"),
    "crossing": re.compile(r"mode (\w+), detail (\w+), same_screen (\w+),\s+focus (\w+), "
                           r"state (\d+)"),
    "focus": re.compile(r"mode (\w+), detail (\w+)"),
    "configure": re.compile(r"event (0x[0-9a-f]+), window (0x[0-9a-f]+), \((-?\d+),(-?\d+)\), "
                            r"width (\d+), height (\d+),\s+border_width (\d+)"),
    "text": re.compile(r"XLookupString gives (\d+) bytes: (?:\((\w+)\))?"),
}


def parse_xev(text):
    """xev's report as a list of (type, window, {field group: match groups})."""
    events = []
    for block in text.split("\n\n"):
        block = block.strip()
        header = HEADER.match(block)
        if header is None:
            continue
        fields = {name: m.groups() for name, pattern in FIELDS.items()
                  if (m := pattern.search(block)) is not None}
        events.append((header.group(1), int(header.group(3), 16), fields))
    return events


class Xev:
    """xev with its report in a file; its outer window's inside in root coordinates."""

    def __init__(self, server, tmp_path):
        self.path = tmp_path / "xev.out"
        self.out = open(self.path, "w")
        self.process = subprocess.Popen(["xev", "-geometry", "200x150+100+50"],
                                        env=server.client_env(), stdout=self.out,
                                        stderr=subprocess.STDOUT)
        first = wait_for_client(
            lambda: re.search(r"Outer window is (0x[0-9a-f]+)", self.read()), self.process,
            "xev did not create its window")
        self.window = int(first.group(1), 16)
        wait_for_client(lambda: "Expose event" in self.read(), self.process,
                        "xev's window was not exposed")
        conn = xcffib.connect(display=server.name)
        root = conn.get_setup().roots[0].root
        place = conn.core.TranslateCoordinates(self.window, root, 0, 0).reply()
        self.x, self.y = place.dst_x, place.dst_y
        conn.disconnect()
        self.seen = 0

    def read(self):
        with open(self.path) as f:
            return f.read()

    def next_events(self, kind, count=1, timeout=CLIENT_DEADLINE):
        """The events reported since the last call, once `count` of type `kind` are in."""
        def ready():
            events = parse_xev(self.read())[self.seen:]
            return events if len(of(events, kind)) >= count else None
        events = wait_for(ready, timeout) or parse_xev(self.read())[self.seen:]
        self.seen += len(events)
        return events

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.out.close()


@pytest.fixture(params=["multi", "single"])
def desktop(request, server_factory):
    items = {1: 1} if request.param == "single" else {FOCUS_FOLLOWS_ACTIVATION: 1}
    return request.param, server_factory(items).start()


def screen_point(server, mode, x, y):
    """The screen point that shows root point (x, y)."""
    if mode == "multi":
        return x, y
    frame = find_titled(server, "Tessellan/X")
    return frame["client"][0] + x, frame["client"][1] + y


def of(events, *types):
    return [e for e in events if e[0] in types]


def test_xev_reports_injected_pointer_and_keys(desktop, tmp_path):
    mode, server = desktop
    xev = Xev(server, tmp_path)
    try:
        ox, oy = xev.x, xev.y
        mapped = xev.next_events("Expose")
        if mode == "multi":
            # Activated when shown, and the X focus follows activation.
            focus = of(wait_for(lambda: of(parse_xev(xev.read()), "FocusIn"), CLIENT_DEADLINE)
                       or [], "FocusIn")
            assert focus and focus[0][2]["focus"] == ("NotifyNormal", "NotifyNonlinear")
        assert mapped

        def at(x, y, *button):
            control(server, "mouse", *screen_point(server, mode, ox + x, oy + y), *button)

        at(-20, 100)
        at(100, 100)      # into the outer window, clear of xev's inner window
        at(130, 110)
        at(130, 110, "left", "down")
        at(130, 110, "left", "up")
        at(130, 110, "right", "down")
        at(130, 110, "right", "up")
        events = of(xev.next_events("ButtonRelease", 2), "EnterNotify", "MotionNotify",
                    "ButtonPress", "ButtonRelease")
        assert [e[0] for e in events] == ["EnterNotify", "MotionNotify", "ButtonPress",
                                          "ButtonRelease", "ButtonPress", "ButtonRelease"]
        enter, motion = events[0], events[1]
        assert enter[1] == xev.window
        assert enter[2]["crossing"] == ("NotifyNormal", "NotifyAncestor", "YES", "YES", "0")
        assert enter[2]["pointer"][1] == "0x0"
        assert enter[2]["pointer"][3:] == ("100", "100", str(ox + 100), str(oy + 100))
        assert motion[2]["motion"] == ("0x0", "0")
        assert motion[2]["pointer"][3:] == ("130", "110", str(ox + 130), str(oy + 110))
        buttons = [(e[0], e[2]["button"]) for e in events[2:]]
        assert buttons == [("ButtonPress", ("0x0", "1")), ("ButtonRelease", ("0x100", "1")),
                           ("ButtonPress", ("0x0", "3")), ("ButtonRelease", ("0x400", "3"))]
        times = [int(e[2]["pointer"][2]) for e in events]
        assert times == sorted(times)
        assert all(e[2]["pointer"][3:5] == ("130", "110") for e in events[2:])

        # Shift+a gives "A", Control+c gives the control character.
        for vk, scan, letter, letter_scan in ((VK_SHIFT, SCAN_SHIFT, 0x41, 0x1E),
                                              (VK_CONTROL, SCAN_CONTROL, 0x43, 0x2E)):
            control(server, "key", "down", vk, scan)
            control(server, "key", "down", letter, letter_scan)
            control(server, "key", "up", letter, letter_scan)
            control(server, "key", "up", vk, scan)
        keys = of(xev.next_events("KeyRelease", 4), "KeyPress", "KeyRelease")
        table = [(e[0], e[2]["key"][:2], e[2]["key"][3], e[2]["text"][1]) for e in keys]
        assert table == [
            ("KeyPress", ("0x0", str(KEYCODE_SHIFT_L)), "Shift_L", None),
            ("KeyPress", ("0x1", str(0x41 + 8)), "A", "41"),
            ("KeyRelease", ("0x1", str(0x41 + 8)), "A", "41"),
            ("KeyRelease", ("0x1", str(KEYCODE_SHIFT_L)), "Shift_L", None),
            ("KeyPress", ("0x0", str(KEYCODE_CONTROL_L)), "Control_L", None),
            ("KeyPress", ("0x4", str(0x43 + 8)), "c", "03"),
            ("KeyRelease", ("0x4", str(0x43 + 8)), "c", "03"),
            ("KeyRelease", ("0x4", str(KEYCODE_CONTROL_L)), "Control_L", None),
        ]
        assert all(e[1] == xev.window and e[2]["pointer"][3:5] == ("130", "110") for e in keys)

        # Into another client's top-level beside xev's.
        other = Client(server, "other", x=ox + 250, y=oy, width=100, height=80)
        try:
            other.map()
            find_titled(server, "other" if mode == "multi" else "Tessellan/X")
            if mode == "multi":
                # The new top-level is activated, and the focus follows it.
                out = of(xev.next_events("FocusOut"), "FocusOut")
                assert out[0][1] == xev.window
                assert out[0][2]["focus"] == ("NotifyNormal", "NotifyNonlinear")
            at(300, 40)
            leave = of(xev.next_events("LeaveNotify"), "LeaveNotify")
            has_focus = "NO" if mode == "multi" else "YES"
            assert leave[0][2]["crossing"] == ("NotifyNormal", "NotifyNonlinear", "YES",
                                               has_focus, "0")
            assert leave[0][2]["pointer"][3:] == ("300", "40", str(ox + 300), str(oy + 40))
            if mode == "multi":
                # A user's drag of xev's frame configures its window.
                entry = find_titled(server, "Event Tester")
                control(server, "move", entry["hwnd"], 300, 300)
                moved = of(xev.next_events("ConfigureNotify"), "ConfigureNotify")
                place = moved[-1][2]["configure"]
                assert (int(place[2]), int(place[3])) == (300 + ox - entry["rect"][0],
                                                          300 + oy - entry["rect"][1])
                assert place[4:6] == ("200", "150")
        finally:
            other.close()
    finally:
        xev.close()


def control_batch(server, *lines):
    """Sends several commands in one write, so that they run together, as input arriving
    faster than the server takes it."""
    import socket
    with socket.socket(socket.AF_UNIX) as s:
        s.connect(os.path.join(server.folder, "control.sock"))
        s.sendall("".join(line + "\n" for line in lines).encode())
        answers = b""
        while answers.count(b"\n") < len(lines):
            answers += s.recv(4096)
    assert answers.decode().splitlines() == ["ok"] * len(lines)


def buttons_seen(client, wait=0.5):
    """Button events that arrived within `wait`, read without a round trip (the server may be
    busy waiting for the other half of a chord)."""
    client.conn.flush()
    time.sleep(wait)
    found = []
    while (event := client.conn.poll_for_event()) is not None:
        if isinstance(event, (xp.ButtonPressEvent, xp.ButtonReleaseEvent)):
            kind = "press" if isinstance(event, xp.ButtonPressEvent) else "release"
            found.append((kind, event.detail, event.state))
    return found


def test_left_and_right_chord_is_the_middle_button(server_factory):
    # A long time-out: only the test's clock ends a wait for the other half.
    server = server_factory({EMULATE_3_BUTTONS: 1, EMULATE_3_TIMEOUT: 60000}).start()
    client = Client(server, "chord", x=100, y=50, width=200, height=150)
    try:
        client.conn.core.ChangeWindowAttributes(
            client.window, xp.CW.EventMask,
            [xp.EventMask.ButtonPress | xp.EventMask.ButtonRelease])
        client.map()
        place = find_titled(server, "chord")["client"]
        x, y = place[0] + 50, place[1] + 50
        control(server, "mouse", x, y)
        buttons_seen(client, 0.2)
        # Both halves within the time-out: one middle press; the first release gives nothing,
        # the second the middle release.
        control_batch(server, f"mouse {x} {y} left down", f"mouse {x} {y} right down")
        assert buttons_seen(client) == [("press", 2, 0)]
        control(server, "mouse", x, y, "left", "up")
        assert buttons_seen(client) == []
        control(server, "mouse", x, y, "right", "up")
        assert buttons_seen(client) == [("release", 2, BUTTON2)]
        # One half alone: nothing until the clock passes the time-out, then the left press.
        control(server, "mouse", x, y, "left", "down")
        assert buttons_seen(client) == []
        control(server, "clock", "advance", 30000)
        assert buttons_seen(client) == []
        control(server, "clock", "advance", 30000)
        assert buttons_seen(client) == [("press", 1, 0)]
        # The right button pressed later waits again and is then button 3, not a chord.
        control(server, "mouse", x, y, "right", "down")
        assert buttons_seen(client) == []
        control(server, "clock", "advance", 60000)
        assert buttons_seen(client) == [("press", 3, BUTTON1)]
        control(server, "mouse", x, y, "right", "up")
        control(server, "mouse", x, y, "left", "up")
        assert buttons_seen(client) == [("release", 3, BUTTON1 | BUTTON3),
                                        ("release", 1, BUTTON1)]
    finally:
        client.close()


def test_xterm_receives_typed_text_with_shift_and_control(server_factory, tmp_path):
    server = server_factory().start()
    typed = tmp_path / "typed"
    # The terminal in raw mode hands every byte on as it is; dd keeps the first four.
    ready = tmp_path / "ready"
    command = f"stty raw -echo; : > {ready}; dd bs=1 count=4 of={typed} 2>/dev/null"
    xterm = subprocess.Popen(["xterm", "-T", "typing", "-geometry", "40x10+100+50", "-e", "sh",
                              "-c", command], env=server.client_env(),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        entry = wait_for_client(
            lambda: find_titled(server, "typing", timeout=0), xterm,
            "xterm did not show its window")
        x, y = entry["client"][0] + 40, entry["client"][1] + 40
        control(server, "mouse", x, y)
        control(server, "mouse", x + 10, y + 10)
        wait_for_client(ready.exists, xterm, "the shell did not set the terminal up")

        def press(vk, scan, *held):
            press_key(server, vk, scan, *held)

        shift, ctrl = (VK_SHIFT, SCAN_SHIFT), (VK_CONTROL, SCAN_CONTROL)
        press(0x48, 0x23, shift)   # H
        press(0x49, 0x17)          # i
        press(0x43, 0x2E, ctrl)    # Control+C: 0x03 (no signal in raw mode)
        # Return gives a carriage return, the fourth byte: the terminal may be gone before the
        # key's release.
        control(server, "key", "down", 0x0D, 0x1C)
        xterm.wait(timeout=CLIENT_DEADLINE)
        control(server, "key", "up", 0x0D, 0x1C, check=False)
        assert typed.read_bytes() == b"Hi\x03\r"
    finally:
        if xterm.poll() is None:
            xterm.terminate()
            xterm.wait(timeout=10)


VK_CAPITAL, SCAN_CAPITAL = 0x14, 0x3A
VK_SCROLL, SCAN_SCROLL = 0x91, 0x46
LOCK = 0x2
KEYCODE_A = str(0x41 + 8)


def xmodmap(server, *expressions):
    args = ["xmodmap"]
    for expression in expressions:
        args += ["-e", expression]
    done = subprocess.run(args, env=server.client_env(), capture_output=True, text=True,
                          timeout=CLIENT_DEADLINE)
    assert done.returncode == 0, done.stderr


CAPS_TO_CONTROL = ("clear Lock", "add Control = Caps_Lock")
# With the keyboard extension the keysym Caps_Lock itself locks the key's modifiers: the key
# becomes a Control key by its keysym.
CAPS_TO_CONTROL_XKB = ("clear Lock", "keysym Caps_Lock = Control_L", "add Control = Control_L")


@pytest.mark.parametrize("args, recipe, expected", [
    # Without the keyboard extension the server holds a Lock key down from its first press to
    # its second release; a key a client moved to Control is an ordinary key again.
    ((), CAPS_TO_CONTROL, b"\x03abc"),
    # With it, a key whose keysym is still Caps_Lock locks its modifier, now Control.
    (("+kb",), CAPS_TO_CONTROL, b"\x03\x01\x02\x03"),
    (("+kb",), CAPS_TO_CONTROL_XKB, b"\x03abc"),
])
def test_caps_lock_made_a_control_key_is_let_go_with_the_key(server_factory, tmp_path, args,
                                                             recipe, expected):
    server = server_factory().start(*args)
    typed = tmp_path / "typed"
    ready = tmp_path / "ready"
    command = f"stty raw -echo; : > {ready}; dd bs=1 count=4 of={typed} 2>/dev/null"
    xterm = subprocess.Popen(["xterm", "-T", "typing", "-geometry", "40x10+100+50", "-e", "sh",
                              "-c", command], env=server.client_env(),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        entry = wait_for_client(
            lambda: find_titled(server, "typing", timeout=0), xterm,
            "xterm did not show its window")
        x, y = entry["client"][0] + 40, entry["client"][1] + 40
        control(server, "mouse", x, y)
        control(server, "mouse", x + 10, y + 10)
        wait_for_client(ready.exists, xterm, "the shell did not set the terminal up")
        xmodmap(server, *recipe)
        press_key(server, 0x43, 0x2E, (VK_CAPITAL, SCAN_CAPITAL))   # Caps Lock + c
        for vk, scan in ((0x41, 0x1E), (0x42, 0x30)):               # a b
            press_key(server, vk, scan)
        control(server, "key", "down", 0x43, 0x2E)                  # c, the fourth byte
        xterm.wait(timeout=CLIENT_DEADLINE)
        control(server, "key", "up", 0x43, 0x2E, check=False)
        assert typed.read_bytes() == expected
    finally:
        if xterm.poll() is None:
            xterm.terminate()
            xterm.wait(timeout=10)


def test_a_key_added_to_lock_locks(server_factory, tmp_path):
    server = server_factory({FOCUS_FOLLOWS_ACTIVATION: 1}).start()
    xev = Xev(server, tmp_path)
    try:
        xev.next_events("Expose")
        control(server, "mouse", xev.x + 100, xev.y + 100)
        control(server, "mouse", xev.x + 130, xev.y + 110)
        xmodmap(server, "add Lock = Scroll_Lock")

        def a_pressed():
            keys = of(parse_xev(xev.read())[xev.seen:], "KeyPress", "KeyRelease")
            letters = [e for e in keys if e[2]["key"][1] == KEYCODE_A]
            return keys if any(e[0] == "KeyRelease" for e in letters) else None

        states = []
        # Scroll Lock struck once: held (a Lock) until struck again.
        for _ in range(2):
            press_key(server, VK_SCROLL, SCAN_SCROLL)
            press_key(server, 0x41, 0x1E)
            keys = wait_for(a_pressed, CLIENT_DEADLINE)
            assert keys, parse_xev(xev.read())[xev.seen:]
            xev.seen = len(parse_xev(xev.read()))
            press = [e for e in keys if e[0] == "KeyPress" and e[2]["key"][1] == KEYCODE_A]
            states.append(int(press[0][2]["key"][0], 16) & LOCK)
        assert states == [LOCK, 0]
    finally:
        xev.close()


def test_edge_scrolling_moves_the_frame_until_the_root_edge(server_factory):
    # A root wider than the frame; edge scrolling on in single-window mode.
    server = server_factory({1: 1, 2: 2000, 85: 1}).start()
    conn = xcffib.connect(display=server.name)
    try:
        root = conn.get_setup().roots[0].root
        frame = find_titled(server, "Tessellan/X")
        left, top = frame["client"][0], frame["client"][1]
        state = {"y": 200}

        def origin_x():
            # Away from the margins the pointer at client x 100 is at root x origin + 100 (each
            # reading moves far enough to be reported).
            state["y"] = 500 if state["y"] == 200 else 200
            control(server, "mouse", left + 100, top + state["y"])
            time.sleep(0.3)
            return conn.core.QueryPointer(root).reply().root_x - 100

        # The thumb to 12 (WM_HSCROLL 0x114, SB_THUMBPOSITION).
        control(server, "post", frame["hwnd"], 0x114, 4 | (12 << 16))
        assert origin_x() == 12
        # With a button held at the edge nothing scrolls.
        control(server, "mouse", left + 100, top + 300, "left", "down")
        control(server, "mouse", left + 2, top + 300)
        time.sleep(0.6)
        assert origin_x() == 12
        # Without the button, resting at the edge steps the view toward the root's left edge
        # after a pause, and the view stops at it.
        control(server, "mouse", left + 100, top + 300, "left", "up")
        control(server, "mouse", left + 2, top + 300)
        # Each step repaints the view; a loaded machine takes longer than the pause.
        deadline = time.monotonic() + 15
        while origin_x() != 0 and time.monotonic() < deadline:
            control(server, "mouse", left + 2, top + 300)
            time.sleep(0.5)
        assert origin_x() == 0
        # Resting away from the edges leaves the view where it is.
        control(server, "post", frame["hwnd"], 0x114, 4 | (30 << 16))
        time.sleep(0.6)
        assert origin_x() == 30
    finally:
        conn.disconnect()


def test_edge_move_brings_a_top_level_back_onto_the_display(server_factory):
    server = server_factory({85: 2}).start()
    client = Client(server, "beyond", x=100, y=100, width=200, height=150)
    try:
        client.map()
        entry = find_titled(server, "beyond")
        # A user drags the frame partly beyond the display's left edge.
        control(server, "move", entry["hwnd"], -60, 100)
        assert wait_for(lambda: find_titled(server, "beyond")["rect"][0] == -60)
        # Resting on the window at the display's edge moves it back, a step at a time, until
        # its frame's left edge is at the display's.
        control(server, "mouse", 2, 200)
        assert wait_for(lambda: find_titled(server, "beyond")["rect"][0] == 0)
        time.sleep(0.5)
        entry = find_titled(server, "beyond")
        assert entry["rect"][0] == 0 and entry["rect"][1] == 100
        # The X window follows its frame.
        place = client.conn.core.TranslateCoordinates(client.window, client.root, 0, 0).reply()
        assert (place.dst_x, place.dst_y) == (entry["client"][0], entry["client"][1])
    finally:
        client.close()
