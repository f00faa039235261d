"""A person works a window's system menu and its caption buttons on the multi-window desktop with
the control socket's mouse and key verbs only: a click on the caption's icon draws the menu (a
window of its own in the list, its items' letters in the picture), arrows and Enter choose from
it, Escape and a click outside close it, Alt+Space opens it for the active window, and while it
is open no key reaches an X window. The caption buttons act on the window's present state
whatever the menu showed when it was last open. Every step's picture is saved, and named in a
failure's message."""
import pytest

from test_desktop import control, wait_for, windows
from test_desktop_mouse import (FRAME, Steps, box_point, caption_point, click, double_click,
                                entry_of)
from test_desktop_painting import (BUTTON_FACE, desktop_server, programs,  # noqa: F401
                                   shown)
from test_xev_input import Xev, of, parse_xev

MENU_CLASS = "#32768"
FOCUS_FOLLOWS_ACTIVATION = 22
# Virtual keys and scan codes.
DOWN, ENTER, ESCAPE, ALT, SPACE = (0x28, 0x50), (0x0D, 0x1C), (0x1B, 0x01), (0x12, 0x38), \
    (0x20, 0x39)
KEY_A, KEY_B, KEY_Q = (0x41, 0x1E), (0x42, 0x30), (0x51, 0x10)
BLACK, GREY = (0, 0, 0), (128, 128, 128)
BUTTONS = {"left": 1, "right": 3}
SC_RESTORE, SC_MINIMIZE = 0xF120, 0xF020
# The menu's raised border, line height and the room left of the text.
BORDER, LINE, CHECK_ROOM = 3, 18, 17


def press(server, key, system=False):
    """Presses and lets go of the key; the release finds no window with the focus when the
    press minimised the one that had it."""
    extra = ["sys"] if system else []
    control(server, "key", "down", *key, *extra)
    control(server, "key", "up", *key, *extra, check=False)


def icon_point(entry):
    x, y, _, _ = entry["rect"]
    return (x + FRAME + 2 + 8, y + FRAME + 1 + 8)


def open_menus(server):
    return [w for w in windows(server) if w["class"] == MENU_CLASS and w["visible"] == "1"]


def menu_shown(server, steps, name):
    menus = wait_for(lambda: open_menus(server), 10.0)
    steps.save(name)
    assert len(menus or []) == 1, (windows(server), steps)
    return menus[0]


def menu_gone(server, steps, name):
    gone = wait_for(lambda: not open_menus(server), 10.0)
    steps.save(name)
    assert gone, (windows(server), steps)


def state_becomes(server, hwnd, state, steps, name):
    entry = wait_for(lambda: (lambda e: e if e and e["state"] == state else None)(
        entry_of(server, hwnd)), 10.0)
    steps.save(name)
    assert entry, (windows(server), steps)
    return entry


def test_icon_click_draws_the_menu_and_arrows_and_enter_choose_minimize(desktop_server,
                                                                         programs, tmp_path):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    programs.start(server, "xlogo", "-geometry", "200x150+400+300")
    logo = shown(server, "xlogo")[0]
    steps.save("before")
    click(server, icon_point(logo))
    menu = menu_shown(server, steps, "menu-open")
    assert menu["owner"] == logo["hwnd"], (menu, steps)
    mx, my, mw, mh = menu["rect"]
    # Under the icon, inside the frame.
    x, y, _, _ = logo["rect"]
    assert (mx, my) == (x + FRAME, y + FRAME + 19), (menu, logo, steps)
    picture = steps.save("menu-drawn")
    # Seven items (six lines and a separator): black letters on the menu's face, Restore's
    # grey (a normal window cannot be restored).
    assert mh == 2 * BORDER + 6 * LINE + 9, (menu, steps)
    text = (mx + BORDER + CHECK_ROOM, my + BORDER, mx + mw - BORDER, my + mh - BORDER)
    assert picture.count(BUTTON_FACE, mx, my, mx + mw, my + mh) > mw * mh // 2, steps
    assert picture.count(BLACK, *text) > 100, steps
    restore_line = (text[0], my + BORDER, text[2], my + BORDER + LINE)
    assert picture.count(GREY, *restore_line) > 20, steps
    assert picture.count(BLACK, *restore_line) == 0, steps
    # Down four times: Restore, Move, Size, Minimize; Enter chooses it.
    for _ in range(4):
        press(server, DOWN)
    steps.save("minimize-highlighted")
    press(server, ENTER)
    state_becomes(server, logo["hwnd"], "minimized", steps, "minimised")
    menu_gone(server, steps, "menu-closed")


@pytest.mark.parametrize("how", ["escape", "click-outside", "menu-choose"])
def test_escape_and_a_click_outside_close_the_menu(desktop_server, programs, tmp_path, how):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    programs.start(server, "xlogo", "-geometry", "200x150+400+300")
    logo = shown(server, "xlogo")[0]
    click(server, icon_point(logo))
    menu_shown(server, steps, "menu-open")
    if how == "escape":
        press(server, ESCAPE)
    elif how == "click-outside":
        click(server, (900, 100))
    else:
        # The test driver's pick of an item closes the open menu too.
        control(server, "menu-choose", logo["hwnd"], SC_MINIMIZE)
    menu_gone(server, steps, "menu-closed")
    if how == "menu-choose":
        state_becomes(server, logo["hwnd"], "minimized", steps, "minimised")
        return
    assert entry_of(server, logo["hwnd"])["state"] == "normal", (windows(server), steps)
    # The window's own keys and buttons are its again: a click on the icon opens the menu anew.
    click(server, icon_point(logo))
    menu_shown(server, steps, "menu-again")
    press(server, ESCAPE)
    menu_gone(server, steps, "menu-closed-again")


def key_presses(xev):
    return of(parse_xev(xev.read()), "KeyPress")


def test_alt_space_opens_the_active_windows_menu_and_typing_reaches_no_x_window(
        server_factory, tmp_path):
    server = server_factory({FOCUS_FOLLOWS_ACTIVATION: 1}).start()
    steps = Steps(server, tmp_path)
    xev = Xev(server, tmp_path)
    try:
        entry = wait_for(lambda: next((w for w in windows(server) if w["active"] == "1"), None),
                         10.0)
        assert entry, windows(server)
        # A key typed before the menu reaches xev, which has the focus.
        press(server, KEY_A)
        assert wait_for(lambda: len(key_presses(xev)) == 1, 10.0), (xev.read(), steps)
        steps.save("typed-a")
        control(server, "key", "down", *ALT, "sys")
        press(server, SPACE, system=True)
        control(server, "key", "up", *ALT, "sys")
        menu = menu_shown(server, steps, "alt-space")
        assert menu["owner"] == entry["hwnd"], (menu, entry, steps)
        # Typed while the menu is open: a letter no item underlines and an arrow.
        press(server, KEY_Q)
        press(server, DOWN)
        steps.save("typed-into-menu")
        press(server, ESCAPE)
        menu_gone(server, steps, "escaped")
        # Once closed, keys go to xev again: b arrives, and nothing came between a and b.
        press(server, KEY_B)
        assert wait_for(lambda: len(key_presses(xev)) >= 2, 10.0), (xev.read(), steps)
        steps.save("typed-b")
        letters = [e[2]["key"][3] for e in key_presses(xev)]
        assert letters == ["a", "b"], (letters, steps)
    finally:
        xev.close()


def test_restored_by_double_click_then_the_minimise_box_minimises(desktop_server, programs,
                                                                   tmp_path):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    programs.start(server, "xclock", "-geometry", "150x150+500+300", "-title", "clockwork")
    clock = shown(server, "clockwork")[0]
    steps.save("before")
    click(server, box_point(clock, 2))
    iconic = state_becomes(server, clock["hwnd"], "minimized", steps, "minimised")
    ix, iy, iw, ih = iconic["rect"]
    # The first click of the double click opens the system menu of the minimised window, with
    # Minimize greyed; the second restores the window.
    double_click(server, (ix + iw // 2, iy + ih // 2))
    restored = state_becomes(server, clock["hwnd"], "normal", steps, "restored")
    menu_gone(server, steps, "no-menu")
    click(server, box_point(restored, 2))
    state_becomes(server, clock["hwnd"], "minimized", steps, "minimised-again")


def test_maximised_after_the_menu_was_opened_normal_the_restore_box_restores(desktop_server,
                                                                             programs, tmp_path):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    programs.start(server, "xlogo", "-geometry", "200x150+400+300")
    logo = shown(server, "xlogo")[0]
    # The menu opened while the window is normal shows Restore greyed.
    click(server, icon_point(logo))
    assert wait_for(lambda: '%d greyed "&Restore"' % SC_RESTORE in
                    control(server, "menu", logo["hwnd"])[0], 10.0), steps
    steps.save("menu-open-normal")
    press(server, ESCAPE)
    menu_gone(server, steps, "menu-closed")
    click(server, box_point(logo, 1))
    big = state_becomes(server, logo["hwnd"], "maximized", steps, "maximised")
    click(server, box_point(big, 1))
    back = state_becomes(server, logo["hwnd"], "normal", steps, "restored-by-box")
    assert back["rect"] == logo["rect"], (back, logo, steps)
    # Maximised again, a double click on the caption restores too.
    click(server, box_point(back, 1))
    big = state_becomes(server, logo["hwnd"], "maximized", steps, "maximised-again")
    double_click(server, caption_point(big, dx=300))
    state_becomes(server, logo["hwnd"], "normal", steps, "restored-by-double-click")


def minimised_main_window(server):
    """The entry of the server's own window, minimised in the multi-window mode."""
    main = wait_for(lambda: next((w for w in windows(server) if w["title"] == "Tessellan/X"
                                  and w["state"] == "minimized"), None), 10.0)
    assert main, windows(server)
    return main


def test_the_servers_own_menu_opens_its_submenus_by_letter_and_arrows(desktop_server, tmp_path):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    main = minimised_main_window(server)
    x, y, w, h = main["rect"]
    click(server, (x + w // 2, y + h // 2))
    menu = menu_shown(server, steps, "main-menu")
    mx, my, mw, mh = menu["rect"]
    # Above the small caption, with the server's own entries after the window's.
    assert my + mh == y and mh > 2 * BORDER + 12 * LINE, (menu, main, steps)
    # O underlines Copy X Area: its submenu opens beside the menu, its first item highlighted.
    press(server, (0x4F, 0x18))
    both = wait_for(lambda: len(open_menus(server)) == 2 and open_menus(server), 10.0)
    picture = steps.save("copy-x-area")
    assert both, (windows(server), steps)
    sub = next(m for m in both if m["hwnd"] != menu["hwnd"])
    sx, sy, sw, sh = sub["rect"]
    assert sx >= mx + mw - 2 * BORDER and sy > my, (sub, menu, steps)
    # Two items: the first on the highlight colour, the second in black letters.
    assert picture.count((10, 36, 106), sx, sy, sx + sw, sy + BORDER + LINE) > sw * 8, steps
    assert picture.count(BLACK, sx, sy + BORDER + LINE, sx + sw, sy + sh) > 50, steps
    # Left closes the submenu only, Escape the menu.
    press(server, (0x25, 0x4B))
    assert wait_for(lambda: len(open_menus(server)) == 1, 10.0), (steps.save("left"), steps)
    press(server, ESCAPE)
    menu_gone(server, steps, "closed")


@pytest.mark.parametrize("focus_follows_activation", [1, 0])
def test_after_a_click_closes_the_menu_the_x_window_under_the_cursor_gets_the_pointer(
        desktop_server, programs, tmp_path, focus_follows_activation):
    server = desktop_server({FOCUS_FOLLOWS_ACTIVATION: focus_follows_activation})
    steps = Steps(server, tmp_path)
    xev = Xev(server, tmp_path)
    try:
        programs.start(server, "xlogo", "-geometry", "200x150+600+300")
        logo = shown(server, "xlogo")[0]
        xev.next_events("Expose")
        click(server, icon_point(logo))
        menu_shown(server, steps, "menu-open")
        # Into xev while the menu holds the mouse, then a click there closes the menu.
        inside = (xev.x + 100, xev.y + 100)
        control(server, "mouse", *inside)
        click(server, inside)
        menu_gone(server, steps, "menu-closed")
        # A click where the menu closed, then presses after moves of a pixel or two, each
        # too small to be reported: xev sees the pointer come in, and every press and release
        # where it was made. Each row: the button, the move before its press and the move
        # before its release (the right button's made while it is held).
        rows = [("left", 0, 0), ("left", 1, 0), ("left", 2, 0), ("left", 3, 0),
                ("right", 1, 0), ("right", 2, 3), ("right", 0, 1)]
        x, y = inside
        # The click that closed the menu is xev's too.
        wanted = [("ButtonPress", 1, x), ("ButtonRelease", 1, x)]
        for button, before, after in rows:
            if before:
                x += before
                control(server, "mouse", x, y)
            control(server, "mouse", x, y, button, "down")
            wanted.append(("ButtonPress", BUTTONS[button], x))
            if after:
                x += after
                control(server, "mouse", x, y)
            control(server, "mouse", x, y, button, "up")
            wanted.append(("ButtonRelease", BUTTONS[button], x))
        events = of(xev.next_events("ButtonRelease", len(wanted) // 2, timeout=30.0),
                    "EnterNotify", "ButtonPress", "ButtonRelease")
        steps.save("clicked")
        # The pointer enters xev at the press that closed the menu (which goes on to where it
        # landed, its release after it), and every press and release after it arrives where it
        # was made.
        assert [e[0] for e in events][:2] == ["EnterNotify", "ButtonPress"], (xev.read(), steps)
        assert events[0][2]["pointer"][3:5] == ("100", "100"), (xev.read(), steps)
        assert all(e[1] == xev.window for e in events), (xev.read(), steps)
        got = [(e[0], int(e[2].get("button", ("", "0"))[1]), int(e[2]["pointer"][3]) + xev.x)
               for e in events[1:]]
        assert got == wanted, (got, wanted, xev.read(), steps)
        assert all(e[2]["pointer"][4] == "100" for e in events), (xev.read(), steps)
        if not focus_follows_activation:
            # The keyboard follows the pointer: a key typed now reaches xev.
            press(server, KEY_A)
            assert wait_for(lambda: len(key_presses(xev)) == 1, 30.0), (xev.read(), steps)
    finally:
        xev.close()
