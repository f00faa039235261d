"""Colormaps and colour cells through scripted clients, on the true-colour display (the
default) and on the 8-bit palette display: the default colormap, allocation, storing, querying
and freeing with their errors, and a client of the other byte order."""
import struct

import pytest
import xcffib
import xcffib.xproto as xp

from conftest import CLIENT_DEADLINE

CW = xp.CW
PALETTE_SCREEN = "1280x1024x8"
DEFAULT_VISUAL_ITEM = 4
RGB_DATABASE_ITEM = 18
PSEUDOCOLOR = 3
COLOURS = {RGB_DATABASE_ITEM: "/usr/share/X11/rgb.txt"}


def start_palette_server(server_factory):
    """The palette display with PseudoColor as the default visual."""
    srv = server_factory(items={**COLOURS, DEFAULT_VISUAL_ITEM: PSEUDOCOLOR})
    srv.env["TESSELLAN_SCREEN"] = PALETTE_SCREEN
    return srv.start()


@pytest.fixture(params=["truecolor", "palette"])
def display(request, server_factory):
    if request.param == "palette":
        srv = start_palette_server(server_factory)
    else:
        srv = server_factory(items=COLOURS).start()
    srv.kind = request.param
    return srv


@pytest.fixture
def palette_server(server_factory):
    return start_palette_server(server_factory)


@pytest.fixture
def connect(connect_to):
    """make(srv): these tests start servers of their own."""
    return connect_to


def screen_of(conn):
    return conn.get_setup().roots[0]


def visual_of_class(screen, cls):
    for depth in screen.allowed_depths:
        for visual in depth.visuals:
            if visual._class == cls:
                return visual
    return None


def new_colormap(conn, alloc, visual_id):
    """A colormap of the visual on the first screen's root, made by a checked request."""
    cmap = conn.generate_id()
    conn.core.CreateColormapChecked(alloc, cmap, screen_of(conn).root, visual_id).check()
    return cmap


def full_intensity(display, screen):
    """The value a full colour component reads back as on the display: a true-colour channel
    of b bits per RGB value has cell i at i << (16 - b), so its brightest is the top value
    shifted so; palette cells hold colours resolved to 8 bits with full intensity kept full."""
    if display.kind == "palette":
        return 0xFFFF
    visual = next(v for d in screen.allowed_depths for v in d.visuals
                  if v.visual_id == screen.root_visual)
    bits = visual.bits_per_rgb_value
    return ((1 << bits) - 1) << (16 - bits)


def error_of(call):
    with pytest.raises(xcffib.Error) as caught:
        call()
    return caught.value


def sync(conn):
    conn.core.GetInputFocus().reply()


def test_default_colormap_is_an_installed_resource(display, connect):
    conn = connect(display)
    screen = screen_of(conn)
    cmap = screen.default_colormap
    attributes = conn.core.GetWindowAttributes(screen.root).reply()
    assert attributes.colormap == cmap
    assert attributes.map_is_installed
    installed = conn.core.ListInstalledColormaps(screen.root).reply()
    assert list(installed.cmaps) == [cmap]
    # Named explicitly, inherited by CopyFromParent, and set again by ChangeWindowAttributes.
    named = conn.generate_id()
    conn.core.CreateWindowChecked(0, named, screen.root, 0, 0, 10, 10, 0,
                                  xp.WindowClass.InputOutput, 0, CW.Colormap, [cmap]).check()
    inherited = conn.generate_id()
    conn.core.CreateWindowChecked(0, inherited, named, 0, 0, 5, 5, 0,
                                  xp.WindowClass.InputOutput, 0, 0, []).check()
    conn.core.ChangeWindowAttributesChecked(inherited, CW.Colormap, [cmap]).check()
    for window in (named, inherited):
        reply = conn.core.GetWindowAttributes(window).reply()
        assert (reply.colormap, reply.map_is_installed) == (cmap, 1)
    # Freeing or uninstalling the default colormap does nothing.
    conn.core.FreeColormapChecked(cmap).check()
    conn.core.UninstallColormapChecked(cmap).check()
    assert list(conn.core.ListInstalledColormaps(screen.root).reply().cmaps) == [cmap]
    # Black and white are what the set-up says.
    colours = conn.core.QueryColors(cmap, 2, [screen.black_pixel, screen.white_pixel]).reply()
    got = [(c.red, c.green, c.blue) for c in colours.colors]
    white = full_intensity(display, screen)
    assert got == [(0, 0, 0), (white, white, white)]


def test_alloc_color_named_and_lookup(display, connect):
    conn = connect(display)
    screen = screen_of(conn)
    cmap = screen.default_colormap
    reply = conn.core.AllocColor(cmap, 0x1234, 0xFF80, 0x0080).reply()
    # Eight bits a component, full intensity as the display shows it.
    assert (reply.red, reply.green, reply.blue) == (0x1200, full_intensity(display, screen),
                                                    0x0000)
    again = conn.core.AllocColor(cmap, 0x1234, 0xFF80, 0x0080).reply()
    assert again.pixel == reply.pixel
    if display.kind == "truecolor":
        assert reply.pixel == 0x00FF12  # red in the low byte
    named = conn.core.AllocNamedColor(cmap, 4, "navy").reply()
    assert (named.exact_red, named.exact_green, named.exact_blue) == (0, 0, 0x8080)
    assert (named.visual_red, named.visual_green, named.visual_blue) == (0, 0, 0x8000)
    looked = conn.core.LookupColor(cmap, 4, "Navy").reply()
    assert (looked.exact_blue, looked.visual_blue) == (0x8080, 0x8000)
    assert isinstance(error_of(lambda: conn.core.AllocNamedColor(cmap, 7, "nocolor").reply()),
                      xp.NameError)
    assert isinstance(error_of(lambda: conn.core.LookupColor(cmap, 7, "nocolor").reply()),
                      xp.NameError)
    assert isinstance(error_of(lambda: conn.core.AllocColor(0x7654321, 0, 0, 0).reply()),
                      xp.ColormapError)
    queried = conn.core.QueryColors(cmap, 2, [reply.pixel, named.pixel]).reply().colors
    assert (queried[0].red, queried[1].blue) == (reply.red, named.visual_blue)


def test_static_maps_refuse_writes(display, connect):
    """The true-colour default map (TrueColor) and a StaticColor map are read-only."""
    conn = connect(display)
    screen = screen_of(conn)
    cls = xp.VisualClass.TrueColor if display.kind == "truecolor" else \
        xp.VisualClass.StaticColor
    visual = visual_of_class(screen, cls)
    assert visual is not None
    cmap = conn.generate_id()
    err = error_of(lambda: conn.core.CreateColormapChecked(xp.ColormapAlloc.All, cmap,
                                                           screen.root,
                                                           visual.visual_id).check())
    assert isinstance(err, xp.MatchError)
    conn.core.CreateColormapChecked(xp.ColormapAlloc._None, cmap, screen.root,
                                    visual.visual_id).check()
    assert isinstance(error_of(lambda: conn.core.AllocColorCells(False, cmap, 1, 0).reply()),
                      xp.AllocError)
    pixel = conn.core.AllocColor(cmap, 0xFFFF, 0, 0).reply().pixel
    err = error_of(lambda: conn.core.StoreColorsChecked(
        cmap, 1, [xp.COLORITEM.synthetic(pixel, 0, 0, 0, 7)]).check())
    assert isinstance(err, xp.AccessError)
    # A pixel nobody holds cannot be freed; a pixel outside the map cannot be queried.
    held = conn.core.AllocColor(cmap, 0, 0, 0xFFFF).reply().pixel
    # Not held in any channel (a TrueColor pixel is freed channel by channel).
    other = held ^ (0x010101 if display.kind == "truecolor" else 1)
    err = error_of(lambda: conn.core.FreeColorsChecked(cmap, 0, 1, [other]).check())
    assert isinstance(err, xp.AccessError) and err.bad_value == other
    bad = 0x1000000 if display.kind == "truecolor" else 256
    err = error_of(lambda: conn.core.QueryColors(cmap, 2, [held, bad]).reply())
    assert isinstance(err, xp.ValueError) and err.bad_value == bad
    conn.core.FreeColorsChecked(cmap, 0, 1, [held]).check()
    conn.core.FreeColormapChecked(cmap).check()
    assert isinstance(error_of(lambda: conn.core.QueryColors(cmap, 1, [0]).reply()),
                      xp.ColormapError)


def test_exhausting_a_pseudocolor_map(palette_server, connect):
    conn = connect(palette_server)
    screen = screen_of(conn)
    visual = visual_of_class(screen, xp.VisualClass.PseudoColor)
    cmap = new_colormap(conn, xp.ColormapAlloc._None, visual.visual_id)
    pixels = set()
    for i in range(256):
        reply = conn.core.AllocColor(cmap, i << 8, 0x4000, 0x8000).reply()
        pixels.add(reply.pixel)
    assert pixels == set(range(256))
    # Full: a new colour fails, an existing one is shared.
    assert isinstance(error_of(lambda: conn.core.AllocColor(cmap, 0, 0x4100, 0).reply()),
                      xp.AllocError)
    assert conn.core.AllocColor(cmap, 5 << 8, 0x4000, 0x8000).reply().pixel == 5
    assert isinstance(error_of(lambda: conn.core.AllocColorCells(False, cmap, 1, 0).reply()),
                      xp.AllocError)
    # Freeing one cell (held twice) twice makes room for a new colour there.
    conn.core.FreeColorsChecked(cmap, 0, 2, [5, 5]).check()
    assert conn.core.AllocColor(cmap, 0, 0x4100, 0).reply().pixel == 5


def test_writable_cells_planes_and_errors(palette_server, connect):
    conn = connect(palette_server)
    screen = screen_of(conn)
    visual = visual_of_class(screen, xp.VisualClass.PseudoColor)
    cmap = new_colormap(conn, xp.ColormapAlloc._None, visual.visual_id)
    cells = conn.core.AllocColorCells(False, cmap, 2, 1).reply()
    assert (list(cells.pixels), list(cells.masks)) == ([0, 2], [1])
    item = xp.COLORITEM.synthetic
    before = conn.core.QueryColors(cmap, 1, [3]).reply().colors[0]
    conn.core.StoreColorsChecked(cmap, 2, [item(0, 0x1234, 0x5678, 0x9ABC, 7),
                                           item(3, 0xFFFF, 0, 0, 1)]).check()
    got = conn.core.QueryColors(cmap, 2, [0, 3]).reply().colors
    assert [(c.red, c.green, c.blue) for c in got] == [(0x1200, 0x5600, 0x9A00),
                                                       (0xFFFF, before.green, before.blue)]
    # Only the flagged components change.
    conn.core.StoreColorsChecked(cmap, 1, [item(0, 0, 0xFFFF, 0, 2)]).check()
    got = conn.core.QueryColors(cmap, 1, [0]).reply().colors[0]
    assert (got.red, got.green, got.blue) == (0x1200, 0xFFFF, 0x9A00)
    # Bad pixels: the good items are still stored, the last error is reported.
    err = error_of(lambda: conn.core.StoreColorsChecked(
        cmap, 2, [item(300, 0, 0, 0, 7), item(1, 0x4000, 0x4000, 0x4000, 7)]).check())
    assert isinstance(err, xp.ValueError) and err.bad_value == 300
    assert conn.core.QueryColors(cmap, 1, [1]).reply().colors[0].red == 0x4000
    read_only = conn.core.AllocColor(cmap, 0x8000, 0x8000, 0x8000).reply().pixel
    err = error_of(lambda: conn.core.StoreColorsChecked(
        cmap, 1, [item(read_only, 0, 0, 0, 7)]).check())
    assert isinstance(err, xp.AccessError) and err.bad_value == read_only
    conn.core.StoreNamedColorChecked(7, cmap, 2, 3, "red").check()
    assert conn.core.QueryColors(cmap, 1, [2]).reply().colors[0].red == 0xFFFF
    err = error_of(lambda: conn.core.QueryColors(cmap, 2, [256, 0]).reply())
    assert isinstance(err, xp.ValueError) and err.bad_value == 256
    # Freeing with a mask: 0 | 1 and 2 | 3; a mask bit above the planes is BadValue.
    err = error_of(lambda: conn.core.FreeColorsChecked(cmap, 0x100, 1, [0]).check())
    assert isinstance(err, xp.ValueError) and err.bad_value == 0x100
    # The pixel itself was still freed; freeing it again is BadAccess.
    err = error_of(lambda: conn.core.FreeColorsChecked(cmap, 0, 1, [0]).check())
    assert isinstance(err, xp.AccessError) and err.bad_value == 0
    conn.core.FreeColorsChecked(cmap, 1, 1, [2]).check()
    # Planes: one red plane; green and blue are shared by the pair.
    planes = conn.core.AllocColorPlanes(False, cmap, 1, 1, 0, 0).reply()
    base = planes.pixels[0]
    assert planes.red_mask != 0 and (planes.green_mask, planes.blue_mask) == (0, 0)
    pair = [base, base | planes.red_mask]
    conn.core.StoreColorsChecked(cmap, 1, [item(base, 0x1000, 0x2000, 0x3000, 7)]).check()
    got = conn.core.QueryColors(cmap, 2, pair).reply().colors
    assert [(c.red, c.green, c.blue) for c in got] == [(0x1000, 0x2000, 0x3000),
                                                       (0, 0x2000, 0x3000)]
    # Argument checks.
    assert isinstance(error_of(lambda: conn.core.AllocColorCells(False, cmap, 0, 1).reply()),
                      xp.ValueError)
    assert isinstance(error_of(lambda: conn.core.AllocColorCells(False, cmap, 1, 40).reply()),
                      xp.AllocError)


def test_cells_of_another_client(palette_server, connect):
    owner = connect(palette_server)
    other = connect(palette_server)
    screen = screen_of(owner)
    visual = visual_of_class(screen, xp.VisualClass.PseudoColor)
    cmap = new_colormap(owner, xp.ColormapAlloc._None, visual.visual_id)
    mine = owner.core.AllocColor(cmap, 0x2000, 0x2000, 0x2000).reply().pixel
    err = error_of(lambda: other.core.FreeColorsChecked(cmap, 0, 1, [mine]).check())
    assert isinstance(err, xp.AccessError) and err.bad_value == mine
    # The other client's cells die with it; the owner's stay.
    theirs = other.core.AllocColorCells(False, cmap, 3, 0).reply().pixels
    shared = other.core.AllocColor(cmap, 0x2000, 0x2000, 0x2000).reply().pixel
    assert shared == mine
    other.disconnect()
    sync(owner)
    again = owner.core.AllocColorCells(False, cmap, 3, 0).reply().pixels
    assert list(again) == list(theirs)
    owner.core.FreeColorsChecked(cmap, 0, 1, [mine]).check()
    err = error_of(lambda: owner.core.FreeColorsChecked(cmap, 0, 1, [mine]).check())
    assert isinstance(err, xp.AccessError)


def test_install_copy_free_and_notify(palette_server, connect):
    conn = connect(palette_server)
    screen = screen_of(conn)
    visual = visual_of_class(screen, xp.VisualClass.PseudoColor)
    cmap = new_colormap(conn, xp.ColormapAlloc.All, visual.visual_id)
    window = conn.generate_id()
    conn.core.CreateWindowChecked(0, window, screen.root, 0, 0, 10, 10, 0,
                                  xp.WindowClass.InputOutput, visual.visual_id,
                                  CW.EventMask | CW.Colormap,
                                  [xp.EventMask.ColorMapChange, cmap]).check()
    conn.core.StoreColorsChecked(cmap, 1, [xp.COLORITEM.synthetic(7, 0xFFFF, 0, 0, 7)]).check()
    assert isinstance(error_of(lambda: conn.core.FreeColorsChecked(cmap, 0, 1, [7]).check()),
                      xp.AccessError)
    sync(conn)
    while conn.poll_for_event() is not None:
        pass
    conn.core.InstallColormapChecked(cmap).check()
    assert list(conn.core.ListInstalledColormaps(screen.root).reply().cmaps) == [cmap]
    conn.core.InstallColormapChecked(screen.default_colormap).check()
    sync(conn)
    notes = []
    while (event := conn.poll_for_event()) is not None:
        notes.append((event.colormap, event.new, event.state))
    assert notes == [(cmap, 0, 1), (cmap, 0, 0)]
    # Taking the whole map into a copy: same colours, the source keeps none of ours.
    copy = conn.generate_id()
    conn.core.CopyColormapAndFreeChecked(copy, cmap).check()
    assert conn.core.QueryColors(copy, 1, [7]).reply().colors[0].red == 0xFFFF
    assert isinstance(error_of(lambda: conn.core.FreeColorsChecked(copy, 0, 1, [7]).check()),
                      xp.AccessError)
    assert conn.core.AllocColorCells(False, cmap, 256, 0).reply().pixels[7] == 7
    # Freeing the window's colormap tells the window and leaves it without one.
    conn.core.FreeColormapChecked(cmap).check()
    sync(conn)
    event = conn.poll_for_event()
    assert (event.window, event.colormap, event.new, event.state) == (window, 0, 1, 0)
    assert conn.core.GetWindowAttributes(window).reply().colormap == 0


def test_requests_of_the_other_byte_order(display):
    from test_connection_setup import RawClient

    raw = RawClient(display.display, ">")
    info = raw.setup()
    cmap = info["screens"][0]["colormap"]
    raw.request(84, struct.pack(">IHHH2x", cmap, 0x1234, 0x5678, 0xFFFF))  # AllocColor
    reply, _ = raw.receive()
    assert reply[0] == 1
    red, green, blue, pixel = struct.unpack_from(">HHH2xI", reply, 8)
    assert (red, green) == (0x1200, 0x5600)
    raw.request(92, struct.pack(">IH2x", cmap, 4) + b"navy")  # LookupColor
    reply, _ = raw.receive()
    assert struct.unpack_from(">HHHHHH", reply, 8) == (0, 0, 0x8080, 0, 0, 0x8000)
    raw.request(91, struct.pack(">II", cmap, pixel))  # QueryColors
    reply, data = raw.receive()
    assert struct.unpack_from(">H", reply, 8)[0] == 1
    assert struct.unpack(">HHH2x", data)[:2] == (0x1200, 0x5600)
    raw.request(83, struct.pack(">I", info["screens"][0]["root"]))  # ListInstalledColormaps
    reply, data = raw.receive()
    assert struct.unpack_from(">H", reply, 8)[0] == 1 and struct.unpack(">I", data)[0] == cmap
    # A StoreColors whose length is not whole items.
    raw.request(89, struct.pack(">IIHHHBx", cmap, pixel, 0, 0, 0, 7) + b"\0" * 4)
    error, _ = raw.receive()
    assert (error[0], error[1]) == (0, 16)  # BadLength
    raw.close()


def test_store_colors_changes_what_the_palette_display_shows(palette_server, connect,
                                                              tmp_path):
    """A window drawn in read-write cells of the installed colormap changes colour on the
    screen when the cells are stored, without being drawn again; cells of a colormap that is
    not installed show only while it is installed."""
    from test_desktop import control
    from test_images import read_png
    conn = connect(palette_server)
    screen = screen_of(conn)
    cmap = screen.default_colormap
    cells = list(conn.core.AllocColorCells(False, cmap, 2, 0).reply().pixels)
    conn.core.StoreColors(cmap, 2, [xp.COLORITEM.synthetic(cells[0], 0xFFFF, 0, 0, 7),
                                    xp.COLORITEM.synthetic(cells[1], 0, 0, 0xFFFF, 7)])
    window = conn.generate_id()
    conn.core.CreateWindow(0, window, screen.root, 40, 30, 120, 80, 0,
                           xp.WindowClass.InputOutput, 0, CW.BackPixel, [cells[0]])
    conn.core.MapWindow(window)
    gc = conn.generate_id()
    conn.core.CreateGC(gc, window, xp.GC.Foreground, [cells[1]])
    conn.core.PolyFillRectangle(window, gc, 1, [xp.RECTANGLE.synthetic(60, 0, 60, 80)])
    sync(conn)

    def shown(name):
        path = tmp_path / f"{name}.png"
        control(palette_server, "save-picture", str(path))
        width, _, rgb = read_png(path)

        def at(x, y):
            return tuple(rgb[(y * width + x) * 3:(y * width + x) * 3 + 3])
        # The background half and the filled half of the window.
        return at(40 + 10, 30 + 40), at(40 + 100, 30 + 40)

    assert shown("stored") == ((255, 0, 0), (0, 0, 255))
    # One cell at a time and several at once: each store shows at once.
    conn.core.StoreColors(cmap, 1, [xp.COLORITEM.synthetic(cells[0], 0, 0xFFFF, 0, 7)])
    sync(conn)
    assert shown("one") == ((0, 255, 0), (0, 0, 255))
    conn.core.StoreColors(cmap, 2, [xp.COLORITEM.synthetic(cells[0], 0x8000, 0x8000, 0x8000, 7),
                                    xp.COLORITEM.synthetic(cells[1], 0xFFFF, 0xFFFF, 0, 4)])
    sync(conn)
    assert shown("two") == ((128, 128, 128), (0, 0, 0))
    # Another colormap's cells at the same pixels show only while it is installed.
    other = conn.generate_id()
    visual = visual_of_class(screen, xp.VisualClass.PseudoColor)
    conn.core.CreateColormap(xp.ColormapAlloc.All, other, screen.root, visual.visual_id)
    conn.core.StoreColors(other, 1, [xp.COLORITEM.synthetic(cells[0], 0xFFFF, 0xFFFF, 0, 7)])
    sync(conn)
    assert shown("other")[0] == (128, 128, 128)
    conn.core.InstallColormap(other)
    sync(conn)
    assert shown("installed")[0] == (255, 255, 0)
    conn.core.UninstallColormap(other)
    sync(conn)
    assert shown("back")[0] == (128, 128, 128)


def screen_colours(server, tmp_path, name, x, y, width, height):
    """The set of (red, green, blue) colours the screen shows in a rectangle."""
    from test_desktop import control
    from test_images import read_png
    path = tmp_path / f"{name}.png"
    control(server, "save-picture", str(path))
    full_width, _, rgb = read_png(path)
    return {tuple(rgb[((y + j) * full_width + x + i) * 3:((y + j) * full_width + x + i) * 3 + 3])
            for j in range(height) for i in range(width)}


PAINT_DESKTOP_ROOT = 44


@pytest.fixture(params=["truecolor", "palette"])
def painted(request, server_factory):
    """Both displays with the root painted on the desktop."""
    items = {**COLOURS, PAINT_DESKTOP_ROOT: 1}
    if request.param == "palette":
        srv = server_factory(items={**items, DEFAULT_VISUAL_ITEM: PSEUDOCOLOR})
        srv.env["TESSELLAN_SCREEN"] = PALETTE_SCREEN
    else:
        srv = server_factory(items=items)
    return srv.start()


def test_real_clients_show_their_colours(painted, connect, tmp_path):
    display = painted
    import subprocess
    from test_desktop import find_titled, wait_for
    keeper = connect(display)  # the server resets when its last client leaves
    env = display.client_env()
    done = subprocess.run(["xsetroot", "-solid", "navy"], env=env, capture_output=True,
                          text=True, timeout=30)
    assert done.returncode == 0, done.stderr
    sync(keeper)
    assert screen_colours(display, tmp_path, "root", 5, 5, 20, 20) == {(0, 0, 128)}
    logo = subprocess.Popen(["xlogo", "-bg", "red", "-fg", "yellow", "-geometry",
                             "120x120+300+200"], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        # The logo's window shows the background and the logo in exactly its two colours.
        x, y, width, height = find_titled(display, "xlogo")["client"]
        assert (width, height) == (120, 120)
        shown = wait_for(lambda: (lambda c: c if (255, 255, 0) in c else None)(
            screen_colours(display, tmp_path, "logo", x, y, width, height)),
            timeout=CLIENT_DEADLINE)
        assert shown == {(255, 0, 0), (255, 255, 0)}
    finally:
        logo.terminate()
        logo.wait(timeout=10)
    # x11perf's window tests run to their end.
    done = subprocess.run(["x11perf", "-repeat", "1", "-reps", "5", "-subs", "4", "-create",
                           "-map"],
                          env=env, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert "Create and map subwindows" in done.stdout and "Map window via parent" in done.stdout


def test_the_colormap_follows_the_pointer_on_the_palette_display(palette_server, connect,
                                                                 tmp_path):
    from test_desktop import Client, control, find_titled
    conn = connect(palette_server)
    screen = screen_of(conn)
    visual = visual_of_class(screen, xp.VisualClass.PseudoColor)
    default = screen.default_colormap
    pixel = conn.core.AllocColorCells(False, default, 1, 0).reply().pixels[0]
    conn.core.StoreColors(default, 1, [xp.COLORITEM.synthetic(pixel, 0, 0, 0xFFFF, 7)])
    own = conn.generate_id()
    conn.core.CreateColormap(xp.ColormapAlloc.All, own, screen.root, visual.visual_id)
    conn.core.StoreColors(own, 1, [xp.COLORITEM.synthetic(pixel, 0xFFFF, 0xFFFF, 0, 7)])
    sync(conn)
    # Two top-levels painted in the same pixel: one with its own colormap, one with the
    # default.
    mine = Client(palette_server, "own map", x=100, y=100, width=100, height=80)
    plain = Client(palette_server, "default map", x=300, y=100, width=100, height=80)
    try:
        mine.conn.core.ChangeWindowAttributes(
            mine.window, CW.BackPixel | CW.EventMask | CW.Colormap,
            [pixel, xp.EventMask.ColorMapChange, own])
        plain.conn.core.ChangeWindowAttributes(plain.window, CW.BackPixel, [pixel])
        mine.map()
        plain.map()
        own_place = find_titled(palette_server, "own map")["client"]
        plain_place = find_titled(palette_server, "default map")["client"]

        def colour_at(place, name):
            return screen_colours(palette_server, tmp_path, name, place[0] + 50, place[1] + 40,
                                  1, 1).pop()

        control(palette_server, "mouse", own_place[0] + 50, own_place[1] + 40)
        sync(conn)
        assert list(conn.core.ListInstalledColormaps(screen.root).reply().cmaps) == [own]
        assert colour_at(own_place, "own") == (255, 255, 0)
        notes = [(e.colormap, e.new, e.state) for e in mine.collect()
                 if isinstance(e, xp.ColormapNotifyEvent)]
        # The attribute change, then the installation.
        assert notes == [(own, 1, xp.ColormapState.Uninstalled),
                         (own, 0, xp.ColormapState.Installed)]
        # Into the other window: the default colormap comes back, on both windows' pixels.
        control(palette_server, "mouse", plain_place[0] + 50, plain_place[1] + 40)
        sync(conn)
        assert list(conn.core.ListInstalledColormaps(screen.root).reply().cmaps) == [default]
        assert colour_at(own_place, "default") == (0, 0, 255)
        assert colour_at(plain_place, "plain") == (0, 0, 255)
        notes = [(e.colormap, e.new, e.state) for e in mine.collect()
                 if isinstance(e, xp.ColormapNotifyEvent)]
        assert notes == [(own, 0, xp.ColormapState.Uninstalled)]
    finally:
        mine.close()
        plain.close()


def test_empty_lists_on_a_freed_colormap_are_bad_color(display, connect):
    conn = connect(display)
    screen = screen_of(conn)
    cmap = new_colormap(conn, xp.ColormapAlloc._None, screen.root_visual)
    conn.core.FreeColormapChecked(cmap).check()
    # The colormap is looked up before the (empty) list is.
    calls = {"QueryColors": lambda: conn.core.QueryColors(cmap, 0, []).reply(),
             "FreeColors": lambda: conn.core.FreeColorsChecked(cmap, 0, 0, []).check(),
             "StoreColors": lambda: conn.core.StoreColorsChecked(cmap, 0, []).check(),
             "LookupColor": lambda: conn.core.LookupColor(cmap, 0, "").reply(),
             "AllocNamedColor": lambda: conn.core.AllocNamedColor(cmap, 0, "").reply(),
             "StoreNamedColor": lambda: conn.core.StoreNamedColorChecked(7, cmap, 0, 0,
                                                                          "").check()}
    errors = {name: type(error_of(call)).__name__ for name, call in calls.items()}
    assert errors == {name: "ColormapError" for name in calls}
    # And on a live colormap the empty lists are fine.
    assert conn.core.QueryColors(screen.default_colormap, 0, []).reply().colors_len == 0


def test_a_colormap_the_client_installed_survives_a_top_level_with_the_default(display,
                                                                             connect):
    from test_desktop import Client, control, find_titled
    conn = connect(display)
    screen = screen_of(conn)
    cmap = new_colormap(conn, xp.ColormapAlloc._None, screen.root_visual)
    own = Client(display, "own map", x=100, y=100, width=100, height=80)
    plain = Client(display, "default map", x=300, y=100, width=100, height=80)
    try:
        own.conn.core.ChangeWindowAttributes(own.window, CW.EventMask | CW.Colormap,
                                             [xp.EventMask.ColorMapChange, cmap])
        own.round_trip()
        own.collect()
        conn.core.InstallColormapChecked(cmap).check()
        assert list(conn.core.ListInstalledColormaps(screen.root).reply().cmaps) == [cmap]
        # No window manager runs: the host frames the top-levels, maps and activates them,
        # and the pointer enters them, none of which asks for the default colormap.
        plain.map()
        place = find_titled(display, "default map")["client"]
        control(display, "mouse", place[0] + 50, place[1] + 40)
        sync(conn)
        assert list(conn.core.ListInstalledColormaps(screen.root).reply().cmaps) == [cmap]
        assert conn.core.GetWindowAttributes(own.window).reply().map_is_installed == 1
        own.map()
        place = find_titled(display, "own map")["client"]
        control(display, "mouse", place[0] + 50, place[1] + 40)
        sync(conn)
        plain.round_trip()
        assert list(conn.core.ListInstalledColormaps(screen.root).reply().cmaps) == [cmap]
        installed = {name: conn.core.GetWindowAttributes(c.window).reply().map_is_installed
                     for name, c in (("own", own), ("plain", plain))}
        assert installed == {"own": 1, "plain": 0}
        notes = [(e.colormap, e.new, e.state) for e in own.collect()
                 if isinstance(e, xp.ColormapNotifyEvent)]
        assert notes == [(cmap, 0, xp.ColormapState.Installed)]
        # Uninstalling it brings the default back, and the window is told.
        conn.core.UninstallColormapChecked(cmap).check()
        sync(conn)
        assert list(conn.core.ListInstalledColormaps(screen.root).reply().cmaps) == \
            [screen.default_colormap]
        assert conn.core.GetWindowAttributes(own.window).reply().map_is_installed == 0
        notes = [(e.colormap, e.new, e.state) for e in own.collect()
                 if isinstance(e, xp.ColormapNotifyEvent)]
        assert notes == [(cmap, 0, xp.ColormapState.Uninstalled)]
    finally:
        own.close()
        plain.close()
