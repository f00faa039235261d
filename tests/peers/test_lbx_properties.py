"""Property values held by an LBX proxy, against a started server and the scripted proxy of
tests/peers/lbx: a direct reader waits until the proxy sends the value, tagged reads, deleting
reads, the end of the holding proxy, and requests the server refuses (values that could not
come back in one LbxTagData, prepend and append without bytes, TagData outside its request)."""
import os
import select
import socket
import struct
import subprocess

import pytest

from lbx.proxy import (LbxLink, TagStore, tag_event, CHANGE_PROPERTY, GET_PROPERTY, TAG_DATA,
                       EV_SEND_TAG_DATA, TAG_PROPERTY)
from peer_helpers import answer, nothing_pending
from test_connection_setup import RawClient
from test_lbx_link import (big_link, big_request, create_window, error_code, map_window,
                           rid_base, root_window, send_in_pieces)
from test_lbx_tags import lbx_call, next_answer
from test_whole_clients import wait_for_titled

STRING, INTEGER, COMPOUND_TEXT = 31, 19, 70
PROPERTY_CHANGE_MASK = 0x400000
MAX_REQUEST = 4 * 1024 * 1024


@pytest.fixture
def open_server(server_factory):
    return server_factory().start("-ac")


def proxy(server, order="<", clients=(1,)):
    link = LbxLink(server.display, order)
    link.start_proxy()
    for cid in clients:
        link.new_client(cid, order)
        assert link.next_message(cid)[0] == 1
    link.tags = TagStore(link)
    return link


def direct(server, order="<"):
    client = RawClient(server.display, order)
    client.info = client.setup()
    return client


def intern(client, name):
    return client.intern_atom(name)


def get_property(client, window, atom, delete=0, length=1000, kind=0):
    client.request(20, struct.pack(client.order + "IIIII", window, atom, kind, 0, length),
                   detail=delete)


def property_value(client, reply, data):
    fmt, seq, _, kind, after, items = struct.unpack_from(client.order + "BHIIII", reply, 1)
    size = {8: "B", 16: "H", 32: "I"}.get(fmt)
    values = struct.unpack_from(client.order + size * items, data) if size else ()
    return fmt, kind, after, values, seq


def lbx_change(link, cid, window, atom, kind, fmt, units, mode=0):
    order = link.clients[cid].order
    return lbx_call(link, cid, CHANGE_PROPERTY,
                    struct.pack(order + "IIIBB2xI", window, atom, kind, fmt, mode, units))


def tag_data(link, tag, data, length=None, cid=0, units=None):
    """LbxTagData: length is the value's (its bytes' count by default), units the request's."""
    order = link.clients[cid].order
    n = len(data) if length is None else length
    link.link_request(TAG_DATA, struct.pack(order + "II", tag, n) + data, length=units, cid=cid)


def value_bytes(order, fmt, values):
    return struct.pack(order + {8: "B", 16: "H", 32: "I"}[fmt] * len(values), *values)


@pytest.mark.parametrize("link_order, direct_order, fmt", [
    ("<", "<", 8), (">", "<", 32), ("<", ">", 16), (">", ">", 32)])
def test_direct_read_waits_for_the_proxys_value(open_server, link_order, direct_order, fmt):
    link = proxy(open_server, link_order, clients=(1, 2))
    reader = direct(open_server, direct_order)
    atom = intern(reader, b"LBX_HELD")
    root = root_window(link)
    values = (1, 2, 300 if fmt > 8 else 3, 0x10203 if fmt == 32 else 4)
    reply = lbx_change(link, 1, root, atom, INTEGER, fmt, len(values))
    assert reply[0] == 1
    tag = struct.unpack_from(link_order + "I", reply, 8)[0]
    assert tag != 0

    # The direct reader is held; a proxied reader waits on the same tag: one request goes out.
    sequence_before = reader.get_input_focus()[2:4]
    get_property(reader, root, atom)
    event = link.next_lbx_event()
    assert tag_event(link, event) == (EV_SEND_TAG_DATA, tag, TAG_PROPERTY)
    link.link_request(GET_PROPERTY, struct.pack(link_order + "IIIB3xII", root, atom, 0, 0, 0, 100),
                      cid=2)
    assert link.sync(0) == [] and not link.lbx_events
    assert nothing_pending(reader)

    tag_data(link, tag, value_bytes(link_order, fmt, values))
    head, data = answer(reader)
    got = property_value(reader, head, data)
    assert got[:4] == (fmt, INTEGER, 0, values)
    assert got[4] == struct.unpack(direct_order + "H", sequence_before)[0] + 1
    # The holding proxy's own client is told the tag only: its proxy has the value.
    proxied = next_answer(link, 2)
    assert proxied[0] == 1
    assert struct.unpack_from(link_order + "IIIII", proxied, 4) == (0, INTEGER, 0, 0, tag)


@pytest.mark.parametrize("order", ["<", ">"])
def test_tagged_reads_and_the_deleting_read(open_server, order):
    link = proxy(open_server, order)
    writer = direct(open_server)
    atom = intern(writer, b"LBX_READ")
    wid = rid_base(link, 1) | 5
    create_window(link, 1, wid, mask=PROPERTY_CHANGE_MASK)
    link.sync(1)
    writer.request(18, struct.pack("<IIIB3xI", wid, atom, INTEGER, 32, 3) +
                   struct.pack("<3I", 7, 8, 9))  # ChangeProperty
    writer.get_input_focus()
    while True:  # the PropertyNotify of the change
        message = link.next_message(1)
        if message[0] & 0x7F == 28:
            break

    def read(offset, length, delete=0):
        link.link_request(GET_PROPERTY, struct.pack(order + "IIIB3xII", wid, atom, 0, delete,
                                                    offset, length), cid=1)
        return next_answer(link, 1)

    reply = read(0, 1)
    fmt, _, units, kind, after, items, tag = struct.unpack_from(order + "BHIIIII", reply, 1)
    # A tagged value goes whole; bytes after count from the requested range.
    assert (fmt, kind, after, items, units) == (32, INTEGER, 8, 3, 3) and tag != 0
    assert struct.unpack_from(order + "3I", reply, 32) == (7, 8, 9)
    reply = read(1, 1)
    assert struct.unpack_from(order + "IIIII", reply, 4) == (0, INTEGER, 4, 0, tag)
    # A long length whose byte count passes 32 bits reads to the end.
    reply = read(1, 0xFFFFFFFF)
    assert struct.unpack_from(order + "IIIII", reply, 4) == (0, INTEGER, 0, 0, tag)
    # Offset beyond the value.
    assert error_code(read(4, 1)) == 2

    # The deleting full read: PropertyNotify (deleted) comes first.
    link.link_request(GET_PROPERTY, struct.pack(order + "IIIB3xII", wid, atom, 0, 1, 0, 100),
                      cid=1)
    notify = link.next_message(1)
    assert notify[0] & 0x7F == 28 and notify[16] == 1
    reply = next_answer(link, 1)
    assert reply[0] == 1 and struct.unpack_from(order + "I", reply, 20)[0] == tag
    reply = read(0, 1)
    assert struct.unpack_from(order + "I", reply, 8)[0] == 0  # no such property any more


def test_compound_text_append_replaces(open_server):
    client = direct(open_server)
    atom = intern(client, b"LBX_CT")
    root = client.info["screens"][0]["root"]
    for mode, text in [(0, b"abc"), (2, b"de")]:
        client.request(18, struct.pack("<IIIB3xI", root, atom, COMPOUND_TEXT, 8, len(text)) +
                       text, detail=mode)
    get_property(client, root, atom)
    head, data = answer(client)
    assert property_value(client, head, data)[:4] == (8, COMPOUND_TEXT, 0, tuple(b"de"))


def test_the_holding_proxys_end_empties_the_value(open_server):
    link = proxy(open_server)
    reader = direct(open_server)
    atom = intern(reader, b"LBX_GONE")
    root = root_window(link)
    reply = lbx_change(link, 1, root, atom, STRING, 8, 5)
    assert reply[0] == 1
    get_property(reader, root, atom)
    link.next_lbx_event()
    link.sock.close()
    head, data = answer(reader)
    assert property_value(reader, head, data)[:4] == (8, STRING, 0, ())
    # Held by the server now: an append goes through at once, also with a new proxy about.
    again = proxy(open_server)
    reader.request(18, struct.pack("<IIIB3xI", root, atom, STRING, 8, 2) + b"xy", detail=2)
    get_property(reader, root, atom)
    head, data = answer(reader)
    assert property_value(reader, head, data)[:4] == (8, STRING, 0, tuple(b"xy"))
    assert not again.lbx_events


@pytest.mark.parametrize("fmt, mode, units, window, error, value", [
    (8, 1, 1, None, 2, 1),                    # prepend brings no bytes: BadValue
    (8, 2, 1, None, 2, 2),                    # append likewise
    (8, 3, 1, None, 2, 3),                    # no such mode
    (7, 0, 1, None, 2, 7),                    # no such format
    (8, 0, 0x3FFFFFFA, None, 16, None),       # BadLength
    (32, 0, 0x08000000, None, 16, None),      # 512 MiB: would wrap in 32 bits
    (8, 0, MAX_REQUEST - 12 + 1, None, 16, None),  # one byte more than a TagData carries
    (8, 0, 1, 0x1234, 3, 0x1234),             # BadWindow
])
def test_refused_change_property(open_server, fmt, mode, units, window, error, value):
    link = proxy(open_server)
    reply = lbx_change(link, 1, window or root_window(link), 1, STRING, fmt, units, mode)
    assert error_code(reply) == error
    if value is not None:
        assert struct.unpack_from("<I", reply, 4)[0] == value


def test_largest_value_a_tag_data_carries(open_server):
    link = proxy(open_server)
    reply = lbx_change(link, 1, root_window(link), 1, STRING, 8, MAX_REQUEST - 12)
    assert reply[0] == 1


def test_tag_data_of_part_of_a_unit_is_refused(open_server):
    link = proxy(open_server)
    reader = direct(open_server)
    atom = intern(reader, b"LBX_BOUNDS")
    root = root_window(link)
    tag = struct.unpack_from("<I", lbx_change(link, 1, root, atom, INTEGER, 16, 2), 8)[0]
    assert tag_event(link, link.next_lbx_event())[1] == tag  # asked for at once
    tag_data(link, tag, b"\1\0\2", length=3)         # not whole 16-bit units
    errors = [m for m in link.sync(0) if m[0] == 0]
    assert [m[1] for m in errors] == [16]
    # The value is still the proxy's: a reader waits for it, and a good TagData answers.
    get_property(reader, root, atom)
    tag_data(link, tag, struct.pack("<2H", 5, 6))
    head, data = answer(reader)
    assert property_value(reader, head, data)[:4] == (16, INTEGER, 0, (5, 6))


@pytest.mark.parametrize("direct_order", ["<", ">"])
def test_direct_append_to_a_proxy_value_waits_then_appends(open_server, direct_order):
    link = proxy(open_server)
    writer = direct(open_server, direct_order)
    atom = intern(writer, b"LBX_APPEND")
    root = root_window(link)
    tag = struct.unpack_from("<I", lbx_change(link, 1, root, atom, INTEGER, 16, 2), 8)[0]
    # The append is held (it needs the value), and replayed once the value is here.
    writer.request(18, struct.pack(direct_order + "IIIB3xI", root, atom, INTEGER, 16, 3) +
                   struct.pack(direct_order + "3H2x", 0x102, 0x304, 0x506), detail=2)
    assert tag_event(link, link.next_lbx_event()) == (EV_SEND_TAG_DATA, tag, TAG_PROPERTY)
    tag_data(link, tag, struct.pack("<2H", 7, 8))
    get_property(writer, root, atom)
    head, data = answer(writer)
    assert property_value(writer, head, data)[:4] == (16, INTEGER, 0, (7, 8, 0x102, 0x304, 0x506))


def test_xprop_reads_a_proxy_value_once_it_arrives(open_server):
    link = proxy(open_server)
    client = direct(open_server)
    atom = intern(client, b"LBX_XPROP")
    tag = struct.unpack_from("<I", lbx_change(link, 1, root_window(link), atom, STRING, 8, 5), 8)[0]
    xprop = subprocess.Popen(["xprop", "-root", "LBX_XPROP"], env=open_server.client_env(),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        assert tag_event(link, link.next_lbx_event())[1:] == (tag, TAG_PROPERTY)
        tag_data(link, tag, b"hello")
        out, err = xprop.communicate(timeout=30)
    finally:
        if xprop.poll() is None:
            xprop.kill()
            xprop.wait()
    assert xprop.returncode == 0, err
    assert out.decode().strip() == 'LBX_XPROP(STRING) = "hello"'


def window_under(link, cid, wid, parent, mask=0):
    """CreateWindow of a 10x10 InputOutput window under parent (with an event mask)."""
    order = link.clients[cid].order
    values = struct.pack(order + "II", 0x800, mask) if mask else struct.pack(order + "I", 0)
    link.core(cid, 1, struct.pack(order + "IIhhHHHHI", wid, parent, 0, 0, 10, 10, 0, 1, 0) +
              values)


@pytest.mark.parametrize("order", ["<", ">"])
def test_a_top_levels_tag_reaches_the_proxy_before_its_value_is_asked_for(open_server, order):
    """A top-level's value is asked for at once (its frame shows it), but only after the
    reply that tells the proxy the tag: a proxy asked for a tag it does not know yet answers
    with nothing, and nothing would become the value. The PropertyNotify of the change comes
    after the request for the value: a proxy that reads its client's event before such a
    request keeps the event until that client sends again."""
    link = proxy(open_server, order)
    top = rid_base(link, 1) | 3
    create_window(link, 1, top, mask=PROPERTY_CHANGE_MASK)
    map_window(link, 1, top)
    title = b"held by the proxy"
    wm_name = 39
    link.link_request(CHANGE_PROPERTY, struct.pack(order + "IIIBB2xI", top, wm_name, STRING, 8,
                                                   0, len(title)), cid=1)
    seen = []
    while len(seen) < 3:
        link.pump()
        messages = [m[1] for m in link.clients[1].messages]
        for name, arrived in (("reply", any(m[0] in (0, 1) for m in messages)),
                              ("asked", any(e[1] == EV_SEND_TAG_DATA for e in link.lbx_events)),
                              ("notify", any(m[0] & 0x7F == 28 and
                                             struct.unpack_from(order + "I", m, 8)[0] == wm_name
                                             for m in messages))):
            if arrived and name not in seen:
                seen.append(name)
    assert seen == ["reply", "asked", "notify"]
    reply = next_answer(link, 1)
    assert reply[0] == 1
    tag = struct.unpack_from(order + "I", reply, 8)[0]
    assert tag_event(link, link.next_lbx_event()) == (EV_SEND_TAG_DATA, tag, TAG_PROPERTY)

    tag_data(link, tag, title)
    # The frame shows the value, and a direct reader gets it without a wait.
    wait_for_titled(open_server, title.decode())
    reader = direct(open_server)
    get_property(reader, top, wm_name)
    head, data = answer(reader)
    assert property_value(reader, head, data)[:4] == (8, STRING, 0, tuple(title))
    assert not link.lbx_events


@pytest.mark.parametrize("read", ["core", "lbx"])
@pytest.mark.parametrize("order", ["<", ">"])
def test_reads_written_at_once_of_values_the_proxy_holds_are_all_served(open_server, order,
                                                                         read):
    """Four reads of two held values in one write: the first waits for one value, the second
    for the other while the two after it are held behind it, and the proxy, still speaking as
    its own client, sends the second value without a new LbxSwitch. Every read is answered,
    in order, and the link goes on serving."""
    link = proxy(open_server, order, clients=(1, 2))
    top, child = rid_base(link, 1) | 1, rid_base(link, 1) | 2
    create_window(link, 1, top)
    window_under(link, 1, child, top, PROPERTY_CHANGE_MASK)
    atoms = [intern_atom_on(link, 1, name) for name in (b"LBX_A", b"LBX_B")]
    values = [bytes(33 + i % 90 for i in range(100)), bytes(40 + i % 80 for i in range(1000))]
    tags = []
    for atom, value in zip(atoms, values):
        reply = lbx_change(link, 1, child, atom, STRING, 8, len(value))
        assert reply[0] == 1
        tags.append(struct.unpack_from(order + "I", reply, 8)[0])
    link.sync(1)

    link.hold()
    for atom in atoms * 2:
        if read == "core":
            link.core(1, 20, struct.pack(order + "IIIII", child, atom, 0, 0, 1000))
        else:
            link.link_request(GET_PROPERTY, struct.pack(order + "IIIB3xII", child, atom, 0, 0,
                                                        0, 1000), cid=1)
    link.release()
    for tag, value in zip(tags, values):
        assert tag_event(link, link.next_lbx_event()) == (EV_SEND_TAG_DATA, tag, TAG_PROPERTY)
        tag_data(link, tag, value)
    sequences = []
    for i in range(4):
        reply = next_answer(link, 1)
        assert reply[0] == 1, reply
        sequences.append(struct.unpack_from(order + "H", reply, 2)[0])
        if read == "core":
            assert reply[32:32 + len(values[i % 2])] == values[i % 2]
        else:
            # The proxy holds the value: the answer names its tag.
            assert struct.unpack_from(order + "I", reply, 20)[0] == tags[i % 2]
    assert sequences == list(range(sequences[0], sequences[0] + 4))
    assert not link.lbx_events
    # Both clients of the link are served afterwards.
    assert intern_atom_on(link, 1, b"PRIMARY") == 1
    assert intern_atom_on(link, 2, b"PRIMARY") == 1


def intern_atom_on(link, cid, name):
    order = link.clients[cid].order
    link.core(cid, 16, struct.pack(order + "H2x", len(name)) + name)
    reply = next_answer(link, cid)
    assert reply[0] == 1, reply
    return struct.unpack_from(order + "I", reply, 8)[0]


def tag_data_units(value_bytes):
    """The true length of an LbxTagData carrying value_bytes, in 4-byte units."""
    return (12 + value_bytes + 3) // 4


def patterned(size, seed):
    return bytes((i * 7 + seed) % 251 for i in range(size))


@pytest.mark.parametrize("link_order, sender_order, fmt, size", [
    ("<", "<", 8, 262200),    # its 16-bit length wraps to 0x11, as the proxy's does
    (">", ">", 16, 262140),   # to 2: less than the request's fixed part
    ("<", "<", 32, 524276),   # to 0, on a link without big requests
    ("<", ">", 32, 1048576),  # to 3, for a client of the other byte order
    ("<", "<", 8, 4194288),   # the longest a 16-bit length can end in: 65,535
    (">", ">", 16, 4194288),
    ("<", "<", 32, 4194292),  # the longest request the server reads (4 MiB): to 0
    (">", ">", 32, 4194292),
])
def test_a_tag_data_whose_request_length_wrapped_is_taken_whole(open_server, link_order,
                                                                 sender_order, fmt, size):
    """A value of 256 KB or more comes in an LbxTagData whose 16-bit request length is its
    true length modulo 65,536 units: the server takes it by its value's length, the waiting
    reader gets the value whole, and the link goes on."""
    link = proxy(open_server, link_order)
    sender = 1
    if sender_order != link_order:
        sender = 2
        link.new_client(sender, sender_order)
        assert link.next_message(sender)[0] == 1
    reader = direct(open_server)
    reader.sock.settimeout(20)  # a stalled link fails the test, not the file's bound
    atom = intern(reader, b"LBX_WRAPPED")
    root = root_window(link)
    unit = fmt // 8
    reply = lbx_change(link, 1, root, atom, INTEGER, fmt, size // unit)
    assert reply[0] == 1, reply
    tag = struct.unpack_from(link_order + "I", reply, 8)[0]
    get_property(reader, root, atom, length=size // 4)
    assert tag_event(link, link.next_lbx_event()) == (EV_SEND_TAG_DATA, tag, TAG_PROPERTY)
    value = patterned(size, fmt)
    units = tag_data_units(size)
    assert units > 0xFFFF
    tag_data(link, tag, value, cid=sender, units=units & 0xFFFF)
    head, data = answer(reader)
    fmt_got, kind, after, values, _ = property_value(reader, head, data)
    items = struct.unpack(sender_order + {8: "B", 16: "H", 32: "I"}[fmt] * (size // unit), value)
    assert (fmt_got, kind, after, len(values)) == (fmt, INTEGER, 0, size // unit)
    assert values == items
    assert link.sync(0) == []
    assert intern_atom_on(link, 1, b"PRIMARY") == 1


BIG_VALUE = 262200


@pytest.mark.parametrize("order, size", [
    ("<", MAX_REQUEST - 12),  # the largest value: its 16-bit length 0
    (">", MAX_REQUEST - 12),
    ("<", 1048576),           # its 16-bit length wrapped to 3
])
def test_a_tag_data_in_pieces_is_taken_whole(open_server, order, size):
    """A large value's LbxTagData sent as a proxy sends a large request: its size announced,
    then its bytes in pieces. Taken by its value's length, the reader gets it whole."""
    link = proxy(open_server, order)
    reader = direct(open_server)
    reader.sock.settimeout(20)
    atom = intern(reader, b"LBX_IN_PIECES")
    root = root_window(link)
    reply = lbx_change(link, 1, root, atom, INTEGER, 32, size // 4)
    assert reply[0] == 1, reply
    tag = struct.unpack_from(order + "I", reply, 8)[0]
    get_property(reader, root, atom, length=size // 4)
    assert tag_event(link, link.next_lbx_event()) == (EV_SEND_TAG_DATA, tag, TAG_PROPERTY)
    value = patterned(size, 5)
    request = struct.pack(order + "BBHII", link.major, TAG_DATA, tag_data_units(size) & 0xFFFF,
                          tag, size) + value
    send_in_pieces(link, 1, request)
    head, data = answer(reader)
    fmt, kind, after, values, _ = property_value(reader, head, data)
    assert (fmt, kind, after, len(values)) == (32, INTEGER, 0, size // 4)
    assert values == struct.unpack(order + "I" * (size // 4), value)
    assert link.sync(0) == []
    assert intern_atom_on(link, 1, b"PRIMARY") == 1


@pytest.mark.parametrize("order", ["<", ">"])
def test_a_big_request_form_tag_data_on_a_big_link_reaches_its_reader(open_server, order):
    """On a link that enabled big requests, an LbxTagData whose 16-bit length is 0 is a big
    request: its 32-bit length follows the header, then its tag and value length."""
    link = big_link(open_server, (1,), order)
    link.tags = TagStore(link)
    reader = direct(open_server)
    reader.sock.settimeout(20)
    atom = intern(reader, b"LBX_BIG_FORM")
    root = root_window(link)
    size = BIG_VALUE
    reply = lbx_change(link, 1, root, atom, STRING, 8, size)
    assert reply[0] == 1, reply
    tag = struct.unpack_from(order + "I", reply, 8)[0]
    get_property(reader, root, atom, length=size // 4 + 1)
    assert tag_event(link, link.next_lbx_event()) == (EV_SEND_TAG_DATA, tag, TAG_PROPERTY)
    value = patterned(size, 9)
    link.send(1, big_request(link.major, TAG_DATA, struct.pack(order + "II", tag, size) + value,
                             order=order))
    head, data = answer(reader)
    assert property_value(reader, head, data)[:4] == (8, STRING, 0, tuple(value))
    assert link.sync(0) == []
    assert intern_atom_on(link, 1, b"PRIMARY") == 1


@pytest.mark.parametrize("value, size, units, log", [
    (b"\1\0\2\0", 8, 4, "LbxTagData of 8 value bytes (5 units) whose request length says 4"),
    (b"\1\0\2\0" * 2, 4, 5, "LbxTagData of 4 value bytes (4 units) whose request length says 5"),
    (b"\1\0" * 8, BIG_VALUE, (tag_data_units(BIG_VALUE) + 1) & 0xFFFF,
     "LbxTagData of 262200 value bytes (65553 units) whose request length says 18"),
    (b"\1\0\2\0", 0x7FFFFFFF, 4, "LbxTagData of 2147483647 value bytes, longer than any"),
    (b"\1\0\2\0", MAX_REQUEST - 8, tag_data_units(MAX_REQUEST - 8) & 0xFFFF,
     "LbxTagData of 4194296 value bytes, longer than any"),
], ids=["value past its request", "request past its value", "wrapped otherwise",
        "far over the limit", "wrapped over the limit"])
def test_a_tag_data_whose_lengths_disagree_ends_the_link(open_server, value, size, units, log):
    """Nothing says where the next request begins: the link ends, with a log line saying
    which proxy and why, and the server goes on serving."""
    link = proxy(open_server)
    reader = direct(open_server)
    atom = intern(reader, b"LBX_DISAGREE")
    root = root_window(link)
    tag = struct.unpack_from("<I", lbx_change(link, 1, root, atom, INTEGER, 16, 2), 8)[0]
    get_property(reader, root, atom)
    assert tag_event(link, link.next_lbx_event())[1] == tag
    tag_data(link, tag, value, length=size, units=units)
    assert link.closed_by_server()
    assert f"LBX: proxy 1 sent an {log}" in open_server.log()
    # The value held by the ended proxy is gone: the reader is answered with none.
    head, data = answer(reader)
    assert property_value(reader, head, data)[:4] == (16, INTEGER, 0, ())
    assert reader.get_input_focus()[0] == 1


def test_requests_held_for_a_waiting_client_leave_the_server_answering(open_server):
    """A proxied client waits for a value its proxy holds while the link brings 400,000 more of
    its requests, which the server keeps for it: the server takes them in bounded shares and
    at a cost that grows with their number only, answering a direct client meanwhile, and the
    waiting client's requests all run once the value comes."""
    link = proxy(open_server, clients=(1, 2))
    reader = direct(open_server)
    atom = intern(reader, b"LBX_HELD_LONG")
    root = root_window(link)
    tag = struct.unpack_from("<I", lbx_change(link, 1, root, atom, STRING, 8, 4), 8)[0]
    assert tag != 0
    link.core(2, 20, struct.pack("<IIIII", root, atom, 0, 0, 1))  # GetProperty: client 2 waits
    link.hold()
    for _ in range(400000):
        link.core(2, 127)  # NoOperation
    link.core(2, 43)  # GetInputFocus
    link.release()
    # A direct client is answered while they are taken (one copy of the held input each, as
    # each came, took minutes).
    reader.sock.settimeout(20)
    reader.get_input_focus()
    while True:  # the request for the value (asked for at once, then by the read)
        subtype, asked, _ = tag_event(link, link.next_lbx_event())
        if subtype == EV_SEND_TAG_DATA and asked == tag:
            break
    tag_data(link, tag, b"held")
    head = next_answer(link, 2)
    assert head[0] == 1 and head[32:36] == b"held"
    assert next_answer(link, 2)[0] == 1  # GetInputFocus after every NoOperation


@pytest.mark.parametrize("order, size, then", [
    ("<", 4, "tag data"),
    (">", 4, "tag data"),
    ("<", 200000, "tag data"),
    (">", 200000, "in pieces"),
    ("<", 40, "new client"),
    ("<", 200000, "peer closes"),
    (">", 4, "peer closes"),
])
def test_the_links_own_read_of_a_value_its_proxy_holds(open_server, order, size, then):
    """The link's own client reads (core GetProperty) a value its own proxy holds, then asks
    for the input focus. The server asks the proxy for the value and reads the link on, where
    the value comes: a proxied client is answered meanwhile, the link's own later request waits
    behind the read, and the LbxTagData (whole, or in large-request pieces) brings the read's
    answer, whole, and then the later one's, in order. A client the proxy starts meanwhile is
    served at once, and the link's own numbers count its start after the held requests. A
    proxy that ends its side of the link instead has the server end the link."""
    link = proxy(open_server, order, clients=(1, 2))
    root = root_window(link)
    atom = intern_atom_on(link, 1, b"LBX_LINKS_OWN")
    link.core(0, 43)
    first = struct.unpack_from(order + "H", next_answer(link, 0), 2)[0]
    reply = lbx_change(link, 1, root, atom, STRING, 8, size)
    assert reply[0] == 1, reply
    tag = struct.unpack_from(order + "I", reply, 8)[0]

    link.core(0, 20, struct.pack(order + "IIIII", root, atom, 0, 0, size // 4 + 1))
    link.core(0, 43)
    assert tag_event(link, link.next_lbx_event()) == (EV_SEND_TAG_DATA, tag, TAG_PROPERTY)
    link.core(2, 43)
    assert next_answer(link, 2)[0] == 1
    # What the link's own client was sent came before client 2's answer: none of its own.
    assert not [m for kind, m in link.clients[0].messages if m[0] in (0, 1)]

    if then == "peer closes":
        link.sock.shutdown(socket.SHUT_WR)
        assert link.closed_by_server(), "the server kept the link its proxy ended"
        reader = direct(open_server)
        assert reader.get_input_focus()[0] == 1
        return
    counted = 2
    if then == "new client":
        link.new_client(3, order)
        assert link.next_message(3)[0] == 1
        assert intern_atom_on(link, 3, b"PRIMARY") == 1
        counted += 1
    value = patterned(size, 3)
    if then == "in pieces":
        send_in_pieces(link, 0, struct.pack(order + "BBHII", link.major, TAG_DATA,
                                            tag_data_units(size), tag, size) + value)
    else:
        tag_data(link, tag, value)
    head = next_answer(link, 0)
    assert head[0] == 1, head
    fmt, sequence, units, kind, after, items = struct.unpack_from(order + "BHIIII", head, 1)
    assert (fmt, kind, after, items, sequence) == (8, STRING, 0, size, (first + 1) & 0xFFFF)
    assert head[32:32 + size] == value
    focus = next_answer(link, 0)
    assert focus[0] == 1 and struct.unpack_from(order + "H", focus, 2)[0] == (first + 2) & 0xFFFF
    assert not link.lbx_events
    assert intern_atom_on(link, 2, b"PRIMARY") == 1
    link.core(0, 43)
    assert struct.unpack_from(order + "H", next_answer(link, 0), 2)[0] == \
        (first + counted + 1) & 0xFFFF


def screen_offset(link):
    vendor = struct.unpack_from(link.order + "H", link.setup_block, 16)[0]
    return 32 + vendor + (-vendor % 4) + 8 * link.setup_block[21]


def processor_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run_delay_seconds():
    """How long this process has waited for a processor while it could run."""
    with open("/proc/self/schedstat") as stat:
        return int(stat.read().split()[1]) / 1e9


# The most processor time the server may spend while a direct client waits for one round trip
# (less the time the client waits for a processor itself) as it runs requests held for a
# client: it runs them in shares and looks at the other clients between. Run at once, the
# held requests below took 1.1 s. Processor time: a loaded machine lengthens the wait far more.
HELD_RUN_CPU_BOUND = 0.5


HELD_FILLS = 300000


def test_the_links_own_held_requests_run_in_shares(open_server):
    """The link's own client waits for a value its proxy holds while 300,000 more of its
    requests come (fills of a pixmap), which are held; when the value comes they all run, in
    order, and a direct client is answered meanwhile (run at once they kept it waiting a second
    and more)."""
    link = proxy(open_server)
    reader = direct(open_server)
    atom = intern(reader, b"LBX_LINKS_OWN_HELD")
    root = root_window(link)
    link.core(0, 43)
    first = struct.unpack_from("<H", next_answer(link, 0), 2)[0]
    tag = struct.unpack_from("<I", lbx_change(link, 1, root, atom, STRING, 8, 4), 8)[0]
    link.core(0, 20, struct.pack("<IIIII", root, atom, 0, 0, 1))
    assert tag_event(link, link.next_lbx_event()) == (EV_SEND_TAG_DATA, tag, TAG_PROPERTY)
    base = struct.unpack_from("<I", link.setup_block, 4)[0]
    pixmap, gc = base | 1, base | 2
    depth = link.setup_block[screen_offset(link) + 38]
    link.hold()
    link.core(0, 53, struct.pack("<IIHH", pixmap, root, 128, 128), detail=depth)  # CreatePixmap
    link.core(0, 55, struct.pack("<III", gc, pixmap, 0))  # CreateGC
    fill = struct.pack("<IIhhHH", pixmap, gc, 0, 0, 128, 128)
    for _ in range(HELD_FILLS):
        link.core(0, 70, fill)  # PolyFillRectangle
    link.core(0, 43)
    link.release()
    reader.sock.settimeout(30)
    reader.get_input_focus()  # they are all held (in shares too)
    tag_data(link, tag, b"held")
    pid = open_server.process.pid
    busiest, rounds = 0.0, 0
    while not select.select([link.sock], [], [], 0)[0]:
        used, delayed = processor_seconds(pid), run_delay_seconds()
        reader.get_input_focus()
        busiest = max(busiest, processor_seconds(pid) - used - (run_delay_seconds() - delayed))
        rounds += 1
    head = next_answer(link, 0)
    assert head[0] == 1 and head[32:36] == b"held"
    assert struct.unpack_from("<H", head, 2)[0] == (first + 1) & 0xFFFF
    focus = next_answer(link, 0)
    assert struct.unpack_from("<H", focus, 2)[0] == (first + HELD_FILLS + 4) & 0xFFFF
    assert rounds > 0
    assert busiest <= HELD_RUN_CPU_BOUND, f"{busiest:.2f} s of the server's in one round trip"
