"""An LBX proxy emulator in python3's standard library, for the peer tests.

LbxLink speaks the link side of the low-bandwidth extension over one X connection: it starts
the proxy, creates proxied clients, frames their requests with LbxSwitch (and LbxDelta from its
input mirror when asked), and turns what the server sends (switch events, delta events against
its output mirror, squished events, motion deltas) back into plain per-client messages.
"""
import socket
import zlib
import struct

# Minor opcodes.
QUERY_VERSION, START_PROXY, STOP_PROXY, SWITCH, NEW_CLIENT, CLOSE_CLIENT = 0, 1, 2, 3, 4, 5
MODIFY_SEQUENCE, ALLOW_MOTION, DELTA = 6, 7, 9
BEGIN_LARGE, LARGE_DATA, END_LARGE = 35, 36, 37
SYNC = 43
INCREMENT_PIXEL, GET_MODIFIER_MAPPING, INVALIDATE_TAG = 8, 10, 12
GET_KEYBOARD_MAPPING, QUERY_FONT, CHANGE_PROPERTY, GET_PROPERTY, TAG_DATA = 21, 22, 23, 24, 25
GRAB_CMAP, RELEASE_CMAP, ALLOC_COLOR = 40, 41, 42
# LbxEvent subtypes.
EV_SWITCH, EV_CLOSE, EV_DELTA, EV_LISTEN_ONE, EV_LISTEN_ALL, EV_MOTION_DELTA = 0, 1, 2, 5, 6, 7
EV_INVALIDATE_TAG, EV_SEND_TAG_DATA, EV_RELEASE_CMAP, EV_FREE_CELLS = 3, 4, 8, 9
# Tag types.
TAG_MODMAP, TAG_KEYMAP, TAG_PROPERTY, TAG_FONT = 1, 2, 3, 4
# Options.
OPT_DELTA_PROXY, OPT_DELTA_SERVER, OPT_STREAM, OPT_BITMAP, OPT_PIXMAP = 0, 1, 2, 3, 4
OPT_SQUISH, OPT_TAGS, OPT_CMAP = 5, 6, 7

# Cacheable LBX minors (all non-LBX requests are).
NOT_CACHEABLE = {0, 1, 3, 4, 7, 9, 11, 32, 35, 36, 37, 38}

# Squished core events: bytes dropped (type: (drop, pad)).
SQUISH = {2: (0, 1), 3: (0, 1), 4: (0, 1), 5: (0, 1), 7: (0, 0), 8: (0, 0), 9: (20, 3),
          10: (20, 3), 11: (0, 0), 12: (12, 2), 13: (8, 3), 14: (20, 1), 15: (20, 3),
          16: (8, 1), 17: (20, 0), 18: (16, 3), 19: (16, 3), 20: (20, 0), 21: (8, 3),
          22: (4, 1), 23: (4, 0), 24: (16, 0), 25: (20, 0), 26: (12, 3), 27: (12, 3),
          28: (12, 3), 29: (16, 0), 30: (4, 0), 31: (8, 0), 32: (16, 2), 33: (0, 0),
          34: (24, 1)}


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def option(code, data):
    return bytes([code, len(data) + 2]) + data


def delta_option(code, entries, units):
    return option(code, bytes([0, 0, entries, 0, 0, units]))


def zlib_option(level, name=b"XC-ZLIB"):
    """The stream option offering "XC-ZLIB" at a level (parameter block: its own length
    byte, 1, level)."""
    return option(OPT_STREAM, bytes([1, len(name)]) + name + bytes([3, 1, level]))


class ZlibStream:
    """The proxy's end of the XC-ZLIB packets: a packet per 270 bytes, each deflated and
    ended by a partial flush; received packets inflated, or taken as they are when raw."""

    def __init__(self, level):
        self.deflater = zlib.compressobj(level)
        self.inflater = zlib.decompressobj()
        self.wire = b""
        self.position = 0  # start of the first packet not yet taken from wire
        self.received = 0  # bytes read from the socket
        self.packets = {"compressed": 0, "raw": 0}

    def pack(self, data):
        out = []
        for start in range(0, len(data), 270):
            chunk = data[start:start + 270]
            payload = self.deflater.compress(chunk) + self.deflater.flush(zlib.Z_PARTIAL_FLUSH)
            assert len(payload) <= 4095
            out.append(bytes([0x80 | (len(payload) >> 8), len(payload) & 0xFF]) + payload)
        return b"".join(out)

    def next_packet(self):
        """Data of the next whole packet already received, or None when none is whole."""
        wire, at = self.wire, self.position
        if len(wire) - at < 2:
            return None
        length = ((wire[at] & 0x0F) << 8) | wire[at + 1]
        assert wire[at] & 0x70 == 0, wire[at:at + 2]
        if len(wire) - at < 2 + length:
            return None
        compressed = wire[at] & 0x80
        payload = wire[at + 2:at + 2 + length]
        self.position = at + 2 + length
        if self.position == len(wire):
            # Taken whole: a link carrying megabytes is not copied once per packet.
            self.wire, self.position = b"", 0
        if compressed:
            assert length <= 540, length
            self.packets["compressed"] += 1
            return self.inflater.decompress(payload)
        self.packets["raw"] += 1
        return payload

    def feed(self, data):
        """Takes bytes read from the socket; returns the data of every packet now whole."""
        self.received += len(data)
        self.wire = self.wire[self.position:] + data
        self.position = 0
        out = []
        while (packet := self.next_packet()) is not None:
            out.append(packet)
        return b"".join(out)

    def unpack(self, sock):
        """Data of the next whole packet, reading the socket as needed; None at the end."""
        while True:
            packet = self.next_packet()
            if packet is not None:
                return packet
            chunk = sock.recv(65536)
            if not chunk:
                return None
            self.received += len(chunk)
            self.wire = self.wire[self.position:] + chunk
            self.position = 0


class Mirror:
    """A delta cache ring as both ends keep it."""

    def __init__(self, entries, max_length):
        self.n = entries
        self.max = max_length
        self.slots = [None] * entries
        self.next = 0

    def fits(self, message):
        return self.n > 0 and 8 < len(message) <= self.max

    def store(self, message):
        self.slots[self.next] = bytes(message)
        self.next = (self.next + 1) % self.n

    def rebuild(self, index, pairs):
        base = bytearray(self.slots[index])
        for offset, diff in pairs:
            base[offset] = (base[offset] + diff) & 0xFF
        self.store(base)
        return bytes(base)


class ProxiedClient:
    def __init__(self, cid, order):
        self.id = cid
        self.order = order
        self.running = False
        self.messages = []  # plain messages, in arrival order
        self.setup = None   # the set-up answer as it arrived (change block or refusal)


class LbxLink:
    """One proxy link; order "<" ('l') or ">" ('B')."""

    def __init__(self, display, order="<", cookie=None):
        self.order = order
        self.display = display
        self.sock = socket.create_connection(("127.0.0.1", 6000 + display), 10)
        self.sock.settimeout(10)
        self.stream = None  # the XC-ZLIB layer once negotiated
        self.buffer = b""
        self.bytes_in = 0
        self.bytes_out = 0
        name, data = (b"MIT-MAGIC-COOKIE-1", cookie) if cookie else (b"", b"")
        self.raw(b"l\0" if order == "<" else b"B\0")
        self.raw(self.pack("HHHH2x", 11, 0, len(name), len(data)) + pad4(name) + pad4(data))
        head = self.read(8)
        success, _, _, _, length = self.unpack("BBHHH", head)
        assert success == 1, head
        self.setup_block = self.read(4 * length)
        self.rid_base = self.unpack("I", self.setup_block, 4)[0]
        self.sequence = 0
        self.plain_request(98, self.pack("H2x", 3) + b"LBX")
        reply = self.plain_reply()
        present, self.major, self.event, self.error = struct.unpack_from("BBBB", reply, 8)
        assert present == 1, "LBX is not offered"
        self.linked = False

    # --- plain X before the link starts ---------------------------------------------------

    def pack(self, fmt, *values):
        return struct.pack(self.order + fmt, *values)

    def unpack(self, fmt, data, offset=0):
        return struct.unpack_from(self.order + fmt, data, offset)

    def raw(self, data):
        if self.held_output is not None:
            self.held_output.append(data)
            return
        if self.stream is not None:
            data = self.stream.pack(data)
        self.sock.sendall(data)
        self.bytes_out += len(data)

    # Output between hold() and release() goes in one write, as a proxy forwards requests a
    # client wrote at once.
    held_output = None

    def hold(self):
        self.held_output = []

    def release(self):
        data, self.held_output = b"".join(self.held_output), None
        self.raw(data)

    def receive(self):
        """The next data of the link (b"" at its end) and the bytes the wire carried for it."""
        if self.stream is None:
            chunk = self.sock.recv(65536)
            return chunk, len(chunk)
        before = self.stream.received
        data = b""
        while not data:
            data = self.stream.unpack(self.sock)
            if data is None:
                data = b""
                break
        return data, self.stream.received - before

    def read(self, count):
        while len(self.buffer) < count:
            chunk, wire = self.receive()
            if not chunk:
                raise EOFError(f"link closed with {len(self.buffer)} of {count} bytes")
            self.bytes_in += wire
            self.buffer += chunk
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def closed_by_server(self):
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    return True
        except (ConnectionResetError, socket.timeout):
            return False

    def plain_request(self, major, body=b"", minor=0, length=None):
        body = pad4(body)
        units = 1 + len(body) // 4 if length is None else length
        self.raw(self.pack("BBH", major, minor, units) + body)
        self.sequence += 1

    def plain_reply(self):
        head = self.read(32)
        if head[0] == 1:
            return head + self.read(4 * self.unpack("I", head, 4)[0])
        return head

    def lbx(self, minor, body=b"", length=None):
        """An LBX request of the link client before the link starts."""
        self.plain_request(self.major, body, minor, length)

    def query_version(self):
        self.lbx(QUERY_VERSION)
        return self.plain_reply()

    # When set, every link also offers "XC-ZLIB" at this level after its own options (the
    # stream runs then under whatever the test does).
    offer_stream_level = None

    def start_proxy(self, options=b"\0", expect_link=True):
        """Sends LbxStartProxy with the option list (count byte first); returns the reply
        (or the error) and, on success, switches to link mode with the answered options."""
        if LbxLink.offer_stream_level is not None and options and options[0] < 255:
            options = (bytes([options[0] + 1]) + options[1:] +
                       zlib_option(LbxLink.offer_stream_level))
        self.lbx(START_PROXY, options)
        reply = self.plain_reply()
        if reply[0] != 1 or not expect_link:
            return reply
        self.answers = self.parse_answers(options, reply)
        n_proxy, max_proxy, n_server, max_server = 16, 64, 16, 64
        self.squish = True
        for index, data in self.answers.items():
            code = self.offered_codes[index]
            if code == OPT_DELTA_PROXY:
                n_proxy, max_proxy = data[0], data[1] * 4
            elif code == OPT_DELTA_SERVER:
                n_server, max_server = data[0], data[1] * 4
            elif code == OPT_SQUISH:
                self.squish = data[0] != 0
            elif code == OPT_STREAM:
                self.stream = ZlibStream(self.stream_level(options, index))
        if LbxLink.offer_stream_level is not None:
            assert self.stream is not None, "the offered XC-ZLIB was not answered"
        self.in_mirror = Mirror(n_proxy, max_proxy)
        self.out_mirror = Mirror(n_server, max_server)
        self.clients = {0: ProxiedClient(0, self.order)}
        self.clients[0].running = True
        self.sending_to = 0
        self.receiving = 0
        self.last_motion = None
        self.lbx_events = []
        self.units = []  # what arrived on the link, unit by unit: (kind, raw bytes)
        self.linked = True
        return reply

    def stream_level(self, options, index):
        """The level of the stream method offered as option index."""
        position = 1
        for _ in range(index):
            position += max(options[position + 1], 2)
        data = options[position + 2:position + options[position + 1]]
        assert data[1:2 + data[1]] == bytes([7]) + b"XC-ZLIB", data
        return data[2 + data[1] + 2]

    def parse_answers(self, options, reply):
        self.offered_codes = []
        position = 1
        for _ in range(options[0] if options else 0):
            code, length = options[position], options[position + 1]
            self.offered_codes.append(code)
            position += max(length, 2)
        answers = {}
        count = reply[1]
        position = 8
        for _ in range(count if count != 255 else 0):
            index, length = reply[position], reply[position + 1]
            answers[index] = reply[position + 2:position + length]
            position += length
        return answers

    # --- requests on the link --------------------------------------------------------------

    def switch_to(self, cid):
        if cid != self.sending_to:
            self.raw(self.pack("BBHI", self.major, SWITCH, 2, cid))
            self.sending_to = cid

    def send(self, cid, request, cacheable=None):
        """A request of a proxied client: request is in that client's byte order except its
        length field, given here as a plain request and converted to the link's order."""
        client = self.clients[cid]
        request = bytearray(request)
        if client.order != self.order and len(request) >= 4:
            request[2], request[3] = request[3], request[2]
        self.switch_to(cid)
        if cacheable is None:
            cacheable = request[0] != self.major or request[1] not in NOT_CACHEABLE
        if client.running and cacheable and self.in_mirror.fits(request):
            self.in_mirror.store(request)
        self.raw(bytes(request))

    def send_delta(self, cid, request, index):
        """The request as an LbxDelta against input mirror entry index."""
        request = bytearray(request)
        client = self.clients[cid]
        if client.order != self.order:
            request[2], request[3] = request[3], request[2]
        base = self.in_mirror.slots[index]
        pairs = [(i, (request[i] - base[i]) & 0xFF) for i in range(len(base)) if base[i] != request[i]]
        self.send_raw_delta(cid, len(pairs), index, pairs)
        self.in_mirror.rebuild(index, pairs)

    def send_raw_delta(self, cid, count, index, pairs, length=None):
        body = bytes([count, index]) + b"".join(bytes(p) for p in pairs)
        data = pad4(self.pack("BBH", self.major, DELTA, 0) + body)
        units = len(data) // 4 if length is None else length
        self.switch_to(cid)
        self.raw(data[:2] + self.pack("H", units) + data[4:])

    def link_request(self, minor, body=b"", length=None, cid=0):
        """An LBX request on the link for client cid (its fields in that client's order)."""
        client = self.clients[cid]
        body = pad4(body)
        units = 1 + len(body) // 4 if length is None else length
        self.send(cid, struct.pack(client.order + "BBH", self.major, minor, units) + body)

    def new_client(self, cid, order="<", major=11, minor=0, name=b"", data=b"", prefix=None):
        """LbxNewClient for cid; prefix: the client's own connection prefix as it sent it."""
        client = ProxiedClient(cid, order)
        self.clients[cid] = client
        if prefix is None:
            prefix = (b"l\0" if order == "<" else b"B\0") + struct.pack(
                order + "HHHH2x", major, minor, len(name), len(data)) + pad4(name) + pad4(data)
        self.link_request(NEW_CLIENT, self.pack("I", cid) + prefix)
        return client

    def core(self, cid, major, body=b"", detail=0):
        client = self.clients[cid]
        body = pad4(body)
        self.send(cid, struct.pack(client.order + "BBH", major, detail, 1 + len(body) // 4) + body)

    # --- what the server sends --------------------------------------------------------------

    def pump(self):
        """Reads and decodes one unit of link input."""
        first = self.read(1)
        kind = first[0]
        if kind == self.event:
            sub = self.read(1)[0]
            if sub == EV_SWITCH:
                rest = self.read(6)
                self.units.append(("switch", first + bytes([sub]) + rest))
                self.receiving = self.unpack("I", rest, 2)[0]
                return
            if sub == EV_DELTA:
                head = self.read(2)
                units = self.unpack("H", head)[0]
                body = self.read(4 * units - 4)
                self.units.append(("delta", first + bytes([sub]) + head + body))
                count, index = body[0], body[1]
                pairs = [(body[2 + 2 * i], body[3 + 2 * i]) for i in range(count)]
                assert all(b == 0 for b in body[2 + 2 * count:]), "delta pad not zero"
                message = self.out_mirror.rebuild(index, pairs)
                self.deliver(message, stored=True)
                return
            if sub == EV_MOTION_DELTA:
                rest = self.read(6)
                self.units.append(("motion-delta", first + bytes([sub]) + rest))
                dx, dy = struct.unpack_from("bb", rest, 0)
                dtime, dseq = self.unpack("HH", rest, 2)
                self.motion_from_delta(dx, dy, dtime, dseq)
                return
            message = first + bytes([sub]) + self.read(30)
            self.deliver(message)
            return
        if kind == self.event + 1:
            rest = self.read(3)
            self.units.append(("quick-motion", first + rest))
            dtime = rest[0]
            dx, dy = struct.unpack_from("bb", rest, 1)
            self.motion_from_delta(dx, dy, dtime, 0)
            return
        client = self.clients.get(self.receiving)
        if client is not None and not client.running:
            head = first + self.read(7)
            if head[0] == 1:
                units = self.unpack("H", head, 6)[0]
            else:
                units = struct.unpack_from(client.order + "H", head, 6)[0]
            self.deliver(head + self.read(4 * units))
            return
        if kind == 1:
            head = first + self.read(7)
            units = self.unpack("I", head, 4)[0]
            self.deliver(head + self.read(24 + 4 * units))
            return
        if 2 <= kind <= 34 and kind != 6 and self.squish:
            drop = SQUISH[kind][0]
            self.deliver(first + self.read(31 - drop))
            return
        self.deliver(first + self.read(31))

    def motion_from_delta(self, dx, dy, dtime, dseq):
        last = bytearray(self.last_motion)
        order = self.clients[self.receiving].order
        seq, time = struct.unpack_from(order + "HI", last, 2)
        rx, ry, ex, ey = struct.unpack_from(order + "hhhh", last, 20)
        struct.pack_into(order + "HI", last, 2, (seq + dseq) & 0xFFFF, (time + dtime) & 0xFFFFFFFF)
        struct.pack_into(order + "hhhh", last, 20, rx + dx, ry + dy, ex + dx, ey + dy)
        self.last_motion = bytes(last)
        self.clients[self.receiving].messages.append(("motion-delta", bytes(last)))

    def deliver(self, message, stored=False):
        self.units.append(("rebuilt" if stored else "message", message))
        if not stored and self.out_mirror.fits(message):
            self.out_mirror.store(message)
        client = self.clients[self.receiving]
        if not client.running:
            client.setup = message
            client.running = message[0] == 1
            client.messages.append(("setup", message))
            return
        kind = message[0]
        if kind == 6:
            self.last_motion = message
        if 2 <= kind <= 34 and kind != 6 and self.squish and len(message) < 32:
            drop = SQUISH[kind][0]
            message = message + b"\0" * drop
        if kind == 1 and client.order != self.order:
            message = message[:4] + message[4:8][::-1] + message[8:]
        if kind == self.event:
            self.lbx_events.append(message)
        client.messages.append(("plain", message))

    def next_message(self, cid):
        """The next plain message of client cid (pumping the link as needed)."""
        client = self.clients[cid]
        while not client.messages:
            self.pump()
        return client.messages.pop(0)[1]

    def next_lbx_event(self):
        while not self.lbx_events:
            self.pump()
        event = self.lbx_events.pop(0)
        self.clients[0].messages.remove(("plain", event))
        return event

    def sync(self, cid=0):
        """LbxSync round trip for client cid (uncounted): returns the messages that came
        before its reply."""
        self.link_request(SYNC, cid=cid)
        before = []
        while True:
            message = self.next_message(cid)
            if message[0] == 1 and len(message) == 32 and message[1] == 0 and \
                    not any(message[4:]):
                return before
            before.append(message)


# --- the cached state: tags, proxy-held properties, colormap grabs ---------------------------

# The tag cache of the proxy of the X distribution unless told otherwise (-tagcachesize).
PROXY_TAG_CACHE = 1 << 20


class TagCacheFull(AssertionError):
    """A tagged reply whose data does not fit the proxy's cache beside what it holds. The
    proxy of the X distribution does not give older tags up then: it stops reading its
    clients (it gives them up only to store a value one of its clients sets)."""


class TagStore:
    """The proxy's side of the tag store: the data of every tag it holds, dropped when the
    server invalidates the tag or the proxy gives it up (LbxInvalidateTag). With a capacity,
    a tagged reply that does not fit raises TagCacheFull; data with tag 0 is passed on without
    being kept, as a proxy that turned tags off takes every reply."""

    def __init__(self, link, capacity=None):
        self.link = link
        self.capacity = capacity
        self.data = {}

    def held(self):
        return sum(len(data) for data in self.data.values())

    def reply(self, cid, reply, tag_offset=8, data_offset=32):
        """The data of a tag-cached reply to client cid: its own when it carries some (then
        kept under its tag), else the kept data of its tag. Returns (tag, data, sent)."""
        assert reply[0] == 1, reply
        tag = struct.unpack_from(self.link.clients[cid].order + "I", reply, tag_offset)[0]
        body = reply[data_offset:]
        if len(body) != 0:
            if tag != 0:
                if self.capacity is not None and self.held() + len(body) > self.capacity:
                    raise TagCacheFull(f"tag {tag:#x} of {len(body)} bytes beside "
                                       f"{self.held()} held in a cache of {self.capacity}")
                self.data[tag] = body
            return tag, body, True
        assert tag in self.data, f"tag {tag:#x} without data, and not held"
        return tag, self.data[tag], False

    def invalidated(self, event):
        tag, kind = self.link.unpack("II", event, 4)
        self.data.pop(tag, None)
        return tag, kind

    def give_up(self, tag, cid=0):
        """Drops a held tag and tells the server (LbxInvalidateTag, uncounted)."""
        del self.data[tag]
        self.link.link_request(INVALIDATE_TAG, struct.pack(self.link.clients[cid].order + "I",
                                                           tag), cid=cid)


def event_subtype(event):
    return event[1]


def tag_event(link, event):
    """(subtype, tag, type) of an LbxInvalidateTagEvent or LbxSendTagDataEvent."""
    tag, kind = link.unpack("II", event, 4)
    return event[1], tag, kind


def unpack_font_info(info, compressed, order):
    """The core QueryFont reply body (from its byte 8) of LBX font information: the packed
    character infos unpacked to 12 bytes each."""
    properties = struct.unpack_from(order + "H", info, 38)[0]
    count = struct.unpack_from(order + "I", info, 48)[0]
    head = 52 + 8 * properties
    if not compressed:
        assert len(info) == head + 12 * count
        return info
    assert len(info) == head + 4 * count
    out = bytearray(info[:head])

    def signed(value, bits):
        return value - (1 << bits) if value & (1 << (bits - 1)) else value

    for i in range(count):
        word = struct.unpack_from(order + "I", info, head + 4 * i)[0]
        width = signed(word >> 26, 6)
        left = signed((word >> 20) & 0x3F, 6)
        right = signed((word >> 13) & 0x7F, 7)
        ascent = signed((word >> 7) & 0x3F, 6)
        descent = signed(word & 0x7F, 7)
        attributes = struct.unpack_from(order + "H", info, 10)[0]
        out += struct.pack(order + "hhhhhH", left, right, width, ascent, descent, attributes)
    return bytes(out)


def decode_cells(data, flags, direct):
    """The cell lists of an LbxGrabCmap reply: a list (one per channel) of entries
    (kind, first pixel, last pixel, [rgb tuples])."""
    two_byte = flags & 0x10
    bits = (flags & 0x0F) + 1
    channels = 1 if direct else 3
    position = 0
    lists = [[]]

    def pixel():
        nonlocal position
        if two_byte:
            value = (data[position] << 8) | data[position + 1]
            position += 2
        else:
            value = data[position]
            position += 1
        return value

    def value():
        nonlocal position
        if bits <= 8:
            v = data[position]
            position += 1
        else:
            v = (data[position] << 8) | data[position + 1]
            position += 2
        return v

    while True:
        kind = data[position]
        position += 1
        if kind == 0:
            return lists
        if kind == 5:
            lists.append([])
        elif kind == 1:
            p = pixel()
            lists[-1].append(("private", p, p, []))
        elif kind == 3:
            first = pixel()
            last = pixel()
            lists[-1].append(("private", first, last, []))
        elif kind == 2:
            p = pixel()
            lists[-1].append(("shared", p, p, [tuple(value() for _ in range(channels))]))
        elif kind == 4:
            first = pixel()
            last = pixel()
            rgbs = [tuple(value() for _ in range(channels)) for _ in range(last - first + 1)]
            lists[-1].append(("shared", first, last, rgbs))
        else:
            raise AssertionError(f"unknown cell entry {kind} at {position - 1}")
