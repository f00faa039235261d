"""Fonts and the font path against the X font files Debian installs: listings (xlsfonts),
QueryFont and QueryTextExtents checked against the PCF files themselves, the font path through
xset, the requests' errors, and the replies as a client of the other byte order sees them."""
import os
import struct
import subprocess

import pytest
import xcffib
import xcffib.xproto as xp
from Xlib import display as xlib_display

from pcf_reader import PcfFont
from peer_helpers import font_properties
from test_byte_orders import OrderedClient
from xproto_layout import assert_same_reply

FONT_ROOT = "/usr/share/fonts/X11"
DEFAULT_PATH = [f"{FONT_ROOT}/misc/", f"{FONT_ROOT}/Type1/", f"{FONT_ROOT}/75dpi/",
                f"{FONT_ROOT}/100dpi/"]
HELVETICA = "-adobe-helvetica-medium-r-normal--12-120-75-75-p-67-iso8859-1"
UNICODE_FIXED = "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1"
# (name the client opens, the file behind it)
FONT_FILES = [
    ("fixed", f"{FONT_ROOT}/misc/6x13-ISO8859-1.pcf.gz"),
    ("9x15", f"{FONT_ROOT}/misc/9x15-ISO8859-1.pcf.gz"),
    (HELVETICA, f"{FONT_ROOT}/75dpi/helvR12-ISO8859-1.pcf.gz"),
    (UNICODE_FIXED, f"{FONT_ROOT}/misc/6x13.pcf.gz"),
]

BAD_VALUE, BAD_FONT, BAD_NAME, BAD_LENGTH = 2, 7, 15, 16


def run(srv, *args):
    return subprocess.run(args, env=srv.client_env(), capture_output=True, text=True, timeout=60)


def directory_names(folder):
    """The font names of a directory's fonts.dir and the aliases of its fonts.alias, lower
    case as listed: (names, {alias: target})."""
    names, aliases = set(), {}
    with open(os.path.join(folder, "fonts.dir"), encoding="latin-1") as f:
        for line in list(f)[1:]:
            if line.strip():
                names.add(line.split(None, 1)[1].strip().lower())
    alias_file = os.path.join(folder, "fonts.alias")
    if os.path.exists(alias_file):
        with open(alias_file, encoding="latin-1") as f:
            for line in f:
                if line.strip() and not line.startswith("!"):
                    alias, target = line.split(None, 1)
                    aliases[alias.strip('"').lower()] = target.strip().strip('"').lower()
    return names, aliases


@pytest.fixture
def holder(server):
    """A connection kept open: the last client leaving resets the server, and the font path
    with it."""
    conn = xcffib.connect(display=server.name)
    yield conn
    conn.disconnect()


def test_xlsfonts_lists_the_installed_fonts(server):
    listed = run(server, "xlsfonts")
    assert listed.returncode == 0, listed.stderr
    names = {line.strip().lower() for line in listed.stdout.splitlines()}
    installed, aliases = set(), {}
    for folder in ("misc", "75dpi", "100dpi"):
        fonts, folder_aliases = directory_names(os.path.join(FONT_ROOT, folder))
        installed |= fonts
        aliases.update(folder_aliases)
    assert not installed - names, sorted(installed - names)[:5]
    # An alias is listed when its target names an installed font.
    resolved = {alias for alias, target in aliases.items() if target in installed}
    assert len(resolved) > 50 and not resolved - names, sorted(resolved - names)[:5]
    assert run(server, "xlsfonts", "-fn", "fixed").stdout.split() == ["fixed"]
    # A pattern and its listing with information name the same fonts.
    pattern = "-misc-fixed-medium-r-normal--*-iso8859-1"
    plain = run(server, "xlsfonts", "-fn", pattern).stdout.split()
    with_info = run(server, "xlsfonts", "-l", "-fn", pattern).stdout.splitlines()[1:]
    assert len(plain) > 5 and len(with_info) == len(plain)
    # An alias met by a wildcard pattern is reported under its target's name.
    assert {line.split()[-1] for line in with_info} <= set(plain)


@pytest.mark.parametrize("name,path", FONT_FILES, ids=[n for n, _ in FONT_FILES])
def test_query_font_agrees_with_the_font_file(server, name, path):
    pcf = PcfFont(path)
    d = xlib_display.Display(server.name)
    try:
        reply = d.open_font(name).query()
        assert (reply.min_char_or_byte2, reply.max_char_or_byte2) == (pcf.first_col,
                                                                       pcf.last_col)
        assert (reply.min_byte1, reply.max_byte1) == (pcf.first_row, pcf.last_row)
        assert reply.default_char == pcf.default_char
        assert (reply.font_ascent, reply.font_descent) == (pcf.font_ascent, pcf.font_descent)
        assert reply.draw_direction == pcf.draw_direction
        columns = pcf.last_col - pcf.first_col + 1
        assert len(reply.char_infos) == columns * (pcf.last_row - pcf.first_row + 1)
        present = []
        for i, info in enumerate(reply.char_infos):
            row, column = divmod(i, columns)
            code = ((pcf.first_row + row) << 8) | (pcf.first_col + column)
            metrics = pcf.metrics_of(code)
            got = (info.left_side_bearing, info.right_side_bearing, info.character_width,
                   info.ascent, info.descent, info.attributes)
            assert got == (metrics.as_tuple() if metrics else (0,) * 6), hex(code)
            if metrics:
                present.append(metrics.as_tuple()[:5])
        assert reply.all_chars_exist == (len(present) == len(reply.char_infos))
        low, high = reply.min_bounds, reply.max_bounds
        fields = ("left_side_bearing", "right_side_bearing", "character_width", "ascent",
                  "descent")
        assert tuple(getattr(low, f) for f in fields) == tuple(map(min, zip(*present)))
        assert tuple(getattr(high, f) for f in fields) == tuple(map(max, zip(*present)))
        properties = {d.get_atom_name(p.name): p.value for p in reply.properties}
        assert set(properties) == set(pcf.properties)
        for key, value in pcf.properties.items():
            expected = d.intern_atom(value) if isinstance(value, str) else value
            assert properties[key] == expected, key
    finally:
        d.close()


def expected_extents(pcf, codes):
    x, left, right, ascent, descent = 0, None, None, None, None
    for code in codes:
        m = pcf.metrics_of(code) or pcf.metrics_of(pcf.default_char)
        left = x + m.lsb if left is None else min(left, x + m.lsb)
        right = x + m.rsb if right is None else max(right, x + m.rsb)
        ascent = m.ascent if ascent is None else max(ascent, m.ascent)
        descent = m.descent if descent is None else max(descent, m.descent)
        x += m.width
    return x, left, right, ascent, descent


@pytest.fixture
def raw(server):
    client = OrderedClient(server.display, "<")
    yield client
    client.close()


def text_extents(client, fontable, codes):
    """QueryTextExtents of two-byte characters: (direction, font ascent, font descent, overall
    ascent, descent, width, left, right)."""
    body = client.pack("I", fontable) + b"".join(struct.pack(">H", c) for c in codes)
    reply = client.answer(48, body, len(codes) & 1)
    assert reply[0] == 1, reply[:2]
    return (reply[1],) + struct.unpack_from("<hhhhiii", reply, 8)


@pytest.mark.parametrize("name,path", FONT_FILES, ids=[n for n, _ in FONT_FILES])
def test_text_extents_sum_the_glyph_metrics(raw, name, path):
    pcf = PcfFont(path)
    font = open_font(raw, name.encode())
    gc = raw.info["rid_base"] | 0x60
    raw.request(55, raw.pack("III", gc, raw.info["screens"][0]["root"], xp.GC.Font)
                + raw.pack("I", font))
    for text in ("Hello, World! jqy", "odd", "", "\u00e9t\u00e9 \u2500\u25c6"):
        codes = [ord(c) for c in text]
        if name != UNICODE_FIXED:
            codes = [c for c in codes if c < 256]
        for fontable in (font, gc):
            got = text_extents(raw, fontable, codes)
            assert got[:3] == (pcf.draw_direction, pcf.font_ascent, pcf.font_descent)
            if not codes:
                assert got[3:] == (0, 0, 0, 0, 0)
                continue
            width, left, right, ascent, descent = expected_extents(pcf, codes)
            assert got[3:] == (ascent, descent, width, left, right), text


def test_new_gcs_take_the_default_font(server):
    conn = xcffib.connect(display=server.name)
    try:
        gc = conn.generate_id()
        conn.core.CreateGCChecked(gc, conn.get_setup().roots[0].root, 0, []).check()
        by_gc = conn.core.QueryFont(gc).reply()
        font = conn.generate_id()
        conn.core.OpenFontChecked(font, 5, "fixed").check()
        by_name = conn.core.QueryFont(font).reply()
        assert (by_gc.font_ascent, by_gc.font_descent, by_gc.char_infos_len) == (
            by_name.font_ascent, by_name.font_descent, by_name.char_infos_len)
        # Closing the client's own id leaves the GC's font alone.
        conn.core.CloseFontChecked(font).check()
        assert conn.core.QueryFont(gc).reply().font_ascent == by_name.font_ascent
    finally:
        conn.disconnect()


def font_path(srv):
    out = run(srv, "xset", "q").stdout.splitlines()
    line = out[out.index("Font Path:") + 1]
    return line.strip().split(",")


def test_xset_changes_the_font_path(server, holder):
    assert font_path(server) == DEFAULT_PATH
    assert run(server, "xset", "fp-", f"{FONT_ROOT}/Type1/").returncode == 0
    assert font_path(server) == [DEFAULT_PATH[0]] + DEFAULT_PATH[2:]
    # Elements no type accepts or that are not font directories are refused; the path stays.
    for bad in ("/nonexistent/fonts", "tcp/localhost:7100", "relative/dir"):
        refused = run(server, "xset", "fp+", bad)
        assert refused.returncode != 0 and "bad font path element" in refused.stderr, bad
        assert font_path(server) == [DEFAULT_PATH[0]] + DEFAULT_PATH[2:]
    assert run(server, "xset", "fp=", f"{FONT_ROOT}/misc").returncode == 0
    assert font_path(server) == [f"{FONT_ROOT}/misc"]
    assert run(server, "xlsfonts", "-fn", HELVETICA).stdout == ""
    assert run(server, "xset", "fp", "default").returncode == 0
    assert font_path(server) == DEFAULT_PATH
    assert HELVETICA in run(server, "xlsfonts", "-fn", HELVETICA).stdout.split()


def counted(*names):
    return b"".join(bytes([len(n)]) + n for n in names)


def error_of(answer):
    assert answer[0] == 0, answer[:2]
    code, value = answer[1], struct.unpack_from("<I", answer, 4)[0]
    return code, value


def open_font(client, name):
    font = client.info["rid_base"] | 0x100 + len(name)
    client.request(45, client.pack("IH2x", font, len(name)) + name)
    client.sync()
    return font


def test_font_request_errors(server, raw):
    p = raw.pack
    base = raw.info["rid_base"]
    root = raw.info["screens"][0]["root"]
    fixed = open_font(raw, b"fixed")
    gc = base | 0x50
    raw.request(55, p("III", gc, root, 0))
    cases = [
        # (what, opcode, body, detail, error, bad value or None)
        ("empty name", 45, p("IH2x", base | 1, 0), 0, BAD_NAME, None),
        ("unknown name", 45, p("IH2x", base | 2, 11) + b"no-such-fnt", 0, BAD_NAME, base | 2),
        ("name past the request", 45, p("IH2x", base | 3, 40) + b"fixed", 0, BAD_LENGTH, None),
        ("close unknown", 46, p("I", base | 9), 0, BAD_FONT, base | 9),
        ("query unknown", 47, p("I", base | 9), 0, BAD_FONT, base | 9),
        ("extents unknown", 48, p("I", base | 9), 0, BAD_FONT, base | 9),
        ("extents odd with no characters", 48, p("I", fixed), 1, BAD_LENGTH, None),
        ("list pattern past the request", 49, p("HH", 10, 40) + b"*", 0, BAD_LENGTH, None),
        ("path elements past the request", 51, p("H2x", 9) + counted(b"/usr"), 0, BAD_LENGTH,
         None),
        ("path string overruns", 51, p("H2x", 2) + b"\x04/usr\x30", 0, BAD_LENGTH, None),
        ("path element refused", 51, p("H2x", 2) + counted(b"/usr/share/fonts/X11/misc",
                                                           b"/no/such/dir"), 0, BAD_VALUE, 1),
        ("font server element", 51, p("H2x", 1) + counted(b"tcp/localhost:7100"), 0, BAD_VALUE,
         0),
        ("text font item unknown", 74, p("IIhh", root, gc, 5, 20)
         + b"\x02\x00ab\xff" + struct.pack(">I", base | 0x77), 0, BAD_FONT, base | 0x77),
        ("text string past the request", 74, p("IIhh", root, gc, 5, 20)
         + b"\x02\x00ab\x09\x00abc", 0, BAD_LENGTH, None),
        ("image text count past the request", 76, p("IIhh", root, gc,
                                                     5, 20) + b"abcd", 9, BAD_LENGTH, None),
    ]
    for what, opcode, body, detail, error, value in cases:
        code, bad = error_of(raw.answer(opcode, body, detail))
        assert code == error, what
        if value is not None:
            assert bad == value, what
    # The refused paths left the default path in place.
    reply = raw.answer(52)
    assert struct.unpack_from("<H", reply, 8)[0] == len(DEFAULT_PATH)
    assert "Fail to open font: no-such-fnt" in server.log()


def test_alias_loops_and_overlong_targets(server, raw, tmp_path):
    (tmp_path / "fonts.dir").write_text("0\n")
    (tmp_path / "fonts.alias").write_text(
        "loopa loopb\nloopb loopa\n"
        f"longalias {'-x' * 200}\n"
        "myfixed -misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1\n")
    folder = str(tmp_path).encode()
    misc = f"{FONT_ROOT}/misc".encode()
    raw.request(51, raw.pack("H2x", 2) + counted(folder, misc))
    reply = raw.answer(52)
    assert reply[0] == 1 and struct.unpack_from("<H", reply, 8)[0] == 2
    # An alias loop ends the open with BadName, never a bare library status.
    code, value = error_of(raw.answer(45, raw.pack("IH2x", raw.info["rid_base"] | 5, 5)
                                      + b"loopa"))
    assert (code, value) == (BAD_NAME, raw.info["rid_base"] | 5)
    font = open_font(raw, b"myfixed")
    reply = raw.answer(47, raw.pack("I", font))
    assert reply[0] == 1 and struct.unpack_from("<hh", reply, 52) == (11, 2)
    # Listing the aliases resolves what can be resolved and leaves out the rest.
    reply = raw.answer(49, raw.pack("HH", 100, 1) + b"*")
    assert reply[0] == 1
    names, at = [], 32
    for _ in range(struct.unpack_from("<H", reply, 8)[0]):
        names.append(reply[at + 1:at + 1 + reply[at]])
        at += 1 + reply[at]
    assert b"myfixed" in names and b"longalias" not in names


def test_font_replies_in_both_byte_orders(server):
    clients = {order: OrderedClient(server.display, order) for order in "<>"}
    try:
        answers = {}
        for order, client in clients.items():
            p = client.pack
            font = open_font(client, b"fixed")
            requests = [
                (47, p("I", font), 0),
                (48, p("I", font) + b"\x00H\x00i\x00!\x00", 1),
                (49, p("HH", 5, 7) + b"*fixed*", 0),
                (52, b"", 0),
                (50, p("HH", 1, 5) + b"fixed", 0),
            ]
            answers[order] = [(major, client.answer(major, body, detail))
                              for major, body, detail in requests]
            # The last reply of a listing with information is the empty one that ends it.
            answers[order].append((50, client.next_answer()))
        for (major, little), (_, big) in zip(answers["<"], answers[">"]):
            assert little[0] == big[0] == 1, major
            assert_same_reply(major, little, big)
        final = answers["<"][-1][1]
        assert final[1] == 0 and len(final) == 60
    finally:
        for client in clients.values():
            client.close()


def test_start_up_without_its_fonts_stops_with_a_clear_message(server_factory):
    cases = [
        (["-fn", "no-such-font"], "could not open default font 'no-such-font'"),
        (["-fp", "/no/such/fonts"], "failed to initialize the default font path"),
    ]
    for args, message in cases:
        srv = server_factory()
        status, output = srv.run(f":{srv.display}", *args)
        assert status != 0, args
        assert message in srv.log(), (args, srv.log())


def test_configured_font_path_comes_first(server_factory):
    misc = f"{FONT_ROOT}/misc"
    srv = server_factory(items={16: misc.replace("/", "\\")}).start()
    conn = xcffib.connect(display=srv.name)
    try:
        assert font_path(srv) == [misc]
        assert "Trying alternate font path" not in srv.log()
        # The path is in use: a font of another directory is not found.
        assert run(srv, "xlsfonts", "-fn", HELVETICA).stdout == ""
        assert run(srv, "xlsfonts", "-fn", "fixed").stdout.split() == ["fixed"]
    finally:
        conn.disconnect()


# A size misc has only as 18 and 20 pixels: who serves it depends on the walk.
ODD_SIZE = "-misc-fixed-medium-r-normal--17-*-*-*-c-*-iso8859-1"


@pytest.mark.parametrize("items,foundry,pixels", [
    ({26: 0}, "misc", 17),                   # scaled in the second walk
    ({26: 0, 110: 1}, "misc", 18),           # scaling off: the nearest bitmap size
    ({26: 1}, "microsoft", 17),              # a Windows font in the first walk
], ids=["scaled", "nearest", "windows"])
def test_sizes_a_directory_lacks(server_factory, items, foundry, pixels):
    srv = server_factory(items={16: f"{FONT_ROOT}/misc", **items}).start()
    conn = xcffib.connect(display=srv.name)
    try:
        fid = conn.generate_id()
        conn.core.OpenFontChecked(fid, len(ODD_SIZE), ODD_SIZE).check()
        reply = conn.core.QueryFont(fid).reply()
        props = font_properties(conn, reply)
        found = conn.core.GetAtomName(props["FOUNDRY"]).reply().name.to_string()
        assert found.lower() == foundry
        assert props["PIXEL_SIZE"] == pixels
        # What the directory stores is served as it is, whatever the setting.
        fid = conn.generate_id()
        name = "-misc-fixed-medium-r-normal--18-*-*-*-c-*-iso8859-1"
        conn.core.OpenFontChecked(fid, len(name), name).check()
        reply = conn.core.QueryFont(fid).reply()
        assert reply.font_ascent + reply.font_descent == 18
    finally:
        conn.disconnect()


def test_text_requests_walk_their_items(raw):
    """Good items draw without an error; a font change takes effect for the strings after it
    and stays in the GC."""
    p = raw.pack
    root = raw.info["screens"][0]["root"]
    gc = raw.info["rid_base"] | 0x70
    raw.request(55, p("III", gc, root, 0))
    nine = open_font(raw, b"9x15")
    items = (b"\x03\x00abc" + b"\xff" + struct.pack(">I", nine) + b"\x02\x05de")
    raw.request(74, p("IIhh", root, gc, 5, 20) + items)
    raw.request(75, p("IIhh", root, gc, 5, 40) + b"\x02\x00\x00a\x00b")
    raw.request(76, p("IIhh", root, gc, 5, 60) + b"abc", 3)
    raw.request(77, p("IIhh", root, gc, 5, 80) + b"\x00a\x00b", 2)
    reply = raw.answer(47, p("I", gc))
    assert reply[0] == 1, reply[:2]
    assert struct.unpack_from("<hh", reply, 52) == (PcfFont(FONT_FILES[1][1]).font_ascent,
                                                    PcfFont(FONT_FILES[1][1]).font_descent)


def font_height(conn, name):
    fid = conn.generate_id()
    conn.core.OpenFontChecked(fid, len(name), name).check()
    reply = conn.core.QueryFont(fid).reply()
    conn.core.CloseFont(fid)
    return reply.font_ascent + reply.font_descent


def test_alias_files_of_either_name(server, holder, tmp_path):
    """A directory's aliases come from "fonts.alias" or from the short "fonts.ali", whichever
    it has; the name chosen for one directory does not hide the other kind in the next."""
    short, full = tmp_path / "short", tmp_path / "full"
    for folder in (short, full):
        folder.mkdir()
        (folder / "fonts.dir").write_text("0\n")
    (short / "fonts.ali").write_text(
        "shortalias -misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1\n")
    (full / "fonts.alias").write_text(
        "fullalias -misc-fixed-medium-r-normal--15-140-75-75-c-90-iso8859-1\n")
    done = run(server, "xset", "fp=", f"{short}/,{full}/,{FONT_ROOT}/misc/")
    assert done.returncode == 0, done.stderr
    for attempt in range(2):  # the second round reads each directory again from its cache
        assert font_height(holder, "shortalias") == 13
        assert font_height(holder, "fullalias") == 15


def test_short_alias_file_names_are_listed(server, holder, tmp_path):
    """Aliases of a "fonts.ali" are listed as those of "fonts.alias" are: by ListFonts under
    their own names (patterns match them), and by ListFontsWithInfo with the target's
    information."""
    short = tmp_path / "short"
    short.mkdir()
    (short / "fonts.dir").write_text("0\n")
    (short / "fonts.ali").write_text(
        "shortalias -misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1\n"
        "otheralias -misc-fixed-medium-r-normal--15-140-75-75-c-90-iso8859-1\n")
    done = run(server, "xset", "fp=", f"{short}/,{FONT_ROOT}/misc/")
    assert done.returncode == 0, done.stderr

    def listed(pattern, maximum=100):
        reply = holder.core.ListFonts(maximum, len(pattern), pattern).reply()
        return sorted(n.name.to_string() for n in reply.names)
    cases = [("shortalias", ["shortalias"]),
             ("SHORTALIAS", ["shortalias"]),
             ("*alias", ["otheralias", "shortalias"]),
             ("short?lias", ["shortalias"]),
             ("nosuchalias", [])]
    for pattern, expected in cases:
        assert listed(pattern) == expected, pattern
    assert len(listed("*alias", 1)) == 1
    infos = holder.core.ListFontsWithInfo(10, len("shortalias"), "shortalias").reply()
    assert infos.name.to_string() == "shortalias"
    assert infos.font_ascent + infos.font_descent == 13


def test_a_scaled_font_that_cannot_be_converted_gives_the_nearest_size(server_factory,
                                                                        tmp_path):
    """When the scaled font cannot become a Windows font (here its temporary file cannot be
    made), the open logs a blank line and answers with the nearest size the directory has."""
    temp = tmp_path / "font-files"
    temp.mkdir()
    srv = server_factory(items={16: f"{FONT_ROOT}/misc", 26: 0, 43: str(temp)}).start()
    conn = xcffib.connect(display=srv.name)
    try:
        stored = "-misc-fixed-medium-r-normal--18-*-*-*-c-*-iso8859-1"
        fid = conn.generate_id()
        conn.core.OpenFontChecked(fid, len(stored), stored).check()
        # The server's own folder of temporary font files stops being a folder.
        [own] = list(temp.iterdir())
        own.rename(tmp_path / "moved")
        own.write_text("not a folder\n")
        try:
            fid = conn.generate_id()
            conn.core.OpenFontChecked(fid, len(ODD_SIZE), ODD_SIZE).check()
            reply = conn.core.QueryFont(fid).reply()
            props = font_properties(conn, reply)
            assert props["PIXEL_SIZE"] == 18
            assert "\n \n" in srv.log().replace("\r\n", "\n")
        finally:
            own.unlink()
            (tmp_path / "moved").rename(own)
    finally:
        conn.disconnect()
