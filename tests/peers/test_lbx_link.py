"""LBX proxy links against a started server, driven by the scripted proxy emulator of
tests/peers/lbx: set-up, proxied clients, multiplexed input, the output queue and its
re-encoding, option negotiation."""
import struct

import pytest

from lbx.proxy import (LbxLink, option, delta_option, OPT_DELTA_PROXY, OPT_DELTA_SERVER,
                       OPT_STREAM, OPT_BITMAP, OPT_PIXMAP, OPT_SQUISH, OPT_TAGS, OPT_CMAP,
                       STOP_PROXY, CLOSE_CLIENT, MODIFY_SEQUENCE, ALLOW_MOTION, SYNC,
                       BEGIN_LARGE, LARGE_DATA, END_LARGE, START_PROXY, QUERY_VERSION,
                       EV_CLOSE)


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


@pytest.mark.parametrize("order", ["<", ">"])
def test_three_clients_get_one_switch_event_per_change(open_server, order):
    link = started(open_server, order, clients=(1, 2, 3))
    link.units.clear()
    for cid in (1, 1, 2, 3, 3, 1):
        link.core(cid, 43)  # GetInputFocus
    for cid in (1, 1, 2, 3, 3, 1):
        assert link.next_message(cid)[0] == 1
    switches = [link.unpack("I", raw, 4)[0] for kind, raw in link.units if kind == "switch"]
    assert switches == [1, 2, 3, 1]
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
