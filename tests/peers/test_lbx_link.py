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
