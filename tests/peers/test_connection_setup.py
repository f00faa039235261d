"""Connection set-up, request dispatch and server generations, with a raw socket client of
either byte order."""
import socket
import struct

import pytest

from conftest import CLIENT_DEADLINE
from peer_helpers import wait_for_log

VENDOR = b"KVT Tessellan/X"


class RawClient:
    """A scripted X client over 127.0.0.1; order is "<" ('l') or ">" ('B'). Its waits for an
    answer (or for the server to close) end as soon as the bytes come and fail only after the
    suite's client deadline: a loaded machine may take seconds to answer. A test that checks
    for silence waits with a short timeout of its own."""

    def __init__(self, display, order="<"):
        self.order = order
        self.sock = socket.create_connection(("127.0.0.1", 6000 + display), CLIENT_DEADLINE)
        self.sock.settimeout(CLIENT_DEADLINE)
        self.events = []  # events read while waiting for a reply

    def close(self):
        self.sock.close()

    def send_prefix(self, major=11, minor=0, name=b"", data=b"", byte=None):
        if byte is None:
            byte = b"l" if self.order == "<" else b"B"
        head = byte + b"\0" + struct.pack(self.order + "HHHH2x", major, minor, len(name),
                                            len(data))
        self.sock.sendall(head + pad(name) + pad(data))

    def recv_exactly(self, count):
        data = b""
        while len(data) < count:
            chunk = self.sock.recv(count - len(data))
            if not chunk:
                raise EOFError(f"connection closed after {len(data)} of {count} bytes")
            data += chunk
        return data

    def closed_by_server(self):
        try:
            return self.sock.recv(1) == b""
        except ConnectionResetError:
            return True

    def setup(self):
        """Completes the set-up; returns the parsed block."""
        self.send_prefix()
        success, _, major, minor, length = struct.unpack(self.order + "BBHHH",
                                                         self.recv_exactly(8))
        assert (success, major, minor) == (1, 11, 0)
        block = self.recv_exactly(4 * length)
        return parse_block(block, self.order)

    def request(self, major, data=b"", detail=0):
        body = pad(data)
        self.sock.sendall(struct.pack(self.order + "BBH", major, detail, 1 + len(body) // 4)
                          + body)

    def receive(self):
        """(kind, fields) of the next reply or event: kind 0 error, 1 reply."""
        head = self.recv_exactly(32)
        if head[0] == 1:
            extra = struct.unpack_from(self.order + "I", head, 4)[0]
            return head, self.recv_exactly(4 * extra)
        return head, b""

    def pack(self, fmt, *values):
        return struct.pack(self.order + fmt, *values)

    def next_answer(self):
        """The next reply or error; the events read before it are kept in self.events."""
        while True:
            head, extra = self.receive()
            if head[0] in (0, 1):
                return head + extra
            self.events.append(head)

    def intern_atom(self, name, only_if_exists=False):
        self.request(16, struct.pack(self.order + "H2x", len(name)) + name,
                     detail=1 if only_if_exists else 0)
        reply, _ = self.receive()
        assert reply[0] == 1, reply
        return struct.unpack_from(self.order + "I", reply, 8)[0]

    def get_input_focus(self):
        self.request(43)
        reply, _ = self.receive()
        assert reply[0] == 1, reply
        return reply


def pad(data):
    return data + b"\0" * (-len(data) % 4)


def parse_block(block, order):
    fields = struct.unpack_from(order + "IIIIHHBBBBBBBB4x", block, 0)
    names = ("release", "rid_base", "rid_mask", "motion_buffer", "vendor_length",
             "max_request", "roots", "formats", "image_byte_order", "bitmap_bit_order",
             "scanline_unit", "scanline_pad", "min_keycode", "max_keycode")
    info = dict(zip(names, fields))
    offset = 32
    info["vendor"] = block[offset:offset + info["vendor_length"]]
    info["vendor_pad"] = block[offset + info["vendor_length"]:
                               offset + len(pad(info["vendor"]))]
    offset += len(pad(info["vendor"]))
    info["pixmap_formats"] = []
    for _ in range(info["formats"]):
        info["pixmap_formats"].append(struct.unpack_from("BBB", block, offset))
        offset += 8
    info["screens"] = []
    for _ in range(info["roots"]):
        root = dict(zip(("root", "colormap", "white", "black", "input_masks", "width",
                         "height", "mm_width", "mm_height", "min_maps", "max_maps",
                         "root_visual", "backing_stores", "save_unders", "root_depth",
                         "depth_count"),
                        struct.unpack_from(order + "IIIIIHHHHHHIBBBB", block, offset)))
        offset += 40
        root["depths"] = {}
        for _ in range(root["depth_count"]):
            depth, count = struct.unpack_from(order + "BxH4x", block, offset)
            offset += 8
            visuals = []
            for _ in range(count):
                visuals.append(struct.unpack_from(order + "IBBHIII4x", block, offset))
                offset += 24
            root["depths"][depth] = visuals
        info["screens"].append(root)
    info["size"] = len(block)
    info["end"] = offset
    return info


@pytest.fixture(params=["<", ">"], ids=["lsb-first", "msb-first"])
def order(request):
    return request.param


def test_setup_block_field_by_field(server, order):
    client = RawClient(server.display, order)
    info = client.setup()
    assert info["end"] == info["size"]
    assert info["release"] == 6
    assert info["vendor"] == VENDOR
    assert info["vendor_pad"] == b"\0"
    assert info["max_request"] == 65535
    assert info["rid_mask"] == 0x3FFFFF
    assert info["rid_base"] != 0 and info["rid_base"] & 0x3FFFFF == 0
    assert info["roots"] == 1
    assert 8 <= info["min_keycode"] <= info["max_keycode"]
    assert info["scanline_pad"] in (8, 16, 32)
    screen = info["screens"][0]
    assert screen["root"] != 0 and screen["colormap"] != 0
    assert screen["width"] > 0 and screen["height"] > 0
    assert screen["min_maps"] <= screen["max_maps"]
    formats = {f[0]: f for f in info["pixmap_formats"]}
    assert formats[1] == (1, 1, 32)
    assert screen["root_depth"] in formats
    # The root visual is one of the root depth's visuals.
    assert screen["root_visual"] in [v[0] for v in screen["depths"][screen["root_depth"]]]
    client.close()


def test_both_byte_orders_get_the_same_block(server):
    clients = [RawClient(server.display, "<"), RawClient(server.display, ">")]
    little, big = (client.setup() for client in clients)
    assert little["rid_base"] != big["rid_base"]
    for info in (little, big):
        del info["rid_base"]
    assert little == big


def test_requests_answered_in_order(server, order):
    client = RawClient(server.display, order)
    client.setup()
    client.request(127)
    client.request(43)
    client.request(127, b"\0" * 8)
    client.request(43)
    for sequence in (2, 4):
        reply, _ = client.receive()
        kind, revert_to, seq, length, focus = struct.unpack_from(order + "BBHII", reply)
        assert (kind, seq, length) == (1, sequence, 0)
        # The initial focus: PointerRoot, revert to None.
        assert (focus, revert_to) == (1, 0)
    client.close()


def test_unknown_opcode_gives_bad_request_and_connection_stays(server, order):
    client = RawClient(server.display, order)
    client.setup()
    client.request(127)
    client.request(120, b"\0" * 4)
    client.request(250)
    error, _ = client.receive()
    kind, code, seq, value, minor, major = struct.unpack_from(order + "BBHIHB", error)
    assert (kind, code, seq, minor, major) == (0, 1, 2, 0, 120)
    assert error[11:] == b"\0" * 21
    error, _ = client.receive()
    assert struct.unpack_from(order + "BBH", error) == (0, 1, 3)
    reply = client.get_input_focus()
    assert struct.unpack_from(order + "H", reply, 2)[0] == 4
    client.close()


def test_protocol_version_mismatch_is_refused(server, order):
    client = RawClient(server.display, order)
    client.send_prefix(major=11, minor=1)
    head = client.recv_exactly(8)
    assert struct.unpack(order + "BBHHH", head) == (0, 25, 11, 0, 7)
    assert client.recv_exactly(28) == b"Protocol version mismatch\0\0\0"
    assert client.closed_by_server()


def test_unknown_byte_order_closes_without_answer(server):
    client = RawClient(server.display)
    client.send_prefix(byte=b"x")
    assert client.closed_by_server()
    # The server goes on serving.
    RawClient(server.display).setup()


def close_and_wait(srv, client, index):
    """Closes the client and waits until the server has closed it down ("-audit 2")."""
    client.close()
    wait_for_log(srv, f"client {index} disconnected")


def test_terminate_ends_the_server_when_the_last_client_leaves(server_factory):
    srv = server_factory().start("-terminate", "-audit", "2")
    first = RawClient(srv.display)
    first.setup()
    second = RawClient(srv.display)
    second.setup()
    close_and_wait(srv, first, 1)
    assert srv.process.poll() is None
    second.get_input_focus()
    second.close()
    assert srv.process.wait(timeout=20) == 0


def test_new_generation_after_the_last_client_left(server_factory):
    srv = server_factory().start("-audit", "2")
    name = b"TX_SPINE_GENERATION"
    first = RawClient(srv.display)
    first.setup()
    keeper = RawClient(srv.display)
    keeper.setup()
    atom = first.intern_atom(name)
    assert atom > 70
    close_and_wait(srv, first, 1)
    # Another client still runs: same generation, the atom is still there.
    assert keeper.intern_atom(name, only_if_exists=True) == atom
    # The last client gone, the server resets before it accepts anyone else.
    close_and_wait(srv, keeper, 2)
    fresh = RawClient(srv.display)
    fresh.setup()
    assert fresh.intern_atom(name, only_if_exists=True) == 0
    assert srv.process.poll() is None
    fresh.close()


def test_no_reset_keeps_the_generation(server_factory):
    srv = server_factory(items={33: 1}).start("-audit", "2")
    name = b"TX_SPINE_NO_RESET"
    first = RawClient(srv.display)
    first.setup()
    atom = first.intern_atom(name)
    close_and_wait(srv, first, 1)
    second = RawClient(srv.display)
    second.setup()
    assert second.intern_atom(name, only_if_exists=True) == atom
    second.close()


def test_client_limit_refuses_further_clients(server_factory, order):
    srv = server_factory(items={111: 2}).start("-audit", "2")
    first = RawClient(srv.display)
    first.setup()
    second = RawClient(srv.display)
    second.setup()
    # The refusal is written in the byte order the client's first byte names.
    third = RawClient(srv.display, order)
    third.send_prefix()
    success, reason_length, major, minor, length = struct.unpack(order + "BBHHH",
                                                                 third.recv_exactly(8))
    assert (success, major, minor) == (0, 11, 0)
    reason = third.recv_exactly(4 * length)[:reason_length]
    assert reason == b"Maximum number of clients reached"
    assert third.closed_by_server()
    close_and_wait(srv, second, 2)
    # The freed slot is used again.
    again = RawClient(srv.display)
    info = again.setup()
    assert info["rid_base"] == 2 << 22
    first.close()
    again.close()


def test_refused_client_that_says_nothing_is_closed_without_blocking_others(server_factory):
    srv = server_factory(items={111: 1}).start()
    first = RawClient(srv.display)
    first.setup()
    silent = RawClient(srv.display)
    # The server goes on serving while the refused connection is silent...
    for _ in range(3):
        first.get_input_focus()
    # ...and closes it without an answer once it has waited long enough.
    assert silent.closed_by_server()
    late = RawClient(srv.display)
    late.send_prefix(byte=b"x")
    assert late.closed_by_server()
    first.get_input_focus()
    first.close()


def test_xcb_client_sets_up_and_asks_for_the_focus(server):
    import xcffib
    import xcffib.xproto

    connection = xcffib.connect(display=server.name)
    try:
        setup = connection.get_setup()
        assert bytes(setup.vendor.raw) == VENDOR
        assert setup.protocol_major_version == 11
        assert len(setup.roots) == 1
        proto = xcffib.xproto.xprotoExtension(connection)
        focus = proto.GetInputFocus().reply()
        assert (focus.focus, focus.revert_to) == (1, 0)
        atom = proto.InternAtom(False, len("TX_SPINE_XCB"), "TX_SPINE_XCB").reply().atom
        name = proto.GetAtomName(atom).reply().name
        assert bytes(name.raw) == b"TX_SPINE_XCB"
    finally:
        connection.disconnect()
