"""The LBX tag store against a started server, driven by the scripted proxy of tests/peers/lbx:
the tag-cached modifier map, keyboard mapping and font information, their invalidation when
the state changes (a direct client or xmodmap changes the map, a font closes), and proxies of
either byte order."""
import struct
import subprocess

import pytest

from lbx.proxy import (LbxLink, TagStore, tag_event, unpack_font_info, option,
                       GET_MODIFIER_MAPPING, GET_KEYBOARD_MAPPING, QUERY_FONT, GET_PROPERTY,
                       INVALIDATE_TAG, EV_INVALIDATE_TAG, EV_SEND_TAG_DATA, OPT_TAGS, TAG_MODMAP,
                       TAG_KEYMAP, TAG_FONT)
from test_lbx_link import direct_client, error_code, intern_atom, rid_base, root_window

ORDERS = [("<", "<"), (">", ">"), ("<", ">")]  # (link, proxied client)


@pytest.fixture
def open_server(server_factory):
    return server_factory().start("-ac")


# The option list of a proxy that turns tags off.
TAGS_OFF = bytes([1]) + option(OPT_TAGS, b"\0")


def proxy(server, link_order="<", client_order=None, clients=(1,), options=b"\0"):
    link = LbxLink(server.display, link_order)
    link.start_proxy(options)
    for cid in clients:
        link.new_client(cid, client_order or link_order)
        assert link.next_message(cid)[0] == 1
    link.tags = TagStore(link)
    return link


def lbx_call(link, cid, minor, body=b""):
    """The reply (or error) of an LBX request; core events before it are passed over."""
    link.link_request(minor, body, cid=cid)
    return next_answer(link, cid)


def next_answer(link, cid):
    while True:
        message = link.next_message(cid)
        if message[0] in (0, 1):
            return message


def direct_reply(direct, major, body=b"", detail=0):
    direct.request(major, body, detail)
    return direct_answer(direct)


def direct_answer(direct):
    """The next reply of a direct client, past its events (MappingNotify and such)."""
    while True:
        reply, data = direct.receive()
        if reply[0] in (0, 1):
            assert reply[0] == 1, reply
            return reply, data


def modifier_map(link, cid=1):
    reply = lbx_call(link, cid, GET_MODIFIER_MAPPING)
    tag, data, sent = link.tags.reply(cid, reply)
    return reply[1], tag, data, sent


@pytest.mark.parametrize("link_order, client_order", ORDERS)
def test_modifier_map_tag_is_sent_once_per_proxy_and_invalidated(open_server, link_order,
                                                                  client_order):
    direct = direct_client(open_server)
    reply, expected = direct_reply(direct, 119)  # GetModifierMapping
    first = proxy(open_server, link_order, client_order)
    second = proxy(open_server, "<")
    keys, tag, data, sent = modifier_map(first)
    assert sent and tag != 0 and (keys, data) == (reply[1], expected)
    again = modifier_map(first)
    assert again == (keys, tag, data, False)
    assert modifier_map(second) == (keys, tag, data, True)

    # xmodmap changes the map: every holder is told, and the next request gets a new tag.
    scroll_lock = subprocess.run(["xmodmap", "-e", "add mod3 = Scroll_Lock"],
                                 env=open_server.client_env(), capture_output=True, timeout=30)
    assert scroll_lock.returncode == 0, scroll_lock.stderr
    for link in (first, second):
        event = link.next_lbx_event()
        assert tag_event(link, event) == (EV_INVALIDATE_TAG, tag, TAG_MODMAP)
        link.tags.invalidated(event)
    keys, new_tag, data, sent = modifier_map(first)
    assert sent and new_tag not in (0, tag)
    reply, expected = direct_reply(direct, 119)
    assert (keys, data) == (reply[1], expected)
    mod3 = data[3 * keys:4 * keys]
    assert any(mod3), "Scroll_Lock is in mod3"


def test_invalidate_tag_drops_only_the_senders_copy(open_server):
    first = proxy(open_server)
    second = proxy(open_server)
    _, tag, _, _ = modifier_map(first)
    modifier_map(second)
    first.link_request(INVALIDATE_TAG, struct.pack("<I", tag), cid=1)  # uncounted, no reply
    assert modifier_map(first)[2:] == (first.tags.data[tag], True)
    assert modifier_map(second)[3] is False
    # An unknown tag is ignored.
    first.link_request(INVALIDATE_TAG, struct.pack("<I", 0x12345), cid=1)
    assert first.sync(1) == []


@pytest.mark.parametrize("link_order, client_order", ORDERS)
def test_keyboard_mapping_tag(open_server, link_order, client_order):
    direct = direct_client(open_server)
    low, high = direct.info["min_keycode"], direct.info["max_keycode"]
    count = high - low + 1
    reply, expected = direct_reply(direct, 101, struct.pack("<BB2x", low, count))
    link = proxy(open_server, link_order, client_order)
    order = link.clients[1].order

    def keyboard_map(first, n):
        reply = lbx_call(link, 1, GET_KEYBOARD_MAPPING, struct.pack("BB2x", first, n))
        return (reply[1],) + link.tags.reply(1, reply)

    width, tag, data, sent = keyboard_map(low, count)
    assert sent and tag != 0 and width == reply[1]
    words = len(data) // 4
    assert struct.unpack(order + f"{words}I", data) == struct.unpack(f"<{words}I", expected)
    assert keyboard_map(low, count) == (width, tag, data, False)
    # Another range is answered in full, without the tag.
    width, other, part, sent = keyboard_map(low + 1, 2)
    assert sent and other == 0 and part == data[4 * width:12 * width]

    # Bounds: the first key code, then the count, as error values.
    for first, n, value in [(low - 1, 1, low - 1), (high + 1, 1, high + 1), (high, 2, 2)]:
        error = lbx_call(link, 1, GET_KEYBOARD_MAPPING, struct.pack("BB2x", first, n))
        assert error_code(error) == 2
        assert struct.unpack_from(order + "I", error, 4)[0] == value

    # A direct ChangeKeyboardMapping invalidates the tag.
    symbols = struct.unpack_from(f"<{reply[1]}I", expected, 0)
    direct.request(100, struct.pack("<BB2x", low, reply[1]) +
                   struct.pack(f"<{reply[1]}I", *symbols), detail=1)
    event = link.next_lbx_event()
    assert tag_event(link, event) == (EV_INVALIDATE_TAG, tag, TAG_KEYMAP)


def open_font(link, cid, fid, name):
    order = link.clients[cid].order
    link.core(cid, 45, struct.pack(order + "IH2x", fid, len(name)) + name)


def font_fields(body, order):
    """The QueryFont reply from its byte 8 as values: bounds, fields, properties, infos."""
    fields = struct.unpack_from(order + "6h4x6h4xHHHHBBBBhhI", body, 0)
    properties, count = fields[15], fields[22]
    props = struct.unpack_from(order + f"{2 * properties}I", body, 52)
    infos = struct.unpack_from(order + "6h" * count, body, 52 + 8 * properties)
    return fields, props, infos


def bits(value):
    return 1 if value == 0 else 1 + abs(value).bit_length()


def compressible(fields):
    low, high = fields[0:6], fields[6:12]
    # (left, right, width, ascent, descent, attributes): 6, 7, 6, 6, 7 bits.
    limits = (6, 7, 6, 6, 7)
    return low[5] == high[5] and all(max(bits(low[i]), bits(high[i])) <= limits[i]
                                     for i in range(5))


# The default text font and the cursor font stay open in the server.
SERVER_FONTS = (b"fixed", b"cursor")


@pytest.mark.parametrize("link_order, client_order", ORDERS)
@pytest.mark.parametrize("name", [b"fixed", b"-misc-fixed-medium-r-normal--20-*", b"cursor",
                                  b"-adobe-helvetica-bold-r-normal--34-*-100-100-p-*-iso8859-1"])
def test_font_information_equals_query_font_and_dies_with_the_font(open_server, link_order,
                                                                    client_order, name):
    direct = direct_client(open_server)
    fid = direct.info["rid_base"] | 1
    direct.request(45, struct.pack("<IH2x", fid, len(name)) + name)
    reply, body = direct_reply(direct, 47, struct.pack("<I", fid))
    expected = font_fields(reply[8:] + body, "<")
    direct.request(46, struct.pack("<I", fid))  # CloseFont: the proxy's is the last reference
    direct.get_input_focus()

    link = proxy(open_server, link_order, client_order)
    order = link.clients[1].order
    own = rid_base(link, 1) | 1
    open_font(link, 1, own, name)
    gc = rid_base(link, 1) | 2
    link.core(1, 55, struct.pack(order + "IIII", gc, root_window(link), 0x4000, own))  # CreateGC
    answer = lbx_call(link, 1, QUERY_FONT, struct.pack(order + "I", own))
    tag, info, sent = link.tags.reply(1, answer)
    assert sent and tag != 0
    assert answer[1] == (1 if expected[2] and compressible(expected[0]) else 0)
    assert font_fields(unpack_font_info(info, answer[1], order), order) == expected
    # Through the GC: the same font, no data.
    again = lbx_call(link, 1, QUERY_FONT, struct.pack(order + "I", gc))
    assert link.tags.reply(1, again) == (tag, info, False)

    # The font's last reference goes (the GC holds one): the tag goes with it.
    link.core(1, 46, struct.pack(order + "I", own))        # CloseFont
    assert link.sync(1) == [] and not link.lbx_events
    link.core(1, 60, struct.pack(order + "I", gc))         # FreeGC
    if name in SERVER_FONTS:
        # The server's own reference keeps the font, and the tag with it.
        assert link.sync(1) == [] and not link.lbx_events
        return
    event = link.next_lbx_event()
    assert tag_event(link, event) == (EV_INVALIDATE_TAG, tag, TAG_FONT)
    # Opened again: new information, a new tag.
    open_font(link, 1, own, name)
    answer = lbx_call(link, 1, QUERY_FONT, struct.pack(order + "I", own))
    new_tag, _, sent = link.tags.reply(1, answer)
    assert sent and new_tag not in (0, tag)


def test_query_font_errors(open_server):
    link = proxy(open_server)
    assert error_code(lbx_call(link, 1, QUERY_FONT, struct.pack("<I", 0x1234))) == 7  # BadFont
    # Only clients on a link ask for tags.
    direct = direct_client(open_server)
    major = link.major
    direct.request(major, struct.pack("<I", 0), detail=QUERY_FONT)
    error, _ = direct.receive()
    assert error[0] == 0 and error[1] == link.error


def list_fonts(direct, pattern, limit=1000):
    direct.request(49, struct.pack("<HH", limit, len(pattern)) + pattern)  # ListFonts
    reply, data = direct_answer(direct)
    names, at = [], 0
    for _ in range(struct.unpack_from("<H", reply, 8)[0]):
        names.append(data[at + 1:at + 1 + data[at]])
        at += 1 + data[at]
    return names


def test_a_proxy_without_tags_gets_every_reply_with_its_data(open_server):
    """A proxy that turned tags off keeps nothing: each tag-cached reply, asked twice, carries
    tag 0 and the data, and a property read gets the range it asked for."""
    direct = direct_client(open_server)
    _, modifiers = direct_reply(direct, 119)
    low = direct.info["min_keycode"]
    _, symbols = direct_reply(direct, 101, struct.pack("<BB2x", low, 4))
    fid = direct.info["rid_base"] | 1
    direct.request(45, struct.pack("<IH2x", fid, 5) + b"fixed")
    reply, body = direct_reply(direct, 47, struct.pack("<I", fid))
    font = font_fields(reply[8:] + body, "<")
    link = proxy(open_server, options=TAGS_OFF)
    root = root_window(link)
    atom = direct.intern_atom(b"LBX_UNTAGGED")
    value = bytes(range(100))
    direct.request(18, struct.pack("<IIIB3xI", root, atom, 31, 8, len(value)) + value)  # STRING
    direct.get_input_focus()
    own = rid_base(link, 1) | 1
    open_font(link, 1, own, b"fixed")

    cases = [
        ("modifier map", GET_MODIFIER_MAPPING, b"", 8, lambda data: data == modifiers),
        ("keyboard map", GET_KEYBOARD_MAPPING, struct.pack("<BB2x", low, 4), 8,
         lambda data: data == symbols),
        ("font", QUERY_FONT, struct.pack("<I", own), 8,
         lambda data: font_fields(unpack_font_info(data, 0, "<"), "<") == font),
        # Long offset 1, length 5: bytes 4-23.
        ("property", GET_PROPERTY, struct.pack("<IIIB3xII", root, atom, 0, 0, 1, 5), 20,
         lambda data: data == value[4:24]),
    ]
    for what, minor, request, tag_offset, expected in cases:
        for attempt in range(2):
            answer = lbx_call(link, 1, minor, request)
            tag, data, sent = link.tags.reply(1, answer, tag_offset)
            assert (tag, sent) == (0, True), (what, attempt)
            if minor == QUERY_FONT:
                data = data if answer[1] == 0 else unpack_font_info(data, 1, "<")
                assert font_fields(data, "<") == font, what
            else:
                assert expected(data), (what, attempt)
    assert link.tags.data == {}


# The smallest tag cache of the proxy of the X distribution the server must keep serving: a proxy
# that has shown nothing of its cache gets no more tagged data than that holds.
SMALL_TAG_CACHE = 100000
STRING = 31


def test_tagged_data_stays_within_what_a_proxy_has_shown_it_keeps(open_server):
    """One client loads large fonts through a proxy that has shown nothing of its cache: the
    server tags no more data than the smallest cache holds (past that the data goes with tag
    0). Once the proxy has kept values its clients set (it answered the server's requests for
    them), more is tagged, but no more than it has kept."""
    from test_lbx_properties import lbx_change, tag_data
    direct = direct_client(open_server)
    names = list_fonts(direct, b"-adobe-courier-*-iso10646-1")
    link = proxy(open_server)
    link.tags = TagStore(link, SMALL_TAG_CACHE)
    base = rid_base(link, 1)
    received, untagged = 0, []
    for index, name in enumerate(names[:20]):
        fid = base | (index + 1)
        open_font(link, 1, fid, name)
        answer = lbx_call(link, 1, QUERY_FONT, struct.pack("<I", fid))
        tag, info, sent = link.tags.reply(1, answer)  # TagCacheFull past the cache
        received += len(info) if sent else 0
        if tag == 0:
            untagged.append((fid, len(info)))
    assert received > 3 * SMALL_TAG_CACHE, "the fonts fill the small cache three times"
    assert untagged, "past what the proxy has shown the font information goes untagged"

    # The proxy keeps four values of 100,000 B its client sets, answering the server's request
    # for each: the answered one aside, it has then shown it keeps the fonts and 300,000 B.
    # It gives the values up again.
    link.tags.capacity = None
    root = root_window(link)
    fonts_held = link.tags.held()
    values = []
    for index in range(4):
        atom = struct.unpack_from("<I", intern_atom(link, 1, b"LBX_KEPT_%d" % index), 8)[0]
        reply = lbx_change(link, 1, root, atom, STRING, 8, 100000)
        tag = struct.unpack_from("<I", reply, 8)[0]
        event = link.next_lbx_event()
        assert tag_event(link, event)[:2] == (EV_SEND_TAG_DATA, tag)
        link.tags.data[tag] = bytes(100000)
        tag_data(link, tag, bytes(100000))
        values.append(tag)
    for tag in values:
        link.tags.give_up(tag)
    assert link.sync(1) == []
    link.tags.capacity = fonts_held + 300000
    tagged = 0
    for fid, _ in untagged:
        answer = lbx_call(link, 1, QUERY_FONT, struct.pack("<I", fid))
        tag, _, _ = link.tags.reply(1, answer)  # TagCacheFull past what it has shown
        tagged += tag != 0
    assert tagged > 0, "fonts are tagged within what the proxy has shown it keeps"
    assert link.tags.held() > SMALL_TAG_CACHE


TAG_KINDS = ["modifier map", "keyboard map", "font", "property"]


def tagged_read(link, kind, subject):
    """(tag, sent) of one read of the kind's data through client 1 of the link."""
    if kind == "modifier map":
        minor, body, tag_offset = GET_MODIFIER_MAPPING, b"", 8
    elif kind == "keyboard map":
        minor, body, tag_offset = GET_KEYBOARD_MAPPING, struct.pack("<BB2x", *subject), 8
    elif kind == "font":
        minor, body, tag_offset = QUERY_FONT, struct.pack("<I", subject), 8
    else:
        minor, tag_offset = GET_PROPERTY, 20
        body = struct.pack("<IIIB3xII", *subject, 0, 0, 0, 1000)
    tag, _, sent = link.tags.reply(1, lbx_call(link, 1, minor, body), tag_offset)
    return tag, sent


@pytest.mark.parametrize("shared", [False, True], ids=["sole", "shared"])
@pytest.mark.parametrize("kind", TAG_KINDS)
def test_a_tag_given_up_by_its_last_holder_dies(open_server, kind, shared):
    """A proxy gives a tag up (LbxInvalidateTag): when no proxy holds it any more it dies and
    the next read is answered with the data under a new tag; while another proxy holds it, the
    next read gets the data under the same tag."""
    direct = direct_client(open_server)
    links = [proxy(open_server) for _ in range(2 if shared else 1)]
    subject = None
    if kind == "keyboard map":
        subject = (direct.info["min_keycode"], 8)
    elif kind == "font":
        subject = rid_base(links[0], 1) | 1
        for link in links:
            open_font(link, 1, rid_base(link, 1) | 1, b"-misc-fixed-medium-r-normal--20-*")
    elif kind == "property":
        atom = direct.intern_atom(b"LBX_GIVEN_UP")
        value = bytes(range(200))
        root = root_window(links[0])
        direct.request(18, struct.pack("<IIIB3xI", root, atom, STRING, 8, len(value)) + value)
        direct.get_input_focus()
        subject = (root, atom)
    first, second = links[0], links[-1]
    tag, sent = tagged_read(first, kind, subject)
    assert sent and tag != 0
    if shared:
        assert tagged_read(second, kind, rid_base(second, 1) | 1 if kind == "font" else subject) \
            == (tag, True)
    first.tags.give_up(tag, cid=1)
    again, sent = tagged_read(first, kind, subject)
    assert sent, "the data goes again to the proxy that gave it up"
    if shared:
        assert again == tag, "a tag another proxy holds lives on"
    else:
        assert again not in (0, tag), "a tag no proxy holds dies: the data comes under a new one"
