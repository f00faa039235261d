"""Every core request, in both byte orders: its least valid form, the same one word short and
one word long. Requests are encoded from xcb-proto's xproto.xml by field name, so the table
below names only the values; a client of each byte order runs the whole table, and each
answer of the most-significant-first client must be the other client's with every field
reversed. The connection goes on after every refusal."""
import struct

import pytest
import xcffib
import xcffib.xproto as xp

from test_colormaps import COLOURS, start_palette_server
from test_connection_setup import RawClient
from xproto_layout import assert_mirrored, assert_same_message, assert_same_reply, layout

BAD_MATCH = 8
BAD_ACCESS = 10
BAD_ALLOC = 11
BAD_COLOR = 12
BAD_LENGTH = 16
SYNC = 43  # GetInputFocus


class Scene:
    """The ids a client works with: its own resources, and a helper client's window (whose
    replies are the same whichever client asks)."""

    def __init__(self, order, info, helper_window, modifiers, keycodes_per_modifier, buttons):
        self.order = order
        screen = info["screens"][0]
        visuals = [v for vs in screen["depths"].values() for v in vs]
        # The 8-bit palette display, where colour cells can be written.
        self.palette = next(v[1] for v in visuals if v[0] == screen["root_visual"]) == 3
        self.root = screen["root"]
        self.visual = screen["root_visual"]
        self.depth = screen["root_depth"]
        self.min_keycode = info["min_keycode"]
        self.max_keycode = info["max_keycode"]
        base = info["rid_base"]
        (self.window, self.window2, self.bitmap, self.pixmap, self.gc, self.bitmap_gc, self.gc2,
         self.font, self.cursor_font, self.colormap, self.colormap2, self.colormap3, self.cursor,
         self.cursor2) = (base | n for n in range(1, 15))
        self.helper_window = helper_window
        self.modifiers = modifiers
        self.keycodes_per_modifier = keycodes_per_modifier
        self.buttons = buttons


def table(s):
    """(request name, field values, answer to the least form, answer one word long): None is
    success (the reply, for a request with one), a number that error. One word short is
    BadLength for every request: each least form has its lists empty or bound to a count."""
    name = b"TX_TABLE"
    font = b"fixed"
    colour = b"red"
    event = bytes([33, 32, 0, 0]) + struct.pack(s.order + "II", s.window, 31) + bytes(20)
    host = bytes([192, 0, 2, 9])
    writable = None if s.palette else BAD_ALLOC
    em = xp.EventMask
    mask = (em.Exposure | em.StructureNotify | em.SubstructureNotify | em.PropertyChange |
            em.VisibilityChange | em.ColorMapChange | em.FocusChange)
    return [
        ("CreateWindow", {"wid": s.window, "parent": s.root, "width": 10, "height": 10,
                          "class": 1, "value_mask": xp.CW.EventMask, "value_list": [mask]},
         None, BAD_LENGTH),
        ("CreateWindow", {"wid": s.window2, "parent": s.root, "width": 5, "height": 5,
                          "class": 1, "value_mask": xp.CW.BackPixel, "value_list": [0]},
         None, BAD_LENGTH),
        ("ChangeWindowAttributes", {"window": s.window}, None, BAD_LENGTH),
        ("GetWindowAttributes", {"window": s.window}, None, BAD_LENGTH),
        ("ChangeSaveSet", {"window": s.helper_window}, None, BAD_LENGTH),
        ("ReparentWindow", {"window": s.window2, "parent": s.window, "x": 1, "y": 1}, None,
         BAD_LENGTH),
        ("MapWindow", {"window": s.window}, None, BAD_LENGTH),
        ("MapSubwindows", {"window": s.window}, None, BAD_LENGTH),
        ("ConfigureWindow", {"window": s.window, "value_mask": xp.ConfigWindow.X,
                             "value_list": [3]}, None, BAD_LENGTH),
        ("CirculateWindow", {"window": s.window}, None, BAD_LENGTH),
        ("GetGeometry", {"drawable": s.window}, None, BAD_LENGTH),
        ("QueryTree", {"window": s.helper_window}, None, BAD_LENGTH),
        ("InternAtom", {"name_len": len(name), "name": name}, None, BAD_LENGTH),
        ("GetAtomName", {"atom": 1}, None, BAD_LENGTH),
        ("ChangeProperty", {"window": s.window, "property": 1, "type": 31,
                            "format": 16, "data_len": 2, "data": struct.pack(s.order + "2H", 1, 2)},
         None, BAD_LENGTH),
        ("GetProperty", {"window": s.window, "property": 1, "long_length": 1}, None,
         BAD_LENGTH),
        ("ListProperties", {"window": s.window}, None, BAD_LENGTH),
        ("RotateProperties", {"window": s.window}, None, BAD_LENGTH),
        ("DeleteProperty", {"window": s.window, "property": 1}, None, BAD_LENGTH),
        # Selections the clipboard bridge leaves alone.
        ("SetSelectionOwner", {"owner": s.helper_window, "selection": 2}, None, BAD_LENGTH),
        ("GetSelectionOwner", {"selection": 2}, None, BAD_LENGTH),
        ("ConvertSelection", {"requestor": s.window, "selection": 3, "target": 31},
         None, BAD_LENGTH),
        ("SendEvent", {"destination": s.window, "event_mask": em.StructureNotify,
                       "event": event}, None, BAD_LENGTH),
        ("GrabPointer", {"grab_window": s.window, "event_mask": 4, "pointer_mode": 1,
                         "keyboard_mode": 1}, None, BAD_LENGTH),
        ("ChangeActivePointerGrab", {"event_mask": 4}, None, BAD_LENGTH),
        ("UngrabPointer", {}, None, BAD_LENGTH),
        ("GrabButton", {"grab_window": s.window, "event_mask": 4, "pointer_mode": 1,
                        "keyboard_mode": 1, "button": 1}, None, BAD_LENGTH),
        ("UngrabButton", {"grab_window": s.window, "button": 1}, None, BAD_LENGTH),
        ("GrabKeyboard", {"grab_window": s.window, "pointer_mode": 1, "keyboard_mode": 1},
         None, BAD_LENGTH),
        ("UngrabKeyboard", {}, None, BAD_LENGTH),
        ("GrabKey", {"grab_window": s.window, "key": s.max_keycode, "pointer_mode": 1,
                     "keyboard_mode": 1}, None, BAD_LENGTH),
        ("UngrabKey", {"grab_window": s.window, "key": s.max_keycode}, None, BAD_LENGTH),
        ("AllowEvents", {"mode": xp.Allow.AsyncBoth}, None, BAD_LENGTH),
        ("GrabServer", {}, None, BAD_LENGTH),
        ("UngrabServer", {}, None, BAD_LENGTH),
        ("QueryPointer", {"window": s.helper_window}, None, BAD_LENGTH),
        ("GetMotionEvents", {"window": s.helper_window, "stop": 1}, None, BAD_LENGTH),
        ("TranslateCoordinates", {"src_window": s.helper_window, "dst_window": s.root,
                                  "src_x": 3, "src_y": 4}, None, BAD_LENGTH),
        ("WarpPointer", {}, None, BAD_LENGTH),
        ("SetInputFocus", {"focus": 1, "revert_to": 1}, None, BAD_LENGTH),
        ("GetInputFocus", {}, None, BAD_LENGTH),
        ("QueryKeymap", {}, None, BAD_LENGTH),
        ("OpenFont", {"fid": s.font, "name_len": len(font), "name": font}, None, BAD_LENGTH),
        ("OpenFont", {"fid": s.cursor_font, "name_len": 6, "name": b"cursor"}, None,
         BAD_LENGTH),
        ("QueryFont", {"font": s.font}, None, BAD_LENGTH),
        # A string one word longer is two more characters.
        ("QueryTextExtents", {"font": s.font}, None, None),
        ("ListFonts", {"max_names": 2, "pattern_len": len(font), "pattern": font}, None,
         BAD_LENGTH),
        ("ListFontsWithInfo", {"max_names": 2, "pattern_len": len(font), "pattern": font},
         None, BAD_LENGTH),
        ("GetFontPath", {}, None, BAD_LENGTH),
        ("SetFontPath", {}, None, BAD_LENGTH),
        ("CreatePixmap", {"depth": 1, "pid": s.bitmap, "drawable": s.root, "width": 8,
                          "height": 8}, None, BAD_LENGTH),
        ("CreatePixmap", {"depth": s.depth, "pid": s.pixmap, "drawable": s.root, "width": 8,
                          "height": 8}, None, BAD_LENGTH),
        ("CreateGC", {"cid": s.gc, "drawable": s.window}, None, BAD_LENGTH),
        ("CreateGC", {"cid": s.bitmap_gc, "drawable": s.bitmap,
                      "value_mask": xp.GC.Foreground, "value_list": [1]}, None, BAD_LENGTH),
        ("CreateGC", {"cid": s.gc2, "drawable": s.window}, None, BAD_LENGTH),
        ("ChangeGC", {"gc": s.gc, "value_mask": xp.GC.Font, "value_list": [s.font]}, None,
         BAD_LENGTH),
        ("CopyGC", {"src_gc": s.gc, "dst_gc": s.gc2, "value_mask": xp.GC.Function}, None,
         BAD_LENGTH),
        ("SetDashes", {"gc": s.gc2, "dashes_len": 1, "dashes": b"\x04"}, None, BAD_LENGTH),
        # Rectangles are two words each.
        ("SetClipRectangles", {"gc": s.gc2}, None, BAD_LENGTH),
        ("FreeGC", {"gc": s.gc2}, None, BAD_LENGTH),
        ("ClearArea", {"window": s.window, "width": 2, "height": 2}, None, BAD_LENGTH),
        ("CopyArea", {"src_drawable": s.pixmap, "dst_drawable": s.window, "gc": s.gc,
                      "width": 4, "height": 4}, None, BAD_LENGTH),
        ("CopyPlane", {"src_drawable": s.bitmap, "dst_drawable": s.window, "gc": s.gc,
                       "width": 4, "height": 4, "bit_plane": 1}, None, BAD_LENGTH),
        # One word more is one more point; segments, rectangles and arcs need two or three.
        ("PolyPoint", {"drawable": s.window, "gc": s.gc}, None, None),
        ("PolyLine", {"drawable": s.window, "gc": s.gc}, None, None),
        ("PolySegment", {"drawable": s.window, "gc": s.gc}, None, BAD_LENGTH),
        ("PolyRectangle", {"drawable": s.window, "gc": s.gc}, None, BAD_LENGTH),
        ("PolyArc", {"drawable": s.window, "gc": s.gc}, None, BAD_LENGTH),
        ("FillPoly", {"drawable": s.window, "gc": s.gc}, None, None),
        ("PolyFillRectangle", {"drawable": s.window, "gc": s.gc}, None, BAD_LENGTH),
        ("PolyFillArc", {"drawable": s.window, "gc": s.gc}, None, BAD_LENGTH),
        # One 1x1 bitmap row of one scanline unit.
        ("PutImage", {"format": xp.ImageFormat.ZPixmap, "drawable": s.bitmap,
                      "gc": s.bitmap_gc, "width": 1, "height": 1, "depth": 1,
                      "data": b"\x80\0\0\0"}, None, BAD_LENGTH),
        ("GetImage", {"format": xp.ImageFormat.ZPixmap, "drawable": s.bitmap, "width": 1,
                      "height": 1, "plane_mask": 0xFFFFFFFF}, None, BAD_LENGTH),
        # Four zero bytes more are two empty text items.
        ("PolyText8", {"drawable": s.window, "gc": s.gc}, None, None),
        ("PolyText16", {"drawable": s.window, "gc": s.gc}, None, None),
        ("ImageText8", {"drawable": s.window, "gc": s.gc}, None, BAD_LENGTH),
        ("ImageText16", {"drawable": s.window, "gc": s.gc}, None, BAD_LENGTH),
        ("CreateColormap", {"mid": s.colormap, "window": s.root, "visual": s.visual}, None,
         BAD_LENGTH),
        ("CreateColormap", {"alloc": 1, "mid": s.colormap3, "window": s.root,
                            "visual": s.visual}, None if s.palette else BAD_MATCH, BAD_LENGTH),
        ("AllocColor", {"cmap": s.colormap, "red": 0xFFFF}, None, BAD_LENGTH),
        ("AllocNamedColor", {"cmap": s.colormap, "name_len": len(colour), "name": colour},
         None, BAD_LENGTH),
        ("AllocColorCells", {"cmap": s.colormap, "colors": 1, "planes": 1}, writable,
         BAD_LENGTH),
        ("AllocColorPlanes", {"cmap": s.colormap, "colors": 1, "reds": 1}, writable,
         BAD_LENGTH),
        # One word more is one pixel to free or ask: pixel 0, the palette's first allocation.
        ("FreeColors", {"cmap": s.colormap}, None, None if s.palette else BAD_ACCESS),
        ("QueryColors", {"cmap": s.colormap}, None, None),
        ("LookupColor", {"cmap": s.colormap, "name_len": len(colour), "name": colour}, None,
         BAD_LENGTH),
        ("StoreColors", {"cmap": s.colormap}, None if s.palette else BAD_ACCESS, BAD_LENGTH),
        ("StoreNamedColor", {"flags": 7, "cmap": s.colormap3, "pixel": 1,
                             "name_len": len(colour), "name": colour},
         None if s.palette else BAD_COLOR, BAD_LENGTH),
        ("CopyColormapAndFree", {"mid": s.colormap2, "src_cmap": s.colormap}, None,
         BAD_LENGTH),
        ("InstallColormap", {"cmap": s.colormap2}, None, BAD_LENGTH),
        ("ListInstalledColormaps", {"window": s.root}, None, BAD_LENGTH),
        ("UninstallColormap", {"cmap": s.colormap2}, None, BAD_LENGTH),
        ("FreeColormap", {"cmap": s.colormap2}, None, BAD_LENGTH),
        ("CreateCursor", {"cid": s.cursor, "source": s.bitmap, "fore_red": 0xFFFF}, None,
         BAD_LENGTH),
        ("CreateGlyphCursor", {"cid": s.cursor2, "source_font": s.cursor_font,
                               "mask_font": s.cursor_font, "source_char": 68,
                               "mask_char": 69}, None, BAD_LENGTH),
        ("RecolorCursor", {"cursor": s.cursor2, "back_blue": 0xFFFF}, None, BAD_LENGTH),
        ("FreeCursor", {"cursor": s.cursor}, None, BAD_LENGTH),
        ("QueryBestSize", {"drawable": s.window, "width": 16, "height": 16}, None,
         BAD_LENGTH),
        ("QueryExtension", {"name_len": 4, "name": b"NONE"}, None, BAD_LENGTH),
        ("ListExtensions", {}, None, BAD_LENGTH),
        ("ChangeKeyboardMapping", {"keycode_count": 1, "first_keycode": s.max_keycode,
                                   "keysyms_per_keycode": 1, "keysyms": [0]}, None,
         BAD_LENGTH),
        ("GetKeyboardMapping", {"first_keycode": s.min_keycode, "count": 2}, None,
         BAD_LENGTH),
        ("ChangeKeyboardControl", {}, None, BAD_LENGTH),
        ("GetKeyboardControl", {}, None, BAD_LENGTH),
        ("Bell", {}, None, BAD_LENGTH),
        ("ChangePointerControl", {}, None, BAD_LENGTH),
        ("GetPointerControl", {}, None, BAD_LENGTH),
        ("SetScreenSaver", {"timeout": -1, "interval": -1, "prefer_blanking": 2,
                            "allow_exposures": 2}, None, BAD_LENGTH),
        ("GetScreenSaver", {}, None, BAD_LENGTH),
        ("ChangeHosts", {"mode": 0, "address_len": 4, "address": host}, None, BAD_LENGTH),
        ("ListHosts", {}, None, BAD_LENGTH),
        ("ChangeHosts", {"mode": 1, "address_len": 4, "address": host}, None, BAD_LENGTH),
        ("SetAccessControl", {"mode": 1}, None, BAD_LENGTH),
        ("SetCloseDownMode", {"mode": 0}, None, BAD_LENGTH),
        ("KillClient", {"resource": 0}, None, BAD_LENGTH),
        ("ForceScreenSaver", {}, None, BAD_LENGTH),
        ("SetPointerMapping", {"map_len": len(s.buttons), "map": bytes(s.buttons)}, None,
         BAD_LENGTH),
        ("GetPointerMapping", {}, None, BAD_LENGTH),
        ("SetModifierMapping", {"keycodes_per_modifier": s.keycodes_per_modifier,
                                "keycodes": bytes(s.modifiers)}, None, BAD_LENGTH),
        ("GetModifierMapping", {}, None, BAD_LENGTH),
        ("CloseFont", {"font": s.font}, None, BAD_LENGTH),
        ("FreePixmap", {"pixmap": s.pixmap}, None, BAD_LENGTH),
        ("UnmapSubwindows", {"window": s.window}, None, BAD_LENGTH),
        ("UnmapWindow", {"window": s.window}, None, BAD_LENGTH),
        ("DestroySubwindows", {"window": s.window}, None, BAD_LENGTH),
        ("DestroyWindow", {"window": s.window}, None, BAD_LENGTH),
        # No-operation takes any length.
        ("NoOperation", {}, None, None),
    ]


class TableClient(RawClient):
    def send(self, opcode, detail, body, words):
        self.sock.sendall(struct.pack(self.order + "BBH", opcode, detail, words) + body)

    def run(self, opcode, detail, body, words):
        """The replies and errors that answer the request, then the events that came with
        them, read up to the answer of a GetInputFocus sent after it."""
        self.send(opcode, detail, body, words)
        self.request(SYNC)
        self.sequence += 2
        found, events = [], []
        while True:
            head, extra = self.receive()
            sequence = struct.unpack_from(self.order + "H", head, 2)[0]
            if head[0] == 1 and sequence == self.sequence & 0xFFFF:
                return found, events
            (found if head[0] in (0, 1) else events).append(head + extra)


def forms(name, values, order):
    """(form, detail, body, length in words) of the least, short, long and zero-length
    requests. A length of 0 (no big requests) leaves only the header, whose data byte
    handlers read before they check the length."""
    opcode, detail, body = layout().encode_request(name, order, values)
    words = 1 + len(body) // 4
    return opcode, [("least", detail, body, words),
                    ("short", detail, body[:-4], words - 1),
                    ("long", detail, body + bytes(4), words + 1),
                    ("zero", detail, b"", 0)]


def run_table(srv, order, scene_of):
    client = TableClient(srv.display, order)
    info = client.setup()
    client.sequence = 0
    scene = scene_of(order, info)
    results = []
    for name, values, least, longer in table(scene):
        opcode, (least_form, short_form, long_form, zero_form) = forms(name, values, order)
        # The short, long and zero forms go first, while the resources they name exist.
        for (form, detail, body, words), expected in ((zero_form, BAD_LENGTH),
                                                      (short_form, BAD_LENGTH),
                                                      (long_form, longer), (least_form, least)):
            results.append((name, opcode, form, expected,
                            client.run(opcode, detail, body, words)))
    client.close()
    return results, scene.palette


def check_expected(name, opcode, form, expected, answers):
    if expected is None:
        assert all(a[0] == 1 for a in answers), (name, form, [a[:12].hex() for a in answers])
        replies = opcode in layout().replies
        assert bool(answers) == replies, (name, form, len(answers))
        return
    assert len(answers) == 1 and answers[0][0] == 0, (name, form, [a[:4] for a in answers])
    assert answers[0][1] == expected, (name, form, answers[0][1])
    assert answers[0][10] == opcode, (name, form)


@pytest.fixture(params=["truecolor", "palette"])
def display(request, server_factory):
    if request.param == "palette":
        return start_palette_server(server_factory)
    return server_factory(items=COLOURS).start()


def test_every_core_request_in_both_byte_orders(display):
    helper = xcffib.connect(display=display.name)
    root = helper.get_setup().roots[0].root
    window = helper.generate_id()
    helper.core.CreateWindowChecked(0, window, root, 5, 6, 70, 80, 3,
                                    xp.WindowClass.InputOutput, 0, 0, []).check()
    child = helper.generate_id()
    helper.core.CreateWindowChecked(0, child, window, 7, 8, 20, 30, 1,
                                    xp.WindowClass.InputOutput, 0, 0, []).check()
    # Mapped from the start: the save-set would map it when the first client leaves.
    helper.core.MapSubwindowsChecked(window).check()
    helper.core.MapWindowChecked(window).check()
    modifiers = helper.core.GetModifierMapping().reply()
    buttons = helper.core.GetPointerMapping().reply().map

    def scene_of(order, info):
        return Scene(order, info, window, list(modifiers.keycodes),
                     modifiers.keycodes_per_modifier, list(buttons))

    little, palette = run_table(display, "<", scene_of)
    big, _ = run_table(display, ">", scene_of)
    helper.disconnect()
    # Every core request of xcb-proto is in the table.
    assert {opcode for _, opcode, _, _, _ in little} == {
        opcode for opcode, _ in layout().requests.values()}
    replies = set()
    events = set()
    for ours, theirs in zip(little, big):
        name, opcode, form, expected, (answers, sent) = ours
        other_answers, other_sent = theirs[4]
        check_expected(name, opcode, form, expected, answers)
        assert [a[0] for a in answers] == [a[0] for a in other_answers], (name, form)
        assert [e[0] for e in sent] == [e[0] for e in other_sent], (name, form)
        for mine, other in zip(sent, other_sent):
            # The two clients run one after the other: only the times differ.
            fields = layout().event_fields(mine[0], mine)
            assert_mirrored(mine, other, [f for f in fields if f[2] != "time"])
            events.add(mine[0] & 0x7F)
        for mine, other in zip(answers, other_answers):
            if mine[0] == 1:
                assert_same_reply(opcode, mine, other)
                replies.add(opcode)
            else:
                assert_same_message(mine, other)
    # Every reply the core protocol has was answered and compared (colour cells are only
    # allocated on the palette display).
    expected = set(layout().replies) - (set() if palette else {86, 87})
    assert replies == expected, sorted(expected ^ replies)
    # Focus, exposure, no-exposure, visibility, destroy, unmap, map, reparent, configure,
    # property, selection, colormap, client message and mapping events came with them.
    assert events == {9, 10, 12, 14, 15, 17, 18, 19, 21, 22, 28, 31, 32, 33, 34}, sorted(events)
