"""RECORD: a python3-xlib recorder on its own connections records raw clients of either byte
order; xcffib.record checks the requests' errors and GetContext."""
import json
import os
import struct
import subprocess
import time

import pytest
import xcffib
import xcffib.record as xr
import xcffib.xproto as xp
import xcffib.xtest

from test_connection_setup import RawClient, pad

RECORDER = os.path.join(os.path.dirname(__file__), "record_recorder.py")


class Recorder:
    def __init__(self, server, headers, specifiers, kind):
        self.process = subprocess.Popen(
            ["/usr/bin/python3", RECORDER, server.name, str(headers),
             ",".join(hex(s) for s in specifiers), kind],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        assert line, self.process.stderr.read()
        self.context = json.loads(line)["context"]

    def finish(self, server):
        """Disables the context from another connection; the replies up to EndOfData."""
        control = xcffib.connect(display=server.name)
        control(xr.key).DisableContext(self.context, is_checked=True).check()
        control.disconnect()
        out, err = self.process.communicate(timeout=30)
        assert self.process.returncode == 0, err
        replies = json.loads(out)
        for reply in replies:
            reply["data"] = bytes.fromhex(reply["data"])
        assert replies[0]["category"] == 4 and replies[-1]["category"] == 5
        return replies[1:-1]


def raw_request(order, major, data=b"", detail=0):
    body = pad(data)
    return struct.pack(order + "BBH", major, detail, 1 + len(body) // 4) + body


def test_requests_byte_exact_grouped_and_big(server):
    order = "<"
    client = RawClient(server.display, order)
    info = client.setup()
    base, root = info["rid_base"], info["screens"][0]["root"]
    recorder = Recorder(server, 0, [base], "requests")

    # Three requests in one write are served in one round: one reply holds all three.
    name = b"TX_RECORD"
    batch = (raw_request(order, 127) + raw_request(order, 127) +
             raw_request(order, 16, struct.pack(order + "H2x", len(name)) + name) +
             raw_request(order, 43))
    client.sock.sendall(batch)
    atom = struct.unpack_from(order + "I", client.receive()[0], 8)[0]
    client.receive()

    query = raw_request(order, 98, struct.pack(order + "H2x", 12) + b"BIG-REQUESTS")
    client.sock.sendall(query)
    bigreq = client.receive()[0][9]
    enable = raw_request(order, bigreq)
    client.sock.sendall(enable)
    client.receive()
    # A 300,000-byte ChangeProperty with the 32-bit length of a big request.
    payload = bytes(range(256)) * 1171 + bytes(300000 - 256 * 1171)
    words = 7 + len(payload) // 4
    big = (struct.pack(order + "BBHI", 18, 0, 0, words) +
           struct.pack(order + "IIIB3xI", root, atom, 31, 8, len(payload)) + payload)
    client.sock.sendall(big)
    sync = raw_request(order, 43)
    client.sock.sendall(sync)
    client.receive()
    replies = recorder.finish(server)

    requests = [r for r in replies if r["category"] == 1]
    assert all(r["id_base"] == base and not r["swapped"] and r["header"] == 0
               for r in requests)
    assert requests[0]["data"] == batch
    assert any(r["data"] == big for r in requests)
    # Every byte the client sent, in order, and nothing else.
    assert b"".join(r["data"] for r in requests) == batch + query + enable + big + sync
    client.close()


@pytest.mark.parametrize("order", ["<", ">"], ids=["lsb-first", "msb-first"])
def test_future_client_started_and_died(server, order):
    recorder = Recorder(server, 0, [2], "clients")  # FutureClients
    client = RawClient(server.display, order)
    client.send_prefix()
    prefix = client.recv_exactly(8)
    block = client.recv_exactly(4 * struct.unpack_from(order + "H", prefix, 6)[0])
    base = struct.unpack_from(order + "I", block, 4)[0]
    client.close()
    # A round trip on another connection lets the server see the close first.
    other = xcffib.connect(display=server.name)
    other.core.GetInputFocus().reply()
    replies = recorder.finish(server)
    other.disconnect()
    mine = [r for r in replies if r["id_base"] == base]
    # The other connection may take the freed slot, and with it the same id base.
    assert [r["category"] for r in mine][:2] == [2, 3]
    started, died = mine[:2]
    # The set-up as the client received it, in its own byte order.
    assert started["data"] == prefix + block
    assert started["swapped"] == (order == ">")
    assert died["data"] == b""


class RawRange:
    """A range packed as the protocol lays it out (xcffib 0.11.1 packs the two flags first)."""

    def __init__(self, **fields):
        get = fields.get
        self.bytes = (bytes(get("core_requests", (0, 0))) + bytes(get("core_replies", (0, 0))) +
                      struct.pack("=BBHH", *get("ext_requests", (0, 0, 0, 0))) +
                      struct.pack("=BBHH", *get("ext_replies", (0, 0, 0, 0))) +
                      bytes(get("delivered_events", (0, 0))) +
                      bytes(get("device_events", (0, 0))) + bytes(get("errors", (0, 0))) +
                      bytes([get("client_started", 0), get("client_died", 0)]))
        assert len(self.bytes) == 24

    def pack(self):
        return self.bytes


def record_range(**fields):
    return RawRange(**fields).pack()


def error_of(cookie):
    with pytest.raises(Exception) as caught:
        if getattr(cookie, "reply_type", None) is not None:
            cookie.reply()
        else:
            cookie.check()
    error = caught.value
    return type(error).__name__, getattr(error, "bad_value", getattr(error, "invalid_record",
                                                                     None))


@pytest.mark.parametrize("fields,value", [
    ({"core_requests": (20, 10)}, 20),
    ({"core_replies": (9, 3)}, 9),
    ({"ext_requests": (100, 200, 0, 0)}, 100),
    ({"ext_requests": (130, 129, 0, 0)}, 130),
    ({"ext_requests": (130, 130, 9, 3)}, 9),
    ({"ext_replies": (128, 127, 0, 0)}, 128),
    ({"delivered_events": (1, 5)}, 1),
    ({"device_events": (3, 2)}, 3),
    ({"errors": (7, 6)}, 7),
    ({"client_started": 2}, 2),
    ({"client_died": 5}, 5),
])
def test_bad_ranges(server, fields, value):
    conn = xcffib.connect(display=server.name)
    record = conn(xr.key)
    ctx = conn.generate_id()
    cookie = record.CreateContext(ctx, 0, 1, 1, [xr.CS.AllClients], [record_range(**fields)],
                                  is_checked=True)
    assert error_of(cookie) == ("ValueError", value)
    conn.disconnect()


def test_request_errors_and_get_context(server):
    conn = xcffib.connect(display=server.name)
    record = conn(xr.key)
    version = record.QueryVersion(9, 9).reply()
    assert (version.major_version, version.minor_version) == (1, 13)
    base = conn.get_setup().resource_id_base
    ctx = conn.generate_id()
    window = conn.generate_id()
    root = conn.get_setup().roots[0].root
    conn.core.CreateWindow(0, window, root, 0, 0, 1, 1, 0, xp.WindowClass.InputOnly, 0, 0, [])
    # Element headers above 7.
    assert error_of(record.CreateContext(ctx, 8, 0, 0, [], [], is_checked=True)) == \
        ("ValueError", 8)
    # The server, a client slot not in use, and an id of nobody's resource.
    for specifier in (0x10, 0x7F << 22, base | 0x3FFFF):
        assert error_of(record.CreateContext(ctx, 0, 1, 0, [specifier], [],
                                             is_checked=True)) == ("MatchError", specifier)
    # Core requests 10-20 and 15-30, named by the client's own window: one range 10-30.
    record.CreateContext(ctx, 0, 1, 2, [window], [record_range(core_requests=(10, 20)),
                                                  record_range(core_requests=(15, 30))],
                         is_checked=True).check()
    # xcffib 0.11.1 cannot parse a GetContext reply with ranges: a raw client asks.
    raw = RawClient(server.display, "<")
    raw.setup()
    opcode = client_query_extension(raw, b"RECORD")
    assert get_context(raw, opcode, ctx) == (0, [(base, [bytes([10, 30]) + bytes(22)])])
    raw.close()
    # Not held: nothing to do, no error.
    other = xcffib.connect(display=server.name)
    other_base = other.get_setup().resource_id_base
    record.UnregisterClients(ctx, 1, [other_base], is_checked=True).check()
    record.UnregisterClients(ctx, 1, [base], is_checked=True).check()
    # No registration left: an empty reply.
    got = record.GetContext(ctx).reply()
    assert (got.enabled, got.num_intercepted_clients, got.length) == (0, 0, 0)
    # Unknown contexts.
    for request in (record.GetContext, record.EnableContext, record.DisableContext):
        assert error_of(request(ctx + 1, is_checked=True)) == ("BadContextError", ctx + 1)
    assert error_of(record.FreeContext(ctx + 1, is_checked=True)) == \
        ("BadContextError", ctx + 1)
    record.FreeContext(ctx, is_checked=True).check()
    other.disconnect()
    conn.disconnect()


@pytest.mark.parametrize("order", ["<", ">"], ids=["lsb-first", "msb-first"])
def test_length_computed_in_64_bits(server, order):
    """n = 1 and r = 0x2AAAAAAB make 5 + n + 6r wrap to 8 in 32 bits: BadLength."""
    client = RawClient(server.display, order)
    base = client.setup()["rid_base"]
    opcode = client_query_extension(client, b"RECORD")
    body = (struct.pack(order + "IB3xII", base | 1, 0, 1, 0x2AAAAAAB) +
            struct.pack(order + "I", 1) + bytes(8))
    client.request(opcode, body, detail=1)
    error, _ = client.receive()
    assert (error[0], error[1]) == (0, 16)
    client.request(43)
    assert client.receive()[0][0] == 1
    client.close()


@pytest.mark.parametrize("order", ["<", ">"], ids=["lsb-first", "msb-first"])
def test_unregister_clients_reads_its_list_in_the_clients_order(server, order):
    """Of the current clients registered, UnregisterClients takes away the one its list names
    (read in the client's byte order) and keeps the others."""
    raw = RawClient(server.display, order)
    ctx = raw.setup()["rid_base"] | 1
    other = RawClient(server.display, order)
    other_base = other.setup()["rid_base"]
    opcode = client_query_extension(raw, b"RECORD")
    core = bytes([10, 20]) + bytes(22)
    current_clients = 1
    body = (struct.pack(order + "IB3xII", ctx, 0, 1, 1) +
            struct.pack(order + "I", current_clients) + core)
    raw.request(opcode, body, detail=1)  # CreateContext
    _, before = get_context(raw, opcode, ctx)
    assert other_base in [specifier for specifier, _ in before], before
    raw.request(opcode, struct.pack(order + "III", ctx, 1, other_base), detail=3)
    _, after = get_context(raw, opcode, ctx)
    assert [info for info in before if info[0] != other_base] == after
    other.close()
    raw.close()


@pytest.mark.parametrize("order", ["<", ">"])
def test_get_context_gives_back_every_field_of_a_range(server, order):
    """Every pair of a range, the 16-bit minor pairs in the client's byte order, and both flags
    come back from GetContext as they were registered."""
    raw = RawClient(server.display, order)
    ctx = raw.setup()["rid_base"] | 1
    opcode = client_query_extension(raw, b"RECORD")
    sent = (bytes([10, 20, 30, 40]) + struct.pack(order + "BBHH", 130, 130, 5, 900) +
            struct.pack(order + "BBHH", 140, 141, 2, 300) + bytes([2, 9, 2, 6, 3, 17, 1, 1]))
    body = struct.pack(order + "IB3xII", ctx, 0, 1, 1) + struct.pack(order + "I", 0x3) + sent
    raw.request(opcode, body, detail=1)  # CreateContext, all current clients
    enabled, infos = get_context(raw, opcode, ctx)
    assert enabled == 0 and infos and all(ranges == [sent] for _, ranges in infos), infos
    raw.close()


def get_context(client, opcode, ctx):
    """(enabled, [(specifier, [range bytes])]) of the context."""
    client.request(opcode, struct.pack(client.order + "I", ctx), detail=4)
    head, body = client.receive()
    assert head[0] == 1, head
    count = struct.unpack_from(client.order + "I", head, 12)[0]
    infos, offset = [], 0
    for _ in range(count):
        specifier, n = struct.unpack_from(client.order + "II", body, offset)
        offset += 8
        infos.append((specifier, [body[offset + 24 * i:offset + 24 * (i + 1)]
                                  for i in range(n)]))
        offset += 24 * n
    assert offset == len(body)
    return head[1], infos


def client_query_extension(client, name):
    client.request(98, struct.pack(client.order + "H2x", len(name)) + name)
    reply, _ = client.receive()
    assert reply[8] == 1
    return reply[9]


def raw_create_and_enable(recorder, opcode, ctx, headers, specifiers, ranges):
    order = recorder.order
    body = struct.pack(order + "IB3xII", ctx, headers, len(specifiers), len(ranges))
    body += b"".join(struct.pack(order + "I", s) for s in specifiers) + b"".join(ranges)
    recorder.request(opcode, body, detail=1)
    recorder.request(opcode, struct.pack(order + "I", ctx), detail=5)
    head, _ = recorder.receive()
    assert (head[0], head[1]) == (1, 4), head  # StartOfData


@pytest.mark.parametrize("recorder_order,client_order", [
    ("<", "<"), ("<", ">"), (">", "<"), (">", ">")])
def test_byte_orders_and_element_headers(server, recorder_order, client_order):
    R, C = recorder_order, client_order
    recorder = RawClient(server.display, R)
    ctx = recorder.setup()["rid_base"] | 1
    opcode = client_query_extension(recorder, b"RECORD")
    client = RawClient(server.display, C)
    info = client.setup()
    base, root = info["rid_base"], info["screens"][0]["root"]
    everything = bytes([1, 127, 1, 127]) + bytes(16) + bytes([1, 255]) + bytes(2)
    raw_create_and_enable(recorder, opcode, ctx, 7, [base], [everything])

    noop, focus = raw_request(C, 127), raw_request(C, 43)
    client.sock.sendall(noop + focus)
    focus_reply = b"".join(client.receive())
    # 2000 bytes: more than the reply buffer holds, so the request leaves in direct writes.
    data = bytes(range(250)) * 7 + bytes(226)
    change = raw_request(C, 18, struct.pack(C + "IIIB3xI", root, 31, 31, 8, len(data)) + data)
    assert len(change) == 2000
    client.sock.sendall(change)
    client.sock.sendall(focus)
    client.receive()
    # An error (GetGeometry of no drawable) goes through the event path, swapped as sent.
    client.sock.sendall(raw_request(C, 14, struct.pack(C + "I", 0)))
    error, _ = client.receive()
    assert error[0] == 0

    control = xcffib.connect(display=server.name)
    control(xr.key).DisableContext(ctx, is_checked=True).check()
    replies = []
    while True:
        head, body = recorder.receive()
        assert head[0] == 1
        replies.append((head, body))
        if head[1] == 5:
            break
    control.disconnect()
    word = lambda value: struct.pack(R + "I", value)
    for head, body in replies:
        assert struct.unpack_from(R + "I", head, 4)[0] * 4 == len(body)
        assert head[8] == 7
    recorded = [(h, b) for h, b in replies if h[1] == 1]
    assert all(struct.unpack_from(R + "I", h, 12)[0] == base and h[9] == (R != C)
               for h, _ in recorded)
    # One reply for the two requests of one round: each element is a time word (the header's
    # time for the first), a sequence word, then the request in the client's byte order.
    head, body = recorded[0]
    assert body[0:4] == head[16:20]
    assert body[4:8] == word(1) and body[8:12] == noop
    assert body[16:20] == word(2) and body[20:24] == focus
    assert len(body) == 24
    assert any(b[4:8] == word(3) and b[8:] == change for _, b in recorded)
    # The reply as the client got it, behind a time word.
    answers = [(h, b) for h, b in replies if h[1] == 0]
    assert any(b[4:] == focus_reply and b[:4] == h[16:20] for h, b in answers)
    assert any(b[4:] == error for h, b in answers)
    # EndOfData: no client, no data.
    end_head, end_body = replies[-1]
    assert end_body == b"" and struct.unpack_from(R + "I", end_head, 12)[0] == 0
    client.close()
    recorder.close()


def test_recorder_leaving_disables_and_enable_twice(server):
    conn = xcffib.connect(display=server.name)
    record = conn(xr.key)
    base = conn.get_setup().resource_id_base
    ctx = conn.generate_id()
    record.CreateContext(ctx, 0, 1, 1, [base], [record_range(core_requests=(1, 127))],
                         is_checked=True).check()
    asker = RawClient(server.display, "<")
    asker.setup()
    opcode = client_query_extension(asker, b"RECORD")
    recorder = RawClient(server.display, "<")
    recorder_base = recorder.setup()["rid_base"]
    recorder.request(opcode, struct.pack("<I", ctx), detail=5)
    assert recorder.receive()[0][1] == 4
    assert get_context(asker, opcode, ctx)[0] == 1
    assert error_of(record.EnableContext(ctx, is_checked=True))[0] == "MatchError"
    # The recording client may not be named while it records.
    assert error_of(record.RegisterClients(ctx, 0, 1, 0, [recorder_base], [],
                                           is_checked=True)) == ("MatchError", recorder_base)
    conn.core.GetInputFocus().reply()
    # The recorder goes away. Suspended, it is noticed when recorded output to it fails:
    # then its context is disabled and keeps its registration.
    recorder.close()
    for _ in range(20):
        conn.core.GetInputFocus().reply()
        time.sleep(0.05)
    enabled, infos = get_context(asker, opcode, ctx)
    assert enabled == 0 and [s for s, _ in infos] == [base]
    # It can be enabled again, by another connection.
    again = RawClient(server.display, "<")
    again.setup()
    again.request(opcode, struct.pack("<I", ctx), detail=5)
    assert again.receive()[0][1] == 4
    record.FreeContext(ctx, is_checked=True).check()
    assert again.receive()[0][1] == 5
    again.close()
    asker.close()
    conn.disconnect()


def test_two_contexts_record_one_client(server):
    client = RawClient(server.display, "<")
    base = client.setup()["rid_base"]
    recorders = []
    for _ in range(2):
        recorder = RawClient(server.display, "<")
        ctx = recorder.setup()["rid_base"] | 1
        opcode = client_query_extension(recorder, b"RECORD")
        raw_create_and_enable(recorder, opcode, ctx, 0, [base], [bytes([1, 127]) + bytes(22)])
        recorders.append((recorder, ctx))
    noop, focus = raw_request("<", 127), raw_request("<", 43)
    client.sock.sendall(noop + focus)
    client.receive()
    for recorder, _ in recorders:
        head, body = recorder.receive()
        assert head[1] == 1 and body == noop + focus
    # Disabling the first leaves the second's hooks in the client's request table.
    control = xcffib.connect(display=server.name)
    control(xr.key).DisableContext(recorders[0][1], is_checked=True).check()
    assert recorders[0][0].receive()[0][1] == 5
    client.sock.sendall(focus)
    client.receive()
    head, body = recorders[1][0].receive()
    assert head[1] == 1 and body == focus
    control(xr.key).DisableContext(recorders[1][1], is_checked=True).check()
    assert recorders[1][0].receive()[0][1] == 5
    # With no context enabled the client is served through its own table again.
    client.sock.sendall(focus)
    assert client.receive()[0][0] == 1
    control.disconnect()


def keycode_of(conn, keysym):
    setup = conn.get_setup()
    first = setup.min_keycode
    count = setup.max_keycode - first + 1
    mapping = conn.core.GetKeyboardMapping(first, count).reply()
    per = mapping.keysyms_per_keycode
    for i in range(count):
        if keysym in mapping.keysyms[i * per:(i + 1) * per]:
            return first + i
    raise AssertionError(f"no keycode for keysym {keysym:#x}")


def recorded_device_events(server, recorder, ctx):
    """Disables the context from another connection; the 32-byte events recorded before
    EndOfData, each as (type, detail, time, root x, root y, state)."""
    control_conn = xcffib.connect(display=server.name)
    control_conn(xr.key).DisableContext(ctx, is_checked=True).check()
    control_conn.disconnect()
    events = []
    order = recorder.order
    while True:
        head, body = recorder.receive()
        assert head[0] == 1, head
        if head[1] == 5:
            break
        assert head[1] == 0 and len(body) % 32 == 0, head
        # Device events belong to no client.
        assert struct.unpack_from(order + "I", head, 12)[0] == 0
        for at in range(0, len(body), 32):
            kind, detail, _, time_ms, _, _, _, root_x, root_y, _, _, state = \
                struct.unpack_from(order + "BBHIIIIhhhhH", body, at)
            events.append((kind, detail, time_ms, root_x, root_y, state))
    return events


@pytest.mark.parametrize("order", ["<", ">"], ids=["lsb-first", "msb-first"])
def test_device_events_recorded_from_xtest_and_the_desktop(server, order):
    from test_desktop import Client, control, find_titled

    KeyPress, KeyRelease, ButtonPress, ButtonRelease, MotionNotify = 2, 3, 4, 5, 6
    # A top-level at (100, 50) to take the desktop's clicks and keys.
    window = Client(server, "recorded", x=100, y=50, width=200, height=150)
    window.map()
    frame = find_titled(server, "recorded")["client"]
    recorder = RawClient(server.display, order)
    ctx = recorder.setup()["rid_base"] | 1
    opcode = client_query_extension(recorder, b"RECORD")
    # Device events KeyPress through MotionNotify, of no client in particular. A second
    # registration, of the window's client, names the same events: they must not be
    # recorded twice.
    device = bytes(18) + bytes([KeyPress, MotionNotify]) + bytes(4)
    second = window.conn.get_setup().resource_id_base
    recorder.request(opcode, struct.pack(order + "IB3xII", ctx, 0, 1, 1) +
                     struct.pack(order + "I", 3) + device, detail=1)
    recorder.request(opcode, struct.pack(order + "IB3xII", ctx, 0, 1, 1) +
                     struct.pack(order + "I", second) + device, detail=2)
    enabled, infos = get_context(recorder, opcode, ctx)
    assert enabled == 0 and len(infos) >= 2
    recorder.request(opcode, struct.pack(order + "I", ctx), detail=5)
    assert recorder.receive()[0][1] == 4

    injector = xcffib.connect(display=server.name)
    xtest = injector(xcffib.xtest.key)
    key_a = keycode_of(injector, ord("a"))
    xtest.FakeInput(MotionNotify, 0, 0, 0, 150, 120, 0)
    xtest.FakeInput(ButtonPress, 1, 0, 0, 0, 0, 0)
    xtest.FakeInput(ButtonRelease, 1, 0, 0, 0, 0, 0)
    xtest.FakeInput(KeyPress, key_a, 0, 0, 0, 0, 0)
    xtest.FakeInput(KeyRelease, key_a, 0, 0, 0, 0, 0)
    injector.core.GetInputFocus().reply()
    # The desktop's own input: the pointer moves onto the window, clicks it, types a key.
    screen_x, screen_y = frame[0] + 40, frame[1] + 30
    control(server, "mouse", screen_x, screen_y)
    control(server, "mouse", screen_x, screen_y, "left", "down")
    control(server, "mouse", screen_x, screen_y, "left", "up")
    control(server, "key", "down", 0x41, 0x1E)
    control(server, "key", "up", 0x41, 0x1E)
    window.collect()
    injector.disconnect()

    events = recorded_device_events(server, recorder, ctx)
    # Time never goes back.
    times = [e[2] for e in events]
    assert times == sorted(times) and times[0] != 0
    seen = [(kind, detail, x, y) for kind, detail, _, x, y, _ in events]
    assert seen[:5] == [(MotionNotify, 0, 150, 120), (ButtonPress, 1, 150, 120),
                        (ButtonRelease, 1, 150, 120), (KeyPress, key_a, 150, 120),
                        (KeyRelease, key_a, 150, 120)]
    # Each event carries the state before it: button 1 held at its release only.
    assert [e[5] for e in events[:5]] == [0, 0, xp.KeyButMask.Button1, 0, 0]
    desktop = seen[5:]
    assert desktop[-4:] == [(ButtonPress, 1, 140, 80), (ButtonRelease, 1, 140, 80),
                            (KeyPress, key_a, 140, 80), (KeyRelease, key_a, 140, 80)]
    assert desktop[-5] == (MotionNotify, 0, 140, 80)
    assert all(kind == MotionNotify for kind, *_ in desktop[:-4])
    window.close()
    recorder.close()


def test_keys_pressed_while_the_keyboard_is_frozen_are_recorded(server):
    KeyPress, KeyRelease = 2, 3
    recorder = RawClient(server.display, "<")
    ctx = recorder.setup()["rid_base"] | 1
    opcode = client_query_extension(recorder, b"RECORD")
    device = bytes(18) + bytes([KeyPress, KeyRelease]) + bytes(4)
    raw_create_and_enable(recorder, opcode, ctx, 0, [3], [device])
    grabber = xcffib.connect(display=server.name)
    root = grabber.get_setup().roots[0].root
    key_a = keycode_of(grabber, ord("a"))
    # A synchronous grab freezes the keyboard: the keys wait in the queue until AllowEvents.
    status = grabber.core.GrabKeyboard(False, root, 0, xp.GrabMode.Async,
                                       xp.GrabMode.Sync).reply().status
    assert status == xp.GrabStatus.Success
    injector = xcffib.connect(display=server.name)
    xtest = injector(xcffib.xtest.key)
    xtest.FakeInput(KeyPress, key_a, 0, 0, 0, 0, 0)
    xtest.FakeInput(KeyRelease, key_a, 0, 0, 0, 0, 0)
    injector.core.GetInputFocus().reply()
    grabber.core.AllowEvents(xp.Allow.AsyncKeyboard, 0)
    grabber.core.UngrabKeyboard(0)
    grabber.core.GetInputFocus().reply()
    events = recorded_device_events(server, recorder, ctx)
    assert [(kind, detail) for kind, detail, *_ in events] == [(KeyPress, key_a),
                                                               (KeyRelease, key_a)]
    injector.disconnect()
    grabber.disconnect()
    recorder.close()
