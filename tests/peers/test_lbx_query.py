"""The LBX query requests against a started server, on links of both byte orders:
LbxQueryExtension against the extension list, LbxInternAtoms against the core's InternAtom,
LbxGetWinAttrAndGeom against the core's GetWindowAttributes and GetGeometry."""
import struct

import pytest

from lbx import compact as c
from test_lbx_link import started, create_window, rid_base, intern_atom, error_code


@pytest.fixture
def open_server(server_factory):
    return server_factory().start("-ac")


def query_extension(link, name, cid=0):
    order = link.clients[cid].order
    link.link_request(c.QUERY_EXTENSION, struct.pack(order + "I", len(name)) + name, cid=cid)
    return link.next_message(cid)


@pytest.mark.parametrize("order", ["<", ">"])
def test_query_extension(open_server, order):
    link = started(open_server, order)
    for cid in (0, 1):
        reply = query_extension(link, b"LBX", cid)
        assert len(reply) == 32 and reply[0] == 1
        assert struct.unpack_from(order + "I", reply, 4)[0] == 0
        assert tuple(reply[8:12]) == (1, link.major, link.event, link.error)
        reply = query_extension(link, b"NO-SUCH-EXTENSION", cid)
        assert reply[1] == 0 and not any(reply[4:])
    # A name one byte longer or shorter than a registered one is not it.
    assert query_extension(link, b"LB")[8] == 0
    assert query_extension(link, b"LBXX")[8] == 0
    # The list follows every registration, those before LBX's own included.
    assert query_extension(link, b"BIG-REQUESTS")[8] == 1


def intern_atoms(link, names, cid=0):
    order = link.clients[cid].order
    body = struct.pack(order + "H", len(names))
    for name in names:
        body += struct.pack(order + "H", len(name)) + name
    link.link_request(c.INTERN_ATOMS, body, cid=cid)
    return link.next_message(cid)


@pytest.mark.parametrize("order", ["<", ">"])
@pytest.mark.parametrize("count, size", [(0, 32), (1, 32), (6, 32), (7, 36)])
def test_intern_atoms_equal_intern_atom(open_server, order, count, size):
    link = started(open_server, order)
    names = [b"LBX_QUERY_ATOM_%d" % i for i in range(count - 1)] + [b"PRIMARY"][:count]
    reply = intern_atoms(link, names)
    assert reply[0] == 1 and len(reply) == size
    assert struct.unpack_from(order + "I", reply, 4)[0] == (size - 29) // 4
    atoms = struct.unpack_from(order + "%dI" % count, reply, 8)
    for name, atom in zip(names, atoms):
        core = intern_atom(link, 0, name, only_if_exists=True)
        assert struct.unpack_from(order + "I", core, 8)[0] == atom != 0
    # Slots beyond the atoms, and byte 1, are zero.
    assert reply[1] == 0 and not any(reply[8 + 4 * count:])


def test_intern_atoms_from_a_proxied_client_is_refused(open_server):
    link = started(open_server)
    assert error_code(intern_atoms(link, [b"PRIMARY"], cid=1)) == link.error


@pytest.mark.parametrize("order", ["<", ">"])
def test_get_win_attr_and_geom_equals_the_core_pair(open_server, order):
    link = started(open_server, order)
    window = rid_base(link, 1) + 1
    create_window(link, 1, window, x=13, y=17, width=71, height=29, mask=0x8000)
    link.link_request(c.GET_WIN_ATTR_AND_GEOM, struct.pack(order + "I", window), cid=1)
    combined = link.next_message(1)
    assert len(combined) == 60 and combined[0] == 1
    assert struct.unpack_from(order + "I", combined, 4)[0] == 7
    link.core(1, 3, struct.pack(order + "I", window))  # GetWindowAttributes
    attributes = link.next_message(1)
    link.core(1, 14, struct.pack(order + "I", window))  # GetGeometry
    geometry = link.next_message(1)
    assert combined[1] == attributes[1]
    assert combined[8:44] == attributes[8:44]
    assert combined[44:48] == geometry[8:12]  # root
    assert combined[48:58] == geometry[12:22]  # x, y, width, height, border width
    assert combined[58] == geometry[1] and combined[59] == 0
    assert struct.unpack_from(order + "hhHH", combined, 48) == (13, 17, 71, 29)
    link.link_request(c.GET_WIN_ATTR_AND_GEOM, struct.pack(order + "I", window + 99), cid=1)
    assert error_code(link.next_message(1)) == 3
