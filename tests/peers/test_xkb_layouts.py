"""A person's keyboard with "+kb" on Debian's stock XKB data: the server starts on its own key
codes and keymap "qlm" (a full keymap: names, types, geometry), xkbcomp, xkbset and xkbprint read
it, xdotool types into xterm, and a layout that setxkbmap loads by name types its symbols from
XTEST key codes and from Windows key messages alike (key codes come from scan codes), with its
virtual modifiers bound (AltGr, NumLock, the Alt+Shift group switch)."""
import os
import re
import queue
import subprocess
import threading
import time

import pytest
import xcffib
import xcffib.xproto as xp
import xcffib.xtest

from test_desktop import control, wait_for
from test_xkb_startup import FALLBACK, make_server, run

KEY_PRESS, KEY_RELEASE, BUTTON_PRESS, BUTTON_RELEASE, MOTION_NOTIFY = 2, 3, 4, 5, 6
READER_SOURCE = os.path.join(os.path.dirname(__file__), "c", "xkb_key_reader.c")


def stock_server(server_factory, *extra):
    """A "+kb" server on the stock data, both Alt keys going to X (item 5), and one client kept
    connected so that no reset brings the start-up keymap back between clients."""
    srv = make_server(lambda: server_factory(items={5: 3}), base=False).start("+kb", *extra)
    extensions = run(srv, "xdpyinfo", "-queryExtensions")
    assert "XKEYBOARD" in extensions, "asked for +kb and got no XKEYBOARD"
    srv.keeper = xcffib.connect(display=srv.name)
    return srv


@pytest.fixture
def kb(server_factory):
    return stock_server(server_factory)


@pytest.fixture(scope="module")
def reader_program(tmp_path_factory):
    program = tmp_path_factory.mktemp("reader") / "xkb_key_reader"
    subprocess.run(["cc", "-Wall", "-Werror", "-o", str(program), READER_SOURCE, "-lX11"],
                   check=True, timeout=60)
    return str(program)


class KeyReader:
    """The C client: a focused window that prints each key press as Xlib with XKB reads it."""

    def __init__(self, program, srv):
        self.process = subprocess.Popen([program], env=srv.client_env(), stdout=subprocess.PIPE,
                                        text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        ready = self.lines.get(timeout=30)
        assert ready.startswith("ready"), ready

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.strip())

    def presses(self, count, timeout=30):
        """The next count presses as (key code, state, keysym name)."""
        got = []
        deadline = time.monotonic() + timeout
        while len(got) < count:
            line = self.lines.get(timeout=max(0.1, deadline - time.monotonic()))
            code, state, name = line.split()
            got.append((int(code), int(state, 16), name))
        return got

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def xtest_keys(conn, *codes):
    """Each code pressed in order, then all released in reverse order."""
    test = conn(xcffib.xtest.key)
    for code in codes:
        test.FakeInput(KEY_PRESS, code, 0, 0, 0, 0, 0)
    for code in reversed(codes):
        test.FakeInput(KEY_RELEASE, code, 0, 0, 0, 0, 0)
    conn.core.GetInputFocus().reply()


def windows_keys(srv, *keys):
    """Windows key messages: each (virtual key, scan code with 0x100 for an extended key,
    system message) pressed in order, then released in reverse order."""
    for vk, scan, system in keys:
        control(srv, "key", "down", hex(vk), hex(scan), *(["sys"] if system else []))
    for vk, scan, system in reversed(keys):
        control(srv, "key", "up", hex(vk), hex(scan), *(["sys"] if system else []))


def test_stock_data_gives_a_full_keymap(kb, tmp_path):
    assert FALLBACK not in kb.log()
    # The rules that give this keymap, so that setxkbmap keeps the key codes.
    names = run(kb, "xprop", "-root", "_XKB_RULES_NAMES")
    assert names.strip() == '_XKB_RULES_NAMES(STRING) = "base", "pc105", "us", "", ""'
    query = subprocess.run(["xkbset", "q"], env=kb.client_env(), capture_output=True,
                           text=True, timeout=60)
    assert query.returncode == 0 and "Repeat Keys = On" in query.stdout, query.stderr
    printed = tmp_path / "keyboard.ps"
    subprocess.run(["xkbprint", "-o", str(printed), kb.name], env=kb.client_env(), check=True,
                   capture_output=True, timeout=60)
    assert printed.read_bytes().startswith(b"%!PS")
    first, second = tmp_path / "first.xkb", tmp_path / "second.xkb"
    run(kb, "xkbcomp", "-w", "0", kb.name, str(first))
    text = first.read_text()
    assert 'xkb_keycodes "qlm"' in text
    assert "<AE01> = 10;" in text and "<RALT> = 113;" in text
    assert 'xkb_geometry "pc' in text
    assert 'type "FOUR_LEVEL"' in text
    assert re.search(r"key <AD01> \{\s+type= \"ALPHABETIC\",\s+symbols\[Group1\]= \[\s+q,\s+Q \]",
                     text)
    assert re.search(r"key  <KP1> \{\s+\[\s+KP_End,\s+KP_1 \] \}", text)
    # Back into the server, and read again: the same keys, symbols, actions and geometry
    # (xkbcomp itself drops the type entries that give level 1 and makes the symbols name a
    # plain word), and from then on the same keymap each time round.
    third = tmp_path / "third.xkb"
    run(kb, "xkbcomp", "-w", "0", str(first), kb.name)
    run(kb, "xkbcomp", "-w", "0", kb.name, str(second))
    symbols = lambda keymap: keymap[keymap.index("xkb_symbols"):].split("\n", 1)[1]
    assert symbols(second.read_text()) == symbols(text)
    run(kb, "xkbcomp", "-w", "0", str(second), kb.name)
    run(kb, "xkbcomp", "-w", "0", kb.name, str(third))
    assert third.read_text() == second.read_text()


def test_xdotool_types_into_xterm(kb, tmp_path):
    typed, ready = tmp_path / "typed", tmp_path / "ready"
    xterm = subprocess.Popen(
        ["xterm", "-geometry", "60x5+0+0", "-e", "sh", "-c",
         f"stty -icanon; touch {ready}; exec cat > {typed}"],
        env=kb.client_env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: ready.exists(), 30)
        # xterm takes the focus when it maps; wait until it holds it.
        conn = kb.keeper
        wait_for(lambda: conn.core.GetInputFocus().reply().focus > 1, 30)
        # xdotool types a character the keymap lacks (ä) on a spare key that it maps for the
        # keystroke and maps back right after: the delay lets xterm look the key up before
        # the mapping changes again. xterm asks for the new mapping only when it reads the
        # notice of the change, so on a loaded machine those characters get a longer delay.
        for text, delay in (("zy abc Hello ", "150"), ("äöü", "600")):
            subprocess.run(["xdotool", "type", "--delay", delay, text],
                           env=kb.client_env(), check=True, timeout=60)
        subprocess.run(["xdotool", "key", "Return"], env=kb.client_env(), check=True,
                       timeout=60)
        wait_for(lambda: typed.exists() and typed.read_bytes().endswith(b"\n"), 30)
        assert typed.read_text(encoding="utf-8") == "zy abc Hello äöü\n"
    finally:
        xterm.terminate()
        xterm.wait(timeout=10)


def test_german_layout_from_xtest_and_windows_keys(kb, reader_program):
    run(kb, "setxkbmap", "-layout", "de")
    conn = kb.keeper
    reader = KeyReader(reader_program, kb)
    try:
        # XTEST: the Z position (29) and the Y position (52) trade their letters; AltGr+q;
        # NumLock then keypad 1 (NumLock pressed again to restore it).
        for codes in ((29,), (52,), (36,), (113, 24), (77,), (87,), (77,)):
            xtest_keys(conn, *codes)
        got = reader.presses(8)
        assert [(c, n) for c, _, n in got] == [
            (29, "z"), (52, "y"), (36, "Return"), (113, "ISO_Level3_Shift"), (24, "at"),
            (77, "Num_Lock"), (87, "KP_1"), (77, "Num_Lock")]
        assert got[4][1] & 0x80 and got[6][1] & 0x10
        # Windows key messages, by scan code: Z (0x15) and Y (0x2C) of a German keyboard,
        # Return, right Alt (extended 0x38) with Q, NumLock (extended 0x45) then keypad 1
        # (End without NumLock on the Windows side, scan 0x4F).
        windows_keys(kb, (0x5A, 0x15, False))
        windows_keys(kb, (0x59, 0x2C, False))
        windows_keys(kb, (0x0D, 0x1C, False))
        windows_keys(kb, (0x12, 0x138, True), (0x51, 0x10, True))
        windows_keys(kb, (0x90, 0x145, False))
        windows_keys(kb, (0x23, 0x4F, False))
        windows_keys(kb, (0x90, 0x145, False))
        got = reader.presses(8)
        assert [(c, n) for c, _, n in got] == [
            (29, "z"), (52, "y"), (36, "Return"), (113, "ISO_Level3_Shift"), (24, "at"),
            (77, "Num_Lock"), (87, "KP_1"), (77, "Num_Lock")]
        assert got[4][1] & 0x80 and got[6][1] & 0x10
    finally:
        reader.close()


def test_alt_shift_switches_groups_in_both_orders(kb, reader_program):
    run(kb, "setxkbmap", "-layout", "us,ru", "-option", "grp:alt_shift_toggle")
    conn = kb.keeper
    reader = KeyReader(reader_program, kb)
    try:
        alt, shift, a = 64, 50, 38
        for chord in ((alt, shift), (alt, shift), (shift, alt), (shift, alt)):
            xtest_keys(conn, *chord)
            xtest_keys(conn, a)
        letters = [(state >> 13 & 3, name) for code, state, name in reader.presses(12)
                   if code == a]
        assert letters == [(1, "Cyrillic_ef"), (0, "a"), (1, "Cyrillic_ef"), (0, "a")]
    finally:
        reader.close()


def test_passive_button_grab_on_a_fresh_server_has_state_0(server_factory):
    srv = stock_server(server_factory)
    conn = xcffib.connect(display=srv.name)
    screen = conn.get_setup().roots[0]
    window = conn.generate_id()
    conn.core.CreateWindow(screen.root_depth, window, screen.root, 20, 20, 100, 100, 0,
                           xp.WindowClass.InputOutput, screen.root_visual, 0, [])
    conn.core.MapWindow(window)
    conn.core.GrabButtonChecked(False, window, xp.EventMask.ButtonPress, xp.GrabMode.Async,
                                xp.GrabMode.Async, 0, 0, 1, xp.ModMask.Any).check()
    conn.core.GetInputFocus().reply()
    test = conn(xcffib.xtest.key)

    def press_and_state(press):
        press()
        found = []

        def pressed():
            event = conn.poll_for_event()
            while event is not None:
                if isinstance(event, xp.ButtonPressEvent):
                    found.append(event.state)
                event = conn.poll_for_event()
            return found
        wait_for(pressed, 20)
        return found[0]

    def xtest_click():
        test.FakeInput(MOTION_NOTIFY, 0, 0, screen.root, 50, 50, 0)
        test.FakeInput(BUTTON_PRESS, 1, 0, 0, 0, 0, 0)
        test.FakeInput(BUTTON_RELEASE, 1, 0, 0, 0, 0, 0)
        conn.core.GetInputFocus().reply()

    def windows_click():
        control(srv, "mouse", 60, 60, "left", "down")
        control(srv, "mouse", 60, 60, "left", "up")

    assert press_and_state(xtest_click) == 0
    assert press_and_state(windows_click) == 0
    conn.disconnect()


def test_xdotool_types_level_three_under_german(kb, reader_program):
    """xdotool sets a modifier by pressing the first key of its row: Mod5's must be
    ISO_Level3_Shift (not Mode_switch, which switches the group) for the German AltGr keys."""
    run(kb, "setxkbmap", "-layout", "de")
    rows = run(kb, "xmodmap", "-pm")
    mod5 = re.search(r"^mod5\s+(\S+)", rows, re.MULTILINE)
    assert mod5 and mod5.group(1) == "ISO_Level3_Shift", rows
    reader = KeyReader(reader_program, kb)
    modifiers = {"ISO_Level3_Shift", "Mode_switch", "Shift_L", "Shift_R"}

    def typed(count):
        got = []
        deadline = time.monotonic() + 60
        while len(got) < count:
            (_, state, name), = reader.presses(1, timeout=max(0.1, deadline - time.monotonic()))
            if name not in modifiers:
                got.append(name)
        return got
    try:
        subprocess.run(["xdotool", "type", "@€{[]}\\~|"], env=kb.client_env(), check=True,
                       timeout=60)
        assert typed(9) == ["at", "EuroSign", "braceleft", "bracketleft", "bracketright",
                            "braceright", "backslash", "asciitilde", "bar"]
        subprocess.run(["xdotool", "key", "ISO_Level3_Shift+q"], env=kb.client_env(),
                       check=True, timeout=60)
        assert typed(1) == ["at"]
    finally:
        reader.close()


def test_core_modifier_map_decides_the_modifier_keys(kb):
    """SetModifierMapping reaches the keys' actions: Shift_L out of its row sets nothing,
    moved to Mod3 it sets Mod3, as without XKEYBOARD."""
    conn = kb.keeper
    root = conn.get_setup().roots[0].root
    start = conn.core.GetModifierMappingUnchecked().reply()
    width, original = start.keycodes_per_modifier, list(start.keycodes)
    shift_l = 50
    assert shift_l in original[:width]

    def mask_while_held(code):
        test = conn(xcffib.xtest.key)
        test.FakeInput(KEY_PRESS, code, 0, 0, 0, 0, 0)
        mask = conn.core.QueryPointer(root).reply().mask
        test.FakeInput(KEY_RELEASE, code, 0, 0, 0, 0, 0)
        conn.core.GetInputFocus().reply()
        return mask & 0xff

    mod3_row = 5
    emptied = [0 if c == shift_l else c for c in original]
    # One more key per row, the new one Shift_L in the row of Mod3.
    moved = [c for row in range(8) for c in
             emptied[row * width:(row + 1) * width] + ([shift_l] if row == mod3_row else [0])]
    try:
        for codes, per_row, mask in ((original, width, 0x01), (emptied, width, 0),
                                     (moved, width + 1, 0x20)):
            assert conn.core.SetModifierMapping(per_row, codes).reply().status == 0
            assert mask_while_held(shift_l) == mask, (per_row, codes)
    finally:
        conn.core.SetModifierMapping(width, original).reply()
