"""Wide arcs and the clients that draw with arcs, against a running server: a wide circle
checked against the ring rule of the protocol, joined arcs under xor painting each pixel once,
xeyes and xclock drawing on the virtual screen, and thin arcs reaching the same extreme pixels
through GDI as through the generic code."""
import os
import subprocess
import time

import pytest
import xcffib
import xcffib.xproto as xp

from conftest import CLIENT_DEADLINE, DRAWING_SETTINGS, wait_for_client
from test_drawing import Scene, screen_pixels
from test_request_checks import image_pixels
from peer_helpers import watch_top_levels, wait_for_top_level


def in_ring(px, py, x, y, d, lw):
    """The ring rule of a full wide circle (doubled integer coordinates)."""
    X = 2 * px - (2 * x + d)
    Y = 2 * py - (2 * y + d)
    d2 = X * X + Y * Y
    ro = d + lw
    inside_outer = d2 < ro * ro or (d2 == ro * ro and (X < 0 or (X == 0 and Y < 0)))
    ri = d - lw
    outside_inner = ri <= 0 or d2 > ri * ri or (d2 == ri * ri and (X > 0 or (X == 0 and Y > 0)))
    return inside_outer and outside_inner


@pytest.fixture
def scene(server):
    s = Scene(server, width=80, height=80, background=0x000000)
    yield s
    s.close()


def set_line(scene, width, function=xp.GX.copy, foreground=0xFFFFFF, style=xp.LineStyle.Solid):
    scene.conn.core.ChangeGC(scene.gc, xp.GC.Function | xp.GC.Foreground | xp.GC.LineWidth
                             | xp.GC.LineStyle, [function, foreground, width, style])


def test_wide_circle_follows_the_ring_rule(scene):
    set_line(scene, 9)
    scene.conn.core.PolyArc(scene.window, scene.gc, 1, [xp.ARC.synthetic(15, 12, 47, 47, 0, 23040)])
    rows = scene.pixels()
    for y, row in enumerate(rows):
        for x, p in enumerate(row):
            assert (p == 0xFFFFFF) == in_ring(x, y, 15, 12, 47, 9), (x, y)


def test_joined_arcs_under_xor_change_each_pixel_once(scene):
    halves = [xp.ARC.synthetic(10, 14, 60, 44, 0, 11520), xp.ARC.synthetic(10, 14, 60, 44, 11520, 11520)]
    set_line(scene, 7)
    scene.conn.core.PolyArc(scene.window, scene.gc, 2, halves)
    painted = scene.pixels()
    assert any(p == 0xFFFFFF for row in painted for p in row)
    scene.conn.core.ClearArea(False, scene.window, 0, 0, 0, 0)
    set_line(scene, 7, function=xp.GX.xor)
    scene.conn.core.PolyArc(scene.window, scene.gc, 2, halves)
    assert scene.pixels() == painted


def test_double_dashed_arcs_draw_both_colours(scene):
    scene.conn.core.ChangeGC(scene.gc, xp.GC.Background, [0x00FF00])
    set_line(scene, 5, foreground=0xFF0000, style=xp.LineStyle.DoubleDash)
    scene.conn.core.SetDashes(scene.gc, 0, 2, [9, 9])
    scene.conn.core.PolyArc(scene.window, scene.gc, 1, [xp.ARC.synthetic(10, 10, 60, 60, 0, 23040)])
    colours = {p for row in scene.pixels() for p in row}
    assert {0xFF0000, 0x00FF00} <= colours
    # the foreground is the GC's own again afterwards
    scene.conn.core.PolyFillRectangle(scene.window, scene.gc, 1, [xp.RECTANGLE.synthetic(0, 0, 2, 2)])
    assert scene.pixels()[0][0] == 0xFF0000


def run_client(srv, args, region, settle, timeout=CLIENT_DEADLINE):
    """Starts the client, waits for its window, and returns the region's pixels once settle
    accepts them (its drawing done), or the last ones seen at the timeout."""
    watcher = watch_top_levels(srv)
    client = subprocess.Popen(args, env=srv.client_env(), stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
    try:
        wait_for_top_level(watcher, client, timeout)
        deadline = time.monotonic() + timeout
        while True:
            assert client.poll() is None, client.stderr.read()
            pixels = screen_pixels(srv, *region)
            if settle(pixels) or time.monotonic() > deadline:
                return pixels
            time.sleep(0.1)
    finally:
        watcher.disconnect()
        client.terminate()
        client.wait(timeout=10)


def dark(p):
    return (p & 0xFF) + (p >> 8 & 0xFF) + (p >> 16 & 0xFF) < 200


def light(p):
    return (p & 0xFF) + (p >> 8 & 0xFF) + (p >> 16 & 0xFF) > 600


def clock_faults(pixels, size):
    """What is missing from an analog clock face drawn in black on white ([] when nothing)."""
    ink = [(x, y) for y, row in enumerate(pixels) for x, p in enumerate(row) if dark(p)]
    paper = sum(light(p) for row in pixels for p in row)
    faults = []
    if paper <= size * size // 2:
        faults.append("the white face")
    if len(ink) <= 200:
        faults.append("tick marks and hands")
    # The tick marks lie round the face and the hands meet in its middle.
    centre = size / 2
    far = [p for p in ink if (p[0] - centre) ** 2 + (p[1] - centre) ** 2 > (size * 0.35) ** 2]
    near = [p for p in ink if (p[0] - centre) ** 2 + (p[1] - centre) ** 2 < (size * 0.1) ** 2]
    if len(far) <= 40 or len(near) <= 5:
        faults.append(f"ticks round the face ({len(far)}), hands in the middle ({len(near)})")
    for quadrant in [(1, 1), (1, -1), (-1, 1), (-1, -1)]:
        if not any((x - centre) * quadrant[0] > 0 and (y - centre) * quadrant[1] > 0
                   for x, y in far):
            faults.append(f"ticks in quadrant {quadrant}")
    return faults


def test_xclock_draws_its_face_and_hands(server_factory):
    srv = server_factory({44: 1}).start()
    size, left, top = 160, 200, 150
    pixels = run_client(srv, ["xclock", "-analog", "-geometry", f"{size}x{size}+{left}+{top}",
                              "-update", "1", "-fg", "black", "-bg", "white", "-hd", "black",
                              "-hl", "black"],
                        (left, top, size, size), settle=lambda px: not clock_faults(px, size))
    assert clock_faults(pixels, size) == []


def eyes_faults(pixels, width, height):
    """What is missing from two eyes drawn white with a dark outline and pupil, one in each
    half of the window ([] when nothing)."""
    faults = []
    for half in (0, 1):
        columns = range(half * width // 2, (half + 1) * width // 2)
        white = sum(light(pixels[y][x]) for y in range(height) for x in columns)
        ink = sum(dark(pixels[y][x]) for y in range(height) for x in columns)
        if white <= 1000 or ink <= 100:
            faults.append(f"half {half}: {white} white, {ink} dark pixels")
    return faults


def test_xeyes_draws_two_eyes(server_factory):
    srv = server_factory({44: 1}).start()
    width, height, left, top = 180, 120, 300, 200
    pixels = run_client(srv, ["xeyes", "-geometry", f"{width}x{height}+{left}+{top}",
                              "-fg", "black", "-outline", "black", "-center", "white"],
                        (left, top, width, height),
                        settle=lambda px: not eyes_faults(px, width, height))
    assert eyes_faults(pixels, width, height) == []


# --- thin arcs on the GDI route and on the generic route ---------------------------------------

CELL = 48


def thin_arc_cases():
    """(width, height, angle1, angle2 in degrees) of thin arcs: full circles of every size from
    1 to 40, odd sizes putting the curve's extreme points between pixel centres; ellipses long
    and thin; full and partial arcs of width or height 0 or 1; quarters and halves of even
    boxes."""
    cases = [(n, n, 0, 360) for n in range(1, 41)]
    cases += [(w, h, 0, 360) for w, h in ((17, 6), (6, 17), (40, 3), (3, 40), (31, 4), (5, 33))]
    for n in (0, 1, 2, 5, 16, 17, 40):
        cases += [(0, n, 0, 360), (n, 0, 0, 360), (1, n, 0, 360), (n, 1, 0, 360)]
    for w, h in ((0, 20), (20, 0), (0, 17), (17, 0), (1, 20), (20, 1), (1, 1), (0, 0)):
        cases += [(w, h, 0, 90), (w, h, 45, 180), (w, h, 270, -135)]
    for n in (16, 30):
        cases += [(n, n, 0, 90), (n, n, 180, 180), (n, n, 90, -90), (n + 6, n, 270, 180)]
    return cases


def draw_arcs(srv, arcs, width, height, line_width=0, one_request=False):
    """The pixels of a width x height window, black, after the arcs are drawn on it in white
    with the line width (one PolyArc each, or all in one)."""
    conn = xcffib.connect(display=srv.name)
    try:
        root = conn.get_setup().roots[0].root
        wid = conn.generate_id()
        conn.core.CreateWindow(24, wid, root, 0, 0, width, height, 0,
                               xp.WindowClass.InputOutput, 0,
                               xp.CW.BackPixel | xp.CW.OverrideRedirect | xp.CW.EventMask,
                               [0, 1, xp.EventMask.Exposure])
        conn.core.MapWindow(wid)
        gc = conn.generate_id()
        conn.core.CreateGC(gc, wid, xp.GC.Foreground | xp.GC.LineWidth, [0xFFFFFF, line_width])
        # The background is painted before the exposure is reported: the arcs come after.
        conn.flush()
        deadline = time.monotonic() + CLIENT_DEADLINE
        while not isinstance(event := conn.poll_for_event(), xp.ExposeEvent) or event.count:
            assert time.monotonic() < deadline, "no Expose"
            if event is None:
                time.sleep(0.02)
        if one_request:
            conn.core.PolyArc(wid, gc, len(arcs), arcs)
        else:
            for arc in arcs:
                conn.core.PolyArc(wid, gc, 1, [arc])
        return image_pixels(conn, wid, 0, 0, width, height)
    finally:
        conn.disconnect()


def arc_extremes(srv, cases, columns=16):
    """The lit extremes (leftmost, top, rightmost, bottom, relative to the arc's box) of each
    arc, drawn in a cell of its own with a thin white line on black."""
    rows_of_cells = (len(cases) + columns - 1) // columns
    origins = [((i % columns) * CELL + 4, (i // columns) * CELL + 4) for i in range(len(cases))]
    arcs = [xp.ARC.synthetic(x, y, w, h, a1 * 64, a2 * 64)
            for (x, y), (w, h, a1, a2) in zip(origins, cases)]
    rows = draw_arcs(srv, arcs, columns * CELL, rows_of_cells * CELL)
    found = []
    for (x, y), _ in zip(origins, cases):
        top_left = (x - 4, y - 4)
        lit = [(px - x, py - y)
               for py in range(top_left[1], top_left[1] + CELL)
               for px in range(top_left[0], top_left[0] + CELL) if rows[py][px] == 0xFFFFFF]
        found.append((min(p[0] for p in lit), min(p[1] for p in lit),
                      max(p[0] for p in lit), max(p[1] for p in lit)) if lit else None)
    return found


def test_thin_arcs_reach_the_same_extremes_on_both_routes(server_factory):
    cases = thin_arc_cases()
    # A store without the drawing settings, as an older or a hand-written one: the start-up
    # question, answered no, leaves thin arcs to GDI.
    gdi = server_factory(drawing_settings=False)
    gdi.env["TESSELLAN_BOX_ANSWERS"] = "X Server Performance Tuning=no"
    gdi.start()

    def thin_arcs_setting():
        with open(f"{gdi.folder}/qlmcfg.ini") as f:
            return dict(line.strip().split("=", 1) for line in f if "=" in line).get("101")

    assert wait_for_client(thin_arcs_setting, gdi.process, "the drawing settings stored") == "2"
    generic = server_factory().start()
    by_gdi = arc_extremes(gdi, cases)
    by_generic = arc_extremes(generic, cases)
    differ = [(case, got, want) for case, got, want in zip(cases, by_gdi, by_generic)
              if got != want]
    assert differ == [], "\n".join(f"{case}: GDI {got}, generic {want}"
                                   for case, got, want in differ)
    # A full thin ellipse touches its bounding box [x, x + width] x [y, y + height] on every
    # side.
    for case, got in zip(cases, by_generic):
        w, h, a1, a2 = case
        if a2 == 360 and (w, h) != (0, 0):
            assert got == (0, 0, w, h), case


def test_wide_full_arcs_light_the_same_pixels_on_both_routes(server_factory):
    """Wide full arcs of width or height 0 (the 0 x 40 arc of line width 5 is the 5 x 40 box
    x 3..7, y 5..44 beside it) and full circles, through GDI (item 102 = 2) and through the
    generic code: the same pixels, each arc in a cell of its own, all in one request."""
    columns, cell = 8, 56
    boxes = [(0, 40), (40, 0), (0, 17), (17, 0), (0, 1), (1, 0)]
    boxes += [(d, d) for d in (3, 4, 7, 10, 15, 24, 31, 40)]
    origins = [((i % columns) * cell + 8, (i // columns) * cell + 5) for i in range(len(boxes))]
    arcs = [xp.ARC.synthetic(x, y, w, h, 0, 23040) for (x, y), (w, h) in zip(origins, boxes)]
    size = (columns * cell, ((len(boxes) + columns - 1) // columns) * cell)
    gdi = server_factory({**DRAWING_SETTINGS, 102: 2}).start()
    generic = server_factory().start()
    for width in (1, 2, 5, 8):
        by_gdi = draw_arcs(gdi, arcs, *size, line_width=width, one_request=True)
        by_generic = draw_arcs(generic, arcs, *size, line_width=width, one_request=True)
        differ = [(x, y) for y, row in enumerate(by_generic) for x, p in enumerate(row)
                  if p != by_gdi[y][x]]
        assert differ == [], f"line width {width}: {len(differ)} pixels differ, {differ[:8]}"
        if width == 5:
            # The first cell's 0 x 40 arc at (8, 5): columns 6..10, rows 5..44.
            lit = {(x, y) for y in range(cell) for x in range(cell) if by_generic[y][x]}
            assert lit == {(x, y) for x in range(6, 11) for y in range(5, 45)}
