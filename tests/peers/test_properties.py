"""Window properties through a scripted client: round trips, offsets, deletion, modes, errors
and PropertyNotify."""
import struct

import pytest
import xcffib
import xcffib.xproto as xp

from peer_helpers import intern, make_window

REPLACE, PREPEND, APPEND = xp.PropMode.Replace, xp.PropMode.Prepend, xp.PropMode.Append
STRING, INTEGER, ATOM = xp.Atom.STRING, xp.Atom.INTEGER, xp.Atom.ATOM
COMPOUND_TEXT = 70


@pytest.fixture
def conn(server):
    c = xcffib.connect(display=server.name)
    yield c
    c.disconnect()


def change(conn, window, prop, type_, fmt, data, mode=REPLACE):
    units = len(data) // (fmt // 8)
    conn.core.ChangePropertyChecked(mode, window, prop, type_, fmt, units, data).check()


def get(conn, window, prop, offset=0, length=1000, delete=False, type_=0):
    r = conn.core.GetProperty(delete, window, prop, type_, offset, length).reply()
    return r.type, r.format, r.bytes_after, r.value_len, r.value.buf()


def test_round_trip_with_offsets(conn):
    w = make_window(conn)
    p = intern(conn, "TX_TEST")
    change(conn, w, p, STRING, 8, b"abcdefghij")
    assert get(conn, w, p) == (STRING, 8, 0, 10, b"abcdefghij")
    # long-offset and long-length count 4-byte units; bytes-after is what remains.
    assert get(conn, w, p, offset=1, length=1) == (STRING, 8, 2, 4, b"efgh")
    assert get(conn, w, p, offset=2, length=5) == (STRING, 8, 0, 2, b"ij")
    # Offset exactly at the end: no data, nothing after.
    change(conn, w, p, STRING, 8, b"abcdefgh")
    assert get(conn, w, p, offset=2) == (STRING, 8, 0, 0, b"")
    with pytest.raises(xp.ValueError):
        get(conn, w, p, offset=3)


def test_format_16_and_32_units(conn):
    w = make_window(conn)
    p = intern(conn, "TX_UNITS")
    change(conn, w, p, INTEGER, 32, struct.pack("<3I", 1, 2, 0xFFFFFFFF))
    t, f, after, n, data = get(conn, w, p, offset=1, length=1)
    assert (t, f, after, n) == (INTEGER, 32, 4, 1)
    assert struct.unpack("<I", data) == (2,)
    change(conn, w, p, INTEGER, 16, struct.pack("<3H", 7, 8, 9))
    t, f, after, n, data = get(conn, w, p)
    assert (f, n, struct.unpack("<3H", data)) == (16, 3, (7, 8, 9))
    # Another type asked: only the type, format and length in bytes come back.
    assert get(conn, w, p, type_=STRING)[:4] == (INTEGER, 16, 6, 0)


def test_append_prepend_and_mismatches(conn):
    w = make_window(conn)
    p = intern(conn, "TX_MODES")
    change(conn, w, p, STRING, 8, b"mid")
    change(conn, w, p, STRING, 8, b"<<", PREPEND)
    change(conn, w, p, STRING, 8, b">>", APPEND)
    change(conn, w, p, STRING, 8, b"", APPEND)
    assert get(conn, w, p)[4] == b"<<mid>>"
    with pytest.raises(xp.MatchError):
        change(conn, w, p, STRING, 16, b"xx", APPEND)
    with pytest.raises(xp.MatchError):
        change(conn, w, p, INTEGER, 8, b"xx", PREPEND)
    assert get(conn, w, p)[4] == b"<<mid>>"
    # COMPOUND_TEXT on either side makes any mode a replace.
    change(conn, w, p, COMPOUND_TEXT, 8, b"ct", APPEND)
    assert get(conn, w, p)[:1] + get(conn, w, p)[4:] == (COMPOUND_TEXT, b"ct")


def test_delete_on_get_list_and_rotate(conn):
    w = make_window(conn, xp.EventMask.PropertyChange)
    names = [intern(conn, f"TX_R{i}") for i in range(3)]
    for i, name in enumerate(names):
        change(conn, w, name, STRING, 8, bytes([65 + i]))
    props = conn.core.ListProperties(w).reply()
    assert list(props.atoms) == names[::-1]  # most recently created first
    conn.core.RotatePropertiesChecked(w, 3, 1, names).check()
    assert [get(conn, w, n)[4] for n in names] == [b"C", b"A", b"B"]
    with pytest.raises(xp.MatchError):
        conn.core.RotatePropertiesChecked(w, 2, 1, [names[0], names[0]]).check()
    # Reading everything with delete removes the property; a partial read does not.
    get(conn, w, names[0], length=0, delete=True)
    assert get(conn, w, names[0])[0] == STRING
    get(conn, w, names[0], delete=True)
    assert get(conn, w, names[0])[:2] == (0, 0)
    conn.flush()
    events = []
    while (e := conn.poll_for_event()) is not None:
        events.append(e)
    notes = [(e.atom, e.state) for e in events if isinstance(e, xp.PropertyNotifyEvent)]
    assert notes[-1] == (names[0], xp.Property.Delete)
    assert notes.count((names[0], xp.Property.NewValue)) >= 2


def test_bad_requests(conn):
    w = make_window(conn)
    p = intern(conn, "TX_BAD")
    with pytest.raises(xp.ValueError):
        conn.core.ChangePropertyChecked(3, w, p, STRING, 8, 1, b"x").check()
    with pytest.raises(xp.ValueError):
        conn.core.ChangePropertyChecked(REPLACE, w, p, STRING, 12, 1, b"x").check()
    with pytest.raises(xp.AtomError):
        conn.core.ChangePropertyChecked(REPLACE, w, 0x7FFFFFF, STRING, 8, 1, b"x").check()
    with pytest.raises(xp.WindowError):
        conn.core.ChangePropertyChecked(REPLACE, w + 99, p, STRING, 8, 1, b"x").check()
    # A unit count that would make the byte size wrap is a length error, not a huge copy.
    with pytest.raises(xp.LengthError):
        conn.core.ChangePropertyChecked(REPLACE, w, p, STRING, 32, 0x40000001, b"abcd").check()
    with pytest.raises(xp.LengthError):
        conn.core.ChangePropertyChecked(REPLACE, w, p, STRING, 8, 5, b"abcd").check()
    # A huge long-length is simply the rest of the value.
    change(conn, w, p, STRING, 8, b"tail")
    assert get(conn, w, p, length=0xFFFFFFFF)[4] == b"tail"


def test_client_of_the_other_byte_order(server, conn):
    """A most-significant-byte-first client stores and reads 32-bit and 16-bit values; a
    native client sees the same numbers, and PropertyNotify reaches it swapped."""
    from test_connection_setup import RawClient

    raw = RawClient(server.display, ">")
    info = raw.setup()
    root = info["screens"][0]["root"]
    wid = info["rid_base"] | 1
    # CreateWindow with an event mask of PropertyChange.
    raw.request(1, struct.pack(">IIhhHHHHII", wid, root, 0, 0, 10, 10, 0, 1, 0, 0x800)
                + struct.pack(">I", xp.EventMask.PropertyChange))
    name = raw.intern_atom(b"TX_SWAPPED")
    values = (1, 0x01020304, 0xFFFFFFFE)
    raw.request(18, struct.pack(">IIIB3xI", wid, name, INTEGER, 32, 3)
                + struct.pack(">3I", *values))
    event, _ = raw.receive()
    assert event[0] == 28  # PropertyNotify
    assert struct.unpack_from(">II", event, 4) == (wid, name)
    raw.request(20, struct.pack(">IIIII", wid, name, 0, 0, 10))
    reply, data = raw.receive()
    fmt, = struct.unpack_from(">B", reply, 1)
    type_, after, items = struct.unpack_from(">III", reply, 8)
    assert (fmt, type_, after, items) == (32, INTEGER, 0, 3)
    assert struct.unpack(">3I", data) == values
    # The native client reads the same numbers in its own order.
    r = conn.core.GetProperty(False, wid, name, 0, 0, 10).reply()
    assert struct.unpack("<3I", r.value.buf()) == values
    # Format 16 through a 16-bit append.
    raw.request(18, struct.pack(">IIIB3xI", wid, name, INTEGER, 16, 2)
                + struct.pack(">2H", 0x0102, 7))
    raw.receive()
    r = conn.core.GetProperty(False, wid, name, 0, 0, 10).reply()
    assert (r.format, struct.unpack("<2H", r.value.buf())) == (16, (0x0102, 7))
    raw.close()
