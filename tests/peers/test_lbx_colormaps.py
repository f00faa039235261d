"""LBX colormap grabs against a started server (8-bit palette and true-colour displays) and the
scripted proxy of tests/peers/lbx: the cell lists against direct QueryColors, smart re-grabs,
direct allocations held until the proxy releases, freed cells reported in runs, the proxy's own
allocations and their errors."""
import struct

import pytest

from lbx.proxy import (LbxLink, decode_cells, GRAB_CMAP, RELEASE_CMAP, ALLOC_COLOR,
                       INCREMENT_PIXEL, EV_RELEASE_CMAP, EV_FREE_CELLS)
from peer_helpers import answer, nothing_pending
from test_connection_setup import RawClient
from test_lbx_link import error_code

PSEUDOCOLOR, TRUECOLOR = 3, 4
COLOURS = {18: "/usr/share/X11/rgb.txt"}


@pytest.fixture
def palette(server_factory):
    srv = server_factory(items={**COLOURS, 4: PSEUDOCOLOR})
    srv.env["TESSELLAN_SCREEN"] = "1024x768x8"
    return srv.start("-ac")


@pytest.fixture
def truecolor(server_factory):
    return server_factory(items=COLOURS).start("-ac")


def proxy(server, order="<"):
    link = LbxLink(server.display, order)
    link.start_proxy()
    link.new_client(1, order)
    assert link.next_message(1)[0] == 1
    return link


def direct(server, order="<"):
    client = RawClient(server.display, order)
    client.info = client.setup()
    screen = client.info["screens"][0]
    client.colormap = screen["colormap"]
    client.root = screen["root"]
    client.visual = next(v for vs in screen["depths"].values() for v in vs
                         if v[0] == screen["root_visual"])
    return client


def call(link, minor, body, cid=1):
    order = link.clients[cid].order
    link.link_request(minor, body, cid=cid)
    while True:
        message = link.next_message(cid)
        if message[0] in (0, 1):
            return message


def grab(link, colormap, cid=1):
    order = link.clients[cid].order
    reply = call(link, GRAB_CMAP, struct.pack(order + "I", colormap), cid)
    assert reply[0] == 1, reply
    return reply[1], reply[32:]


def release(link, colormap, cid=1):
    link.link_request(RELEASE_CMAP, struct.pack(link.clients[cid].order + "I", colormap), cid=cid)


def query_colors(client, colormap, pixels):
    client.request(91, struct.pack(client.order + f"I{len(pixels)}I", colormap, *pixels))
    head, data = answer(client)
    assert head[0] == 1, head
    return [struct.unpack_from(client.order + "HHH", data, 8 * i) for i in range(len(pixels))]


def alloc_color(client, colormap, rgb):
    client.request(84, struct.pack(client.order + "IHHH2x", colormap, *rgb))


def alloc_cells(client, colormap, count):
    client.request(86, struct.pack(client.order + "IHH", colormap, count, 0), detail=1)
    head, data = answer(client)
    assert head[0] == 1, head
    return list(struct.unpack_from(client.order + f"{count}I", data))


@pytest.mark.parametrize("order", ["<", ">"])
def test_grab_lists_the_cells_as_query_colors_gives_them(palette, order):
    client = direct(palette, order)
    writable = alloc_cells(client, client.colormap, 3)
    link = proxy(palette, order)
    flags, data = grab(link, client.colormap)
    bits = client.visual[2]
    assert flags & 0xF0 == 0 and (flags & 0x0F) + 1 == bits
    cells = decode_cells(data, flags, direct=False)
    assert len(cells) == 1
    shared = {}
    private = set()
    previous = -1
    for kind, first, last, rgbs in cells[0]:
        assert previous < first <= last
        previous = last
        if kind == "private":
            private.update(range(first, last + 1))
        else:
            shared.update(zip(range(first, last + 1), rgbs))
    assert set(writable) <= private
    assert shared, "the default colormap holds black and white"
    pixels = sorted(shared)
    expected = query_colors(client, client.colormap, pixels)
    assert [shared[p] for p in pixels] == [tuple(c >> (16 - bits) for c in rgb)
                                           for rgb in expected]


def test_regrab_after_own_release_is_smart_until_someone_allocates(palette):
    client = direct(palette)
    link = proxy(palette)
    assert grab(link, client.colormap)[0] & 0x80 == 0
    release(link, client.colormap)
    assert grab(link, client.colormap) == (0x80, b"")
    release(link, client.colormap)
    alloc_color(client, client.colormap, (0x1000, 0x2000, 0x3000))
    assert answer(client)[0][0] == 1
    flags, data = grab(link, client.colormap)
    assert flags & 0x80 == 0 and data


@pytest.mark.parametrize("order", ["<", ">"])
def test_direct_alloc_is_held_until_the_proxy_releases(palette, order):
    client = direct(palette, order)
    link = proxy(palette)
    grab(link, client.colormap)
    sequence = struct.unpack_from(order + "H", client.get_input_focus(), 2)[0]
    alloc_color(client, client.colormap, (0xFFFF, 0, 0))
    event = link.next_lbx_event()
    assert event[1] == EV_RELEASE_CMAP and link.unpack("I", event, 4)[0] == client.colormap
    assert nothing_pending(client)
    release(link, client.colormap)
    head, _ = answer(client)
    assert head[0] == 1
    assert struct.unpack_from(order + "H", head, 2)[0] == (sequence + 1) & 0xFFFF
    assert struct.unpack_from(order + "HHH", head, 8)[0] > 0xF000


def test_the_proxys_end_lets_a_held_client_go(palette):
    client = direct(palette)
    link = proxy(palette)
    grab(link, client.colormap)
    alloc_color(client, client.colormap, (0, 0xFFFF, 0))
    link.next_lbx_event()
    link.sock.close()
    assert answer(client)[0][0] == 1


def test_freed_cells_reach_the_grabbing_proxy_in_runs(palette):
    client = direct(palette)
    mid = client.info["rid_base"] | 9
    client.request(78, struct.pack("<III", mid, client.root, client.visual[0]))  # CreateColormap
    pixels = sorted(alloc_cells(client, mid, 10))
    link = proxy(palette)
    grab(link, mid)
    freed = [pixels[i] for i in (3, 4, 5, 9)]
    client.request(88, struct.pack("<II4I", mid, 0, *freed))  # FreeColors
    client.get_input_focus()
    runs = []
    for value in freed:
        if runs and runs[-1][1] + 1 == value:
            runs[-1][1] = value
        else:
            runs.append([value, value])
    for first, last in runs:
        event = link.next_lbx_event()
        assert event[1] == EV_FREE_CELLS
        assert link.unpack("III", event, 4) == (mid, first, last)
    if pixels == list(range(pixels[0], pixels[0] + 10)):
        assert [tuple(r) for r in runs] == [(pixels[3], pixels[5]), (pixels[9], pixels[9])]


def test_static_colormap_is_listed_but_not_grabbed(truecolor):
    client = direct(truecolor)
    link = proxy(truecolor)
    flags, data = grab(link, client.colormap)
    assert flags & 0x40 and flags & 0x20 and not flags & 0x80
    channels = decode_cells(data, flags, direct=True)
    assert len(channels) == 3
    # Not grabbed: direct allocations go on, the proxy's own are refused.
    alloc_color(client, client.colormap, (0x8000, 0x8000, 0x8000))
    assert answer(client)[0][0] == 1
    reply = call(link, ALLOC_COLOR, struct.pack("<IIHHH2x", client.colormap, 0, 0, 0, 0))
    assert error_code(reply) == 10  # BadAccess


def test_proxy_allocations_and_their_errors(palette):
    client = direct(palette)
    mid = client.info["rid_base"] | 9
    client.request(78, struct.pack("<III", mid, client.root, client.visual[0]))
    client.get_input_focus()
    link = proxy(palette)
    other = proxy(palette)
    grab(link, mid)
    colour = (0x1234, 0x5678, 0x9ABC)
    # A free pixel the proxy chose: taken, no reply.
    link.link_request(ALLOC_COLOR, struct.pack("<IIHHH2x", mid, 17, *colour), cid=1)
    assert link.sync(1) == []
    got = query_colors(client, mid, [17])[0]
    # The same colour at another pixel is not what AllocColor gives: BadAlloc.
    assert error_code(call(link, ALLOC_COLOR, struct.pack("<IIHHH2x", mid, 40, *got))) == 11
    link.link_request(INCREMENT_PIXEL, struct.pack("<II", mid, 17), cid=1)
    assert link.sync(1) == []
    for body, error in [(struct.pack("<II", mid, 256), 2),        # outside the colormap
                        (struct.pack("<II", 0x1234, 17), 12)]:    # BadColor
        assert error_code(call(link, INCREMENT_PIXEL, body)) == error
    # Another proxy does not hold the grab.
    assert error_code(call(other, INCREMENT_PIXEL, struct.pack("<II", mid, 17))) == 10
    assert error_code(call(other, ALLOC_COLOR, struct.pack("<IIHHH2x", mid, 18, *colour))) == 10


def test_generations_with_tags_values_and_grabs_left_open(palette):
    """Each generation ends with the link's close while the proxy holds a grab, a property
    value and tags: the next generation serves the same again (the server's exit checks that
    nothing was left)."""
    from lbx.proxy import CHANGE_PROPERTY, GET_MODIFIER_MAPPING, QUERY_FONT
    for _ in range(3):
        link = proxy(palette)
        client_colormap = struct.unpack_from(
            "<I", link.setup_block, 32 + ((link.unpack("H", link.setup_block, 16)[0] + 3) & ~3) +
            8 * link.setup_block[21] + 4)[0]
        flags, _ = grab(link, client_colormap)
        assert not flags & 0x40
        assert call(link, GET_MODIFIER_MAPPING, b"")[0] == 1
        root = struct.unpack_from("<I", link.setup_block, 32 + (
            (link.unpack("H", link.setup_block, 16)[0] + 3) & ~3) + 8 * link.setup_block[21])[0]
        reply = call(link, CHANGE_PROPERTY, struct.pack("<IIIBB2xI", root, 39, 31, 8, 0, 4))
        assert reply[0] == 1
        fid = struct.unpack_from("<I", link.clients[1].setup, 12)[0] | 1
        link.core(1, 45, struct.pack("<IH2x", fid, 5) + b"fixed")
        assert call(link, QUERY_FONT, struct.pack("<I", fid))[0] == 1
        link.sock.close()
