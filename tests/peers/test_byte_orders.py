"""The same state seen by a least-significant-first ('l') and a most-significant-first ('B')
client: every reply, event and error the server sends today must reach the 'B' client as the
'l' bytes with each field reversed, field widths taken from xcb-proto's xproto.xml."""
import struct

import pytest
import xcffib
import xcffib.xproto as xp

from test_connection_setup import RawClient, pad
from xproto_layout import assert_same_message, assert_same_reply, layout, unpack

EM = xp.EventMask


class OrderedClient(RawClient):
    """A raw client that keeps the events it reads while waiting for a reply."""

    def __init__(self, display, order):
        super().__init__(display, order)
        self.info = self.setup()

    def answer(self, major, data=b"", detail=0):
        """Sends a request and returns the reply or error that answers it."""
        self.request(major, data, detail)
        return self.next_answer()

    def sync(self):
        reply = self.answer(43)
        assert reply[0] == 1, reply

    def take_events(self):
        self.sync()
        events, self.events = self.events, []
        return events


def requests(client, window, child, properties, min_keycode):
    """(opcode, body, detail) of one request of each kind that has a reply, plus a few that
    answer an error, in the client's byte order."""
    p = client.pack
    atom_name = b"TX_BYTE_ORDER"
    extension = b"BIG-REQUESTS"
    listed = [
        (3, p("I", window), 0),
        (14, p("I", window), 0),
        (15, p("I", window), 0),
        (16, p("H2x", len(atom_name)) + atom_name, 0),
        (17, p("I", 39), 0),
        (21, p("I", window), 0),
        (23, p("I", 1), 0),
        (26, p("IHBBIII", window, EM.ButtonPress, 1, 1, 0, 0, 0), 0),
        (31, p("IIBB2x", window, 0, 1, 1), 0),
        (40, p("IIhh", window, child, 3, 4), 0),
        (43, b"", 0),
        (97, p("IHH", window, 1000, 1000), 0),
        (98, p("H2x", len(extension)) + extension, 0),
        (99, b"", 0),
        (101, p("BB2x", min_keycode, 4), 0),
        (108, b"", 0),
        (110, b"", 0),
        (119, b"", 0),
        # Errors: a bad window, a bad atom, a bad value, an opcode without handler.
        (14, p("I", 0x7FFFFFF), 0),
        (17, p("I", 0x7FFFFFF), 0),
        (97, p("IHH", window, 1, 1), 7),
        (120, b"", 0),
    ]
    for prop in properties:
        listed.append((20, p("IIIII", window, prop, 0, 0, 100), 0))
    return listed


@pytest.fixture
def scene(server):
    """A helper client's windows and properties, and one client of each byte order."""
    helper = xcffib.connect(display=server.name)
    root = helper.get_setup().roots[0].root
    window = helper.generate_id()
    helper.core.CreateWindowChecked(0, window, root, 5, 6, 70, 80, 3, xp.WindowClass.InputOutput,
                                    0, xp.CW.BackPixel | xp.CW.BitGravity,
                                    [0x123456, xp.Gravity.SouthEast]).check()
    child = helper.generate_id()
    helper.core.CreateWindowChecked(0, child, window, 7, 8, 20, 30, 1,
                                    xp.WindowClass.InputOutput, 0, xp.CW.WinGravity,
                                    [xp.Gravity.SouthEast]).check()
    properties = []
    for name, form, values in ((b"TX_P8", 8, b"abcde"),
                               (b"TX_P16", 16, struct.pack("=3H", 0x0102, 0x0304, 0x0506)),
                               (b"TX_P32", 32, struct.pack("=2I", 0x01020304, 0x05060708))):
        atom = helper.core.InternAtom(False, len(name), name).reply().atom
        helper.core.ChangePropertyChecked(xp.PropMode.Replace, window, atom, xp.Atom.INTEGER,
                                          form, len(values) * 8 // form, values).check()
        properties.append(atom)
    helper.core.SetSelectionOwnerChecked(window, xp.Atom.PRIMARY, 0).check()
    little = OrderedClient(server.display, "<")
    big = OrderedClient(server.display, ">")
    yield helper, window, child, properties, little, big
    little.close()
    big.close()
    helper.disconnect()


def test_every_reply_and_error_mirrored(scene):
    helper, window, child, properties, little, big = scene
    answers = {}
    for client in (little, big):
        answers[client.order] = [
            (major, client.answer(major, body, detail))
            for major, body, detail in requests(client, window, child, properties,
                                                client.info["min_keycode"])]
        # Let go of the grabs for the other client.
        client.request(27, client.pack("I", 0))
        client.request(32, client.pack("I", 0))
    kinds = set()
    for (major, ours), (_, theirs) in zip(answers["<"], answers[">"]):
        assert ours[0] == theirs[0], (major, ours[:2], theirs[:2])
        if ours[0] == 1:
            fields = assert_same_reply(major, ours, theirs)
            kinds.add(layout().replies[major][0])
        else:
            fields = assert_same_message(ours, theirs)
            kinds.add(("error", ours[1]))
        # The answer belongs to the request sent, in both orders.
        assert unpack("<", fields, ours, "sequence") == unpack(">", fields, theirs, "sequence")
    # Every kind asked for was answered as such, and with content.
    geometry = next(a for m, a in answers["<"] if m == 14 and a[0] == 1)
    assert struct.unpack_from("<hhHHH", geometry, 12) == (5, 6, 70, 80, 3)
    values = [a for m, a in answers[">"] if m == 20]
    assert [struct.unpack_from(">B", v, 1)[0] for v in values] == [8, 16, 32]
    assert values[1][32:38] == struct.pack(">3H", 0x0102, 0x0304, 0x0506)
    assert values[2][32:40] == struct.pack(">2I", 0x01020304, 0x05060708)
    assert ("error", 9) in kinds and ("error", 5) in kinds and ("error", 2) in kinds
    assert ("error", 1) in kinds
    assert len([k for k in kinds if isinstance(k, str)]) == 19


def select(client, window, mask):
    client.request(2, client.pack("II", window, xp.CW.EventMask) + client.pack("I", mask))


def test_events_of_window_changes_mirrored(scene):
    helper, window, child, properties, little, big = scene
    mask = (EM.StructureNotify | EM.SubstructureNotify | EM.Exposure | EM.PropertyChange |
            EM.VisibilityChange)
    for client in (little, big):
        select(client, window, mask)
        client.sync()
    core = helper.core
    core.MapWindow(child)
    core.MapWindow(window)
    core.ConfigureWindow(window, xp.ConfigWindow.X | xp.ConfigWindow.Width |
                         xp.ConfigWindow.Height, [11, 90, 95])
    core.ChangeProperty(xp.PropMode.Append, window, properties[0], xp.Atom.INTEGER, 8, 2, b"fg")
    other = helper.generate_id()
    core.CreateWindow(0, other, window, 1, 1, 10, 10, 0, xp.WindowClass.InputOutput, 0, 0, [])
    core.MapWindow(other)
    core.ReparentWindow(other, child, 2, 2)
    core.CirculateWindow(xp.Circulate.LowerHighest, window)
    core.UnmapWindow(child)
    core.DestroyWindow(child)
    core.GetInputFocus().reply()
    seen = {client.order: client.take_events() for client in (little, big)}
    assert [e[0] for e in seen["<"]] == [e[0] for e in seen[">"]]
    codes = {e[0] & 0x7F for e in seen["<"]}
    # Map, unmap, configure, gravity, property, create, reparent, destroy, expose, visibility.
    for code in (19, 18, 22, 24, 28, 16, 21, 17, 12, 15):
        assert code in codes, (code, sorted(codes))
    for ours, theirs in zip(seen["<"], seen[">"]):
        assert_same_message(ours, theirs)
    configure = next(e for e in seen[">"] if e[0] == 22 and struct.unpack_from(">I", e, 8)[0]
                     == window)
    assert struct.unpack_from(">hhHHH", configure, 16) == (11, 6, 90, 95, 3)


def synthetic(code, form=32):
    """A SendEvent event of that code with a distinct value in every byte of every field."""
    data = bytearray((i * 17 + code) & 0xFF or 1 for i in range(32))
    data[0] = code
    if code == 33:
        data[1] = form
    return bytes(data)


CORE_EVENTS = [(c, 32) for c in range(2, 35)] + [(33, 8), (33, 16)]


@pytest.mark.parametrize("code,form", CORE_EVENTS)
def test_every_core_event_sent_is_mirrored(scene, code, form):
    helper, window, child, properties, little, big = scene
    for client in (little, big):
        select(client, window, EM.StructureNotify)
        client.sync()
    event = synthetic(code, form)
    helper.core.SendEventChecked(False, window, EM.StructureNotify, event).check()
    ours, theirs = (client.take_events() for client in (little, big))
    assert len(ours) == len(theirs) == 1, (ours, theirs)
    assert ours[0][0] == theirs[0][0] == code | 0x80
    fields = assert_same_message(ours[0], theirs[0])
    # Each field carries what was sent; only the sequence number is the server's.
    for offset, width, name in fields:
        if name != "sequence":
            assert ours[0][offset:offset + width] == event[offset:offset + width], name


def test_extension_events_without_byte_swapping_are_dropped(scene):
    """Another client may send any extension event code; a client of the other byte order gets
    the ones the server can swap and loses the rest, and the server goes on."""
    helper, window, child, properties, little, big = scene
    root = helper.get_setup().roots[0].root
    # Extension events sent with no mask go to the window's creator.
    owned = {}
    for client in (little, big):
        wid = client.info["rid_base"] | 1
        client.request(1, client.pack("IIhhHHHHII", wid, root, 0, 0, 10, 10, 0, 1, 0, 0))
        client.sync()
        owned[client.order] = wid
    shape = helper.core.QueryExtension(5, "SHAPE").reply()
    accepted = {}
    for order, wid in owned.items():
        cookies = [(code, helper.core.SendEventChecked(False, wid, 0, synthetic(code)))
                   for code in range(64, 128)]
        accepted[order] = []
        for code, cookie in cookies:
            try:
                cookie.check()
                accepted[order].append(code)
            except xp.ValueError:
                pass
    ours, theirs = (client.take_events() for client in (little, big))
    assert [e[0] & 0x7F for e in ours] == accepted["<"]
    # SHAPE's event is swapped; codes held for extensions not offered are not.
    swapped = [e[0] & 0x7F for e in theirs]
    assert shape.first_event in swapped and len(swapped) < len(accepted[">"])


def mirrored(event):
    """The event as a most-significant-first client writes it: every field reversed."""
    data = bytearray(event)
    for offset, width, _ in layout().event_fields(event[0], event):
        data[offset:offset + width] = event[offset:offset + width][::-1]
    return bytes(data)


@pytest.mark.parametrize("code,form", CORE_EVENTS)
def test_every_core_event_sent_by_the_other_byte_order(scene, code, form):
    """A most-significant-first client's SendEvent reaches a least-significant-first client
    with every field as meant."""
    helper, window, child, properties, little, big = scene
    select(little, window, EM.StructureNotify)
    little.sync()
    event = synthetic(code, form)
    big.request(25, big.pack("II", window, EM.StructureNotify) + mirrored(event))
    big.sync()
    received = little.take_events()
    assert len(received) == 1
    assert received[0][0] == code | 0x80
    for offset, width, name in layout().event_fields(code, event):
        if name != "sequence":
            assert received[0][offset:offset + width] == event[offset:offset + width], name


@pytest.mark.parametrize("code", [0, 1, 35, 0x82])
def test_send_event_of_no_event_code_is_refused_in_both_orders(scene, code):
    """Errors, replies, codes no one defined and codes with the sent flag already set: the
    flag survives the byte swapping and the code is refused like the others."""
    helper, window, child, properties, little, big = scene
    for client in (little, big):
        event = bytes([code]) + bytes(31)
        error = client.answer(25, client.pack("II", window, 0) + event)
        assert error[0] == 0 and error[1] == 2, error[:12].hex()
        assert struct.unpack_from(client.order + "I", error, 4)[0] == code
        client.sync()
