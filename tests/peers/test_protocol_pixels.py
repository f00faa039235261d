"""Pixels the protocol fixes exactly, checked in both window modes and on both drawing routes
where a setting offers two: the edge of a bordered top-level read back, subwindow mode on the
root and on a parent, borders uncovered by restacking, and thin lines, points and rectangles.
Every expected pixel is computed here from the protocol's rules."""
import subprocess
import time

import pytest
import xcffib
import xcffib.xproto as xp

from test_request_checks import GDI, GENERIC, R, P, image_pixels, make_gc, make_window

GC = xp.GC
CW = xp.CW
MODES = {"multi-window": {}, "single-window": {1: 1}}


def wait_for(conn, kind, count=1, timeout=5):
    got = []
    conn.flush()
    deadline = time.monotonic() + timeout
    while len([e for e in got if isinstance(e, kind)]) < count:
        assert time.monotonic() < deadline, f"no {kind}"
        event = conn.poll_for_event()
        if event is None:
            time.sleep(0.02)
        else:
            got.append(event)
    return got


def top_level(conn, x, y, w, h, background, border=0, border_pixel=0, mask=0, managed=False):
    """A top-level (override-redirect unless managed), mapped, and its first Expose awaited."""
    root = conn.get_setup().roots[0].root
    wid = make_window(conn, root, x, y, w, h,
                      mask=CW.BackPixel | CW.BorderPixel | CW.OverrideRedirect | CW.EventMask,
                      values=[background, border_pixel, 0 if managed else 1,
                              xp.EventMask.Exposure | mask],
                      border=border)
    conn.core.MapWindow(wid)
    conn.flush()
    wait_for(conn, xp.ExposeEvent)
    conn.core.GetInputFocus().reply()
    return wid


@pytest.fixture(params=sorted(MODES))
def moded(request, server_factory):
    srv = server_factory(MODES[request.param]).start()
    conn = xcffib.connect(display=srv.name)
    yield request.param, srv, conn
    conn.disconnect()


# --- a bordered top-level's own pixels -------------------------------------------------------

@pytest.mark.parametrize("managed", [False, True], ids=["override-redirect", "managed"])
def test_bordered_top_level_reads_back_its_whole_area(moded, managed):
    mode, srv, conn = moded
    wid = top_level(conn, 200, 150, 100, 90, 0xFFFFFF, border=1, border_pixel=0x0000FF,
                    managed=managed)
    rows = image_pixels(conn, wid, 0, 0, 100, 90)
    wrong = [(x, y) for y in range(90) for x in range(100) if rows[y][x] != 0xFFFFFF]
    # CopyArea from the right half onto itself, with GraphicsExpose for the part outside.
    gc = make_gc(conn, wid, GC.GraphicsExposures, [1])
    conn.core.CopyArea(wid, wid, gc, 50, 0, 60, 0, 50, 10)
    events = wait_for(conn, (xp.GraphicsExposureEvent, xp.NoExposureEvent))
    last = events[-1]
    assert wrong == []
    # Source columns 100..109 lie outside the window: their destination 110.. is outside too,
    # so nothing is exposed inside; the copy within the window exposes nothing.
    assert isinstance(last, xp.NoExposureEvent)
    conn.core.CopyArea(wid, wid, gc, 60, 0, 50, 0, 50, 10)
    events = wait_for(conn, (xp.GraphicsExposureEvent, xp.NoExposureEvent))
    exposure = [e for e in events if isinstance(e, xp.GraphicsExposureEvent)]
    # Source 60..109: its columns 100..109 are outside, exposing destination 90..99.
    assert [(e.x, e.y, e.width, e.height) for e in exposure] == [(90, 0, 10, 10)]


@pytest.mark.parametrize("border_kind", ["pixel", "tile"])
@pytest.mark.parametrize("managed", [False, True], ids=["override-redirect", "managed"])
def test_get_image_reads_a_top_levels_border(moded, managed, border_kind):
    """The border of a top-level, read back with its window: the border pixel or tile, also
    where a Windows frame stands in for it."""
    mode, srv, conn = moded
    b, w, h = 2, 40, 30
    wid = top_level(conn, 200, 150, w, h, 0xFFFFFF, border=b, border_pixel=0x0000FF,
                    managed=managed)
    # A 3 x 3 tile of distinct colours: its origin is the window's origin.
    colours = [0x010203 * (i + 1) for i in range(9)]
    if border_kind == "tile":
        tile = conn.generate_id()
        conn.core.CreatePixmapChecked(conn.get_setup().roots[0].root_depth, tile, wid, 3,
                                      3).check()
        for i, colour in enumerate(colours):
            gc = make_gc(conn, tile, GC.Foreground, [colour])
            conn.core.PolyFillRectangle(tile, gc, 1, [R(i % 3, i // 3, 1, 1)])
        conn.core.ChangeWindowAttributesChecked(wid, CW.BorderPixmap, [tile]).check()
        conn.core.ClearArea(False, wid, 0, 0, 0, 0)
        conn.core.GetInputFocus().reply()

    def border_at(x, y):
        if border_kind == "pixel":
            return 0x0000FF
        return colours[(y % 3) * 3 + x % 3]
    rows = image_pixels(conn, wid, -b, -b, w + 2 * b, h + 2 * b)
    wrong = []
    for y in range(-b, h + b):
        for x in range(-b, w + b):
            inside = 0 <= x < w and 0 <= y < h
            want = 0xFFFFFF if inside else border_at(x, y)
            if rows[y + b][x + b] != want:
                wrong.append((x, y, hex(rows[y + b][x + b]), hex(want)))
    assert wrong == [], f"{len(wrong)} wrong, first {wrong[:6]}"


# --- subwindow mode --------------------------------------------------------------------------

@pytest.mark.parametrize("on_root", [False, True], ids=["parent", "root"])
def test_subwindow_mode_on_a_parent_and_on_the_root(moded, on_root):
    mode, srv, conn = moded
    if mode == "multi-window" and on_root:
        pytest.skip("in multi-window mode the root is the host's desktop, not drawn by X")
    parent = top_level(conn, 300, 200, 80, 60, 0x000000)
    child = make_window(conn, parent, 20, 20, 30, 20,
                        mask=CW.BackPixel | CW.EventMask, values=[0x00FF00, xp.EventMask.Exposure])
    conn.core.MapWindow(child)
    conn.flush()
    wait_for(conn, xp.ExposeEvent)
    target = conn.get_setup().roots[0].root if on_root else parent
    origin = (300, 200) if on_root else (0, 0)
    box = R(origin[0] + 10, origin[1] + 10, 60, 40)
    # Clipped by children, the root leaves its child (the top-level) alone, the parent its own
    # child; including inferiors, both draw over everything inside the box.
    clipped_parent = 0x000000 if on_root else 0xFF0000
    for mode_value, expect_parent, expect_child in (
            (xp.SubwindowMode.ClipByChildren, clipped_parent, 0x00FF00),
            (xp.SubwindowMode.IncludeInferiors, 0xFF0000, 0xFF0000)):
        gc = make_gc(conn, target, GC.Foreground | GC.SubwindowMode, [0xFF0000, mode_value])
        conn.core.PolyFillRectangle(target, gc, 1, [box])
        rows = image_pixels(conn, conn.get_setup().roots[0].root, 300, 200, 80, 60)
        assert rows[15][15] == expect_parent, (mode_value, "parent")
        assert rows[30][35] == expect_child, (mode_value, "child")
        assert rows[5][5] == 0x000000


# --- restacking ------------------------------------------------------------------------------

STACK_MODES = {"Above": xp.StackMode.Above, "Below": xp.StackMode.Below,
               "TopIf": xp.StackMode.TopIf, "BottomIf": xp.StackMode.BottomIf,
               "Opposite": xp.StackMode.Opposite}


@pytest.mark.parametrize("border", ["pixel", "tile"])
@pytest.mark.parametrize("where", ["top-levels", "children"])
@pytest.mark.parametrize("stack", sorted(STACK_MODES))
def test_restacking_repaints_uncovered_borders(moded, stack, where, border):
    mode, srv, conn = moded
    root = conn.get_setup().roots[0].root
    if where == "top-levels":
        parent = root
        base = (0, 0)
        x0, y0 = 400, 300
    else:
        parent = top_level(conn, 100, 100, 200, 160, 0x000000)
        base = (100, 100)
        x0, y0 = 20, 20
    # Two overlapping siblings with 3-pixel borders: the lower one red with an orange
    # border, the upper one green with a white border (or a tile of one colour each).
    colours = {"lower": (0xFF0000, 0xFF8000), "upper": (0x00FF00, 0xFFFFFF)}
    windows = {}
    for name, dx in (("lower", 0), ("upper", 30)):
        inside, edge = colours[name]
        if border == "pixel":
            bit, value = CW.BorderPixel, edge
        else:
            tile = conn.generate_id()
            conn.core.CreatePixmap(24, tile, root, 5, 3)
            conn.core.PolyFillRectangle(tile, make_gc(conn, tile, GC.Foreground, [edge]), 1,
                                        [R(0, 0, 5, 3)])
            bit, value = CW.BorderPixmap, tile
        windows[name] = make_window(
            conn, parent, x0 + dx, y0 + dx * 2 // 3, 60, 40,
            mask=CW.BackPixel | bit | CW.OverrideRedirect | CW.EventMask,
            values=[inside, value, 1, xp.EventMask.Exposure], border=3, depth=24)
    lower, upper = windows["lower"], windows["upper"]
    conn.core.MapWindow(lower)
    conn.core.MapWindow(upper)
    conn.flush()
    wait_for(conn, xp.ExposeEvent, 2)
    conn.core.GetInputFocus().reply()
    # Which one ends on top: Above and TopIf (lower is covered by upper) raise lower;
    # Opposite does too; Below and BottomIf applied to upper lower it.
    if stack in ("Above", "TopIf", "Opposite"):
        conn.core.ConfigureWindow(lower, xp.ConfigWindow.StackMode, [STACK_MODES[stack]])
    else:
        conn.core.ConfigureWindow(upper, xp.ConfigWindow.StackMode, [STACK_MODES[stack]])
    conn.core.GetInputFocus().reply()
    ox, oy = base[0] + x0, base[1] + y0
    # Lower's outer box is (ox, oy) to (ox + 66, oy + 46); upper's from (ox + 30, oy + 20).
    # The server repaints what a request uncovers before it answers the next one.
    rows = image_pixels(conn, root, ox, oy, 100, 70)

    def expected(x, y):
        if x < 66 and y < 46:
            return 0xFF0000 if 3 <= x < 63 and 3 <= y < 43 else 0xFF8000
        ux, uy = x - 30, y - 20
        if 0 <= ux < 66 and 0 <= uy < 46:
            return 0x00FF00 if 3 <= ux < 63 and 3 <= uy < 43 else 0xFFFFFF
        return None
    wrong = [(x, y, hex(rows[y][x])) for y in range(70) for x in range(100)
             if expected(x, y) is not None and rows[y][x] != expected(x, y)]
    assert wrong == [], f"{len(wrong)} wrong pixels, first {wrong[:5]}"


# --- thin lines, points and rectangles on both routes ----------------------------------------

def bresenham(x0, y0, x1, y1):
    """The pixels of a zero-width line whose major length is odd (no half-way ties): at each
    major step the nearest minor coordinate, both end points included."""
    dx, dy = x1 - x0, y1 - y0
    if abs(dx) >= abs(dy):
        assert abs(dx) % 2 == 1 or dy == 0
        step = 1 if dx > 0 else -1
        return {(x0 + i * step, y0 + round(i * dy / abs(dx))) for i in range(abs(dx) + 1)}
    assert abs(dy) % 2 == 1 or dx == 0
    step = 1 if dy > 0 else -1
    return {(x0 + round(i * dx / abs(dy)), y0 + i * step) for i in range(abs(dy) + 1)}


LINES = [(5, 5, 40, 5), (5, 8, 5, 40), (10, 10, 45, 21), (50, 40, 15, 27), (20, 45, 27, 10),
         (60, 5, 35, 30), (40, 44, 75, 9)]


@pytest.mark.parametrize("route", ["generic", "gdi"])
@pytest.mark.parametrize("exact", [False, True], ids=["exact-unset", "exact-set"])
def test_thin_lines_points_and_rectangles(server_factory, route, exact):
    items = dict(GENERIC if route == "generic" else GDI)
    if exact:
        items[56] = 1
    srv = server_factory(items).start()
    conn = xcffib.connect(display=srv.name)
    wid = top_level(conn, 200, 200, 80, 50, 0x000000)
    gc = make_gc(conn, wid, GC.Foreground | GC.Background | GC.LineWidth, [0xFFFFFF, 0x0000FF, 0])
    clear = make_gc(conn, wid, GC.Foreground, [0])
    cases = []
    for x0, y0, x1, y1 in LINES:
        cases.append(("segment", lambda c=(x0, y0, x1, y1): conn.core.PolySegment(
            wid, gc, 1, [xp.SEGMENT.synthetic(*c)]), bresenham(x0, y0, x1, y1)))
    # A polyline: each joint drawn once (with GXxor a doubled joint would vanish).
    joints = [(5, 5), (30, 14), (30, 40), (71, 40)]
    path = set()
    for (a, b), (c, d) in zip(joints, joints[1:]):
        path |= bresenham(a, b, c, d)
    cases.append(("polyline xor", lambda: (conn.core.ChangeGC(gc, GC.Function, [xp.GX.xor]),
                                           conn.core.PolyLine(0, wid, gc, 4, [P(*j) for j in joints]),
                                           conn.core.ChangeGC(gc, GC.Function, [xp.GX.copy])),
                  path))
    cases.append(("points", lambda: conn.core.PolyPoint(0, wid, gc, 3, [P(1, 1), P(78, 48),
                                                                         P(40, 20)]),
                  {(1, 1), (78, 48), (40, 20)}))
    # A rectangle outline of width 0: its four edges, x to x + width inclusive.
    cases.append(("rectangle", lambda: conn.core.PolyRectangle(wid, gc, 1, [R(10, 12, 30, 20)]),
                  {(x, y) for x in range(10, 41) for y in (12, 32)}
                  | {(x, y) for y in range(12, 33) for x in (10, 40)}))
    # Width 1 is a wide line whatever exact drawing says: the pixels whose centres lie inside
    # the line's one-pixel-wide rectangle, or on its left or top edge (the butt end at x = 40
    # is outside). The sloped line (35, 12) is 37 long: no centre lies on a long side.
    def wide(x0, y0, x1, y1):
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy
        inside, ties = set(), set()
        for y in range(50):
            for x in range(80):
                along = dx * (x - x0) + dy * (y - y0)
                across = dx * (y - y0) - dy * (x - x0)
                if 4 * across * across < length2:
                    if 0 < along < length2:
                        inside.add((x, y))
                    elif along in (0, length2):
                        ties.add((x, y))
        return inside, ties

    def wide_case(c):
        def draw():
            conn.core.ChangeGC(gc, GC.LineWidth, [1])
            conn.core.PolySegment(wid, gc, 1, [xp.SEGMENT.synthetic(*c)])
            conn.core.ChangeGC(gc, GC.LineWidth, [0])
        return draw

    cases.append(("wide horizontal", wide_case((5, 20, 40, 20)),
                  {(x, 20) for x in range(5, 40)}))
    inside, ties = wide(5, 5, 40, 17)
    cases.append(("wide sloped", wide_case((5, 5, 40, 17)), (inside, ties, "ties")))
    # Dashed zero-width lines: the pattern runs pixel by pixel along the major axis, from the
    # dash offset at the first point, and on from segment to segment of a polyline.
    dashes, offset = [4, 2, 1, 3], 3

    def dashed(pixels_in_order, double):
        on, off = set(), set()
        for i, p in enumerate(pixels_in_order):
            at, k = (offset + i) % sum(dashes), 0
            while at >= dashes[k]:
                at -= dashes[k]
                k += 1
            (on if k % 2 == 0 else off).add(p)
        return on, off if double else set()

    def ordered(x0, y0, x1, y1):
        pixels = bresenham(x0, y0, x1, y1)
        major = 0 if abs(x1 - x0) >= abs(y1 - y0) else 1
        reverse = (x1 < x0) if major == 0 else (y1 < y0)
        return sorted(pixels, key=lambda p: p[major], reverse=reverse)

    def dashed_case(line_style, lines):
        def draw():
            conn.core.ChangeGC(gc, GC.LineStyle | GC.DashOffset, [line_style, offset])
            conn.core.SetDashes(gc, offset, len(dashes), dashes)
            conn.core.PolySegment(wid, gc, len(lines),
                                  [xp.SEGMENT.synthetic(*c) for c in lines])
            conn.core.ChangeGC(gc, GC.LineStyle, [xp.LineStyle.Solid])
        on, off = set(), set()
        for c in lines:
            a, b = dashed(ordered(*c), line_style == xp.LineStyle.DoubleDash)
            on |= a
            off |= b
        return draw, on, off

    for style in (xp.LineStyle.OnOffDash, xp.LineStyle.DoubleDash):
        for lines in ([(5, 5, 70, 5)], [(8, 45, 8, 2)], [(10, 10, 45, 21)],
                      [(60, 40, 25, 13)], [(3, 47, 40, 47), (75, 3, 75, 44)]):
            draw, on, off = dashed_case(style, lines)
            cases.append((f"dashed {style} {lines}", draw, (on, off)))
    failures = []
    for name, draw, want in cases:
        conn.core.PolyFillRectangle(wid, clear, 1, [R(0, 0, 80, 50)])
        draw()
        rows = image_pixels(conn, wid, 0, 0, 80, 50)
        got = {(x, y) for y in range(50) for x in range(80) if rows[y][x] == 0xFFFFFF}
        if isinstance(want, tuple) and len(want) == 3:
            want, ties, _ = want
            got -= ties
        elif isinstance(want, tuple):
            want, paper = want
            got_paper = {(x, y) for y in range(50) for x in range(80) if rows[y][x] == 0x0000FF}
            if got_paper != paper:
                failures.append((name + " background", len(got_paper - paper),
                                 len(paper - got_paper), sorted(got_paper ^ paper)[:4]))
        if got != want:
            failures.append((name, len(got - want), len(want - got),
                             sorted(got - want)[:4], sorted(want - got)[:4]))
    conn.disconnect()
    assert failures == [], "\n".join(map(str, failures))


# --- fonts with absent glyphs and odd metrics ------------------------------------------------

# (code, advance, (width, height, x offset, y offset), rows of bits, leftmost first).
ODD_GLYPHS = [(0x41, 3, (2, 5, 0, 0), ["10", "11", "01", "11", "10"]),
              (0x43, 4, (5, 6, -1, -1), ["10001", "01010", "00100", "01010", "10001", "11111"]),
              (0x44, 6, (3, 3, 2, 2), ["111", "101", "111"]),
              # No advance, ink wholly above the baseline and right of the origin.
              (0x45, 0, (2, 2, 3, 4), ["11", "01"]),
              # Ink wholly left of the origin and below the baseline.
              (0x46, 2, (2, 2, -3, -2), ["10", "11"])]
ODD_NAME = "-tx-odd-medium-r-normal--8-80-75-75-p-50-iso8859-1"


def open_font_from(conn, folder, name):
    """The font name opened with folder put first on the font path."""
    current = [p.name.to_string() for p in conn.core.GetFontPath().reply().path]
    paths = [str(folder)] + current
    conn.core.SetFontPathChecked(len(paths), [xp.STR.synthetic(len(p), p)
                                              for p in paths]).check()
    font = conn.generate_id()
    conn.core.OpenFontChecked(font, len(name), name).check()
    return font


def note_wrong_pixels(failures, name, rows, want):
    """Adds (name, how many, the first four) to failures where rows differ from want (pixel
    values by (x, y), 0 where not listed)."""
    wrong = [(x, y, hex(value)) for y, row in enumerate(rows) for x, value in enumerate(row)
             if value != want.get((x, y), 0)]
    if wrong:
        failures.append((name, len(wrong), wrong[:4]))


def write_pcf_font(folder, stem, header, glyphs):
    """Compiles a BDF font (header lines up to ENDPROPERTIES, then glyphs as (code, advance,
    (width, height, dx, dy), rows of '0'/'1')) into folder/stem.pcf, as the font directories
    Debian ships are, and lists it as the folder's only font under its FONT name."""
    lines = list(header) + [f"CHARS {len(glyphs)}"]
    for code, advance, (w, h, dx, dy), rows in glyphs:
        lines += [f"STARTCHAR c{code}", f"ENCODING {code}", "SWIDTH 500 0",
                  f"DWIDTH {advance} 0", f"BBX {w} {h} {dx} {dy}", "BITMAP"]
        lines += [f"{int(r.ljust(8, '0'), 2):02X}" for r in rows]
        lines.append("ENDCHAR")
    lines.append("ENDFONT")
    name = next(line[len("FONT "):] for line in header if line.startswith("FONT "))
    bdf, pcf = folder / f"{stem}.bdf", folder / f"{stem}.pcf"
    bdf.write_text("\n".join(lines) + "\n")
    subprocess.run(["bdftopcf", "-o", str(pcf), str(bdf)], check=True, timeout=30)
    bdf.unlink()
    (folder / "fonts.dir").write_text(f"1\n{stem}.pcf {name}\n")


def write_odd_font(folder):
    """A font of five glyphs, 'A' and 'C' to 'F'; 'B' (and every other code) absent."""
    write_pcf_font(folder, "odd",
                   ["STARTFONT 2.1", f"FONT {ODD_NAME}", "SIZE 8 75 75",
                    "FONTBOUNDINGBOX 6 7 -1 -1", "STARTPROPERTIES 2", "FONT_ASCENT 6",
                    "FONT_DESCENT 2", "ENDPROPERTIES"], ODD_GLYPHS)


def glyph_metrics(advance, box):
    w, h, dx, dy = box
    return (dx, dx + w, advance, dy + h, -dy)


def text_pixels(x, y, text):
    """The foreground pixels of the text at origin (x, y): absent glyphs (no default glyph
    either) draw nothing and do not advance. Also the text's total advance."""
    glyphs = {code: (advance, box, rows) for code, advance, box, rows in ODD_GLYPHS}
    on = set()
    for ch in text:
        if ord(ch) not in glyphs:
            continue
        advance, (w, h, dx, dy), rows = glyphs[ord(ch)]
        for r, bits in enumerate(rows):
            for c, bit in enumerate(bits):
                if bit == "1":
                    on.add((x + dx + c, y - (dy + h) + r))
        x += advance
    return on, x


def test_font_with_absent_glyphs_metrics_and_text(server, tmp_path):
    write_odd_font(tmp_path)
    conn = xcffib.connect(display=server.name)
    font = open_font_from(conn, tmp_path, ODD_NAME)

    def metrics(c):
        return (c.left_side_bearing, c.right_side_bearing, c.character_width, c.ascent,
                c.descent)
    real = [glyph_metrics(advance, box) for _, advance, box, _ in ODD_GLYPHS]
    low = tuple(min(m[i] for m in real) for i in range(5))
    high = tuple(max(m[i] for m in real) for i in range(5))
    reply = conn.core.QueryFont(font).reply()
    assert (metrics(reply.min_bounds), metrics(reply.max_bounds)) == (low, high)
    by_code = dict(zip(range(reply.min_char_or_byte2, reply.max_char_or_byte2 + 1),
                       map(metrics, reply.char_infos)))
    assert by_code == {0x41: real[0], 0x42: (0, 0, 0, 0, 0), 0x43: real[1], 0x44: real[2],
                       0x45: real[3], 0x46: real[4]}
    listed = conn.core.ListFontsWithInfo(1, len(ODD_NAME), ODD_NAME).reply()
    assert (metrics(listed.min_bounds), metrics(listed.max_bounds)) == (low, high)

    wid = top_level(conn, 200, 200, 60, 20, 0x000000)
    gc = make_gc(conn, wid, GC.Foreground | GC.Background | GC.Font, [0xFFFFFF, 0x0000FF, font])
    clear = make_gc(conn, wid, GC.Foreground, [0])
    text = "ABCEDFBA"
    cases = [("PolyText8", lambda: conn.core.PolyText8(
        wid, gc, 4, 10, len(text) + 2, bytes([len(text), 0]) + text.encode())),
        ("PolyText16", lambda: conn.core.PolyText16(
            wid, gc, 4, 10, 2 * len(text) + 2,
            bytes([len(text), 0]) + b"".join(b"\0" + c.encode() for c in text))),
        ("ImageText8", lambda: conn.core.ImageText8(len(text), wid, gc, 4, 10, text)),
        ("ImageText16", lambda: conn.core.ImageText16(
            len(text), wid, gc, 4, 10, [xp.CHAR2B.synthetic(0, ord(c)) for c in text]))]
    ink, end = text_pixels(4, 10, text)
    failures = []
    for name, draw in cases:
        conn.core.PolyFillRectangle(wid, clear, 1, [R(0, 0, 60, 20)])
        draw()
        rows = image_pixels(conn, wid, 0, 0, 60, 20)
        want = {}
        if name.startswith("Image"):
            # The background box: from the origin over the total advance, font ascent above
            # the baseline to font descent below it.
            want.update({(x, y): 0x0000FF for x in range(4, end) for y in range(10 - 6, 10 + 2)})
        want.update({p: 0xFFFFFF for p in ink})
        note_wrong_pixels(failures, name, rows, want)
    conn.disconnect()
    assert failures == [], "\n".join(map(str, failures))


# --- the default character ------------------------------------------------------------------

# A font of 'A' to 'D' whose default character is 'B' (a hollow box): 'A' is a 4 by 4 block,
# 'C' lies inside the range with all-zero metrics, 'D' is a bar; every other code is outside.
# code: (advance, rows of bits), every glyph's ink at its origin, rows above the baseline.
# (The advances differ: a font whose glyphs all advance alike has its empty glyphs widened to
# that advance by the font library, and 'C' would not be all zero.)
DEFAULT_GLYPHS = {0x41: (5, ["1111", "1111", "1111", "1111"]),
                  0x42: (5, ["1111", "1001", "1001", "1111"]),
                  0x43: (0, []),
                  0x44: (6, ["1111"])}
DEFAULT_NAME = "-tx-defaultchar-medium-r-normal--8-80-75-75-p-50-iso8859-1"


def write_default_char_font(folder, direction):
    """direction 1: the glyphs advance rightwards; -1: leftwards (negative advances)."""
    glyphs = [(code, advance * direction, (len(rows[0]) if rows else 0, len(rows), 0, 0), rows)
              for code, (advance, rows) in DEFAULT_GLYPHS.items()]
    write_pcf_font(folder, "defaultchar",
                   ["STARTFONT 2.1", f"FONT {DEFAULT_NAME}", "SIZE 8 75 75",
                    "FONTBOUNDINGBOX 4 4 0 0", "STARTPROPERTIES 3", "FONT_ASCENT 5",
                    "FONT_DESCENT 1", "DEFAULT_CHAR 66", "ENDPROPERTIES"], glyphs)


def default_char_pixels(x, y, codes, direction):
    """The ink of the characters (row, column) at origin (x, y): a character the font lacks
    ('C', 'Z', anything outside row 0) is the default 'B', with its advance. Also the end."""
    on = set()
    for row, column in codes:
        if row != 0 or not DEFAULT_GLYPHS.get(column, (0, []))[1]:
            column = 0x42
        advance, rows = DEFAULT_GLYPHS[column]
        for r, bits in enumerate(rows):
            on.update((x + c, y - len(rows) + r) for c, bit in enumerate(bits) if bit == "1")
        x += direction * advance
    return on, x


@pytest.mark.parametrize("direction", [1, -1], ids=["left-to-right", "right-to-left"])
def test_missing_characters_draw_the_default_character(server, tmp_path, direction):
    write_default_char_font(tmp_path, direction)
    conn = xcffib.connect(display=server.name)
    font = open_font_from(conn, tmp_path, DEFAULT_NAME)
    reply = conn.core.QueryFont(font).reply()
    assert (reply.default_char, reply.min_char_or_byte2, reply.max_char_or_byte2) == \
        (0x42, 0x41, 0x44)
    assert [(c.left_side_bearing, c.right_side_bearing, c.character_width, c.ascent, c.descent)
            for c in reply.char_infos][2] == (0, 0, 0, 0, 0)

    wid = top_level(conn, 200, 200, 64, 16, 0x000000)
    gc = make_gc(conn, wid, GC.Foreground | GC.Background | GC.Font, [0xFFFFFF, 0x0000FF, font])
    clear = make_gc(conn, wid, GC.Foreground, [0])
    x, y = (1, 10) if direction == 1 else (60, 10)
    text = "ACAZAD"
    codes8 = [(0, ord(c)) for c in text]
    # Sixteen-bit text also reaches a row the font does not have.
    codes16 = codes8 + [(1, 0x41), (0, 0x44)]

    def char2b(codes):
        return [xp.CHAR2B.synthetic(row, column) for row, column in codes]
    cases = [
        ("PolyText8", codes8, lambda: conn.core.PolyText8(
            wid, gc, x, y, len(text) + 2, bytes([len(text), 0]) + text.encode())),
        ("PolyText16", codes16, lambda: conn.core.PolyText16(
            wid, gc, x, y, 2 * len(codes16) + 2,
            bytes([len(codes16), 0]) + b"".join(bytes(c) for c in codes16))),
        ("ImageText8", codes8, lambda: conn.core.ImageText8(len(text), wid, gc, x, y, text)),
        ("ImageText16", codes16, lambda: conn.core.ImageText16(
            len(codes16), wid, gc, x, y, char2b(codes16)))]
    if direction == 1:
        # The case as reported: A B A B A at 1, 6, 11, 16 and 21.
        assert default_char_pixels(1, 10, codes8[:5], 1)[1] == 26
    failures = []
    for name, codes, draw in cases:
        conn.core.PolyFillRectangle(wid, clear, 1, [R(0, 0, 64, 16)])
        draw()
        ink, end = default_char_pixels(x, y, codes, direction)
        want = {}
        if name.startswith("Image"):
            # The background box: over the whole advance, font ascent above the baseline to
            # font descent below it.
            want.update({(px, py): 0x0000FF for px in range(min(x, end), max(x, end))
                         for py in range(y - 5, y + 1)})
        want.update({p: 0xFFFFFF for p in ink})
        rows = image_pixels(conn, wid, 0, 0, 64, 16)
        note_wrong_pixels(failures, name, rows, want)
    conn.disconnect()
    assert failures == [], "\n".join(map(str, failures))


# --- thin arcs on the drawing settings a first start gives -------------------------------------

def store_items(srv):
    with open(f"{srv.folder}/qlmcfg.ini") as f:
        return dict(line.strip().split("=", 1) for line in f if "=" in line)


# (x, y, width, height, angle1, angle2 in degrees): the box the lit pixels must span exactly.
# A thin arc touches its bounding box where the arc reaches it: a full ellipse on all four
# sides, the upper right quarter at its right and top, the lower half at its left, right and
# bottom.
THIN_ARCS = [((5, 5, 80, 80, 0, 360), (5, 5, 85, 85)),
             ((20, 30, 16, 16, 0, 360), (20, 30, 36, 46)),
             ((4, 10, 90, 40, 0, 360), (4, 10, 94, 50)),
             ((5, 5, 80, 80, 0, 90), (45, 5, 85, 45)),
             ((5, 5, 80, 80, 180, 180), (5, 45, 85, 85)),
             ((5, 5, 80, 80, 0, -90), (45, 45, 85, 85))]


def test_thin_arcs_touch_their_box_on_the_default_settings(server_factory):
    # A first start without drawing settings asks the start-up question; answered no, it
    # stores the defaults (thin and wide arcs through GDI), which the next start takes.
    srv = server_factory(drawing_settings=False)
    srv.env["TESSELLAN_BOX_ANSWERS"] = "X Server Performance Tuning=no"
    srv.start()
    deadline = time.monotonic() + 20
    while store_items(srv).get("101") is None:
        assert time.monotonic() < deadline, "the default drawing settings were not stored"
        time.sleep(0.05)
    srv.stop()
    assert (store_items(srv)["101"], store_items(srv)["102"]) == ("2", "2")
    srv.start()
    conn = xcffib.connect(display=srv.name)
    wid = top_level(conn, 200, 200, 100, 100, 0x000000)
    gc = make_gc(conn, wid, GC.Foreground | GC.LineWidth, [0xFFFFFF, 0])
    clear = make_gc(conn, wid, GC.Foreground, [0])
    failures = []
    for (x, y, w, h, a1, a2), box in THIN_ARCS:
        conn.core.PolyFillRectangle(wid, clear, 1, [R(0, 0, 100, 100)])
        conn.core.PolyArc(wid, gc, 1, [xp.ARC.synthetic(x, y, w, h, a1 * 64, a2 * 64)])
        rows = image_pixels(conn, wid, 0, 0, 100, 100)
        lit = [(px, py) for py in range(100) for px in range(100) if rows[py][px] == 0xFFFFFF]
        got = (min(p[0] for p in lit), min(p[1] for p in lit),
               max(p[0] for p in lit), max(p[1] for p in lit)) if lit else None
        if got != box:
            failures.append(((x, y, w, h, a1, a2), got, box))
    conn.disconnect()
    assert failures == [], "\n".join(map(str, failures))


# --- wide and filled circles on both routes --------------------------------------------------

@pytest.mark.parametrize("shape, route", [
    ("wide", "generic"), ("filled", "generic"),
    pytest.param("filled", "gdi", marks=pytest.mark.xfail(
        strict=True, reason="GDI's Ellipse fills the box less its right column and bottom row, "
                            "not the protocol's circle: the GDI route of filled arcs (setting 96 "
                            "= 2) is taken only when the calibration chooses it")),
    # GDI's wide pen around the ellipse of the X box (its right column and bottom row
    # included) is the protocol's ring for a full circle.
    ("wide", "gdi")])
def test_wide_and_filled_circles(server_factory, route, shape):
    srv = server_factory(GENERIC if route == "generic" else GDI).start()
    conn = xcffib.connect(display=srv.name)
    wid = top_level(conn, 200, 200, 80, 50, 0x000000)
    gc = make_gc(conn, wid, GC.Foreground | GC.LineWidth, [0xFFFFFF, 4])
    # A circle 31 across at (5, 8): centre (20.5, 23.5), radius 15.5. Pixel centres are whole
    # numbers, so squared distances end in .5 and never fall on a boundary.
    x, y, d = 5, 8, 31
    cx, cy, r = x + d / 2, y + d / 2, d / 2

    def distance2(px, py):
        return (px - cx) ** 2 + (py - cy) ** 2
    arc = [xp.ARC.synthetic(x, y, d, d, 0, 360 * 64)]
    if shape == "wide":
        # Width 4: the pixels between the radii r - 2 and r + 2.
        conn.core.PolyArc(wid, gc, 1, arc)
        want = {(px, py) for py in range(50) for px in range(80)
                if (r - 2) ** 2 < distance2(px, py) < (r + 2) ** 2}
    else:
        conn.core.PolyFillArc(wid, gc, 1, arc)
        want = {(px, py) for py in range(50) for px in range(80) if distance2(px, py) < r * r}
    rows = image_pixels(conn, wid, 0, 0, 80, 50)
    got = {(px, py) for py in range(50) for px in range(80) if rows[py][px] == 0xFFFFFF}
    conn.disconnect()
    assert (sorted(got - want), sorted(want - got)) == ([], [])
