"""The edges of requests through the protocol: graphics contexts and their errors, a server
grab among several clients, KillClient and the close-down modes, GrabPointer's argument checks
and TranslateCoordinates between windows."""
import select as readiness
import struct

import pytest
import xcffib
import xcffib.xproto as xp

from conftest import CLIENT_DEADLINE
from peer_helpers import ERROR_CODES, protocol_error, wait_for_log
from test_connection_setup import RawClient

EM = xp.EventMask
GC = xp.GC


def root_of(conn):
    return conn.get_setup().roots[0].root


def error_of(cookie):
    """The protocol error (code, bad value, major opcode) a request ends with."""
    error = protocol_error(cookie)
    return ERROR_CODES[type(error)], getattr(error, "bad_value", None), error.major_opcode


def raw_answer(client, major, data=b"", detail=0):
    client.request(major, data, detail)
    while True:
        head, extra = client.receive()
        if head[0] in (0, 1):
            return head + extra


def window(conn, parent, x, y, w, h, border=0, klass=xp.WindowClass.InputOutput, mask=0,
           values=()):
    wid = conn.generate_id()
    conn.core.CreateWindowChecked(0, wid, parent, x, y, w, h, border, klass, 0, mask,
                                  list(values)).check()
    return wid


# --- graphics contexts ---------------------------------------------------------------------

def test_gc_requests_and_their_errors(connect, server):
    conn = connect()
    root = root_of(conn)
    gc = conn.generate_id()
    conn.core.CreateGCChecked(gc, root, GC.Function | GC.LineWidth | GC.CapStyle,
                              [xp.GX.xor, 3, xp.CapStyle.Round]).check()
    other = conn.generate_id()
    conn.core.CreateGCChecked(other, root, 0, []).check()
    conn.core.ChangeGCChecked(gc, GC.Foreground | GC.DashOffset, [0xFF00FF, 2]).check()
    conn.core.CopyGCChecked(gc, other, GC.Function | GC.LineWidth).check()
    conn.core.SetDashesChecked(gc, 1, 3, [4, 2, 1]).check()
    conn.core.SetClipRectanglesChecked(xp.ClipOrdering.YXBanded, gc, 0, 0, 2,
                                       [xp.RECTANGLE.synthetic(0, 0, 5, 5),
                                        xp.RECTANGLE.synthetic(10, 0, 5, 5)]).check()
    input_only = window(conn, root, 0, 0, 10, 10, klass=xp.WindowClass.InputOnly)
    bad = 0x7FFFFFF
    fresh = conn.generate_id
    cases = [
        # (cookie, error code, bad value or None when not checked)
        (conn.core.CreateGCChecked(fresh(), bad, 0, []), 9, bad),
        (conn.core.CreateGCChecked(fresh(), input_only, 0, []), 8, None),
        (conn.core.CreateGCChecked(fresh(), root, GC.Function, [16]), 2, 16),
        (conn.core.CreateGCChecked(fresh(), root, GC.LineStyle, [3]), 2, 3),
        (conn.core.CreateGCChecked(fresh(), root, GC.FillRule, [2]), 2, 2),
        (conn.core.CreateGCChecked(fresh(), root, GC.Tile, [bad]), 4, bad),
        (conn.core.ChangeGCChecked(bad, GC.Foreground, [1]), 13, bad),
        (conn.core.ChangeGCChecked(gc, GC.JoinStyle, [3]), 2, 3),
        (conn.core.CopyGCChecked(gc, bad, GC.Function), 13, bad),
        (conn.core.SetDashesChecked(gc, 0, 2, [1, 0]), 2, 0),
        (conn.core.SetDashesChecked(gc, 0, 0, []), 2, None),
        (conn.core.SetDashesChecked(bad, 0, 1, [1]), 13, bad),
        # Out of order for the claimed ordering.
        (conn.core.SetClipRectanglesChecked(xp.ClipOrdering.YXSorted, gc, 0, 0, 2,
                                            [xp.RECTANGLE.synthetic(0, 10, 5, 5),
                                             xp.RECTANGLE.synthetic(0, 0, 5, 5)]), 8, None),
        (conn.core.SetClipRectanglesChecked(4, gc, 0, 0, 0, []), 2, 4),
        (conn.core.FreeGCChecked(bad), 13, bad),
    ]
    for number, (cookie, code, value) in enumerate(cases):
        got_code, got_value, _ = error_of(cookie)
        assert got_code == code, (number, got_code)
        if value is not None:
            assert got_value == value, (number, got_value)
    conn.core.FreeGCChecked(other).check()
    assert error_of(conn.core.FreeGCChecked(other))[0] == 13


def test_gc_value_lists_must_match_their_mask(server):
    """CreateGC and ChangeGC with one value too few or too many: BadLength, and nothing made."""
    client = RawClient(server.display)
    info = client.setup()
    root = info["screens"][0]["root"]
    base = info["rid_base"]
    mask = GC.Function | GC.LineWidth
    cases = [
        (55, struct.pack("<IIII", base + 1, root, mask, 3)),                # one value short
        (55, struct.pack("<IIIIII", base + 2, root, mask, 3, 1, 7)),        # one too many
        (55, struct.pack("<III", base + 3, root, mask)),                     # none at all
    ]
    for major, body in cases:
        error = raw_answer(client, major, body)
        assert (error[0], error[1], error[10]) == (0, 16, major), error[:12].hex()
    # None of those ids was taken: each can still be used.
    for i in (1, 2, 3):
        client.request(55, struct.pack("<IIII", base + i, root, GC.LineWidth, 2))
        reply = raw_answer(client, 43)
        assert reply[0] == 1, reply[:12].hex()
    error = raw_answer(client, 56, struct.pack("<III", base + 1, mask, 3))
    assert (error[0], error[1], error[10]) == (0, 16, 56)
    client.close()


# --- server grab ---------------------------------------------------------------------------

def pending(client, timeout):
    return bool(readiness.select([client.sock], [], [], timeout)[0])


def test_grab_server_holds_every_other_client_until_ungrab(server):
    grabber = RawClient(server.display)
    grabber.setup()
    waiters = [RawClient(server.display) for _ in range(3)]
    for w in waiters:
        w.setup()
    grabber.request(36)
    grabber.get_input_focus()  # the grab is in force
    for w in waiters:
        w.request(43)
        w.request(43)
    # Nobody else is served while the grab lasts, and a waiter may leave meanwhile.
    assert not any(pending(w, 0.3) for w in waiters)
    waiters[0].close()
    grabber.get_input_focus()
    grabber.request(37)
    grabber.get_input_focus()
    for w in waiters[1:]:
        assert pending(w, CLIENT_DEADLINE), "a waiter was not served after the grab ended"
        for sequence in (1, 2):
            reply, _ = w.receive()
            assert reply[0] == 1 and struct.unpack_from("<H", reply, 2)[0] == sequence
    grabber.close()
    for w in waiters[1:]:
        w.close()


def test_grab_server_waiters_grab_in_turn(server):
    """Three clients send GrabServer while a fourth holds the grab: none is answered until it
    lets go. Then exactly one wins and the other two stay unanswered while it holds the grab;
    the winner lets go and kills one of them in the same turn, and the last still gets the
    grab. Here the waiting clients' requests are simply not read while another holds the
    grab; the list of suspended grab waiters that UngrabServer wakes is reached only by the
    unit test (UngrabServerWakesEveryWaiter)."""
    holder = RawClient(server.display)
    holder.setup()
    waiters = [RawClient(server.display) for _ in range(3)]
    windows = {}
    for w in waiters:
        info = w.setup()
        windows[w] = info["rid_base"] + 1
        w.request(1, struct.pack("<IIhhHHHHII", windows[w], info["screens"][0]["root"], 0, 0,
                                 10, 10, 0, 1, 0, 0))
        w.get_input_focus()
    holder.request(36)
    holder.get_input_focus()
    for w in waiters:
        w.request(36)
        w.request(43)
    assert not any(pending(w, 0.2) for w in waiters)
    holder.request(37)

    def next_winner(candidates):
        readiness.select([c.sock for c in candidates], [], [], 10)
        ready = [w for w in candidates if pending(w, 0.2)]
        assert len(ready) == 1, "the grab went to none or to two clients at once"
        reply, _ = ready[0].receive()
        assert reply[0] == 1 and struct.unpack_from("<H", reply, 2)[0] == 4
        return ready[0]

    winner = next_winner(waiters)
    others = [w for w in waiters if w is not winner]
    assert not any(pending(w, 0.2) for w in others)
    # Let go and kill the first of the waiters in one write: the server runs both in one turn.
    doomed, last = others
    winner.sock.sendall(struct.pack("<BxH", 37, 1) +
                        struct.pack("<BxHI", 113, 2, windows[doomed]))
    assert doomed.closed_by_server()
    assert next_winner([last]) is last
    last.request(37)
    last.get_input_focus()
    for c in (holder, winner, last):
        c.close()


# --- KillClient and close-down modes ---------------------------------------------------------

def test_kill_client_of_another_clients_resource(connect, server):
    keeper = connect()
    root = root_of(keeper)
    victim = RawClient(server.display)
    info = victim.setup()
    wid = info["rid_base"] + 5
    victim.request(1, struct.pack("<IIhhHHHHII", wid, root, 0, 0, 10, 10, 0, 1, 0, 0), detail=0)
    victim.get_input_focus()
    assert keeper.core.GetGeometry(wid).reply().width == 10
    keeper.core.KillClientChecked(wid).check()
    assert victim.closed_by_server()
    assert error_of(keeper.core.GetGeometry(wid))[0] == 9
    # An id no client owns.
    code, value, _ = error_of(keeper.core.KillClientChecked(0x7FFFFFF))
    assert (code, value) == (2, 0x7FFFFFF)


@pytest.fixture
def audited(server_factory):
    """A server that logs each client's end, and a client that keeps it from resetting."""
    srv = server_factory().start("-audit", "2")
    keeper = xcffib.connect(display=srv.name)
    yield srv, keeper
    keeper.disconnect()


def leave(srv, conn):
    """Disconnects and waits until the server has closed the client down."""
    index = conn.get_setup().resource_id_base >> 22
    conn.disconnect()
    wait_for_log(srv, f"client {index} disconnected")


@pytest.mark.parametrize("mode,kill", [
    (xp.CloseDown.RetainPermanent, "resource"),
    (xp.CloseDown.RetainTemporary, "resource"),
    (xp.CloseDown.RetainTemporary, "all temporary"),
])
def test_close_down_modes(audited, mode, kill):
    srv, keeper = audited
    root = root_of(keeper)
    leaver = xcffib.connect(display=srv.name)
    leaver.core.SetCloseDownModeChecked(mode).check()
    wid = window(leaver, root, 1, 1, 12, 12)
    leave(srv, leaver)
    # The resources stay after their client has gone, until killed.
    assert keeper.core.GetGeometry(wid).reply().width == 12
    keeper.core.KillClientChecked(wid if kill == "resource" else xp.Kill.AllTemporary).check()
    assert error_of(keeper.core.GetGeometry(wid))[0] == 9
    assert error_of(keeper.core.SetCloseDownModeChecked(3))[:2] == (2, 3)


def test_destroy_all_is_the_default_and_all_temporary_spares_permanent(audited):
    srv, keeper = audited
    root = root_of(keeper)
    plain = xcffib.connect(display=srv.name)
    gone = window(plain, root, 1, 1, 5, 5)
    leave(srv, plain)
    assert error_of(keeper.core.GetGeometry(gone))[0] == 9
    permanent = xcffib.connect(display=srv.name)
    permanent.core.SetCloseDownModeChecked(xp.CloseDown.RetainPermanent).check()
    wid = window(permanent, root, 1, 1, 7, 7)
    leave(srv, permanent)
    keeper.core.KillClientChecked(xp.Kill.AllTemporary).check()
    assert keeper.core.GetGeometry(wid).reply().width == 7


# --- GrabPointer -----------------------------------------------------------------------------

def test_grab_pointer_argument_checks(connect):
    conn = connect()
    root = root_of(conn)
    mapped = window(conn, root, 0, 0, 20, 20)
    conn.core.MapWindowChecked(mapped).check()
    unmapped = window(conn, root, 0, 0, 20, 20)
    bad = 0x7FFFFFF
    good = dict(owner=0, window=mapped, mask=EM.ButtonPress, pointer=1, keyboard=1, confine=0,
                cursor=0, time=0)
    cases = [
        # changed arguments, error code, bad value
        (dict(mask=EM.KeyPress), 2, EM.KeyPress),
        (dict(mask=EM.ButtonPress | EM.Exposure), 2, EM.ButtonPress | EM.Exposure),
        (dict(mask=EM.KeyRelease | EM.PointerMotion), 2, EM.KeyRelease | EM.PointerMotion),
        (dict(pointer=2), 2, 2),
        (dict(keyboard=2), 2, 2),
        (dict(owner=2), 2, 2),
        (dict(window=bad), 3, bad),
        (dict(confine=bad), 3, bad),
        (dict(cursor=bad), 6, bad),
    ]
    for change, code, value in cases:
        a = dict(good, **change)
        cookie = conn.core.GrabPointer(a["owner"], a["window"], a["mask"], a["pointer"],
                                       a["keyboard"], a["confine"], a["cursor"], a["time"])
        assert error_of(cookie)[:2] == (code, value), change
    statuses = [
        ({}, xp.GrabStatus.Success),
        (dict(window=unmapped), xp.GrabStatus.NotViewable),
        (dict(confine=unmapped), xp.GrabStatus.NotViewable),
        (dict(time=0xFFFFFFF0), xp.GrabStatus.InvalidTime),
    ]
    for change, status in statuses:
        a = dict(good, **change)
        reply = conn.core.GrabPointer(a["owner"], a["window"], a["mask"], a["pointer"],
                                      a["keyboard"], a["confine"], a["cursor"], a["time"]).reply()
        assert reply.status == status, change
        conn.core.UngrabPointerChecked(0).check()


# --- TranslateCoordinates --------------------------------------------------------------------

def test_translate_coordinates_between_windows(connect):
    conn = connect()
    root = root_of(conn)
    # Origins (inside the border) in root coordinates: outer (8, 9); inner (8+8, 9+9).
    outer = window(conn, root, 5, 6, 100, 100, border=3)
    inner = window(conn, outer, 7, 8, 30, 30, border=1)
    conn.core.MapWindowChecked(inner).check()
    conn.core.MapWindowChecked(outer).check()
    cases = [
        # source, destination, point, expected point, expected child
        (root, outer, (10, 10), (2, 1), 0),
        (root, outer, (16 + 4, 18 + 4), (12, 13), inner),
        (inner, outer, (0, 0), (8, 9), inner),
        (outer, inner, (8, 9), (0, 0), 0),
        (inner, root, (1, 2), (17, 20), outer),
        (outer, outer, (-3, 200), (-3, 200), 0),
    ]
    for source, destination, (x, y), expected, child in cases:
        reply = conn.core.TranslateCoordinates(source, destination, x, y).reply()
        assert reply.same_screen == 1
        assert (reply.dst_x, reply.dst_y) == expected, (source, destination, x, y)
        assert reply.child == child, (source, destination, x, y)
    assert error_of(conn.core.TranslateCoordinates(root, 0x7FFFFFF, 0, 0))[:2] == \
        (3, 0x7FFFFFF)
    assert error_of(conn.core.TranslateCoordinates(0x7FFFFFF, root, 0, 0))[:2] == \
        (3, 0x7FFFFFF)


# --- one request of each implemented opcode -------------------------------------------------

@pytest.fixture(params=["<", ">"], ids=["lsb-first", "msb-first"])
def order(request):
    return request.param


def minimal_requests(p, wid, other, foreign, gc, gc2, root):
    """(opcode, detail, body, has reply): the least valid request of each core opcode served
    today, in an order in which each is valid."""
    name = b"TX_MINIMAL"
    event = bytes([33, 32]) + bytes(2) + p("II", wid, 31) + bytes(20)
    return [
        (1, 0, p("IIhhHHHHII", wid, root, 0, 0, 10, 10, 0, 1, 0, 0), False),
        (1, 0, p("IIhhHHHHII", other, root, 0, 0, 5, 5, 0, 1, 0, 0), False),
        (2, 0, p("II", wid, 0), False),
        (3, 0, p("I", wid), True),
        (6, 0, p("I", foreign), False),
        (7, 0, p("IIhh", other, wid, 1, 1), False),
        (8, 0, p("I", wid), False),
        (9, 0, p("I", wid), False),
        (12, 0, p("IH2x", wid, 0), False),
        (13, 0, p("I", wid), False),
        (14, 0, p("I", wid), True),
        (15, 0, p("I", wid), True),
        (16, 0, p("H2x", len(name)) + name + bytes(-len(name) % 4), True),
        (17, 0, p("I", 1), True),
        (18, 0, p("IIIB3xI", wid, 1, 31, 8, 0), False),
        (20, 0, p("IIIII", wid, 1, 0, 0, 1), True),
        (21, 0, p("I", wid), True),
        (19, 0, p("II", wid, 1), False),
        (114, 0, p("IHh", wid, 0, 0), False),
        (22, 0, p("III", wid, 1, 0), False),
        (23, 0, p("I", 1), True),
        (24, 0, p("IIIII", wid, 1, 31, 0, 0), False),
        (25, 0, p("II", wid, 0) + event, False),
        (26, 0, p("IHBBIII", wid, 4, 1, 1, 0, 0, 0), True),
        (30, 0, p("IIH2x", 0, 0, 4), False),
        (27, 0, p("I", 0), False),
        (28, 0, p("IHBBIIBxH", wid, 4, 1, 1, 0, 0, 1, 0), False),
        (29, 1, p("IH2x", wid, 0), False),
        (31, 0, p("IIBB2x", wid, 0, 1, 1), True),
        (32, 0, p("I", 0), False),
        (33, 0, p("IHBBB3x", wid, 0, 9, 1, 1), False),
        (34, 9, p("IH2x", wid, 0), False),
        (35, 0, p("I", 0), False),
        (36, 0, b"", False),
        (37, 0, b"", False),
        (40, 0, p("IIhh", wid, root, 0, 0), True),
        (43, 0, b"", True),
        (55, 0, p("III", gc, wid, 0), False),
        (55, 0, p("III", gc2, wid, 0), False),
        (56, 0, p("II", gc, 0), False),
        (57, 0, p("III", gc, gc2, 0), False),
        (58, 0, p("IHH", gc, 0, 1) + bytes([1, 0, 0, 0]), False),
        (59, 0, p("Ihh", gc, 0, 0), False),
        (60, 0, p("I", gc2), False),
        (97, 0, p("IHH", wid, 16, 16), True),
        (98, 0, p("H2x", 4) + b"NONE", True),
        (99, 0, b"", True),
        (101, 0, p("BB2x", 9, 1), True),
        (107, 0, p("hhBB2x", -1, -1, 2, 2), False),
        (108, 0, b"", True),
        (109, 0, p("BxH", 0, 4) + bytes([192, 0, 2, 9]), False),
        (110, 0, b"", True),
        (111, 1, b"", False),
        (112, 0, b"", False),
        (113, 0, p("I", 0), False),
        (115, 0, b"", False),
        (119, 0, b"", True),
        (10, 0, p("I", wid), False),
        (11, 0, p("I", wid), False),
        (5, 0, p("I", wid), False),
        (4, 0, p("I", wid), False),
        (127, 0, b"", False),
    ]


def test_each_implemented_request_answered_as_the_protocol_says(connect, server, order):
    from xproto_layout import layout

    helper = connect()
    foreign = window(helper, root_of(helper), 0, 0, 4, 4)
    client = RawClient(server.display, order)
    info = client.setup()
    base = info["rid_base"]
    root = info["screens"][0]["root"]
    p = lambda fmt, *values: struct.pack(order + fmt, *values)  # noqa: E731
    sequence = 0
    for major, detail, body, has_reply in minimal_requests(p, base + 1, base + 2, foreign,
                                                           base + 3, base + 4, root):
        client.request(major, body, detail)
        sequence += 1
        if not has_reply:
            continue
        head, extra = client.receive()
        while head[0] not in (0, 1):
            head, extra = client.receive()
        data = head + extra
        assert data[0] == 1, (major, data[:12].hex())
        assert struct.unpack_from(order + "H", data, 2)[0] == sequence & 0xFFFF, major
        # The reply is as long as its fields say.
        little = data if order == "<" else None
        if little is not None:
            _, end = layout().reply_fields(major, data)
            assert max(32, end + (-end % 4)) == len(data), (major, end, len(data))
    # Every void request went without an error: the next answer is this reply.
    client.request(43)
    sequence += 1
    head, _ = client.receive()
    while head[0] not in (0, 1):
        head, _ = client.receive()
    assert head[0] == 1 and struct.unpack_from(order + "H", head, 2)[0] == sequence, \
        head[:12].hex()
    client.close()
