"""The server's system menu, its commands, the information dialog and the confirmations, as a
user drives them through the control socket."""
import os
import socket
import stat
import struct
import subprocess

import pytest
import xcffib
import xcffib.xproto as xp

from conftest import wait_for_client
from test_desktop import Client, control, find_titled, of_type, split_words, wait_for
from test_host_conventions import main_window, root_property

STANDARD_ITEMS = 7  # the window's own entries (restore ... close) come first

COMMON = [
    'separator',
    '306 enabled "Control &Panel"',
    'popup enabled "C&opy X Area"',
    '  1325 enabled "To MS Windows printer"',
    '  1326 enabled "To MS Windows clipboard"',
    'popup enabled "Local Re&sources"',
    '  103 enabled "&Load"',
    '  104 greyed "&Remove"',
    '  105 enabled "&Edit"',
    'separator',
    'popup enabled "Edit"',
    '  1320 enabled "Copy to MS Windows Clipboard"',
    '  1321 enabled "Paste from MS Windows Clipboard"',
    '  1323 enabled "Copy to MS Windows Printer"',
    'separator',
]
ROOT_ENTRIES = ['416 greyed "Enable Root Window"', '417 greyed "Disable Root Window"',
                'separator']
TAIL = ['102 enabled "&XServer Info"', '100 enabled "&About"']


def menu(server):
    return control(server, "menu", main_window(server))[0][STANDARD_ITEMS:]


def entry_state(server, command):
    for line in menu(server):
        words = line.split()
        if words[0] == str(command):
            return words[1]
    return None


def choose(server, command, check=True):
    return control(server, "menu-choose", main_window(server), command, check=check)


def parse_dialogs(lines):
    """The dialog verbs' lines as dictionaries, each with its controls by id."""
    result = []
    for line in lines:
        if line.startswith("  "):
            fields = dict(w.partition("=")[::2] for w in split_words(line.strip()))
            result[-1]["controls"][int(fields["id"])] = fields
        else:
            hwnd, rest = line.split(" ", 1)
            fields = dict(w.partition("=")[::2] for w in split_words(rest))
            fields["hwnd"] = hwnd
            fields["controls"] = {}
            result.append(fields)
    return result


def dialogs_shown(server):
    return parse_dialogs(control(server, "dialogs")[0])


def boxes(server):
    return [dict(w.partition("=")[::2] for w in split_words(line))
            for line in control(server, "boxes")[0]]


def new_box(server, before):
    """The first message box shown after the first `before` ones."""
    return wait_for(lambda: boxes(server)[before:])[0]


def keep_alive(server):
    """A connection held for the test: the last client's exit would reset the server, which
    builds the menu again and empties the root's properties."""
    return xcffib.connect(display=server.name)


@pytest.mark.parametrize("items,expected", [
    ({1: 0}, COMMON + ROOT_ENTRIES + TAIL),
    ({1: 1}, COMMON + TAIL),
    ({1: 1, 116: 1, 29: 1}, [line.replace("103 enabled", "103 greyed")
                              .replace("104 greyed", "104 enabled") for line in COMMON]
     + ['305 enabled "&Tutorial"'] + TAIL),
], ids=["multi-window", "single-window", "resources-at-start-and-tutorial"])
def test_menu_entries_in_order(server_factory, items, expected):
    srv = server_factory(items).start()
    assert menu(srv) == expected


@pytest.mark.parametrize("items,single", [({1: 0}, False), ({1: 1}, True)],
                         ids=["multi-window", "single-window"])
def test_server_info_dialog(server_factory, clients, items, single):
    srv = server_factory(items).start()
    client = Client(srv, "informed")
    clients.append(client)
    client.map()
    root = client.conn.core.GetGeometry(client.root).reply()
    screen = f"{root.width} x {root.height}" if single else None
    if not single:
        find_titled(srv, "informed")
    before = len(boxes(srv))
    choose(srv, 102)
    shown = wait_for(lambda: dialogs_shown(srv))
    assert len(shown) == 1
    info = shown[0]
    assert info["template"] == "430" and info["caption"] == "X Server Info"
    texts = {cid: c["text"] for cid, c in info["controls"].items()}
    assert texts[442] == "Active Clients:" and texts[445] == "1"
    assert texts[571] == "Screen Visual:" and texts[572] == "TrueColor"
    assert texts[443] == "Pixel Depth:" and texts[446] == "24"
    if screen is None:
        assert info["controls"][564]["visible"] == "0" and texts[447] == ""
    else:
        assert info["controls"][564]["visible"] == "1" and texts[447] == screen
    # Every X top-level was disabled while the dialog was up, and enabled afterwards: the
    # next box sees none disabled.
    assert int(info["disabled"]) >= 1
    assert info["answer"] == "1" and info["result"] == "1"
    choose(srv, 306)
    assert new_box(srv, before)["disabled"] == "0"


@pytest.mark.parametrize("answer", ["ok", "cancel"])
def test_about_shows_the_programs_own_box_and_returns_when_it_closes(server_factory, answer):
    srv = server_factory().start()
    conn = keep_alive(srv)
    try:
        release = conn.get_setup().release_number
        display = srv.name.rsplit(":", 1)[1].split(".")[0]
        control(srv, "dialog-answer", answer)
        choose(srv, 100)
        shown = wait_for(lambda: dialogs_shown(srv))
        assert len(shown) == 1
        about = shown[0]
        assert about["template"] == "300" and about["caption"] == "About Tessellan/X"
        assert about["owner"] == main_window(srv)
        texts = {cid: c["text"] for cid, c in about["controls"].items()}
        assert texts[201] == "Tessellan/X" and texts[202] == "KVT Tessellan/X"
        assert texts[203].startswith("Version ")
        assert texts[204] == f"Vendor release {release}"
        assert texts[205] == f"Display :{display}"
        # The icon given is the one the box shows.
        assert about["controls"][200].get("icon") == "1"
        button = {"ok": "1", "cancel": "2"}[answer]
        assert about["answer"] == button and about["result"] == button
        # The box returned: the menu's next command runs.
        choose(srv, 102)
        assert [d["template"] for d in wait_for(lambda: dialogs_shown(srv)[1:] or None)] == \
            ["430"]
    finally:
        conn.disconnect()


def test_load_and_remove_grey_each_other(server_factory):
    srv = server_factory({1: 1})
    path = os.path.join(srv.folder, "resources.txt")
    with open(path, "wb") as f:
        f.write(b"xlogo*foreground: red\n")
    with open(os.path.join(srv.folder, "qlmcfg.ini"), "a") as f:
        f.write(f"115={path}\n")
    srv.start()
    keeper = keep_alive(srv)
    assert choose(srv, 104, check=False)[1] != 0  # greyed: the user cannot pick it
    choose(srv, 103)
    wait_for(lambda: root_property(srv, xp.Atom.RESOURCE_MANAGER)[2] ==
             b"xlogo*foreground: red\n")
    assert entry_state(srv, 103) == "greyed" and entry_state(srv, 104) == "enabled"
    choose(srv, 104)
    wait_for(lambda: root_property(srv, xp.Atom.RESOURCE_MANAGER)[2] == b"\0")
    assert entry_state(srv, 103) == "enabled" and entry_state(srv, 104) == "greyed"
    keeper.disconnect()


def test_root_window_entries_follow_the_window_manager(server_factory):
    srv = server_factory({1: 0, 71: 1}).start()
    keeper = keep_alive(srv)
    assert choose(srv, 416, check=False)[1] != 0
    wm = xcffib.connect(display=srv.name)
    root = wm.get_setup().roots[0].root
    wm.core.ChangeWindowAttributesChecked(root, xp.CW.EventMask,
                                          [xp.EventMask.SubstructureRedirect]).check()
    wait_for(lambda: entry_state(srv, 416) == "enabled")
    assert entry_state(srv, 417) == "greyed"
    choose(srv, 416)
    wait_for(lambda: entry_state(srv, 417) == "enabled")
    assert entry_state(srv, 416) == "greyed"
    wm.disconnect()
    wait_for(lambda: entry_state(srv, 416) == "greyed")
    assert entry_state(srv, 417) == "greyed"
    keeper.disconnect()


def test_control_panel_starts_or_warns(server_factory):
    srv = server_factory({1: 1}).start()
    before = len(boxes(srv))
    choose(srv, 306)
    assert new_box(srv, before)["text"] == "Failed to start control panelx0a"
    marker = os.path.join(srv.folder, "panel started")
    program = os.path.join(srv.folder, "cfgdesk.exe")
    with open(program, "w") as f:
        f.write(f"#!/bin/sh\ntouch '{marker}'\n")
    os.chmod(program, stat.S_IRWXU)
    choose(srv, 306)
    assert wait_for(lambda: os.path.exists(marker))
    assert len(boxes(srv)) == before + 1


def alive(srv):
    if srv.process.poll() is not None:
        return False
    try:
        conn = xcffib.connect(display=srv.name)
        conn.core.GetInputFocus().reply()
        conn.disconnect()
        return True
    except Exception:
        return False


@pytest.mark.parametrize("confirm", [0, 1])
def test_closing_the_server_asks_when_configured(server_factory, confirm):
    srv = server_factory({1: 1, 31: confirm}).start()
    if confirm:
        before = len(boxes(srv))
        control(srv, "box-answer", "no")
        control(srv, "close", main_window(srv))
        box = new_box(srv, before)
        assert box["text"] == "End X Windows Session?"
        assert box["answer"] == "7"
        assert alive(srv)
        control(srv, "box-answer", "yes")
    control(srv, "close", main_window(srv))
    assert srv.process.wait(timeout=15) == 0
    assert ("Closing Server" in srv.log()) == bool(confirm)


def test_closing_a_client_window_asks_when_configured(server_factory, clients):
    srv = server_factory({1: 0, 19: 1}).start()
    client = Client(srv, "polite", protocols=("WM_DELETE_WINDOW",))
    clients.append(client)
    client.map()
    hwnd = find_titled(srv, "polite")["hwnd"]
    client.collect()
    before = len(boxes(srv))
    control(srv, "box-answer", "no")
    control(srv, "close", hwnd)
    box = new_box(srv, before)
    assert box["text"] == "Notify X Client to close?"
    assert not of_type(client.collect(), xp.ClientMessageEvent)
    control(srv, "box-answer", "yes")
    control(srv, "close", hwnd)
    messages = of_type(client.collect(), xp.ClientMessageEvent)
    assert len(messages) == 1
    assert messages[0].data.data32[0] == client.atom("WM_DELETE_WINDOW")


# --- Copy X Area and printing ---------------------------------------------------------------

def quadrant_window(srv):
    """A 40 x 40 window at (20, 30) whose quadrants are red, green, blue and white; returns
    the connection and the pixel of each colour as (r, g, b) by quadrant."""
    conn = xcffib.connect(display=srv.name)
    screen = conn.get_setup().roots[0]
    wid = conn.generate_id()
    conn.core.CreateWindow(0, wid, screen.root, 20, 30, 40, 40, 0, xp.WindowClass.InputOutput,
                           0, xp.CW.BackPixel | xp.CW.OverrideRedirect, [0, 1])
    conn.core.MapWindow(wid)
    colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]
    gc = conn.generate_id()
    conn.core.CreateGC(gc, wid, 0, [])
    for i, (r, g, b) in enumerate(colours):
        pixel = conn.core.AllocColor(screen.default_colormap, r * 257, g * 257,
                                     b * 257).reply().pixel
        conn.core.ChangeGC(gc, xp.GC.Foreground, [pixel])
        conn.core.PolyFillRectangle(wid, gc, 1, [xp.RECTANGLE.synthetic(
            (i % 2) * 20, (i // 2) * 20, 20, 20)])
    conn.core.GetInputFocus().reply()
    return conn, colours


def quadrant_shown(srv, colours):
    """Waits until the quadrant window's four colours are on the screen."""
    from test_desktop_painting import Picture
    frame = next(w for w in windows_of(srv) if w["hwnd"] == main_window(srv))
    left, top = frame["client"][0], frame["client"][1]

    def shown():
        picture = Picture(srv)
        return all(picture.pixel(left + 30 + 20 * (i % 2), top + 40 + 20 * (i // 2)) == colour
                   for i, colour in enumerate(colours))
    assert wait_for(shown), "the quadrant window did not show"


def expected_colour(colours, x, y):
    """The colour at root (x, y) over the quadrant window."""
    return colours[(1 if x >= 40 else 0) + (2 if y >= 50 else 0)]


def dib_pixels(dib):
    size, width, height, planes, bits = struct.unpack_from("<IiiHH", dib)
    assert size == 40 and planes == 1 and bits == 24
    stride = (width * 3 + 3) // 4 * 4
    rows = abs(height)
    pixels = {}
    for row in range(rows):
        y = rows - 1 - row if height > 0 else row
        for x in range(width):
            b, g, r = dib[size + row * stride + 3 * x: size + row * stride + 3 * x + 3]
            pixels[(x, y)] = (r, g, b)
    return width, rows, pixels


def drag(srv, start, end):
    """The user drags the left button from one root point to another over the frame."""
    frame = next(w for w in windows_of(srv) if w["hwnd"] == main_window(srv))
    left, top = frame["client"][0], frame["client"][1]
    sx, sy = left + start[0], top + start[1]
    ex, ey = left + end[0], top + end[1]
    control(srv, "mouse", sx, sy)
    control(srv, "mouse", sx, sy, "left", "down")
    control(srv, "mouse", (sx + ex) // 2, (sy + ey) // 2)
    control(srv, "mouse", ex, ey)
    control(srv, "mouse", ex, ey, "left", "up")


def windows_of(srv):
    from test_desktop import windows
    return windows(srv)


@pytest.mark.parametrize("start,end", [((25, 35), (55, 65)), ((55, 65), (25, 35))],
                         ids=["down-right", "up-left"])
def test_copy_x_area_puts_the_dragged_area_on_the_clipboard(server_factory, start, end):
    srv = server_factory({1: 1}).start()
    conn, colours = quadrant_window(srv)
    quadrant_shown(srv, colours)
    choose(srv, 1326)
    drag(srv, start, end)
    lines = wait_for(lambda: control(srv, "clipboard-read", "dib", check=False)[0])
    width, height, pixels = dib_pixels(bytes.fromhex(lines[0]))
    assert (width, height) == (30, 30)
    for (x, y), colour in pixels.items():
        assert colour == expected_colour(colours, 25 + x, 35 + y), (x, y)
    conn.disconnect()


def printer_pages(srv):
    pages = []
    for line in control(srv, "printer-pages")[0]:
        if line.startswith("page "):
            pages.append([])
        else:
            pages[-1].append(line.strip())
    return pages


def printing_server(server_factory):
    srv = server_factory({1: 1})
    srv.env["TESSELLAN_PRINTER_DIR"] = srv.folder
    return srv.start()


def test_copy_x_area_to_the_printer(server_factory):
    srv = printing_server(server_factory)
    conn, _ = quadrant_window(srv)
    choose(srv, 1325)
    drag(srv, (25, 35), (55, 65))
    pages = wait_for(lambda: printer_pages(srv))
    assert len(pages) == 1 and len(pages[0]) == 1
    assert pages[0][0].startswith("bitmap 0 0 ") and pages[0][0].endswith(" from 30 30")
    assert control(srv, "clipboard-read", "dib", check=False)[1] != 0
    conn.disconnect()


def test_printing_the_selection_fills_pages_of_sixty_lines(server_factory):
    srv = printing_server(server_factory)
    text = b"".join(b"line %d\n" % i for i in range(1, 131))
    xclip = subprocess.Popen(["xclip", "-quiet", "-i", "-target", "STRING", "-loops", "3"],
                             stdin=subprocess.PIPE, env=srv.client_env())
    xclip.stdin.write(text)
    xclip.stdin.close()
    try:
        conn = xcffib.connect(display=srv.name)
        wait_for_client(lambda: conn.core.GetSelectionOwner(xp.Atom.PRIMARY).reply().owner != 0,
                        xclip, "xclip did not own PRIMARY")
        conn.disconnect()
        choose(srv, 1323)
        pages = wait_for(lambda: len(printer_pages(srv)) == 3 and printer_pages(srv))
        assert [len(p) for p in pages] == [60, 60, 10]
        assert pages[2][-1] == 'text 0 450 "line 130"'
        printed = sorted(n for n in os.listdir(srv.folder) if n.endswith(".txt")
                         and n.startswith("job-"))
        assert printed == ["job-1-page-1.txt", "job-1-page-2.txt", "job-1-page-3.txt"]
        # Printing put nothing on the clipboard.
        assert control(srv, "clipboard-read", "text", check=False)[1] != 0
    finally:
        xclip.kill()
        xclip.wait()


def test_copy_after_printing_the_same_selection_and_print_after_copy(server_factory):
    srv = printing_server(server_factory)
    control(srv, "clipboard-set", "text", b"before\0".hex())
    # Each export asks for the targets, then the text: two requests, three exports.
    xclip = subprocess.Popen(["xclip", "-quiet", "-i", "-target", "STRING", "-loops", "6"],
                             stdin=subprocess.PIPE, env=srv.client_env())
    xclip.stdin.write(b"selected")
    xclip.stdin.close()
    try:
        conn = xcffib.connect(display=srv.name)
        wait_for_client(lambda: conn.core.GetSelectionOwner(xp.Atom.PRIMARY).reply().owner != 0,
                        xclip, "xclip did not own PRIMARY")
        conn.disconnect()

        def clipboard_text():
            lines, rc, _ = control(srv, "clipboard-read", "text", check=False)
            return bytes.fromhex(lines[0]) if rc == 0 and lines else None

        choose(srv, 1323)
        assert wait_for(lambda: printer_pages(srv)) == [['text 0 0 "selected"']]
        assert clipboard_text() == b"before\0"
        # The clipboard does not hold the selection yet: copying puts it there.
        choose(srv, 1320)
        assert wait_for(lambda: clipboard_text() == b"selected\0")
        # And printing after the copy prints again.
        choose(srv, 1323)
        assert wait_for(lambda: len(printer_pages(srv)) == 2)
        assert printer_pages(srv)[1] == ['text 0 0 "selected"']
    finally:
        xclip.kill()
        xclip.wait()
