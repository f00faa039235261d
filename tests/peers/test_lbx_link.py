"""LBX proxy links against a started server, driven by the scripted proxy emulator of
tests/peers/lbx: set-up, proxied clients, multiplexed input, the output queue and its
re-encoding, option negotiation."""
import re
import struct
import time

import pytest

from lbx.proxy import (LbxLink, option, delta_option, OPT_DELTA_PROXY, OPT_DELTA_SERVER,
                       OPT_STREAM, OPT_BITMAP, OPT_PIXMAP, OPT_SQUISH, OPT_TAGS, OPT_CMAP,
                       STOP_PROXY, CLOSE_CLIENT, MODIFY_SEQUENCE, ALLOW_MOTION, SYNC,
                       BEGIN_LARGE, LARGE_DATA, END_LARGE, START_PROXY, QUERY_VERSION,
                       EV_CLOSE, EV_LISTEN_ONE, EV_LISTEN_ALL, EV_SEND_TAG_DATA)
from peer_helpers import answer, same_pixels


@pytest.fixture
def open_server(server_factory):
    """A server without access control: proxied clients need no cookie."""
    return server_factory().start("-ac")


def intern_atom(link, cid, name, only_if_exists=False):
    order = link.clients[cid].order
    link.core(cid, 16, struct.pack(order + "H2x", len(name)) + name,
              detail=1 if only_if_exists else 0)
    reply = link.next_message(cid)
    assert reply[0] == 1, reply
    return reply


@pytest.mark.parametrize("order", ["<", ">"])
def test_proxied_client_is_set_up_and_served(open_server, order):
    link = LbxLink(open_server.display, order)
    version = link.query_version()
    assert link.unpack("HH", version, 8) == (1, 0)
    reply = link.start_proxy()
    assert reply[1] == 0 and link.unpack("I", reply, 4)[0] == 0
    client = link.new_client(1, order)
    setup = link.next_message(1)
    assert setup[0] == 1 and setup[1] == 1
    major, minor, units, tag = struct.unpack_from(order + "HHHI", setup, 2)
    assert (major, minor, tag) == (11, 0, 0)
    rid_base, root_mask = struct.unpack_from(order + "II", setup, 12)
    assert rid_base != 0 and rid_base != link.rid_base
    reply = intern_atom(link, 1, b"PRIMARY", True)
    assert struct.unpack_from(order + "HI", reply, 2)[0] == 1
    assert struct.unpack_from(order + "I", reply, 8)[0] == 1


# --- helpers ------------------------------------------------------------------------------

def started(server, order="<", options=b"\0", clients=(1,)):
    link = LbxLink(server.display, order)
    link.start_proxy(options)
    for cid in clients:
        link.new_client(cid, order)
        assert link.next_message(cid)[0] == 1
    return link


def rid_base(link, cid):
    order = link.clients[cid].order
    return struct.unpack_from(order + "I", link.clients[cid].setup, 12)[0]


def root_window(link):
    # The first screen's root: after the 32-byte fixed part, the vendor and the formats.
    order = link.order
    vendor = struct.unpack_from(order + "H", link.setup_block, 16)[0]
    formats = link.setup_block[21]
    vendor_end = 32 + vendor + (-vendor % 4)
    return struct.unpack_from(order + "I", link.setup_block, vendor_end + 8 * formats)[0]


def create_window(link, cid, wid, x=0, y=0, width=100, height=100, mask=0):
    order = link.clients[cid].order
    body = struct.pack(order + "IIhhHHHHI", wid, root_window(link), x, y, width, height, 0, 1, 0)
    if mask:
        body += struct.pack(order + "II", 0x800, mask)  # event mask
    else:
        body += struct.pack(order + "I", 0)
    link.core(cid, 1, body, detail=0)


def map_window(link, cid, wid):
    link.core(cid, 8, struct.pack(link.clients[cid].order + "I", wid))


def error_code(message):
    assert message[0] == 0, message
    return message[1]


def sequence_of(message, order="<"):
    return struct.unpack_from(order + "H", message, 2)[0]


def refused_as(error, order="<"):
    """An error's sequence number and the minor and major opcodes it names."""
    return sequence_of(error, order), *struct.unpack_from(order + "HB", error, 8)


def lbx_error(link, cid=0):
    return error_code(link.next_message(cid)) - link.error


def direct_client(server):
    from test_connection_setup import RawClient
    client = RawClient(server.display)
    client.info = client.setup()
    return client


# --- set-up and management ----------------------------------------------------------------

def test_start_proxy_twice_is_refused(open_server):
    link = LbxLink(open_server.display)
    link.start_proxy()
    link.link_request(START_PROXY, b"\0")
    assert lbx_error(link) == 0  # BadLbxClient


def test_links_up_to_the_connection_limit_each_get_their_own_proxy(open_server):
    # The server serves 31 sockets at once, fewer than the 63 proxy indexes.
    links = []
    for _ in range(30):
        link = LbxLink(open_server.display)
        assert link.start_proxy()[0] == 1
        links.append(link)
    links[0].link_request(STOP_PROXY)
    assert links[0].closed_by_server()
    again = LbxLink(open_server.display)
    assert again.start_proxy()[0] == 1
    again.new_client(5)
    assert again.next_message(5)[0] == 1
    for link in links[1:]:
        link.sock.close()


@pytest.mark.parametrize("cid, expected", [(0, "BadLbxClient"), (1, "BadLbxClient")])
def test_new_client_with_a_bad_id_is_refused(open_server, cid, expected):
    link = started(open_server)
    link.link_request(4, struct.pack("<I", cid) + b"l\0" + struct.pack("<HHHH2x", 11, 0, 0, 0))
    assert lbx_error(link) == 0
    # Nothing was made: the existing client still works.
    assert intern_atom(link, 1, b"PRIMARY", True)


def test_new_client_when_the_client_table_is_full(open_server):
    link = started(open_server, clients=())
    made = 0
    refused = None
    for cid in range(1, 130):
        link.new_client(cid)
        link.switch_to(0)
        before = link.sync()
        if before:
            refused = before[0]
            break
        made += 1
    assert refused is not None and error_code(refused) == 11  # BadAlloc
    # Every client made was set up; the refused one left nothing behind.
    for cid in range(1, made + 1):
        assert link.next_message(cid)[0] == 1
    assert intern_atom(link, 1, b"PRIMARY", True)


@pytest.mark.parametrize("version, reason", [((11, 1), b"Protocol version mismatch")])
def test_proxied_client_of_another_version_is_refused(open_server, version, reason):
    link = started(open_server, clients=())
    link.new_client(7, "<", *version)
    refusal = link.next_message(7)
    assert refusal[0] == 0
    assert refusal[8:8 + refusal[1]] == reason
    event = link.next_lbx_event()
    assert event[1] == EV_CLOSE and link.unpack("I", event, 4)[0] == 7


def test_proxied_client_without_a_cookie_is_refused_under_access_control(server):
    link = LbxLink(server.display)  # loopback: the link itself is a local client
    link.start_proxy()
    link.new_client(1)
    refusal = link.next_message(1)
    assert refusal[0] == 0 and b"authorized" in refusal[8:]


def test_sequence_numbers_across_modify_sequence_and_uncounted_requests(open_server):
    link = started(open_server)
    reply = intern_atom(link, 1, b"PRIMARY", True)
    first = struct.unpack_from("<H", reply, 2)[0]
    link.link_request(MODIFY_SEQUENCE, struct.pack("<I", 1), cid=1)   # counts once
    link.link_request(ALLOW_MOTION, struct.pack("<I", 0), cid=1)      # uncounted
    link.sync(1)                                                        # uncounted
    reply = intern_atom(link, 1, b"PRIMARY", True)
    assert struct.unpack_from("<H", reply, 2)[0] == first + 2
    link.link_request(MODIFY_SEQUENCE, struct.pack("<I", 10), cid=1)
    reply = intern_atom(link, 1, b"PRIMARY", True)
    assert struct.unpack_from("<H", reply, 2)[0] == first + 2 + 10 + 1


def served_in_turn(link):
    """Round trips of proxied clients 1, 1, 2, 3, 3 and 1: each gets its reply, and a switch
    event comes for each change of client."""
    link.units.clear()
    for cid in (1, 1, 2, 3, 3, 1):
        link.core(cid, 43)  # GetInputFocus
    for cid in (1, 1, 2, 3, 3, 1):
        assert link.next_message(cid)[0] == 1
    switches = [link.unpack("I", raw, 4)[0] for kind, raw in link.units if kind == "switch"]
    assert switches == [1, 2, 3, 1]


@pytest.mark.parametrize("order", ["<", ">"])
def test_three_clients_get_one_switch_event_per_change(open_server, order):
    link = started(open_server, order, clients=(1, 2, 3))
    served_in_turn(link)
    for kind, raw in link.units:
        if kind == "switch":
            assert raw[1:4] == b"\0\0\0"


def test_repeated_reply_arrives_as_a_delta_event(open_server):
    link = started(open_server)
    first = intern_atom(link, 1, b"WM_NAME", True)
    link.units.clear()
    second = intern_atom(link, 1, b"WM_NAME", True)
    deltas = [raw for kind, raw in link.units if kind == "delta"]
    assert len(deltas) == 1
    count = deltas[0][4]
    assert count == 1  # only the sequence number's low byte differs
    assert second[:2] == first[:2] and second[4:] == first[4:]
    assert struct.unpack_from("<H", second, 2)[0] == struct.unpack_from("<H", first, 2)[0] + 1


def test_expose_is_squished_to_twenty_bytes(open_server):
    link = started(open_server)
    wid = rid_base(link, 1) + 1
    create_window(link, 1, wid, mask=0x8000)  # Exposure
    map_window(link, 1, wid)
    link.units.clear()
    event = link.next_message(1)
    while event[0] != 12:
        event = link.next_message(1)
    raw = [r for kind, r in link.units if kind in ("message", "rebuilt") and r[0] == 12][0]
    assert len(raw) == 20 and raw[18:20] == b"\0\0"
    assert struct.unpack_from("<I", event, 4)[0] == wid
    assert struct.unpack_from("<HH", event, 12) == (100, 100)


def test_stop_proxy_closes_the_link_and_bytes_after_it_reach_nothing(open_server):
    link = started(open_server)
    link.link_request(STOP_PROXY)
    link.raw(b"\x01\x02\x03\x04" * 64)
    assert link.closed_by_server()
    # The server goes on serving others.
    other = started(open_server)
    assert intern_atom(other, 1, b"PRIMARY", True)


# --- options on the wire -------------------------------------------------------------------

@pytest.mark.parametrize("options, answered", [
    (b"\0", 0),
    (bytes([1]) + delta_option(OPT_DELTA_PROXY, 16, 4), 255),
    (bytes([1]) + delta_option(OPT_DELTA_SERVER, 16, 0), 1),
    (bytes([1, OPT_BITMAP, 3, 200]), 255),                      # 200 names, none there
    (bytes([1]) + option(OPT_BITMAP, bytes([200]) + bytes(200)), 1),  # 200 empty names
    (bytes([2]) + option(OPT_SQUISH, b"\0") + option(OPT_TAGS, b"\1"), 2),
])
def test_option_lists_over_the_wire(open_server, options, answered):
    link = LbxLink(open_server.display)
    reply = link.start_proxy(options)
    assert reply[1] == answered
    if answered == 255:
        assert not any(reply[8:])
    # The link works whatever was negotiated.
    link.new_client(1)
    assert link.next_message(1)[0] == 1
    assert intern_atom(link, 1, b"PRIMARY", True)


def test_without_squishing_events_keep_32_bytes(open_server):
    link = started(open_server, options=bytes([1]) + option(OPT_SQUISH, b"\0"))
    wid = rid_base(link, 1) + 1
    create_window(link, 1, wid, mask=0x8000)
    map_window(link, 1, wid)
    event = link.next_message(1)
    while event[0] != 12:
        event = link.next_message(1)
    assert len(event) == 32


# --- delta requests ------------------------------------------------------------------------

def test_delta_request_from_the_input_mirror(open_server):
    link = started(open_server)
    name = b"LBX_DELTA_TEST_A"
    intern_atom(link, 1, name)
    index = (link.in_mirror.next - 1) % link.in_mirror.n
    # The same request with one letter changed, sent as a delta against the stored one.
    request = bytearray(link.in_mirror.slots[index])
    request[-1] = ord("B")
    link.send_delta(1, bytes(request), index)
    reply = link.next_message(1)
    atom = struct.unpack_from("<I", reply, 8)[0]
    direct = intern_atom(link, 1, b"LBX_DELTA_TEST_B", True)
    assert struct.unpack_from("<I", direct, 8)[0] == atom != 0


@pytest.mark.parametrize("case", ["short", "index", "empty", "offset"])
def test_bad_delta_requests_get_bad_value_and_the_link_goes_on(open_server, case):
    link = started(open_server)
    intern_atom(link, 1, b"LBX_DELTA_BASE")
    stored = (link.in_mirror.next - 1) % link.in_mirror.n
    entry_length = len(link.in_mirror.slots[stored])
    if case == "short":      # three pairs announced, one sent
        link.send_raw_delta(1, 3, stored, [(4, 1)], length=2)
    elif case == "index":    # past the cache's 16 entries
        link.send_raw_delta(1, 0, 200, [])
    elif case == "empty":    # a slot that holds nothing yet
        link.send_raw_delta(1, 0, (stored + 5) % 16, [])
    else:                    # an offset at the entry's length
        link.send_raw_delta(1, 1, stored, [(entry_length, 1)])
    error = link.next_message(0)
    assert error[0] == 0 and error[1] == 2 and error[10] == link.major and error[8] == 9
    # The mirrors are untouched: a good delta against the same entry still works.
    request = bytearray(link.in_mirror.slots[stored])
    request[-1] ^= 1
    link.send_delta(1, bytes(request), stored)
    assert link.next_message(1)[0] == 1


def test_delta_request_with_the_proxy_cache_off(open_server):
    link = started(open_server, options=bytes([1]) + delta_option(OPT_DELTA_PROXY, 16, 0))
    link.send_raw_delta(1, 0, 0, [])
    assert error_code(link.next_message(0)) == 2
    assert intern_atom(link, 1, b"PRIMARY", True)


# The longest request the server reads, in bytes: 4 more end the client that sends it.
LONGEST_READ = 4194304


# --- large requests ------------------------------------------------------------------------

def enable_big_requests(link, cid):
    """BIG-REQUESTS enabled for proxied client cid, as its own requests do it."""
    order = link.clients[cid].order
    link.core(cid, 98, struct.pack(order + "H2x", 12) + b"BIG-REQUESTS")
    reply = link.next_message(cid)
    assert reply[0] == 1 and reply[8] == 1, reply
    link.core(cid, reply[9])
    assert link.next_message(cid)[0] == 1


def big_request(major, detail, body, extra_units=0, order="<"):
    """A request in big-request form: 16-bit length 0, then its 32-bit length (extra_units
    more than its size, to spoil it)."""
    body = pad_bytes(body)
    return struct.pack(order + "BBHI", major, detail, 0, 2 + len(body) // 4 + extra_units) + body


def change_property_request(window, atom, data):
    # ChangeProperty replace, type STRING (31), format 8, too long for a 16-bit length.
    return big_request(18, 0, struct.pack("<IIIB3xI", window, atom, 31, 8, len(data)) + data)


def pad_bytes(data):
    return data + b"\0" * (-len(data) % 4)


def get_property_length(link, cid, window, atom):
    link.core(cid, 20, struct.pack("<IIIII", window, atom, 0, 0, 0))
    reply = link.next_message(cid)
    assert reply[0] == 1
    return struct.unpack_from("<I", reply, 12)[0]  # bytes after the offset


def send_in_pieces(link, cid, request, short_by=0, piece=60000):
    """The request as the proxy sends a large one: its size announced, then its bytes (less
    short_by at the end) in LbxLargeRequestData pieces, the last in LbxEndLargeRequest."""
    order = link.clients[cid].order
    link.link_request(BEGIN_LARGE, struct.pack(order + "I", len(request) // 4), cid=cid)
    body = request[:len(request) - short_by]
    pieces = [body[start:start + piece] for start in range(0, len(body), piece)]
    for data in pieces[:-1]:
        link.link_request(LARGE_DATA, data, cid=cid)
    link.link_request(END_LARGE, pieces[-1], cid=cid)


@pytest.mark.parametrize("short_by, expected", [(0, None), (4, 11)])
def test_large_change_property(open_server, short_by, expected):
    link = started(open_server)
    enable_big_requests(link, 1)
    atom = struct.unpack_from("<I", intern_atom(link, 1, b"LBX_LARGE"), 8)[0]
    root = root_window(link)
    data = bytes(i % 251 for i in range(300 * 1024))
    send_in_pieces(link, 1, change_property_request(root, atom, data), short_by)
    before = link.sync(1)
    if expected is None:
        assert before == []
        assert get_property_length(link, 1, root, atom) == len(data)
    else:
        # The ChangeProperty's error (its own sequence number 4), then the read's reply (5).
        assert error_code(before[0]) == expected
        assert refused_as(before[0]) == (4, 0, 18)
        assert get_property_length(link, 1, root, atom) == 0
        assert sequence_of(intern_atom(link, 1, b"PRIMARY", True)) == 6


# An image put in pieces: 200 x 100 pixels of depth 24.
IMAGE_WIDTH, IMAGE_HEIGHT = 200, 100


def bits_per_pixel(link, depth):
    """The bits per pixel of the depth's pixmap format in the link's set-up block."""
    vendor = struct.unpack_from(link.order + "H", link.setup_block, 16)[0]
    offset = 32 + vendor + (-vendor % 4)
    for index in range(link.setup_block[21]):
        if link.setup_block[offset + 8 * index] == depth:
            return link.setup_block[offset + 8 * index + 1]
    raise AssertionError(f"no pixmap format of depth {depth}")


def image_pixels(seed, bpp):
    """The image's ZPixmap data (its rows need no pad at either size): 24-bit pixels, each in
    3 bytes or in 4 with the high byte 0."""
    assert bpp in (24, 32)
    values = ((i * 2654435761 + seed) & 0xFFFFFF for i in range(IMAGE_WIDTH * IMAGE_HEIGHT))
    return b"".join(struct.pack("<I", value)[:bpp // 8] for value in values)


# (big requests enabled, the request's form, expected error): an assembled request runs as
# the reader runs the same request sent whole, its lengths checked alike.
ASSEMBLED_LENGTHS = {
    "big form": (True, "big", None, "<"),
    "big form, client of the other byte order": (True, "big", None, ">"),
    "big form, 32-bit length one unit long": (True, "big+1", 16, "<"),
    "big form without big requests": (False, "big", 16, "<"),
    "16-bit length": (False, "plain", None, "<"),
    "16-bit length one unit short": (False, "plain-1", 16, "<"),
}


@pytest.mark.parametrize("case", ASSEMBLED_LENGTHS.values(), ids=ASSEMBLED_LENGTHS.keys())
def test_assembled_request_runs_with_its_own_length(open_server, case):
    enabled, form, expected, order = case
    link = started(open_server, clients=())
    link.new_client(1, order)
    assert link.next_message(1)[0] == 1
    if enabled:
        enable_big_requests(link, 1)
    pixmap, gc = rid_base(link, 1) + 1, rid_base(link, 1) + 2
    link.core(1, 53, struct.pack(order + "IIHH", pixmap, root_window(link), IMAGE_WIDTH,
                                 IMAGE_HEIGHT), detail=24)
    link.core(1, 55, struct.pack(order + "III", gc, pixmap, 0))
    bpp = bits_per_pixel(link, 24)
    pixels = image_pixels(len(form), bpp)
    fields = struct.pack(order + "IIHHhhBB2x", pixmap, gc, IMAGE_WIDTH, IMAGE_HEIGHT, 0, 0, 0,
                         24)
    if form.startswith("big"):
        request = big_request(72, 2, fields + pixels, int(form == "big+1"), order)
    else:
        units = (4 + len(fields) + len(pixels)) // 4 - int(form == "plain-1")
        request = struct.pack(order + "BBH", 72, 2, units) + fields + pixels
    send_in_pieces(link, 1, request, piece=16000)
    before = link.sync(1)
    if expected is not None:
        assert [error_code(message) for message in before] == [expected]
        assert struct.unpack_from("<B", before[0], 10)[0] == 72  # the PutImage's error
        return
    assert before == []
    link.core(1, 73, struct.pack(order + "IhhHHI", pixmap, 0, 0, IMAGE_WIDTH, IMAGE_HEIGHT,
                                 0xFFFFFFFF), detail=2)
    reply = link.next_message(1)
    assert reply[0] == 1 and reply[1] == 24
    assert same_pixels(reply[32:], pixels, bpp)


@pytest.mark.parametrize("ending", ["in a row", "interleaved", "answered before its end",
                                    "begun again"])
def test_over_limit_large_request_gets_one_error_and_keeps_its_client(open_server, ending):
    """A large request announced longer than the server takes is refused as one the server
    cannot hold: one log line, and one BadAlloc once its first piece names the request it
    carries, as that request's (counted, its opcodes named); the pieces still sent for it (also
    after the proxy switched to another client and back) and its end answer nothing, no close
    event comes, and the client is served afterwards with its own sequence numbers. A large
    request begun in place of its end is taken whole."""
    link = started(open_server, clients=(1, 2))
    over = LONGEST_READ + 4
    interleaved = ending == "interleaved"
    link.hold()
    link.link_request(BEGIN_LARGE, struct.pack("<I", over // 4), cid=1)
    piece = b"\x55" * 512
    for count in range(64):
        if interleaved and count % 16 == 0:
            link.core(2, 43)  # GetInputFocus
        link.link_request(LARGE_DATA, piece, cid=1)
    errors = []
    if ending == "answered before its end":
        link.release()
        errors = link.sync(1)
        assert [error_code(error) for error in errors] == [11]
        link.hold()
    if ending == "begun again":
        name = b"LBXAGAIN"
        request = link.pack("BBHH2x", 16, 0, 4, len(name)) + name  # InternAtom, 16 bytes
        link.link_request(BEGIN_LARGE, struct.pack("<I", len(request) // 4), cid=1)
        link.link_request(LARGE_DATA, request[:8], cid=1)
        link.link_request(END_LARGE, request[8:], cid=1)
    else:
        link.link_request(END_LARGE, piece, cid=1)
    link.release()
    if ending == "begun again":
        errors.append(link.next_message(1))
        reply = link.next_message(1)  # the InternAtom's
        assert reply[0] == 1 and link.unpack("I", reply, 8)[0] != 0, reply
    errors += link.sync(1)
    assert [error_code(error) for error in errors] == [11], [e[:12] for e in errors[:4]]
    assert refused_as(errors[0]) == (1, 0, 0x55)  # the pieces' first byte is its major
    replies = [link.next_message(2) for _ in range(4 if interleaved else 0)]
    assert [reply[0] for reply in replies] == [1] * len(replies)
    assert sequence_of(intern_atom(link, 1, b"PRIMARY", True)) == 2 + (ending == "begun again")
    assert link.sync(2) == []
    assert link.sync(0) == []
    assert not [e for e in link.lbx_events if e[1] == EV_CLOSE]
    assert open_server.log().count(f"client 1 of proxy 1 began a large request of {over} "
                                   "bytes") == 1


def end_client(link, cid):
    """The proxied client cid closed by the proxy (LbxCloseClient); its close event read."""
    link.link_request(CLOSE_CLIENT, struct.pack(link.clients[cid].order + "I", cid), cid=cid)
    event = link.next_lbx_event()
    assert event[1] == EV_CLOSE and link.unpack("I", event, 4)[0] == cid


@pytest.mark.parametrize("order", ["<", ">"])
def test_a_gone_clients_end_finishes_no_assembly(open_server, order):
    """Bytes the proxy still sends for a client that ended are dropped, an end of a large
    request among them: the large request the link's own client is assembling meanwhile is
    left as it was, and is run whole when its own end comes."""
    link = started(open_server, order, clients=(1,))
    end_client(link, 1)
    name = b"LBXSTRAY"
    request = link.pack("BBHH2x", 16, 0, 4, len(name)) + name  # InternAtom, 16 bytes
    link.hold()
    link.link_request(BEGIN_LARGE, link.pack("I", len(request) // 4))
    link.link_request(LARGE_DATA, request[:8])
    link.link_request(END_LARGE, b"\x55" * 8, cid=1)
    link.link_request(END_LARGE, request[8:])
    link.release()
    answers = link.sync(0)
    assert [answer[0] for answer in answers] == [1], answers
    assert link.unpack("I", answers[0], 8)[0] != 0
    assert not link.clients[1].messages


# A large request refused though within the limit: its announced units.
REFUSED_LARGE = {
    "announced as 0 units": 0,
    "pieces past its announced length": 4,
}


@pytest.mark.parametrize("units", REFUSED_LARGE.values(), ids=REFUSED_LARGE.keys())
def test_a_refused_large_request_gets_one_error(open_server, units):
    """A large request the server refuses gets its client one BadAlloc as the request it
    carries (counted, its opcodes named), however many pieces follow it; its pieces and end are
    dropped, and the client is served afterwards with its own sequence numbers."""
    link = started(open_server, clients=(1,))
    link.hold()
    link.link_request(BEGIN_LARGE, struct.pack("<I", units), cid=1)
    for _ in range(64):
        link.link_request(LARGE_DATA, b"\x55" * 512, cid=1)
    link.link_request(END_LARGE, b"\x55" * 512, cid=1)
    link.release()
    errors = link.sync(1)
    assert [error_code(error) for error in errors] == [11], [e[:12] for e in errors[:4]]
    assert refused_as(errors[0]) == (1, 0, 0x55)  # the pieces' first byte is its major
    assert sequence_of(intern_atom(link, 1, b"PRIMARY", True)) == 2
    assert link.sync(0) == []


def test_the_input_of_each_of_two_ended_clients_is_dropped(open_server):
    """Requests the proxy still sends for the first of two ended clients are dropped: they
    run for nobody, the link's own client included."""
    link = started(open_server, clients=(1, 2, 3))
    end_client(link, 1)
    end_client(link, 2)
    name = b"LBX_FOR_AN_ENDED_CLIENT"
    link.core(1, 16, struct.pack("<H2x", len(name)) + name)  # InternAtom
    assert link.sync(0) == []
    assert struct.unpack_from("<I", intern_atom(link, 3, name, True), 8)[0] == 0
    assert not link.clients[1].messages and not link.clients[2].messages


def test_a_refused_request_arriving_over_12_seconds_keeps_the_link(open_server):
    """An over-long request whose bytes come for 12 s, each piece 0.9 s after the last: the
    time a discard may go without bytes starts again with each piece, and the link lives."""
    link = big_link(open_server, (1, 2))
    request = over_long_put_image(4)
    pieces = 14
    size = -(-len(request) // pieces)
    link.switch_to(1)
    for index in range(pieces):
        if index:
            time.sleep(0.9)  # the proxy's pace
        link.raw(request[index * size:(index + 1) * size])
    event = link.next_lbx_event()
    assert event[1] == EV_CLOSE and link.unpack("I", event, 4)[0] == 1
    assert intern_atom(link, 2, b"PRIMARY", True)
    assert link.sync(0) == []
    assert "the link is closed" not in open_server.log()


def big_link(server, clients, order="<"):
    """A link that enabled BIG-REQUESTS for itself before it started, as a real proxy's does:
    its clients' requests may come with a 32-bit length."""
    link = LbxLink(server.display, order)
    link.plain_request(98, link.pack("H2x", 12) + b"BIG-REQUESTS")
    reply = link.plain_reply()
    assert reply[0] == 1 and reply[8] == 1
    link.plain_request(reply[9])
    assert link.plain_reply()[0] == 1
    link.start_proxy()
    for cid in clients:
        link.new_client(cid, order)
        assert link.next_message(cid)[0] == 1
    return link


def over_long_put_image(over):
    """A PutImage with a big-request header, over bytes longer than the server reads."""
    total = LONGEST_READ + over
    head = struct.pack("<BBHIIIHHhhBB2x", 72, 2, 0, total // 4, 0, 0, 1025, 1023, 0, 0, 0, 24)
    return head + b"\x55" * (total - len(head))


def test_an_over_long_request_ends_its_client_and_the_link_goes_on(open_server):
    link = big_link(open_server, (1, 2))
    link.hold()
    link.send(1, over_long_put_image(4))
    # Sent before the proxy learns that the client is gone: dropped, not run for the link.
    link.core(1, 43)
    link.release()
    event = link.next_lbx_event()
    assert event[1] == EV_CLOSE and link.unpack("I", event, 4)[0] == 1
    assert intern_atom(link, 2, b"PRIMARY", True)
    assert link.sync(0) == []
    assert not link.clients[1].messages
    assert "client 1 of proxy 1 sent a request of 4194308 bytes" in open_server.log()


def test_a_gone_clients_request_still_enters_the_input_cache(open_server):
    """What the proxy sent for a client before it learnt of its end is dropped, but kept in
    the input cache as the proxy keeps it: a later delta against it rebuilds the request."""
    link = started(open_server, clients=(1, 2))
    wid = rid_base(link, 1) + 1
    create_window(link, 1, wid)
    link.sync(1)  # the link's input is client 1's
    direct = direct_client(open_server)
    direct.request(113, struct.pack("<I", wid))  # KillClient
    direct.get_input_focus()
    event = link.next_lbx_event()
    assert event[1] == EV_CLOSE and link.unpack("I", event, 4)[0] == 1
    name = b"LBX_CACHED_FOR_A_GONE_CLIENT"
    request = struct.pack("<BBHH2x", 16, 0, 2 + len(pad_bytes(name)) // 4, len(name)) + \
        pad_bytes(name)
    link.send(1, request)  # still client 1's, for the proxy: dropped, and cached
    index = (link.in_mirror.next - 1) % link.in_mirror.n
    assert link.in_mirror.slots[index] == request
    link.send_delta(2, request, index)
    answers = link.sync(2)
    assert len(answers) == 1 and answers[0][0] == 1, answers
    atom = struct.unpack_from("<I", answers[0], 8)[0]
    assert atom != 0 and direct.intern_atom(name, only_if_exists=True) == atom
    assert link.sync(0) == []
    direct.close()


def grab_announcements(link, messages):
    """Whether the link client's messages are only the server's grab announcements (listen to
    one, listen to all), which are taken off the link's LBX events."""
    for message in messages:
        if message[0] != link.event or message[1] not in (EV_LISTEN_ONE, EV_LISTEN_ALL):
            return False
        link.lbx_events.remove(message)
    return True


# A proxied client killed while its large request comes in pieces: (what the link reads when
# it is killed: its requests, another client's, or its requests held during the killer's
# server grab; whether the request's end comes).
KILLED_MID_PIECES = {
    "killed while the link reads for it": ("its", True),
    "killed while the link reads for another": ("another's", True),
    "killed while its requests are held by a grab": ("held", True),
    "its end never comes": ("another's", False),
}


@pytest.mark.parametrize("case", KILLED_MID_PIECES.values(), ids=KILLED_MID_PIECES.keys())
def test_a_client_killed_mid_pieces_is_closed_at_its_requests_end(open_server, case):
    """The proxy hears of the end of a client whose large request is open only once that
    request's end has come (the pieces it still sends meanwhile are dropped), or once it has
    sent nothing more of it for 10 s, with a log line: it is still sending those pieces. Another
    client's large request assembled meanwhile runs whole."""
    reading, ends = case
    link = started(open_server, clients=(1, 2))
    wid = rid_base(link, 1) + 1
    create_window(link, 1, wid)
    name = b"LBXOTHER"
    request = link.pack("BBHH2x", 16, 0, 4, len(name)) + name  # InternAtom, 16 bytes
    link.link_request(BEGIN_LARGE, link.pack("I", len(request) // 4), cid=2)
    link.link_request(LARGE_DATA, request[:8], cid=2)
    assert link.sync(1) == []  # the window is made
    direct = direct_client(open_server)
    if reading == "held":
        direct.request(36)  # GrabServer
        assert direct.get_input_focus()[0] == 1
    link.link_request(BEGIN_LARGE, link.pack("I", 1024), cid=1)
    link.link_request(LARGE_DATA, b"\x55" * 512, cid=1)
    assert grab_announcements(link, link.sync({"its": 1, "another's": 2, "held": 0}[reading]))
    direct.request(113, struct.pack("<I", wid))  # KillClient
    if reading == "held":
        direct.request(37)  # UngrabServer
    assert direct.get_input_focus()[0] == 1
    link.link_request(LARGE_DATA, b"\x55" * 512, cid=1)  # still client 1's, for the proxy
    assert grab_announcements(link, link.sync(0))
    assert not link.lbx_events
    link.link_request(END_LARGE, request[8:], cid=2)
    reply = link.next_message(2)
    assert reply[0] == 1 and link.unpack("I", reply, 8)[0] != 0, reply
    assert not link.lbx_events
    link.sock.settimeout(30)
    started_at = time.monotonic()
    if ends:
        link.link_request(END_LARGE, b"\x55" * 512, cid=1)
    event = link.next_lbx_event()
    assert event[1] == EV_CLOSE and link.unpack("I", event, 4)[0] == 1
    stalled = "the close of client 1 of proxy 1 is sent (its large request stalled for 10 s)"
    if not ends:
        assert time.monotonic() - started_at > 9
        assert stalled in open_server.log()
    else:
        assert stalled not in open_server.log()
    assert intern_atom(link, 2, b"PRIMARY", True)
    assert link.sync(0) == []
    assert not link.clients[1].messages
    direct.close()


def test_a_kill_crossing_a_begin_is_told_after_the_requests_end(open_server):
    """The proxy writes a client's large-request begin and first piece while a direct client
    kills that client: the kill may be taken while the begin still waits, unread, in the link's
    input, and in every other round it is taken before the begin comes (the proxy wrote it not
    knowing of the end). The proxy hears of the end only after the request's end, 12 times of
    12, and the log says of each close whose client's begin came after its end that it did:
    every such round's, and so at least one."""
    link = started(open_server, clients=())
    direct = direct_client(open_server)
    crossing = set()
    for cid in range(1, 13):
        link.new_client(cid)
        assert link.next_message(cid)[0] == 1
        wid = rid_base(link, cid) + 1
        create_window(link, cid, wid)
        assert link.sync(cid) == []
        link.hold()
        link.link_request(BEGIN_LARGE, link.pack("I", 256), cid=cid)
        link.link_request(LARGE_DATA, b"\x55" * 512, cid=cid)
        if cid % 2:
            link.release()
        direct.request(113, struct.pack("<I", wid))  # KillClient, at once
        assert direct.get_input_focus()[0] == 1
        if not cid % 2:
            crossing.add(cid)
            link.release()
        assert link.sync(0) == [], f"client {cid}: closed before its request's end"
        link.link_request(END_LARGE, b"\x55" * 512, cid=cid)  # still its, for the proxy
        event = link.next_lbx_event()
        assert event[1] == EV_CLOSE and link.unpack("I", event, 4)[0] == cid
    log = open_server.log()
    assert not re.search(r"is sent \([^)]*for 10 s\)", log)
    crossed = {cid for cid in range(1, 13)
               if re.search(rf"close of client {cid} of proxy 1 is sent \(the link settled\)"
                            r".*its large request began after its end", log)}
    assert crossed >= crossing, f"the log shows the begins after the kills of {crossed}"
    direct.close()


def test_a_killed_client_that_enabled_big_requests_is_told_once_its_proxy_sends_of_it(
        open_server):
    """Two clients that enabled BIG-REQUESTS are killed while idle on the link: either may be
    writing a large request, which the proxy reads whole before it sends any of it. Nothing
    of either comes for 4 s and neither end is told meanwhile. The proxy then sends the large
    request of one (begun after its end, as the proxy wrote it): its end is told once the link
    has settled after that; the other's, of which nothing comes, once nothing came for 10 s
    after its end. The log says why each was sent."""
    link = started(open_server, clients=(1, 2))
    wids = {}
    for cid in (1, 2):
        link.core(cid, 98, struct.pack("<H2x", 12) + b"BIG-REQUESTS")  # QueryExtension
        reply = link.next_message(cid)
        assert reply[0] == 1 and reply[8] == 1, reply
        link.core(cid, reply[9])  # BigReqEnable
        assert link.next_message(cid)[0] == 1
        wids[cid] = rid_base(link, cid) + 1
        create_window(link, cid, wids[cid])
        assert link.sync(cid) == []
    direct = direct_client(open_server)
    for cid in (1, 2):
        direct.request(113, struct.pack("<I", wids[cid]))  # KillClient
    assert direct.get_input_focus()[0] == 1
    killed_at = time.monotonic()
    time.sleep(4)  # the proxy reads the clients' requests meanwhile
    assert link.sync(0) == [], "a killed client's end was told before the proxy sent of it"
    link.link_request(BEGIN_LARGE, link.pack("I", 256), cid=1)
    link.link_request(LARGE_DATA, b"\x55" * 512, cid=1)
    link.link_request(END_LARGE, b"\x55" * 512, cid=1)
    link.sock.settimeout(30)
    told = {}
    for _ in (1, 2):
        event = link.next_lbx_event()
        assert event[1] == EV_CLOSE, event
        told[link.unpack("I", event, 4)[0]] = time.monotonic() - killed_at
    assert list(told) == [1, 2] and told[2] > 9.5, told
    log = open_server.log()
    assert re.search(r"close of client 1 of proxy 1 is sent \(the link settled\) .*its large "
                     r"request began after its end", log)
    assert "close of client 2 of proxy 1 is sent (nothing of it came for 10 s)" in log
    direct.close()


# A client killed while another's large request is open (its close is held), whose id the
# proxy then gives a new client: (whether the proxy first closes it itself).
HELD_ID_GIVEN_AGAIN = {
    "given again at once": False,
    "closed by the proxy, then given again": True,
}


@pytest.mark.parametrize("closed", HELD_ID_GIVEN_AGAIN.values(), ids=HELD_ID_GIVEN_AGAIN.keys())
def test_a_new_client_given_a_held_id_is_served_and_never_closed(open_server, closed):
    """The close of a killed client is held while another client's large request comes. The
    proxy's own LbxCloseClient for it is answered with the close at once; a new client the
    proxy gives its id is set up and served with its own sequence numbers, and no close naming
    that id comes, also once the other request has ended and run: the next close is that of a
    third client killed then."""
    link = started(open_server, clients=(1, 2, 3))
    wid, third = rid_base(link, 1) + 1, rid_base(link, 3) + 1
    create_window(link, 1, wid)
    create_window(link, 3, third)
    name = b"LBXOTHER"
    request = link.pack("BBHH2x", 16, 0, 4, len(name)) + name  # InternAtom, 16 bytes
    link.link_request(BEGIN_LARGE, link.pack("I", len(request) // 4), cid=2)
    link.link_request(LARGE_DATA, request[:8], cid=2)
    assert link.sync(1) == []
    direct = direct_client(open_server)
    direct.request(113, struct.pack("<I", wid))  # KillClient
    assert direct.get_input_focus()[0] == 1
    assert link.sync(0) == []  # its close is held
    if closed:
        link.link_request(CLOSE_CLIENT, link.pack("I", 1), cid=1)
        event = link.next_lbx_event()
        assert event[1] == EV_CLOSE and link.unpack("I", event, 4)[0] == 1
    link.new_client(1)
    assert link.next_message(1)[0] == 1
    assert sequence_of(intern_atom(link, 1, b"PRIMARY", True)) == 1
    link.link_request(END_LARGE, request[8:], cid=2)
    reply = link.next_message(2)
    assert reply[0] == 1 and link.unpack("I", reply, 8)[0] != 0, reply
    direct.request(113, struct.pack("<I", third))  # KillClient
    assert direct.get_input_focus()[0] == 1
    event = link.next_lbx_event()
    assert event[1] == EV_CLOSE and link.unpack("I", event, 4)[0] == 3
    assert sequence_of(intern_atom(link, 1, b"PRIMARY", True)) == 2
    assert not link.lbx_events
    direct.close()


@pytest.mark.parametrize("reading", [True, False], ids=["reading for it", "switched to it"])
def test_a_tag_data_for_a_killed_client_of_the_other_order_leaves_the_link(open_server,
                                                                           reading):
    """Little-endian link, client 2 big-endian and killed (by a direct client); the proxy, not
    yet told, still sends an LbxTagData for it in its byte order: that is framed by its order
    and dropped, the link goes on, and the link client's LbxTagData for the value then reaches
    the reader waiting for it."""
    from test_lbx_properties import direct, get_property, lbx_change, property_value, tag_data
    link = started(open_server, "<", clients=(1,))
    link.new_client(2, ">")
    assert link.next_message(2)[0] == 1
    wid = rid_base(link, 2) + 1
    create_window(link, 2, wid)
    reader, killer = direct(open_server), direct(open_server)
    atom = reader.intern_atom(b"LBX_FOR_A_KILLED_CLIENT")
    root = root_window(link)
    reply = lbx_change(link, 1, root, atom, 31, 8, 8)  # STRING
    assert reply[0] == 1, reply
    tag = link.unpack("I", reply, 8)[0]
    get_property(reader, root, atom)
    event = link.next_lbx_event()
    assert event[1] == EV_SEND_TAG_DATA and link.unpack("I", event, 4)[0] == tag
    if reading:
        link.core(2, 43)  # GetInputFocus: the link reads for client 2
        assert link.next_message(2)[0] == 1
    killer.request(113, struct.pack("<I", wid))  # KillClient
    assert killer.get_input_focus()[0] == 1
    tag_data(link, tag, b"stray!!!", cid=2)  # its length 8 is 134,217,728 in the link's order
    tag_data(link, tag, b"the link")
    head, data = answer(reader)
    assert property_value(reader, head, data)[:4] == (8, 31, 0, tuple(b"the link"))
    assert intern_atom(link, 1, b"PRIMARY", True)
    assert "the link is closed" not in open_server.log()
    reader.close()
    killer.close()


def test_an_over_long_request_of_the_link_itself_ends_the_link(open_server):
    link = big_link(open_server, (1,))
    # The server closes the link on the header: the rest may meet a closed socket.
    try:
        link.send(0, over_long_put_image(4))
        while link.sock.recv(65536):
            pass
    except (BrokenPipeError, ConnectionResetError):
        pass
    assert "proxy 1 sent a request of 4194308 bytes" in open_server.log()
    assert direct_client(open_server).get_input_focus()[0] == 1


@pytest.mark.parametrize("units", [0, 1])
def test_a_big_request_shorter_than_its_header_ends_the_link_with_a_log_line(open_server,
                                                                             units):
    link = big_link(open_server, (1,))
    link.send(0, struct.pack("<BBHI", 43, 0, 0, units))
    assert link.closed_by_server()
    assert (f"LBX: proxy 1 sent a request whose big-request length ({units} units) is less "
            "than its header: the link is closed") in open_server.log()
    assert direct_client(open_server).get_input_focus()[0] == 1


# --- grabs, motion, flow control, closing ----------------------------------------------------

def test_direct_grab_holds_proxied_requests_in_order(open_server):
    link = started(open_server)
    direct = direct_client(open_server)
    direct.request(36)          # GrabServer
    direct.get_input_focus()     # the grab is in place
    names = [b"LBX_GRAB_1", b"LBX_GRAB_2", b"LBX_GRAB_3"]
    for name in names:
        link.core(1, 16, struct.pack("<H2x", len(name)) + name)
    event = link.next_lbx_event()
    assert event[1] == 5 and link.unpack("I", event, 4)[0] == 0xFFFFFFFF
    assert not any(event[8:])
    assert link.sync(0) == []            # the link's own client is served
    assert link.clients[1].messages == []  # the others wait
    direct.request(37)          # UngrabServer
    direct.get_input_focus()
    event = link.next_lbx_event()
    assert event[1] == 6 and not any(event[4:])
    sequences = []
    for name in names:
        reply = link.next_message(1)
        assert reply[0] == 1
        sequences.append(struct.unpack_from("<H", reply, 2)[0])
    assert sequences == sorted(sequences) and len(set(sequences)) == 3
    # Each atom was made, in order.
    atoms = [struct.unpack_from("<I", intern_atom(link, 1, n, True), 8)[0] for n in names]
    assert atoms == sorted(atoms) and 0 not in atoms
    direct.close()


def warp(direct, root, x, y):
    direct.request(41, struct.pack("<IIhhHHhh", 0, root, 0, 0, 0, 0, x, y))


def test_motion_is_rationed_and_sent_as_deltas(open_server):
    link = started(open_server)
    wid = rid_base(link, 1) + 1
    create_window(link, 1, wid, 0, 0, 300, 300, mask=0x40)  # PointerMotion
    map_window(link, 1, wid)
    link.sync(1)
    direct = direct_client(open_server)
    root = root_window(link)
    warp(direct, root, 50, 50)
    direct.get_input_focus()
    assert [m for m in link.sync(1) if m[0] == 6] == []   # allowance 0: nothing
    link.link_request(ALLOW_MOTION, struct.pack("<I", 2), cid=1)
    link.sync(1)
    link.units.clear()
    for x in (60, 63, 66):
        warp(direct, root, x, 50)
    direct.get_input_focus()
    messages = link.sync(1)
    motions = [m for m in messages if m[0] == 6]
    assert len(motions) == 2  # the third went beyond the allowance
    first, second = motions
    assert first[31] == 0
    assert struct.unpack_from("<hh", first, 24) == (60, 50)
    assert struct.unpack_from("<hh", second, 24) == (63, 50)
    assert struct.unpack_from("<H", first, 2) == struct.unpack_from("<H", second, 2)
    kinds = [kind for kind, _ in link.units]
    assert "quick-motion" in kinds
    quick = [raw for kind, raw in link.units if kind == "quick-motion"][0]
    assert len(quick) == 4 and quick[2] == 3 and quick[3] == 0
    direct.close()


def test_write_blocked_link_loses_nothing(open_server):
    link = started(open_server)
    direct = direct_client(open_server)
    root = root_window(link)
    value = bytes((i * 7) % 256 for i in range(200 * 1024))
    atom = struct.unpack_from("<I", intern_atom(link, 1, b"LBX_BULK"), 8)[0]
    direct.request(18, struct.pack("<IIIB3xI", root, atom, 31, 8, len(value)) + value)
    direct.get_input_focus()
    count = 30
    for _ in range(count):
        link.core(1, 20, struct.pack("<IIIII", root, atom, 31, 0, len(value) // 4))
    # Nothing is read until everything is asked: the server's writes block.
    for _ in range(count):
        reply = link.next_message(1)
        assert reply[0] == 1 and reply[32:32 + len(value)] == value
    assert intern_atom(link, 1, b"PRIMARY", True)
    direct.close()


def test_closing_the_link_removes_its_clients_windows(open_server):
    link = started(open_server, clients=(1, 2))
    windows = [rid_base(link, 1) + 1, rid_base(link, 2) + 1]
    create_window(link, 1, windows[0])
    create_window(link, 2, windows[1])
    link.sync(1)
    link.sync(2)
    direct = direct_client(open_server)
    for wid in windows:
        direct.request(14, struct.pack("<I", wid))   # GetGeometry
        assert direct.receive()[0][0] == 1
    link.sock.close()
    import time
    deadline = time.monotonic() + 10
    gone = []
    while time.monotonic() < deadline and len(gone) < 2:
        gone = []
        for wid in windows:
            direct.request(14, struct.pack("<I", wid))
            head, _ = direct.receive()
            if head[0] == 0:
                gone.append(head[1])
    assert gone == [9, 9]
    direct.close()


def test_connection_made_while_the_last_link_closes_is_served_by_the_next_generation(
        open_server):
    """The link closes while its input belongs to a proxied client, and a new connection
    arrives before the server looks again: the link's close is the last client's departure,
    so the generation ends at once and the new connection is set up by the next one, never
    accepted and then dropped by a reset it did not cause."""
    import os
    import signal
    from test_connection_setup import RawClient
    link = started(open_server)
    link.sync(1)   # the link's input now goes to client 1
    pid = open_server.process.pid
    # Stopped, the server wakes to both the link's end and the new connection at once.
    os.kill(pid, signal.SIGSTOP)
    try:
        link.sock.close()
        newcomer = RawClient(open_server.display)
        newcomer.send_prefix()
    finally:
        os.kill(pid, signal.SIGCONT)
    assert newcomer.recv_exactly(8)[0] == 1
    newcomer.close()
