"""Fonts and text against a running server: the Windows fonts listed under their XLFD names,
X bitmap fonts converted into temporary Windows font files in a private folder, and text
drawn with the glyph pixels of the font files themselves (read here with a PCF reader of the
tests' own), ImageText's background box and the general path for other functions."""
import glob
import os
import stat
import subprocess
import sys
import time

import pytest
import xcffib
import xcffib.xproto as xp

sys.path.insert(0, os.path.dirname(__file__))
from conftest import CLIENT_DEADLINE, wait_for_client  # noqa: E402
from pcf_reader import PcfFont, font_file  # noqa: E402
from peer_helpers import font_properties  # noqa: E402
from test_drawing import Scene, screen_pixels  # noqa: E402

MISC = "/usr/share/fonts/X11/misc"
FIXED = "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1"


def start(server_factory, resets=True):
    """A server with the Windows fonts on its path. resets=False keeps it from resetting when
    its last client leaves (configuration item 33): a test that polls with short-lived clients
    (xwininfo) while a program starts must not have that program's connection, accepted just
    as a poll ends, closed by the reset the poll's departure brings."""
    items = {26: 1} if resets else {26: 1, 33: 1}
    srv = server_factory(items=items)
    srv.env["TMPDIR"] = srv.folder
    return srv.start()


def temporary_folders(srv):
    return glob.glob(os.path.join(srv.folder, "tessellanx-fonts-*"))


def open_font(conn, name):
    fid = conn.generate_id()
    conn.core.OpenFontChecked(fid, len(name), name).check()
    return fid


def expected_text(font, text, x, y, width, height, fg, bg, image):
    """The pixels the protocol's rules give for text drawn at (x, y) over a bg background:
    each glyph's ink box at (pen + left bearing, baseline - ascent); ImageText fills the box
    from the pen's start to its end, font ascent above to font descent below the baseline."""
    rows = [[bg] * width for _ in range(height)]
    pen = x
    for ch in text:
        glyph = font.glyph(ord(ch))
        pen += glyph.width
    if image:
        for yy in range(y - font.font_ascent, y + font.font_descent):
            for xx in range(x, pen):
                rows[yy][xx] = "box"
    pen = x
    for ch in text:
        glyph = font.glyph(ord(ch))
        for r, bits in enumerate(glyph.rows):
            for c, bit in enumerate(bits):
                if bit == "#":
                    rows[y - glyph.ascent + r][pen + glyph.lb + c] = fg
        pen += glyph.width
    return rows


def check_text(scene, font, fid, text, x, y, image):
    """Draws text in yellow at (x, y) over the scene's navy background, ImageText8's box in
    green with image, else through PolyText8, and compares every pixel with the rules'."""
    scene.conn.core.ChangeGC(scene.gc, xp.GC.Foreground | xp.GC.Background | xp.GC.Font,
                             [0xFFFF00, 0x008000, fid])
    if image:
        scene.conn.core.ImageText8(len(text), scene.window, scene.gc, x, y,
                                   text.encode("latin-1"))
    else:
        item = bytes([len(text), 0]) + text.encode("latin-1")
        scene.conn.core.PolyText8(scene.window, scene.gc, x, y, len(item), item)
    rows = scene.pixels()
    want = expected_text(font, text, x, y, scene.width, scene.height, 0xFFFF00, 0x000080, image)
    for yy, row in enumerate(want):
        for xx, p in enumerate(row):
            p = 0x008000 if p == "box" else p
            assert rows[yy][xx] == p, (xx, yy, hex(rows[yy][xx]), hex(p))


def test_windows_fonts_are_listed_and_open(server_factory):
    srv = start(server_factory)
    env = srv.client_env()
    listed = subprocess.run(["xlsfonts", "-fn", "-microsoft-*"], env=env, capture_output=True,
                            text=True, timeout=20).stdout.split("\n")
    assert "-microsoft-dejavu sans mono-normal-r-normal-modern-0-0-96-96-c-0-iso8859-1" in listed
    assert any(name.startswith("-microsoft-dejavu serif-") for name in listed)
    fixed = subprocess.run(["xlsfonts", "-fn", "fixed"], env=env, capture_output=True,
                           text=True, timeout=20).stdout.split()
    assert fixed == ["fixed"]

    conn = xcffib.connect(display=srv.name)
    # An unlisted size of a listed face opens through GDI; its properties name the font made.
    fid = open_font(conn, "-microsoft-dejavu sans mono-bold-r-normal-modern-20-0-0-0-c-0-iso8859-1")
    reply = conn.core.QueryFont(fid).reply()
    props = font_properties(conn, reply)
    assert conn.core.GetAtomName(props["FAMILY_NAME"]).reply().name.to_string() == \
        "DEJAVU SANS MONO"
    assert props["PIXEL_SIZE"] == 20
    assert props["WEIGHT"] == 700
    assert reply.font_ascent + reply.font_descent == 20
    assert reply.min_bounds.character_width == reply.max_bounds.character_width  # fixed pitch
    assert (reply.min_char_or_byte2, reply.max_char_or_byte2) == (32, 255)
    conn.disconnect()


def test_converted_fonts_live_in_a_private_folder(server_factory):
    srv = start(server_factory)
    conn = xcffib.connect(display=srv.name)
    fid = open_font(conn, "10x20")
    conn.core.GetInputFocus().reply()
    folders = temporary_folders(srv)
    assert len(folders) == 1
    assert stat.S_IMODE(os.stat(folders[0]).st_mode) == 0o700
    before = set(os.listdir(folders[0]))
    assert before and all(name.endswith(".fon") for name in before)
    conn.core.CloseFont(fid)
    conn.core.GetInputFocus().reply()
    after = set(os.listdir(folders[0]))
    assert len(after) == len(before) - 1
    conn.disconnect()
    srv.stop()
    assert temporary_folders(srv) == []


# "fixed" (code 1 is a diamond in it), and an oblique font whose glyphs reach past their
# advance and left of their origin.
FONTS = [
    (MISC, FIXED, "fixed", "Wg|j\x01y"),
    ("/usr/share/fonts/X11/75dpi", "-adobe-helvetica-bold-o-normal--12-120-75-75-p-69-iso8859-1",
     "-adobe-helvetica-bold-o-normal--12-120-75-75-p-69-iso8859-1", "AfV/W;y"),
]


@pytest.mark.parametrize("image", [False, True])
@pytest.mark.parametrize("directory,xlfd,name,text", FONTS)
def test_text_draws_the_font_files_glyphs(server_factory, image, directory, xlfd, name, text):
    srv = start(server_factory)
    scene = Scene(srv, width=100, height=30, background=0x000080)
    font = PcfFont(font_file(directory, xlfd))
    check_text(scene, font, open_font(scene.conn, name), text, 7, 18, image)
    scene.close()


def test_text_under_xor_goes_through_the_mask(server_factory):
    srv = start(server_factory)
    scene = Scene(srv, width=80, height=24, background=0x102030)
    font = PcfFont(font_file(MISC, FIXED))
    fid = open_font(scene.conn, "fixed")
    scene.conn.core.ChangeGC(scene.gc, xp.GC.Function | xp.GC.Foreground | xp.GC.Font,
                             [6, 0x0F0F0F, fid])
    item = bytes([4, 0]) + b"AbC;"
    scene.conn.core.PolyText8(scene.window, scene.gc, 3, 15, len(item), item)
    rows = scene.pixels()
    want = expected_text(font, "AbC;", 3, 15, scene.width, scene.height, 0x102030 ^ 0x0F0F0F,
                         0x102030, False)
    assert rows == want
    # Twice gives the background back.
    scene.conn.core.PolyText8(scene.window, scene.gc, 3, 15, len(item), item)
    assert all(p == 0x102030 for row in scene.pixels() for p in row)
    scene.close()


@pytest.mark.parametrize("image", [False, True])
def test_clipped_text_into_a_bitmap_keeps_to_the_clip(server_factory, image):
    """A depth-1 GC with clip rectangles drawing into a bitmap (on Windows NT through the
    mask): the glyph pixels inside the rectangles, nothing outside."""
    srv = start(server_factory)
    conn = xcffib.connect(display=srv.name)
    root = conn.get_setup().roots[0].root
    font = PcfFont(font_file(MISC, FIXED))
    fid = open_font(conn, "fixed")
    bitmap = conn.generate_id()
    conn.core.CreatePixmap(1, bitmap, root, 64, 20)
    gc = conn.generate_id()
    conn.core.CreateGC(gc, bitmap, xp.GC.Foreground | xp.GC.Background | xp.GC.Font,
                       [0, 0, fid])
    conn.core.PolyFillRectangle(bitmap, gc, 1, [xp.RECTANGLE.synthetic(0, 0, 64, 20)])
    conn.core.ChangeGC(gc, xp.GC.Foreground, [1])
    clips = [(0, 0, 9, 20), (15, 3, 20, 8), (40, 12, 24, 8)]
    conn.core.SetClipRectangles(xp.ClipOrdering.Unsorted, gc, 0, 0, len(clips),
                                [xp.RECTANGLE.synthetic(*c) for c in clips])
    text, x, y = "AbC;Wg|j", 2, 14
    if image:
        conn.core.ImageText8(len(text), bitmap, gc, x, y, text)
    else:
        item = bytes([len(text), 0]) + text.encode("latin-1")
        conn.core.PolyText8(bitmap, gc, x, y, len(item), item)
    reply = conn.core.GetImage(xp.ImageFormat.XYPixmap, bitmap, 0, 0, 64, 20, 1).reply()
    data = bytes(reply.data.buf())
    rows = [[data[r * 8 + c // 8] >> (7 - c % 8) & 1 for c in range(64)] for r in range(20)]
    want = expected_text(font, text, x, y, 64, 20, 1, 0, image)
    inside = {(xx, yy) for cx, cy, cw, ch in clips
              for xx in range(cx, cx + cw) for yy in range(cy, cy + ch)}
    for yy in range(20):
        for xx in range(64):
            p = want[yy][xx]
            p = 0 if p == "box" or (xx, yy) not in inside else p
            assert rows[yy][xx] == p, (xx, yy)
    assert any(rows[yy][xx] for xx, yy in inside)
    conn.disconnect()


def test_two_byte_text_draws_through_the_row_fonts(server_factory):
    # The ISO 10646 "fixed" has many encoding rows: one Windows font per row.
    name = "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1"
    srv = start(server_factory)
    scene = Scene(srv, width=60, height=20, background=0x000000)
    font = PcfFont(font_file(MISC, name))
    fid = open_font(scene.conn, name)
    scene.conn.core.ChangeGC(scene.gc, xp.GC.Foreground | xp.GC.Font, [0x00FFFF, fid])
    codes = [0x0041, 0x03B1, 0x0416, 0x2592, 0x0067]  # A, alpha, Zhe, a shade block, g
    item = bytes([len(codes), 0]) + b"".join(bytes([c >> 8, c & 0xFF]) for c in codes)
    scene.conn.core.PolyText16(scene.window, scene.gc, 4, 14, len(item), item)
    rows = scene.pixels()
    want = [[0] * scene.width for _ in range(scene.height)]
    pen = 4
    for code in codes:
        glyph = font.glyph(code)
        for r, bits in enumerate(glyph.rows):
            for c, bit in enumerate(bits):
                if bit == "#":
                    want[14 - glyph.ascent + r][pen + glyph.lb + c] = 0x00FFFF
        pen += glyph.width
    assert rows == want
    scene.close()


def read_screen(srv, x, y, width, height):
    """A screen area in strips the control socket's pixel verb takes."""
    strip = max(1, 60000 // width)
    rows = []
    for top in range(0, height, strip):
        rows += screen_pixels(srv, x, y + top, width, min(strip, height - top))
    return rows


def find_block(rows, block):
    """Every (x, y) where block (rows of pixel values) lies in rows exactly."""
    h, w = len(block), len(block[0])
    first = block[0]
    hits = []
    for y in range(len(rows) - h + 1):
        line = rows[y]
        for x in range(len(line) - w + 1):
            if line[x:x + w] == first and all(rows[y + r][x:x + w] == block[r]
                                               for r in range(1, h)):
                hits.append((x, y))
    return hits


def ink_block(glyph, fg, bg):
    return [[fg if bit == "#" else bg for bit in line] for line in glyph.rows]


def read_around(srv, geometry, margin=48):
    """The screen around a framed top-level window: where its frame puts its inside is the
    desktop's business, so the area searched reaches a margin past the X geometry."""
    x, y, width, height = geometry
    left, top = max(0, x - margin), max(0, y - margin)
    return read_screen(srv, left, top, x + width + margin - left, y + height + margin - top)


def client_window(env, name, timeout=CLIENT_DEADLINE):
    """The absolute geometry (x, y, width, height) of a client's mapped window."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        done = subprocess.run(["xwininfo", "-name", name], env=env, capture_output=True,
                              text=True, timeout=10)
        if done.returncode == 0 and "IsViewable" in done.stdout:
            fields = {}
            for line in done.stdout.splitlines():
                key, _, value = line.strip().partition(":")
                fields[key] = value.strip()
            return tuple(int(fields[k]) for k in ("Absolute upper-left X",
                                                  "Absolute upper-left Y", "Width", "Height"))
        time.sleep(0.2)
    raise AssertionError(f"no window {name!r}")


def test_xfd_shows_the_font_files_glyphs_in_its_grid(server_factory):
    srv = start(server_factory, resets=False)
    env = srv.client_env()
    font = PcfFont(font_file(MISC, FIXED))
    xfd = subprocess.Popen(["xfd", "-fn", "fixed", "-geometry", "+60+60"], env=env)
    try:
        geometry = client_window(env, "xfd")
        # The grid is drawn on the first Expose: read until its first and last glyphs show.
        marks = [ink_block(font.glyph(code), 0x000000, 0xFFFFFF) for code in (0x40, 0xE9)]
        rows = wait_for_client(
            lambda: (lambda r: r if all(find_block(r, m) for m in marks) else None)(
                read_around(srv, geometry)), xfd, "xfd did not draw its grid")
    finally:
        xfd.terminate()
        xfd.wait(timeout=10)
    black, white = 0x000000, 0xFFFFFF

    def where(code):
        glyph = font.glyph(code)
        hits = find_block(rows, ink_block(glyph, black, white))
        assert hits, f"glyph {code:#x} not found"
        return [(hx - glyph.lb, hy + glyph.ascent) for hx, hy in hits]  # origins

    # The first page shows codes 0 to 255, 16 to a row: the cell pitch from three glyphs.
    (ox, oy), = where(0x40)
    (ax, _), = where(0x41)
    (_, py), = where(0x50)
    pitch_x, pitch_y = ax - ox, py - oy
    assert pitch_x >= font.glyph(0x40).width and pitch_y >= font.font_ascent + font.font_descent
    # Every printable glyph of the file is in its own cell, exactly as the file draws it.
    for code in list(range(0x21, 0x7F)) + [0x01, 0xE9]:
        glyph = font.glyph(code)
        left = ox + (code % 16) * pitch_x + glyph.lb
        top = oy + (code // 16 - 4) * pitch_y - glyph.ascent
        drawn = [line[left:left + len(glyph.rows[0])]
                 for line in rows[top:top + len(glyph.rows)]]
        assert drawn == ink_block(glyph, black, white), hex(code)


def test_xterm_writes_text_with_the_font_files_glyphs(server_factory):
    srv = start(server_factory, resets=False)
    env = srv.client_env()
    font = PcfFont(font_file(MISC, FIXED))
    text = "Wg|j@y Quxz;"
    xterm = subprocess.Popen(["xterm", "-fn", "fixed", "-geometry", "30x3+60+60", "-title",
                              "fontcheck", "-e", "sh", "-c", f"printf '{text}'; sleep 60"],
                             env=env)
    try:
        geometry = client_window(env, "fontcheck")
        # xterm draws each run with ImageText: the cells' background and the glyphs' ink.
        height_cell = font.font_ascent + font.font_descent
        block = [[0xFFFFFF] * (6 * len(text)) for _ in range(height_cell)]
        pen = 0
        for ch in text:
            glyph = font.glyph(ord(ch))
            for r, bits in enumerate(glyph.rows):
                for c, bit in enumerate(bits):
                    if bit == "#":
                        block[font.font_ascent - glyph.ascent + r][pen + glyph.lb + c] = 0
            pen += glyph.width
        deadline = time.monotonic() + CLIENT_DEADLINE
        hits = []
        while not hits and time.monotonic() < deadline:
            hits = find_block(read_around(srv, geometry), block)
            time.sleep(0.3)
    finally:
        xterm.terminate()
        xterm.wait(timeout=10)
    assert len(hits) == 1


def test_windows_font_files_listed_in_a_font_directory(server_factory, tmp_path):
    """A ".fon" file a directory's fonts.dir lists (here one of the server's own conversions,
    copied before its font closed) opens and lists under its listed name, answers with the
    X font it holds, draws through GDI, and stays where it is when it closes."""
    srv = start(server_factory)
    scene = Scene(srv, width=120, height=30, background=0x000000)
    conn = scene.conn
    fid = open_font(conn, "10x20")
    scene.sync()
    folder, = temporary_folders(srv)
    newest = max(os.listdir(folder), key=lambda n: os.stat(os.path.join(folder, n)).st_mtime_ns)
    with open(os.path.join(folder, newest), "rb") as f:
        (tmp_path / newest).write_bytes(f.read())
    conn.core.CloseFont(fid)
    name = "-test-tenbytwenty-medium-r-normal--20-200-75-75-c-100-iso8859-1"
    (tmp_path / "fonts.dir").write_text(f"1\n{newest} {name}\n")
    os.chmod(tmp_path, 0o755)
    path = conn.core.GetFontPath().reply().path
    elements = [p.name.to_string() for p in path] + [str(tmp_path)]
    conn.core.SetFontPathChecked(len(elements), [xp.STR.synthetic(len(e), e) for e in elements]
                                 ).check()
    env = srv.client_env()
    listed = subprocess.run(["xlsfonts", "-fn", "-test-*"], env=env, capture_output=True,
                            text=True, timeout=20).stdout.split()
    assert listed == [name]
    with_info = subprocess.run(["xlsfonts", "-l", "-fn", "-test-*"], env=env,
                               capture_output=True, text=True, timeout=20).stdout
    assert name in with_info

    font = PcfFont(font_file(MISC, "-misc-fixed-medium-r-normal--20-200-75-75-c-100-iso8859-1"))
    fid = open_font(conn, name.upper())
    reply = conn.core.QueryFont(fid).reply()
    assert (reply.font_ascent, reply.font_descent) == (font.font_ascent, font.font_descent)
    first = reply.min_char_or_byte2
    for code in (0x41, 0x67, 0xE9):
        info = reply.char_infos[code - first]
        want = font.metrics_of(code)
        assert (info.left_side_bearing, info.right_side_bearing, info.character_width,
                info.ascent, info.descent) == want.as_tuple()[:5], hex(code)
    conn.core.ChangeGC(scene.gc, xp.GC.Foreground | xp.GC.Font, [0xFFFFFF, fid])
    text = "Ag|y"
    item = bytes([len(text), 0]) + text.encode("latin-1")
    conn.core.PolyText8(scene.window, scene.gc, 5, 22, len(item), item)
    assert scene.pixels() == expected_text(font, text, 5, 22, scene.width, scene.height,
                                           0xFFFFFF, 0x000000, False)
    conn.core.CloseFont(fid)
    conn.core.ChangeGC(scene.gc, xp.GC.Font, [open_font(conn, "fixed")])
    scene.sync()
    assert (tmp_path / newest).exists()
    scene.close()


# Lines whose glyphs could part when a line is drawn a scan row at a time rather than glyph by
# glyph: terminal fonts, two-byte text through the row fonts, oblique glyphs that reach left of
# their origin and into their neighbours' cells, and glyphs wider than 32 pixels ("\xa9", "W"
# of the 34-pixel bold oblique).
LINES = [
    (MISC, FIXED, "fixed", "$ ls -la|grep Wg_{}"),
    (MISC, "-misc-fixed-medium-r-normal--15-140-75-75-c-90-iso8859-1", "9x15", "vi ~/.Xjq|"),
    (MISC, "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1",
     "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1",
     [0x41, 0x3B1, 0x416, 0x2592, 0x67, 0x2500, 0x2502, 0x6A]),
    ("/usr/share/fonts/X11/100dpi",
     "-adobe-helvetica-bold-o-normal--34-240-100-100-p-182-iso8859-1",
     "-adobe-helvetica-bold-o-normal--34-240-100-100-p-182-iso8859-1", "\xa9Wj/f\xa9y"),
    ("/usr/share/fonts/X11/75dpi", "-adobe-helvetica-bold-o-normal--12-120-75-75-p-69-iso8859-1",
     "-adobe-helvetica-bold-o-normal--12-120-75-75-p-69-iso8859-1", "AfV/W;yjfj"),
]
# Clip rectangles whose edges cut through glyphs, with gaps between them.
CLIPS = [(0, 0, 31, 50), (35, 4, 9, 30), (47, 0, 200, 19), (47, 22, 200, 28)]


@pytest.mark.parametrize("image", [False, True])
@pytest.mark.parametrize("clipped", [False, True])
@pytest.mark.parametrize("directory,xlfd,name,text", LINES)
def test_lines_draw_each_glyphs_pixels(server_factory, image, clipped, directory, xlfd, name,
                                       text):
    """Each line at three places: inside the window, partly off its left and top, and partly
    off its right and bottom; every pixel against the font file's glyphs."""
    srv = start(server_factory)
    width, height = 150, 44
    scene = Scene(srv, width=width, height=height, background=0x000080)
    font = PcfFont(font_file(directory, xlfd))
    fid = open_font(scene.conn, name)
    scene.conn.core.ChangeGC(scene.gc, xp.GC.Foreground | xp.GC.Background | xp.GC.Font,
                             [0xFFFF00, 0x008000, fid])
    if clipped:
        scene.conn.core.SetClipRectangles(xp.ClipOrdering.Unsorted, scene.gc, 0, 0, len(CLIPS),
                                          [xp.RECTANGLE.synthetic(*c) for c in CLIPS])
    codes = [ord(c) for c in text] if isinstance(text, str) else text
    two_byte = not isinstance(text, str)
    line_width = sum(font.glyph(c).width for c in codes)
    for x, y in [(5, 30), (-9, 6), (width - line_width // 2, height - 3)]:
        clear = xp.RECTANGLE.synthetic(0, 0, width, height)
        scene.conn.core.ChangeGC(scene.gc, xp.GC.ClipMask, [0])
        scene.conn.core.ChangeGC(scene.gc, xp.GC.Foreground, [0x000080])
        scene.conn.core.PolyFillRectangle(scene.window, scene.gc, 1, [clear])
        scene.conn.core.ChangeGC(scene.gc, xp.GC.Foreground, [0xFFFF00])
        if clipped:
            scene.conn.core.SetClipRectangles(xp.ClipOrdering.Unsorted, scene.gc, 0, 0,
                                              len(CLIPS),
                                              [xp.RECTANGLE.synthetic(*c) for c in CLIPS])
        if two_byte:
            chars = [xp.CHAR2B.synthetic(c >> 8, c & 0xFF) for c in codes]
            if image:
                scene.conn.core.ImageText16(len(codes), scene.window, scene.gc, x, y, chars)
            else:
                item = bytes([len(codes), 0]) + b"".join(bytes([c >> 8, c & 0xFF])
                                                         for c in codes)
                scene.conn.core.PolyText16(scene.window, scene.gc, x, y, len(item), item)
        else:
            if image:
                # Bytes: xcffib would send a str's characters past 0x7F in UTF-8.
                scene.conn.core.ImageText8(len(codes), scene.window, scene.gc, x, y,
                                           bytes(codes))
            else:
                item = bytes([len(codes), 0]) + bytes(codes)
                scene.conn.core.PolyText8(scene.window, scene.gc, x, y, len(item), item)
        want = [[0x000080] * width for _ in range(height)]
        if image:
            for yy in range(max(0, y - font.font_ascent), min(height, y + font.font_descent)):
                for xx in range(max(0, x), min(width, x + line_width)):
                    want[yy][xx] = 0x008000
        pen = x
        for code in codes:
            glyph = font.glyph(code)
            for r, bits in enumerate(glyph.rows):
                for c, bit in enumerate(bits):
                    xx, yy = pen + glyph.lb + c, y - glyph.ascent + r
                    if bit == "#" and 0 <= xx < width and 0 <= yy < height:
                        want[yy][xx] = 0xFFFF00
            pen += glyph.width
        if clipped:
            for yy in range(height):
                for xx in range(width):
                    if not any(cx <= xx < cx + cw and cy <= yy < cy + ch
                               for cx, cy, cw, ch in CLIPS):
                        want[yy][xx] = 0x000080
        rows = scene.pixels()
        bad = [(xx, yy, hex(rows[yy][xx]), hex(want[yy][xx])) for yy in range(height)
               for xx in range(width) if rows[yy][xx] != want[yy][xx]]
        assert not bad, ((x, y), bad[:8])
        assert any(p == 0xFFFF00 for row in rows for p in row)
    scene.close()
