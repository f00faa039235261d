"""The desktop's modal loops and show states as a person meets them, with the control socket's
verbs: a keyboard Move or Size whose window is closed meanwhile ends, and the X clients are
served again; a termination signal ends an open system menu or Move loop and the server with
it; the keyboard loops show the four-headed cursor, then the sized edge's; a window minimised
from maximised comes back maximised, and one capped by its WM_NORMAL_HINTS at the rectangle its
maximise gave, and whose restore box then restores it; with item 22 the keys typed while a
minimised window is active reach no X window; the caption boxes and the system menu follow
WM_NORMAL_HINTS and WM_TRANSIENT_FOR set and deleted while the window shows; a transient whose
WM_TRANSIENT_FOR names no window any more, or whose owner is destroyed, becomes an ordinary
window. Every step's picture is saved, and named in a failure's message."""
import signal
import struct
import subprocess
import threading
import time

import pytest
import xcffib
import xcffib.xproto as xp

from conftest import CLIENT_DEADLINE
from peer_helpers import events_so_far
from test_desktop import (FRAMED_EXTRA_HEIGHT, FRAMED_EXTRA_WIDTH, control, wait_for,
                          windows)
from test_desktop_keys import (KEY_M, KEY_R, KEY_S, RIGHT, STEP, UP, active_logo,
                               active_with_focus, alt_with, frame_becomes, open_own_menu,
                               x_geometry)
from test_desktop_mouse import (SC_MAXIMIZE, SC_MINIMIZE, Steps, box_point, caption_point,
                                click, double_click, entry_of, glyph_colours, menu_item,
                                run_program)
from test_desktop_painting import (  # noqa: F401 (fixtures)
    Picture, desktop_server, programs, shown)
from test_desktop_pointer import cursor_name
from test_menu_tracking import (ESCAPE, FOCUS_FOLLOWS_ACTIVATION, KEY_A, KEY_B, KEY_Q, SPACE,
                                menu_gone, menu_shown, press, state_becomes)

EM = xp.EventMask
# How long a server that is asked to end, or a client that connects, may take on a loaded
# machine; with the faults they wait for a key for ever.
END_DEADLINE = 5.0
NO_FOCUS = 0  # GetInputFocus's None
NO_OWNER = "0x00000000"  # the window list's owner of an unowned window
WHITE = (255, 255, 255)
P_MIN_SIZE, P_MAX_SIZE = 1 << 4, 1 << 5  # WM_SIZE_HINTS flags
MAX_WIDTH, MAX_HEIGHT = 600, 400


class TopLevel:
    """A scripted X top-level of its own client that takes no WM_DELETE_WINDOW (a close ends
    the client) and records the keys and focus changes it gets."""

    def __init__(self, server, title, x, y, width=200, height=150, max_size=None, events=0,
                 before_map=None):
        self.conn = xcffib.connect(display=server.name)
        root = self.conn.get_setup().roots[0].root
        self.window = self.conn.generate_id()
        self.conn.core.CreateWindow(0, self.window, root, x, y, width, height, 0,
                                    xp.WindowClass.InputOutput, 0,
                                    xp.CW.BackPixel | xp.CW.EventMask,
                                    [0xFFFFFF, EM.KeyPress | EM.FocusChange | events])
        name = title.encode()
        self.conn.core.ChangeProperty(xp.PropMode.Replace, self.window, xp.Atom.WM_NAME,
                                      xp.Atom.STRING, 8, len(name), name)
        if max_size is not None:
            self.set_size_hints(max_size=max_size)
        if before_map is not None:
            before_map(self)
        self.conn.core.MapWindow(self.window)
        self.conn.flush()
        self.entry = shown(server, title)[0]
        self.events = []

    def set_size_hints(self, min_size=None, max_size=None):
        """WM_NORMAL_HINTS with the sizes given (PMinSize, PMaxSize); none deletes them."""
        if min_size is None and max_size is None:
            self.conn.core.DeleteProperty(self.window, xp.Atom.WM_NORMAL_HINTS)
        else:
            # Flags, four unused, minimum, maximum, increments, aspects, base, gravity.
            flags = (P_MIN_SIZE if min_size else 0) | (P_MAX_SIZE if max_size else 0)
            hints = [flags, 0, 0, 0, 0, *(min_size or (0, 0)), *(max_size or (0, 0))]
            hints += [0] * 9
            self.conn.core.ChangeProperty(xp.PropMode.Replace, self.window,
                                          xp.Atom.WM_NORMAL_HINTS, xp.Atom.WM_SIZE_HINTS, 32,
                                          len(hints), struct.pack(f"={len(hints)}I", *hints))
        self.conn.flush()

    def more_events(self):
        self.events += events_so_far(self.conn)
        return self.events

    def key_presses(self):
        return [e for e in self.more_events() if isinstance(e, xp.KeyPressEvent)]

    def close(self):
        try:
            self.conn.disconnect()
        except Exception:  # the server closed a client it ended
            pass


def served_within(server, seconds):
    """Whether a new client's connection set-up and a round trip are answered in time."""
    done = threading.Event()

    def connect():
        conn = xcffib.connect(display=server.name)
        conn.core.GetInputFocus().reply()
        conn.disconnect()
        done.set()

    threading.Thread(target=connect, daemon=True).start()
    return done.wait(seconds)


def start_keyboard_loop(server, entry, key, steps):
    """Alt+Space and the letter: the window's keyboard Move (M) or Size (S) begins."""
    open_own_menu(server, entry, steps)
    press(server, key)
    menu_gone(server, steps, "loop")


@pytest.mark.parametrize("loop", ["move", "size"])
def test_a_keyboard_loop_whose_window_is_closed_ends_and_clients_are_served(desktop_server,
                                                                            tmp_path, loop):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    doomed = TopLevel(server, "doomed", 400, 300)
    try:
        entry = doomed.entry
        click(server, caption_point(entry))
        active_with_focus(server, entry["hwnd"], steps, "active")
        x, y, w, h = entry["rect"]
        start_keyboard_loop(server, entry, KEY_M if loop == "move" else KEY_S, steps)
        press(server, RIGHT)
        press(server, RIGHT)
        moved = (x + 2 * STEP, y, w, h) if loop == "move" else (x, y, w + STEP, h)
        frame_becomes(server, entry["hwnd"], moved, steps, "moved")
        # The close ends the client, which took no WM_DELETE_WINDOW, and its window goes.
        control(server, "close", entry["hwnd"])
        assert wait_for(lambda: entry_of(server, entry["hwnd"]) is None, 10.0), (
            windows(server), steps)
        steps.save("closed")
        assert served_within(server, END_DEADLINE), ("no client served after the close",
                                                     windows(server), steps)
    finally:
        doomed.close()


@pytest.mark.parametrize("open_", ["menu", "move", "size"])
def test_a_termination_signal_ends_an_open_menu_or_loop_and_the_server(desktop_server, programs,
                                                                       tmp_path, open_):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    entry, conn, _, _ = active_logo(server, programs, steps)
    conn.disconnect()
    if open_ == "menu":
        open_own_menu(server, entry, steps)
    else:
        start_keyboard_loop(server, entry, KEY_M if open_ == "move" else KEY_S, steps)
        assert wait_for(lambda: cursor_name(server) == "size-all", 10.0), steps
    server.process.send_signal(signal.SIGTERM)
    started = time.monotonic()
    try:
        status = server.process.wait(timeout=END_DEADLINE)
    except subprocess.TimeoutExpired:
        steps.save("still-running")
        raise AssertionError(f"the server still ran {END_DEADLINE} s after SIGTERM; {steps}")
    assert status == 0, (status, time.monotonic() - started, server.log())


@pytest.mark.parametrize("loop", ["move", "size"])
def test_keyboard_loops_show_the_four_headed_cursor_then_the_edges(desktop_server, programs,
                                                                  tmp_path, loop):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    entry, conn, _, _ = active_logo(server, programs, steps)
    conn.disconnect()

    def cursor_becomes(name, step):
        assert wait_for(lambda: cursor_name(server) == name, 10.0), (
            cursor_name(server), name, steps.save(step), steps)

    start_keyboard_loop(server, entry, KEY_M if loop == "move" else KEY_S, steps)
    cursor_becomes("size-all", "started")
    press(server, RIGHT)
    if loop == "move":
        cursor_becomes("size-all", "moved")
    else:
        # The right edge, then the top-right corner.
        cursor_becomes("size-we", "right-edge")
        press(server, UP)
        cursor_becomes("size-nesw", "corner")
    press(server, ESCAPE)
    # Ended, the cursor is the one of the place it is at (an edge's arrow on an edge).
    assert wait_for(lambda: cursor_name(server) != "size-all", 10.0), (
        cursor_name(server), steps.save("ended"), steps)


@pytest.mark.parametrize("how", ["double-click", "menu-restore"])
def test_a_window_minimised_from_maximised_comes_back_maximised(desktop_server, programs,
                                                                tmp_path, how):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    logo, conn, root, window = run_program(server, programs, "logo", "xlogo", "-geometry",
                                           "200x150+400+300")
    try:
        normal_inside = x_geometry(conn, root, window)
        click(server, box_point(logo, 1))
        big = state_becomes(server, logo["hwnd"], "maximized", steps, "maximised")
        maximised_inside = wait_for(lambda: (lambda g: g if g[2] > 2 * normal_inside[2] else None)(
            x_geometry(conn, root, window)), 10.0)
        assert maximised_inside, (x_geometry(conn, root, window), steps)
        click(server, box_point(big, 2))
        iconic = state_becomes(server, logo["hwnd"], "minimized", steps, "minimised")
        ix, iy, iw, ih = iconic["rect"]
        small_caption = (ix + iw // 2, iy + ih // 2)
        if how == "double-click":
            double_click(server, small_caption)
        else:
            click(server, small_caption)
            menu_shown(server, steps, "small-caption-menu")
            press(server, KEY_R)
        back = state_becomes(server, logo["hwnd"], "maximized", steps, "restored")
        assert back["rect"] == big["rect"], (back, big, steps)
        # The X window takes the maximised size again.
        assert wait_for(lambda: x_geometry(conn, root, window) == maximised_inside, 10.0), (
            x_geometry(conn, root, window), maximised_inside, steps)
        # Restore once more: the normal rectangle it had before it was maximised.
        click(server, box_point(back, 1))
        normal = state_becomes(server, logo["hwnd"], "normal", steps, "normal")
        assert normal["rect"] == logo["rect"], (normal, logo, steps)
        assert wait_for(lambda: x_geometry(conn, root, window) == normal_inside, 10.0), (
            x_geometry(conn, root, window), normal_inside, steps)
    finally:
        conn.disconnect()


def test_keys_typed_while_a_minimised_window_is_active_reach_no_x_window(desktop_server,
                                                                         tmp_path):
    server = desktop_server({FOCUS_FOLLOWS_ACTIVATION: 1})
    steps = Steps(server, tmp_path)
    first = TopLevel(server, "first", 100, 100)
    second = TopLevel(server, "second", 500, 100)
    try:
        click(server, box_point(second.entry, 2))
        iconic = state_becomes(server, second.entry["hwnd"], "minimized", steps, "minimised")
        click(server, caption_point(first.entry))
        active_with_focus(server, first.entry["hwnd"], steps, "first-active")
        # A click on the small caption activates the minimised window and opens its menu.
        ix, iy, iw, ih = iconic["rect"]
        small_caption = (ix + iw // 2, iy + ih // 2)
        click(server, small_caption)
        menu_shown(server, steps, "menu")
        press(server, ESCAPE)
        menu_gone(server, steps, "menu-closed")
        assert entry_of(server, second.entry["hwnd"])["active"] == "1", (windows(server), steps)
        focus = lambda: first.conn.core.GetInputFocus().reply().focus  # noqa: E731
        assert wait_for(lambda: focus() == NO_FOCUS, 10.0), (focus(), steps)
        press(server, KEY_Q)
        press(server, KEY_A)
        # Restored, it has the focus, and the next key is its own.
        double_click(server, small_caption)
        state_becomes(server, second.entry["hwnd"], "normal", steps, "restored")
        active_with_focus(server, second.entry["hwnd"], steps, "second-active")
        assert wait_for(lambda: first.conn.core.GetInputFocus().reply().focus == second.window,
                        10.0), steps
        press(server, KEY_B)
        assert wait_for(lambda: second.key_presses(), 10.0), steps
        steps.save("typed")
        # Only the key typed after the restore reached an X window (keys arrive in order).
        assert len(second.key_presses()) == 1, (second.key_presses(), steps)
        assert first.key_presses() == [], (first.key_presses(), steps)
    finally:
        first.close()
        second.close()


def capped_top_level(server):
    """A 200 x 100 top-level at 300,200 whose hints cap it at MAX_WIDTH x MAX_HEIGHT."""
    return TopLevel(server, "capped", 300, 200, width=200, height=100,
                    max_size=(MAX_WIDTH, MAX_HEIGHT))


@pytest.mark.parametrize("how", ["restore", "double-click"])
def test_a_window_capped_by_its_hints_comes_back_at_its_maximised_rectangle(desktop_server,
                                                                             tmp_path, how):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    capped = capped_top_level(server)
    try:
        hwnd = capped.entry["hwnd"]
        control(server, "maximize", hwnd)
        big = state_becomes(server, hwnd, "maximized", steps, "maximised")
        # The hints' maximum size plus the frame, not the whole screen.
        assert big["rect"][2:] == (MAX_WIDTH + FRAMED_EXTRA_WIDTH,
                                   MAX_HEIGHT + FRAMED_EXTRA_HEIGHT), (big, steps)
        control(server, "minimize", hwnd)
        iconic = state_becomes(server, hwnd, "minimized", steps, "minimised")
        if how == "restore":
            control(server, "restore", hwnd)
        else:
            ix, iy, iw, ih = iconic["rect"]
            double_click(server, (ix + iw // 2, iy + ih // 2))
        back = state_becomes(server, hwnd, "maximized", steps, "restored")
        assert back["rect"] == big["rect"], (back, big, steps)
        # The X window comes back over the capped client area.
        root = capped.conn.get_setup().roots[0].root
        assert wait_for(lambda: x_geometry(capped.conn, root, capped.window) == big["client"],
                        10.0), (x_geometry(capped.conn, root, capped.window), big, steps)
    finally:
        capped.close()


SC_RESTORE = 0xF120


@pytest.mark.parametrize("first", ["nothing", "a minimise and a restore"])
def test_a_capped_window_maximised_by_the_verb_restores_by_its_restore_box(desktop_server,
                                                                           tmp_path, first):
    # Its hints took its maximise box away; the restore box works as its menu's Restore does.
    server = desktop_server()
    steps = Steps(server, tmp_path)
    capped = capped_top_level(server)
    try:
        hwnd = capped.entry["hwnd"]
        for how in ("box", "double click"):
            control(server, "maximize", hwnd)
            big = state_becomes(server, hwnd, "maximized", steps, "maximised")
            if first != "nothing":
                control(server, "minimize", hwnd)
                state_becomes(server, hwnd, "minimized", steps, "minimised")
                control(server, "restore", hwnd)
                big = state_becomes(server, hwnd, "maximized", steps, "maximised-again")
            assert menu_item(server, big, SC_RESTORE) == "enabled", steps
            ink, grey = glyph_colours(Picture(server), big, 1)
            assert ink > 10 and grey == 0, (how, ink, grey, steps)
            if how == "box":
                click(server, box_point(big, 1))
            else:
                double_click(server, caption_point(big))
            back = state_becomes(server, hwnd, "normal", steps, "restored by " + how)
            assert back["rect"] == capped.entry["rect"], (how, back, capped.entry, steps)
    finally:
        capped.close()


def test_caption_boxes_follow_hints_set_and_deleted_while_the_window_shows(desktop_server,
                                                                           tmp_path):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    hinted = TopLevel(server, "hinted", 300, 200, width=220, height=110)
    working = TopLevel(server, "working", 650, 200)
    entry, hwnd = hinted.entry, hinted.entry["hwnd"]

    def box_drawn(state):
        ink, grey = glyph_colours(Picture(server), entry, 1)
        return (ink > 10 and grey == 0) if state == "enabled" else (ink == 0 and grey > 10)

    def maximise_box_becomes(state, name):
        # "greyed" or "enabled": the menu's Maximize, and the box drawn so.
        assert wait_for(lambda: menu_item(server, entry, SC_MAXIMIZE) == state, 10.0), steps
        assert wait_for(lambda: box_drawn(state), 10.0), (state, steps)
        steps.save(name)

    try:
        # Minimum = maximum set after the map: the box greys, and a click there changes
        # nothing (the working window's box, clicked after it, maximises that one).
        maximise_box_becomes("enabled", "shown")
        hinted.set_size_hints(min_size=(220, 110), max_size=(220, 110))
        maximise_box_becomes("greyed", "capped")
        click(server, box_point(entry, 1))
        click(server, box_point(working.entry, 1))
        working_hwnd = working.entry["hwnd"]
        state_becomes(server, working_hwnd, "maximized", steps, "working-maximised")
        after = entry_of(server, hwnd)
        assert after["state"] == "normal" and after["rect"] == entry["rect"], (after, steps)
        control(server, "restore", working_hwnd)
        state_becomes(server, working_hwnd, "normal", steps, "working-restored")
        # The hints deleted, the box works again.
        hinted.set_size_hints()
        maximise_box_becomes("enabled", "uncapped")
        click(server, box_point(entry, 1))
        state_becomes(server, hwnd, "maximized", steps, "maximised")
        control(server, "restore", hwnd)
        state_becomes(server, hwnd, "normal", steps, "restored")
        # Made a transient while it shows, it loses both boxes; no longer one, it has them back.
        hinted.conn.core.ChangeProperty(xp.PropMode.Replace, hinted.window,
                                        xp.Atom.WM_TRANSIENT_FOR, xp.Atom.WINDOW, 32, 1,
                                        struct.pack("=I", working.window))
        hinted.conn.flush()
        assert wait_for(lambda: [menu_item(server, entry, c) for c in (
            SC_MINIMIZE, SC_MAXIMIZE)] == ["greyed", "greyed"], 10.0), steps
        hinted.conn.core.DeleteProperty(hinted.window, xp.Atom.WM_TRANSIENT_FOR)
        hinted.conn.flush()
        assert wait_for(lambda: [menu_item(server, entry, c) for c in (
            SC_MINIMIZE, SC_MAXIMIZE)] == ["enabled", "enabled"], 10.0), steps
        maximise_box_becomes("enabled", "no-longer-transient")
    finally:
        hinted.close()
        working.close()


def owned_dialog_of(owner, through):
    """What makes a top-level a transient owned by the owner's window before its map: its
    WM_TRANSIENT_FOR naming that window, or naming the root with the owner's window as its
    WM_HINTS window group."""
    def mark(dialog):
        named = owner.window
        if through == "window group":
            named = dialog.conn.get_setup().roots[0].root
            hints = [1 << 6] + [0] * 7 + [owner.window]  # WindowGroupHint, the group last
            dialog.conn.core.ChangeProperty(xp.PropMode.Replace, dialog.window, xp.Atom.WM_HINTS,
                                            xp.Atom.WM_HINTS, 32, len(hints),
                                            struct.pack(f"={len(hints)}I", *hints))
        dialog.conn.core.ChangeProperty(xp.PropMode.Replace, dialog.window,
                                        xp.Atom.WM_TRANSIENT_FOR, xp.Atom.WINDOW, 32, 1,
                                        struct.pack("=I", named))
    return mark


def transient_for_naming(dialog, gone):
    """The dialog's WM_TRANSIENT_FOR replaced by a value that names no window: empty, None, the
    root (the dialog names no window group), a destroyed window's id or an id no window has."""
    conn = dialog.conn
    if gone == "a destroyed window":
        named = conn.generate_id()
        root = conn.get_setup().roots[0].root
        conn.core.CreateWindow(0, named, root, 0, 0, 10, 10, 0, xp.WindowClass.InputOutput, 0,
                               0, [])
        conn.core.DestroyWindow(named)
    else:
        named = {"None": 0, "the root": conn.get_setup().roots[0].root,
                 "an unknown id": conn.generate_id()}.get(gone)
    value = b"" if named is None else struct.pack("=I", named)
    conn.core.ChangeProperty(xp.PropMode.Replace, dialog.window, xp.Atom.WM_TRANSIENT_FOR,
                             xp.Atom.WINDOW, 32, len(value) // 4, value)


# How an owned transient stops being one: its WM_TRANSIENT_FOR deleted or naming no window,
# or its owner destroyed, by a request or with its client (Windows would take the dialog's
# Windows window along).
@pytest.mark.parametrize("through,gone", [("transient for", "deleted"),
                                          ("window group", "deleted"),
                                          ("transient for", "emptied"),
                                          ("transient for", "None"),
                                          ("transient for", "the root"),
                                          ("transient for", "a destroyed window"),
                                          ("transient for", "an unknown id"),
                                          ("transient for", "owner destroyed"),
                                          ("window group", "owner destroyed"),
                                          ("transient for", "owner's client gone")])
def test_an_owned_transient_whose_transient_for_goes_gets_its_boxes_and_they_work(
        desktop_server, tmp_path, through, gone):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    owner = TopLevel(server, "owner", 200, 200)
    dialog = TopLevel(server, "dialog", 600, 250, before_map=owned_dialog_of(owner, through))
    root = dialog.conn.get_setup().roots[0].root

    def boxes(entry):
        return [menu_item(server, entry, c) for c in (SC_MINIMIZE, SC_MAXIMIZE)]

    def released():
        entry = next((w for w in windows(server) if w["title"] == "dialog"
                      and w["visible"] == "1" and w["owner"] == NO_OWNER), None)
        return entry if entry and boxes(entry) == ["enabled", "enabled"] else None

    def shown_where_x_says(step):
        # An ordinary frame round the client area where it was, the X window viewable there.
        entry = wait_for(released, 10.0)
        steps.save(step)
        assert entry, (step, windows(server), steps)
        assert entry["client"] == before["client"], (step, entry, before, steps)
        assert entry["rect"] == (before["client"][0] - 4, before["client"][1] - 23,
                                 before["client"][2] + FRAMED_EXTRA_WIDTH,
                                 before["client"][3] + FRAMED_EXTRA_HEIGHT), (step, entry, steps)
        attributes = dialog.conn.core.GetWindowAttributes(dialog.window).reply()
        assert attributes.map_state == xp.MapState.Viewable, (step, attributes.map_state)
        assert x_geometry(dialog.conn, root, dialog.window) == entry["client"], (
            step, x_geometry(dialog.conn, root, dialog.window), entry, steps)
        # The X window shows in the frame: its white background is drawn there.
        x, y, w, h = entry["client"]
        assert wait_for(lambda: Picture(server).count(WHITE, x, y, x + w, y + h) == w * h,
                        10.0), (step, steps)
        return entry

    try:
        before = dialog.entry
        assert before["owner"] == owner.entry["hwnd"], (windows(server), steps)
        assert boxes(before) == ["greyed", "greyed"], steps
        if gone == "deleted":
            dialog.conn.core.DeleteProperty(dialog.window, xp.Atom.WM_TRANSIENT_FOR)
        elif gone == "owner destroyed":
            owner.conn.core.DestroyWindow(owner.window)
            owner.conn.core.GetInputFocus().reply()
        elif gone == "owner's client gone":
            owner.close()
        else:
            transient_for_naming(dialog, gone)
        dialog.conn.flush()
        entry = shown_where_x_says("released")
        # Unmapped and mapped again, it comes back the same.
        dialog.conn.core.UnmapWindow(dialog.window)
        dialog.conn.core.GetInputFocus().reply()
        assert wait_for(lambda: (lambda e: e and e["visible"] == "0")(
            entry_of(server, entry["hwnd"])), 10.0), (windows(server), steps)
        dialog.conn.core.MapWindow(dialog.window)
        dialog.conn.flush()
        entry = shown_where_x_says("mapped-again")
        for box in (1, 2):
            assert wait_for(lambda: (lambda c: c[0] > 10 and c[1] == 0)(
                glyph_colours(Picture(server), entry, box)), 10.0), (box, steps)
        hwnd = entry["hwnd"]
        click(server, box_point(entry, 1))
        state_becomes(server, hwnd, "maximized", steps, "maximised")
        control(server, "restore", hwnd)
        state_becomes(server, hwnd, "normal", steps, "restored")
        # Minimised, a window of a group takes its group along: the leader's caption stands
        # for them all, and its restore brings the window back.
        click(server, box_point(entry, 2))
        alone = through == "transient for" or gone.startswith("owner")
        minimised = hwnd if alone else owner.entry["hwnd"]
        state_becomes(server, minimised, "minimized", steps, "minimised")
        control(server, "restore", minimised)
        back = wait_for(lambda: (lambda e: e if e and e["state"] == "normal"
                                 and e["visible"] == "1" else None)(entry_of(server, hwnd)),
                        10.0)
        steps.save("restored-again")
        assert back and back["rect"] == entry["rect"], (back, entry, steps)
    finally:
        dialog.close()
        owner.close()


def test_the_transient_of_a_transient_shows_again_when_that_is_mapped_again(desktop_server,
                                                                           tmp_path):
    # An owned transient unmapped hides the windows it owns, which X still shows: its next map
    # shows them again, their contents drawn.
    server = desktop_server()
    steps = Steps(server, tmp_path)
    owner = TopLevel(server, "owner", 100, 100)
    middle = TopLevel(server, "middle", 300, 200,
                      before_map=owned_dialog_of(owner, "transient for"))
    last = TopLevel(server, "last", 500, 300, before_map=owned_dialog_of(middle, "transient for"))
    try:
        assert last.entry["owner"] == middle.entry["hwnd"], (windows(server), steps)
        middle.conn.core.UnmapWindow(middle.window)
        middle.conn.core.GetInputFocus().reply()
        assert wait_for(lambda: entry_of(server, last.entry["hwnd"])["visible"] == "0", 10.0), (
            windows(server), steps)
        middle.conn.core.MapWindow(middle.window)
        middle.conn.core.GetInputFocus().reply()
        attributes = last.conn.core.GetWindowAttributes(last.window).reply()
        assert attributes.map_state == xp.MapState.Viewable, attributes.map_state
        shown_again = wait_for(lambda: (lambda e: e if e["visible"] == "1" else None)(
            entry_of(server, last.entry["hwnd"])), 10.0)
        steps.save("mapped-again")
        assert shown_again, (windows(server), steps)
        x, y, w, h = shown_again["client"]
        assert wait_for(lambda: Picture(server).count(WHITE, x, y, x + w, y + h) == w * h,
                        10.0), steps
    finally:
        last.close()
        middle.close()
        owner.close()


def client_pixels(server, entry):
    """The client area's colours on the screen, a row a list."""
    x, y, w, h = entry["client"]
    return [line.split() for line in control(server, "pixels", x, y, w, h)[0]]


def test_a_keyboard_move_shows_the_window_whole_where_its_menu_was(desktop_server, tmp_path):
    # The loop holds every X client: the part the menu covered cannot be drawn again by its
    # client, and comes back from the pixels the menu kept.
    server = desktop_server()
    steps = Steps(server, tmp_path)
    drawn = TopLevel(server, "drawn", 400, 300, events=EM.Exposure)
    try:
        # Black on white: a block over the left half, where the menu opens, and a bar below.
        gc = drawn.conn.generate_id()
        drawn.conn.core.CreateGC(gc, drawn.window, xp.GC.Foreground, [0x000000])
        blocks = [xp.RECTANGLE.synthetic(0, 0, 100, 150), xp.RECTANGLE.synthetic(100, 120, 100, 10)]
        assert wait_for(lambda: any(isinstance(e, xp.ExposeEvent)
                                    for e in drawn.more_events()), CLIENT_DEADLINE), steps
        drawn.conn.core.PolyFillRectangle(drawn.window, gc, len(blocks), blocks)
        drawn.conn.core.GetInputFocus().reply()
        entry = drawn.entry
        click(server, caption_point(entry))
        entry = active_with_focus(server, entry["hwnd"], steps, "active")
        assert wait_for(lambda: sum(row.count("000000") for row in client_pixels(server, entry))
                        == 100 * 150 + 100 * 10, 10.0), (steps.save("drawn"), steps)
        before = client_pixels(server, entry)
        alt_with(server, SPACE)
        menu = menu_shown(server, steps, "menu")
        x, y, w, h = entry["client"]
        mx, my, mw, mh = menu["rect"]
        assert mx < x + w and x < mx + mw and my < y + h and y < my + mh, (menu, entry, steps)
        press(server, KEY_M)
        menu_gone(server, steps, "loop")
        for _ in range(3):
            press(server, RIGHT)
        fx, fy, fw, fh = entry["rect"]
        moved = frame_becomes(server, entry["hwnd"], (fx + 3 * STEP, fy, fw, fh), steps, "moved")
        # Still in the loop, the window shows as it was drawn, where the menu was too.
        assert wait_for(lambda: client_pixels(server, moved) == before, 10.0), (
            sum(a != b for now, was in zip(client_pixels(server, moved), before)
                for a, b in zip(now, was)), "pixels differ", steps.save("in-loop"), steps)
        press(server, ESCAPE)
    finally:
        drawn.close()
