"""A person drives the multi-window desktop by keys as on Windows, with the control socket's key
and mouse verbs only: Alt+F4 closes the active window (unless the left Alt key belongs to X,
which then gets the keys); Move and Size from the system menu move and size the window by the
arrow keys (Enter keeps, Escape puts back, the mouse works as well); a window restored from its
small caption has the keyboard focus, so that Alt+Space opens its own menu. Every step's
picture is saved, and named in a failure's message."""
import subprocess

import pytest

from test_desktop import control, wait_for, windows
from test_desktop_mouse import (FRAME, Steps, box_point, caption_point, click, double_click,
                                entry_of, run_program)
from test_desktop_painting import desktop_server, programs, shown  # noqa: F401 (fixtures)
from test_menu_tracking import (ALT, DOWN, ENTER, ESCAPE, FOCUS_FOLLOWS_ACTIVATION, SPACE,
                                menu_gone, menu_shown, minimised_main_window, press)
from test_system_menu import boxes, new_box
from test_xev_input import Xev, of

ALT_KEYS = 5         # bit 0: the left Alt key belongs to X
CONFIRM_EXIT = 31
F4 = (0x73, 0x3E)
KEY_M, KEY_S, KEY_R, KEY_X = (0x4D, 0x32), (0x53, 0x1F), (0x52, 0x13), (0x58, 0x2D)
LEFT, RIGHT, UP = (0x25, 0x14B), (0x27, 0x14D), (0x26, 0x148)
STEP = 8             # pixels an arrow moves a frame or an edge


def alt_with(server, key):
    """Alt held around a press of the key, as system keys."""
    control(server, "key", "down", *ALT, "sys")
    press(server, key, system=True)
    control(server, "key", "up", *ALT, "sys", check=False)


def active_with_focus(server, hwnd, steps, name):
    """The window's entry once it is the active window and has the keyboard focus."""
    entry = wait_for(lambda: (lambda e: e if e and e["active"] == "1" and e["focus"] == "1"
                              else None)(entry_of(server, hwnd)), 10.0)
    steps.save(name)
    assert entry, (windows(server), steps)
    return entry


def active_logo(server, programs, steps):
    """xlogo at 200x150+400+300, activated by a click on its caption: its entry once it is
    active with the focus, the connection, the root and the X window."""
    entry, conn, root, window = run_program(server, programs, "logo", "xlogo", "-geometry",
                                            "200x150+400+300")
    click(server, caption_point(entry))
    return active_with_focus(server, entry["hwnd"], steps, "active"), conn, root, window


def x_geometry(conn, root, window):
    """The X window's inside in root coordinates and its size."""
    place = conn.core.TranslateCoordinates(window, root, 0, 0).reply()
    geometry = conn.core.GetGeometry(window).reply()
    return place.dst_x, place.dst_y, geometry.width, geometry.height


def test_alt_f4_closes_the_active_x_window(desktop_server, programs, tmp_path):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    clock = programs.start(server, "xclock", "-geometry", "150x150+500+300", "-title",
                           "clockwork")
    programs.start(server, "xlogo", "-geometry", "200x150+100+100")
    entry, logo = shown(server, "clockwork", "xlogo")
    click(server, caption_point(entry))
    active_with_focus(server, entry["hwnd"], steps, "clock-active")
    alt_with(server, F4)
    try:
        clock.wait(timeout=20)
    except subprocess.TimeoutExpired:
        steps.save("not-closed")
        raise AssertionError("xclock did not end; " + str(steps))
    assert wait_for(lambda: entry_of(server, entry["hwnd"]) is None), (windows(server), steps)
    steps.save("closed")
    # Only the active window closed.
    assert entry_of(server, logo["hwnd"]), (windows(server), steps)


def test_with_the_left_alt_key_xs_alt_f4_reaches_the_x_client_as_keys(desktop_server,
                                                                       tmp_path):
    server = desktop_server({ALT_KEYS: 1, FOCUS_FOLLOWS_ACTIVATION: 1})
    steps = Steps(server, tmp_path)
    xev = Xev(server, tmp_path)
    try:
        entry = shown(server, "Event Tester")[0]
        click(server, caption_point(entry))
        active_with_focus(server, entry["hwnd"], steps, "xev-active")
        alt_with(server, F4)
        events = of(xev.next_events("KeyRelease", 2), "KeyPress", "KeyRelease", "ClientMessage")
        steps.save("typed")
        assert [(e[0], e[2]["key"][3]) for e in events] == [
            ("KeyPress", "Alt_L"), ("KeyPress", "F4"), ("KeyRelease", "F4"),
            ("KeyRelease", "Alt_L")], (xev.read(), steps)
        assert xev.process.poll() is None and entry_of(server, entry["hwnd"]), steps
    finally:
        xev.close()


def test_alt_f4_on_the_servers_own_window_asks_to_end_the_session(desktop_server, tmp_path):
    server = desktop_server({CONFIRM_EXIT: 1})
    steps = Steps(server, tmp_path)
    main = minimised_main_window(server)
    # A click on its small caption activates it (and opens its menu, which Escape closes).
    x, y, w, h = main["rect"]
    click(server, (x + w // 2, y + h // 2))
    menu_shown(server, steps, "menu")
    press(server, ESCAPE)
    menu_gone(server, steps, "menu-closed")
    assert entry_of(server, main["hwnd"])["active"] == "1", (windows(server), steps)
    before = len(boxes(server))
    control(server, "box-answer", "no")
    alt_with(server, F4)
    box = new_box(server, before)
    assert box["text"] == "End X Windows Session?", box
    assert box["answer"] == "7", box
    assert server.process.poll() is None and entry_of(server, main["hwnd"]), steps


def open_own_menu(server, entry, steps):
    """Alt+Space in the active window: its system menu opens."""
    alt_with(server, SPACE)
    menu = menu_shown(server, steps, "menu")
    assert menu["owner"] == entry["hwnd"], (menu, entry, steps)


def arrows(server, *keys):
    for key in keys:
        press(server, key)


def frame_becomes(server, hwnd, rect, steps, name):
    entry = wait_for(lambda: (lambda e: e if e and e["rect"] == rect else None)(
        entry_of(server, hwnd)), 10.0)
    steps.save(name)
    assert entry, (entry_of(server, hwnd), rect, steps)
    return entry


def loop_ended_at(server, entry, x_window, expected, steps):
    """The X window has the expected place and size; the loop is over: an arrow moves nothing
    more, and Alt+Space opens the menu again."""
    assert wait_for(lambda: x_geometry(*x_window) == expected, 10.0), (
        x_geometry(*x_window), expected, steps)
    placed = entry_of(server, entry["hwnd"])["rect"]
    press(server, RIGHT)
    open_own_menu(server, entry, steps)
    press(server, ESCAPE)
    menu_gone(server, steps, "menu-closed")
    assert entry_of(server, entry["hwnd"])["rect"] == placed, (windows(server), steps)


@pytest.mark.parametrize("end", ["enter", "escape", "mouse"])
def test_move_from_the_menu_moves_the_window_by_the_arrows(desktop_server, programs, tmp_path,
                                                          end):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    entry, conn, root, window = active_logo(server, programs, steps)
    try:
        x, y, w, h = entry["rect"]
        inside = x_geometry(conn, root, window)
        open_own_menu(server, entry, steps)
        press(server, KEY_M)
        menu_gone(server, steps, "moving")
        arrows(server, RIGHT, RIGHT, RIGHT, DOWN)
        moved = (x + 3 * STEP, y + STEP, w, h)
        frame_becomes(server, entry["hwnd"], moved, steps, "arrowed")
        if end == "escape":
            press(server, ESCAPE)
            frame_becomes(server, entry["hwnd"], (x, y, w, h), steps, "put-back")
            expected = inside
        elif end == "enter":
            press(server, ENTER)
            expected = (inside[0] + 3 * STEP, inside[1] + STEP, *inside[2:])
        else:
            # The loop put the pointer on the middle of the caption; the arrows took it along.
            # The mouse moves the window further, and a click ends the move there.
            pointer = (x + w // 2 + 3 * STEP, y + (FRAME + 19) // 2 + STEP)
            control(server, "mouse", pointer[0] + 30, pointer[1] + 20)
            frame_becomes(server, entry["hwnd"], (moved[0] + 30, moved[1] + 20, w, h), steps,
                          "mouse-moved")
            click(server, (pointer[0] + 30, pointer[1] + 20))
            expected = (inside[0] + 3 * STEP + 30, inside[1] + STEP + 20, *inside[2:])
        loop_ended_at(server, entry, (conn, root, window), expected, steps)
    finally:
        conn.disconnect()


@pytest.mark.parametrize("end", ["enter", "escape"])
def test_size_from_the_menu_takes_an_edge_then_a_corner_and_sizes_by_the_arrows(
        desktop_server, programs, tmp_path, end):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    entry, conn, root, window = active_logo(server, programs, steps)
    try:
        x, y, w, h = entry["rect"]
        inside = x_geometry(conn, root, window)
        open_own_menu(server, entry, steps)
        press(server, KEY_S)
        menu_gone(server, steps, "sizing")
        # The first arrow takes the right edge, the next two move it.
        arrows(server, RIGHT, RIGHT, RIGHT)
        frame_becomes(server, entry["hwnd"], (x, y, w + 2 * STEP, h), steps, "wider")
        # Up across it takes the top edge too (the top-right corner); Up and Left then size.
        arrows(server, UP, UP, LEFT)
        sized = (x, y - STEP, w + STEP, h + STEP)
        frame_becomes(server, entry["hwnd"], sized, steps, "corner")
        if end == "escape":
            press(server, ESCAPE)
            frame_becomes(server, entry["hwnd"], (x, y, w, h), steps, "put-back")
            expected = inside
        else:
            press(server, ENTER)
            expected = (inside[0], inside[1] - STEP, inside[2] + STEP, inside[3] + STEP)
        loop_ended_at(server, entry, (conn, root, window), expected, steps)
    finally:
        conn.disconnect()


@pytest.mark.parametrize("how", ["double-click", "menu-restore", "menu-maximize"])
def test_a_window_restored_from_its_small_caption_has_the_focus(desktop_server, programs,
                                                                tmp_path, how):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    programs.start(server, "xlogo", "-geometry", "200x150+600+300")
    programs.start(server, "xev", "-geometry", "200x150+100+50")
    logo, xev = shown(server, "xlogo", "Event Tester")
    click(server, caption_point(logo))
    active_with_focus(server, logo["hwnd"], steps, "logo-active")
    # The minimise box of xev (activated by the press on it) hands activation to xlogo.
    click(server, box_point(xev, 2))
    iconic = wait_for(lambda: (lambda e: e if e and e["state"] == "minimized" else None)(
        entry_of(server, xev["hwnd"])), 10.0)
    assert iconic, (windows(server), steps.save("not-minimised"), steps)
    active_with_focus(server, logo["hwnd"], steps, "logo-active-again")
    ix, iy, iw, ih = iconic["rect"]
    small_caption = (ix + iw // 2, iy + ih // 2)
    if how == "double-click":
        double_click(server, small_caption)
    else:
        # A click opens its menu above it; R restores, X maximises.
        click(server, small_caption)
        menu_shown(server, steps, "small-caption-menu")
        press(server, KEY_R if how == "menu-restore" else KEY_X)
    state = "normal" if how != "menu-maximize" else "maximized"
    wait_for(lambda: entry_of(server, xev["hwnd"])["state"] == state, 10.0)
    restored = active_with_focus(server, xev["hwnd"], steps, "restored")
    assert restored["state"] == state, (restored, steps)
    assert entry_of(server, logo["hwnd"])["focus"] == "0", (windows(server), steps)
    # Alt+Space opens the restored window's own menu, and its letters act on it.
    open_own_menu(server, restored, steps)
    press(server, KEY_R if how == "menu-maximize" else KEY_X)
    menu_gone(server, steps, "chosen")
    other = "normal" if how == "menu-maximize" else "maximized"
    assert wait_for(lambda: entry_of(server, xev["hwnd"])["state"] == other, 10.0), (
        windows(server), steps.save("not-changed"), steps)
    assert entry_of(server, logo["hwnd"])["state"] == "normal", (windows(server), steps)
