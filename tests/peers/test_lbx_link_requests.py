"""The link-level LBX requests against their fixed lengths and their errors, sequence
adjustments at the edges of 32 bits, and a proxied client's property read back through a proxy
that holds its value."""
import struct

import pytest

from lbx.proxy import (LbxLink, ALLOW_MOTION, MODIFY_SEQUENCE, INVALIDATE_TAG, GRAB_CMAP,
                       RELEASE_CMAP, CHANGE_PROPERTY, GET_PROPERTY, SYNC)
from test_lbx_link import started, intern_atom, error_code
from test_lbx_tags import next_answer

BAD_LENGTH, BAD_COLOR = 16, 12
STRING = 31


@pytest.fixture
def open_server(server_factory):
    return server_factory().start("-ac")


# Each takes exactly two units (the header and one 32-bit value).
TWO_UNIT_REQUESTS = [("AllowMotion", ALLOW_MOTION), ("ModifySequence", MODIFY_SEQUENCE),
                     ("InvalidateTag", INVALIDATE_TAG), ("GrabCmap", GRAB_CMAP),
                     ("ReleaseCmap", RELEASE_CMAP)]


@pytest.mark.parametrize("name, minor", TWO_UNIT_REQUESTS, ids=[n for n, _ in TWO_UNIT_REQUESTS])
@pytest.mark.parametrize("units", [1, 3])
def test_link_requests_of_the_wrong_length_are_refused(open_server, name, minor, units):
    link = started(open_server)
    before = intern_atom(link, 1, b"PRIMARY", True)
    sequence = struct.unpack_from("<H", before, 2)[0]
    body = struct.pack("<I", 0x20) * (units - 1)
    link.link_request(minor, body, cid=1)
    error = next_answer(link, 1)
    assert error_code(error) == BAD_LENGTH, (name, error)
    assert error[10] == link.major and struct.unpack_from("<H", error, 8)[0] == minor
    # Nothing else happened: the sequence moved by the request at most, the link goes on.
    after = intern_atom(link, 1, b"PRIMARY", True)
    assert struct.unpack_from("<H", after, 2)[0] in (sequence + 1, sequence + 2)
    assert link.sync(1) == []


def test_grab_of_an_unknown_colormap_is_bad_colormap(open_server):
    link = started(open_server)
    link.link_request(GRAB_CMAP, struct.pack("<I", 0x1234), cid=1)
    error = next_answer(link, 1)
    assert error_code(error) == BAD_COLOR
    assert struct.unpack_from("<I", error, 4)[0] == 0x1234


@pytest.mark.parametrize("adjust", [0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0, 0x10001])
def test_sequence_adjustments_wrap_as_on_the_wire(open_server, adjust):
    link = started(open_server)
    for _ in range(9):
        reply = intern_atom(link, 1, b"PRIMARY", True)
    first = struct.unpack_from("<H", reply, 2)[0]
    for _ in range(3):
        link.link_request(MODIFY_SEQUENCE, struct.pack("<I", adjust), cid=1)
    reply = intern_atom(link, 1, b"PRIMARY", True)
    # Three adjustments (each counting itself as adjust - 1 more) and one request.
    assert struct.unpack_from("<H", reply, 2)[0] == (first + 3 * adjust + 1) & 0xFFFF


def test_a_proxied_clients_property_is_read_back_through_its_proxy(open_server):
    """The writer's proxy holds the value; a second client of that proxy reads it, then goes
    on with a request of its own."""
    link = started(open_server, clients=(1, 2))
    root = struct.unpack_from("<I", link.setup_block, 32 + (
        (link.unpack("H", link.setup_block, 16)[0] + 3) & ~3) + 8 * link.setup_block[21])[0]
    atom = struct.unpack_from("<I", intern_atom(link, 1, b"LBX_READ_BACK"), 8)[0]
    value = b"held by the proxy"
    link.link_request(CHANGE_PROPERTY, struct.pack("<IIIBB2xI", root, atom, STRING, 8, 0,
                                                   len(value)), cid=1)
    reply = next_answer(link, 1)
    tag = struct.unpack_from("<I", reply, 8)[0]
    assert reply[0] == 1 and tag != 0
    link.link_request(GET_PROPERTY, struct.pack("<IIIB3xII", root, atom, 0, 0, 0, 100), cid=2)
    event = link.next_lbx_event()
    assert link.unpack("I", event, 4)[0] == tag
    link.link_request(25, struct.pack("<II", tag, len(value)) + value + b"\0" * (-len(value) % 4))
    answer = next_answer(link, 2)
    assert answer[0] == 1, answer
    fmt, _, units, kind, after, items, got_tag = struct.unpack_from("<BHIIIII", answer, 1)
    assert (fmt, kind, after, got_tag) == (8, STRING, 0, tag)
    # The proxy that sent the value holds it: the answer names the tag without the bytes.
    assert units == 0 and items == 0
    # The held request was the only one held: the client's next request is served.
    assert intern_atom(link, 2, b"PRIMARY", True)[0] == 1
    assert link.sync(2) == []
