"""LBX links with the XC-ZLIB stream layer, driven by the scripted proxy emulator: every byte
after the LbxStartProxy reply travels in deflated (or raw) packets, both ways."""
import struct
import zlib

import pytest

from lbx.proxy import LbxLink, zlib_option, delta_option, OPT_DELTA_SERVER
from test_lbx_link import (open_server, intern_atom, root_window, direct_client,  # noqa: F401
                           served_in_turn)

LEVELS_AND_ORDERS = [(level, order) for level in (1, 9) for order in ("<", ">")]


def compressed_link(server, level, order, clients=(1,), extra=b""):
    options = zlib_option(level) + extra
    link = LbxLink(server.display, order)
    reply = link.start_proxy(bytes([1 + (1 if extra else 0)]) + options)
    assert reply[0] == 1 and reply[1] >= 1, reply
    assert link.stream is not None, "XC-ZLIB was not answered"
    for cid in clients:
        link.new_client(cid, order)
        assert link.next_message(cid)[0] == 1
    return link


@pytest.mark.parametrize("level, order", LEVELS_AND_ORDERS)
def test_proxied_clients_are_served_through_the_stream(open_server, level, order):
    link = compressed_link(open_server, level, order, clients=(1, 2, 3))
    served_in_turn(link)
    reply = intern_atom(link, 2, b"PRIMARY", True)
    assert struct.unpack_from(order + "I", reply, 8)[0] == 1
    assert link.stream.packets["compressed"] > 0


@pytest.mark.parametrize("level, order", LEVELS_AND_ORDERS)
def test_large_replies_cross_many_packets_intact(open_server, level, order):
    link = compressed_link(open_server, level, order,
                           extra=delta_option(OPT_DELTA_SERVER, 16, 64))
    direct = direct_client(open_server)
    root = root_window(link)
    value = bytes((i * 7) % 251 for i in range(60 * 1024))
    atom = struct.unpack_from(order + "I", intern_atom(link, 1, b"LBX_ZLIB_BULK"), 8)[0]
    direct.request(18, struct.pack("<IIIB3xI", root, atom, 31, 8, len(value)) + value)
    direct.get_input_focus()
    for _ in range(3):
        link.core(1, 20, struct.pack(order + "IIIII", root, atom, 31, 0, len(value) // 4))
    for _ in range(3):
        reply = link.next_message(1)
        assert reply[0] == 1 and reply[32:32 + len(value)] == value
    # Deflated, the repeating value costs far less than itself.
    assert link.bytes_in < len(value)
    direct.close()


@pytest.mark.parametrize("level", [0, 10])
def test_levels_outside_1_to_9_fail_the_negotiation(open_server, level):
    link = LbxLink(open_server.display)
    reply = link.start_proxy(bytes([1]) + zlib_option(level))
    assert reply[0] == 1 and reply[1] == 255
    assert link.stream is None


def test_corrupt_packet_closes_the_link(open_server):
    link = compressed_link(open_server, 6, "<")
    link.sock.sendall(bytes([0x80, 4, 0xFF, 0xFF, 0xFF, 0xFF]))
    assert link.closed_by_server()
    assert open_server.log().count("LBX: proxy 1 sent a compressed packet that does not inflate: "
                                   "the link is closed") == 1
    # The server goes on serving others.
    other = compressed_link(open_server, 6, "<")
    assert intern_atom(other, 1, b"PRIMARY", True)


def test_a_packet_inflating_past_the_input_buffer_is_served_whole(open_server):
    # One packet holding far more requests than the server's input block: the rest waits
    # inflated inside the stream, with nothing new on the socket to wake the server.
    link = compressed_link(open_server, 6, "<")
    count = 3000
    pieces = []
    link.raw = pieces.append  # gather the requests instead of sending them
    for _ in range(count):
        link.core(1, 43)  # GetInputFocus
    del link.raw
    deflater = link.stream.deflater
    payload = deflater.compress(b"".join(pieces)) + deflater.flush(zlib.Z_PARTIAL_FLUSH)
    assert len(payload) <= 4095
    link.sock.sendall(bytes([0x80 | (len(payload) >> 8), len(payload) & 0xFF]) + payload)
    for _ in range(count):
        assert link.next_message(1)[0] == 1


@pytest.mark.parametrize("first_part", [
    2,      # the header not even whole
    6000,   # a large rest, in many small packets
    39990,  # all but a short rest
])
def test_a_large_request_arriving_in_pieces_is_taken_whole(open_server, first_part):
    # A 40 KB ChangeProperty in packets of 270 bytes, each sent on its own: first part of it,
    # then (while the server holds that part) a direct client's round trip, which it serves
    # meanwhile, then the rest. The value reads back byte for byte.
    link = compressed_link(open_server, 9, "<")
    direct = direct_client(open_server)
    root = root_window(link)
    value = bytes((i * 13 + i // 251) % 256 for i in range(40000))
    atom = struct.unpack_from("<I", intern_atom(link, 1, b"LBX_PIECES"), 8)[0]
    pieces = []
    link.raw = pieces.append  # gather the request instead of sending it
    link.core(1, 18, struct.pack("<IIIB3xI", root, atom, 31, 8, len(value)) + value)
    del link.raw
    request = b"".join(pieces)
    stream = link.stream
    for index, part in enumerate((request[:first_part], request[first_part:])):
        for at in range(0, len(part), 270):
            link.sock.sendall(stream.pack(part[at:at + 270]))
        if index == 0:
            assert direct.get_input_focus()
    link.core(1, 20, struct.pack("<IIIII", root, atom, 31, 0, len(value) // 4))
    reply = link.next_message(1)
    assert reply[0] == 1 and reply[32:32 + len(value)] == value
    direct.close()
