"""Forwarding mode of the LBX proxy emulator: listens as a display and carries real X clients
over one LBX link, turning what the link delivers back into plain protocol for each of them.

Like a real proxy with its default options it keeps tagged data: property values its clients
set (ChangeProperty goes as LbxChangeProperty and the value stays here until the server asks
for it with LbxSendTagDataEvent), property values read (GetProperty as LbxGetProperty), and
font metrics (QueryFont as LbxQueryFont), in a cache of the real proxy's default size: a
tagged reply whose data does not fit fails the forwarder, as that proxy fails its client then.
With caching "notags" tags are negotiated off: the properties go as core requests, QueryFont
still as LbxQueryFont, and, as with the real proxy, every answer must carry its data and tag
0 (one that does not fails the forwarder). caching None forwards every request as it is."""
import select
import socket
import struct
import threading

from lbx.proxy import (LbxLink, TagCacheFull, option, unpack_font_info, PROXY_TAG_CACHE,
                       ALLOW_MOTION, BEGIN_LARGE,
                       LARGE_DATA, END_LARGE, CLOSE_CLIENT, CHANGE_PROPERTY, GET_PROPERTY,
                       QUERY_FONT, TAG_DATA, EV_SEND_TAG_DATA,
                       EV_INVALIDATE_TAG, OPT_TAGS)

# Core opcodes the caching proxy turns into LBX requests.
CHANGE_PROPERTY_CORE, GET_PROPERTY_CORE, QUERY_FONT_CORE = 18, 20, 47


def swap_units(data, fmt, frm, to):
    """Property data of format fmt converted from byte order frm to to."""
    if frm == to or fmt == 8:
        return data
    code = {16: "H", 32: "I"}[fmt]
    count = len(data) // (fmt // 8)
    return struct.pack(to + code * count, *struct.unpack_from(frm + code * count, data))


class NeedMore(Exception):
    pass


def swap_setup_block(block, frm, to):
    """The core set-up block converted from byte order frm to to."""
    if frm == to:
        return block
    out = bytearray(block)

    def conv(fmt, offset):
        values = struct.unpack_from(frm + fmt, block, offset)
        struct.pack_into(to + fmt, out, offset, *values)

    conv("IIIIHH", 0)
    vendor = struct.unpack_from(frm + "H", block, 16)[0]
    roots, formats = block[20], block[21]
    offset = 32 + vendor + (-vendor % 4) + 8 * formats
    for _ in range(roots):
        conv("IIIIIHHHHHHI", offset)
        depths = block[offset + 39]
        offset += 40
        for _ in range(depths):
            conv("H", offset + 2)
            visuals = struct.unpack_from(frm + "H", block, offset + 2)[0]
            offset += 8
            for _ in range(visuals):
                conv("I", offset)
                conv("HIII", offset + 6)
                offset += 24
    return bytes(out)


class ForwardedClient:
    def __init__(self, sock, cid):
        self.sock = sock
        self.id = cid
        self.buffer = b""
        self.order = None
        self.started = False
        self.bytes = 0
        self.sequence = 0  # of the last counted request sent for it
        self.pending = {}  # sequence (16 bits) -> (kind, details) of a translated request


class Forwarder:
    """Accepts clients on display `display` and carries them over a link to `server_display`."""

    def __init__(self, server_display, display, order="<", options=b"\0", motion=0,
                 caching="tags"):
        """motion: the motion events the link allows at once (LbxAllowMotion); caching:
        "tags" (a real proxy's default), "notags" or None (see the module's text)."""
        assert caching in ("tags", "notags", None)
        self.caching = caching
        if caching == "notags" and options and options[0] < 255:
            options = bytes([options[0] + 1]) + options[1:] + option(OPT_TAGS, b"\0")
        self.link = LbxLink(server_display, order)
        reply = self.link.start_proxy(options)
        assert reply[0] == 1, reply
        if motion:
            self.link.link_request(ALLOW_MOTION, self.link.pack("I", motion))
        self.link.read = self._link_read
        self.read_at = 0  # what _link_read has taken of link.buffer
        # Tagged data held: tag -> (kind, data, format or compressed flag, byte order).
        self.tags = {}
        self.wanted = set()  # tags asked for before their data came
        self.counts = {"LbxChangeProperty": 0, "LbxGetProperty": 0, "LbxQueryFont": 0,
                       "LbxTagData": 0, "held": 0}
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 6000 + display))
        self.listener.listen(16)
        self.display = display
        self.clients = {}
        self.next_id = 1
        self.stop_pipe = socket.socketpair()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.failure = None
        self.thread.start()

    # The link's reads come from what has arrived; a unit not yet whole waits.
    def _link_read(self, count):
        link = self.link
        at = self.read_at
        if len(link.buffer) - at < count:
            raise NeedMore()
        self.read_at = at + count
        return link.buffer[at:at + count]

    def close(self):
        self.stop_pipe[0].send(b"x")
        self.thread.join(10)
        self.listener.close()
        self.link.sock.close()
        if self.failure:
            raise self.failure

    def _run(self):
        try:
            self._loop()
        except Exception as failure:  # reported by close()
            self.failure = failure
            # Its clients end at once instead of waiting for answers that will not come.
            for client in self.clients.values():
                client.sock.close()

    def _loop(self):
        while True:
            sockets = [self.listener, self.link.sock, self.stop_pipe[1]] + [
                c.sock for c in self.clients.values()]
            readable, _, _ = select.select(sockets, [], [], 5)
            if self.stop_pipe[1] in readable:
                return
            if self.listener in readable:
                sock, _ = self.listener.accept()
                client = ForwardedClient(sock, self.next_id)
                self.next_id += 1
                self.clients[client.id] = client
            if self.link.sock in readable:
                data = self.link.sock.recv(1 << 20)
                if not data:
                    return
                self.link.bytes_in += len(data)
                if self.link.stream is not None:
                    data = self.link.stream.feed(data)
                self.link.buffer = self.link.buffer[self.read_at:] + data
                self.read_at = 0
                self._drain_link()
            for client in list(self.clients.values()):
                if client.sock in readable:
                    self._client_input(client)

    def _drain_link(self):
        link = self.link
        while self.read_at < len(link.buffer):
            saved = self.read_at
            try:
                link.pump()
            except NeedMore:
                self.read_at = saved
                break
            self._deliver()

    def _deliver(self):
        link = self.link
        for event in link.lbx_events:
            self._link_event(event)
        link.lbx_events.clear()
        for cid, proxied in link.clients.items():
            client = self.clients.get(cid)
            while proxied.messages:
                kind, message = proxied.messages.pop(0)
                if client is None:
                    continue
                if kind == "setup":
                    message = self._core_setup(client, message)
                elif message[0] in (0, 1) and client.pending:
                    message = self._answer(client, message)
                    if message is None:
                        continue
                try:
                    client.sock.sendall(message)
                except OSError:
                    pass

    # --- the cached data ---------------------------------------------------------------------

    def _link_event(self, event):
        link = self.link
        tag = link.unpack("I", event, 4)[0]
        if event[1] == EV_INVALIDATE_TAG:
            self.tags.pop(tag, None)
        elif event[1] == EV_SEND_TAG_DATA:
            if tag in self.tags:
                self._send_tag_data(tag)
            else:
                # Asked for while the LbxChangeProperty reply naming the tag is on its way.
                self.wanted.add(tag)

    def _send_tag_data(self, tag):
        """A property value this proxy holds, to the server, in the link's byte order."""
        link = self.link
        kind, data, fmt, order = self.tags[tag]
        data = swap_units(data, fmt, order, link.order)
        link.link_request(TAG_DATA, link.pack("II", tag, len(data)) + data)
        self.counts["LbxTagData"] += 1

    def _send_counted(self, client, request, kind=None, details=None):
        """Sends a request of the client; a translated one is remembered by its sequence."""
        client.sequence = (client.sequence + 1) & 0xFFFF
        if kind is not None:
            client.pending[client.sequence] = (kind, details)
        self.link.send(client.id, request)

    def _translate(self, client, request):
        """Sends the request as a caching proxy would: False when it goes as it is."""
        if self.caching is None:
            return False
        order = client.order
        major, detail = request[0], request[1]
        major_lbx = self.link.major

        def lbx(minor, body):
            return struct.pack(order + "BBH", major_lbx, minor, 1 + len(body) // 4) + body

        if major == CHANGE_PROPERTY_CORE and detail == 0 and self.caching == "tags" and \
                len(request) >= 24:
            window, atom, kind, fmt, units = struct.unpack_from(order + "IIIB3xI", request, 4)
            size = units * fmt // 8
            if fmt not in (8, 16, 32) or 24 + size > len(request):
                return False
            body = struct.pack(order + "IIIBB2xI", window, atom, kind, fmt, 0, units)
            self._send_counted(client, lbx(CHANGE_PROPERTY, body), "change",
                               (major, request[24:24 + size], fmt))
            self.counts["LbxChangeProperty"] += 1
            return True
        if major == GET_PROPERTY_CORE and self.caching == "tags" and len(request) == 24:
            window, atom, kind, offset, length = struct.unpack_from(order + "IIIII", request, 4)
            body = struct.pack(order + "IIIB3xII", window, atom, kind, detail, offset, length)
            self._send_counted(client, lbx(GET_PROPERTY, body), "get", (major, offset, length))
            self.counts["LbxGetProperty"] += 1
            return True
        if major == QUERY_FONT_CORE and len(request) == 8:
            self._send_counted(client, lbx(QUERY_FONT, request[4:8]), "font", (major,))
            self.counts["LbxQueryFont"] += 1
            return True
        return False

    def _answer(self, client, message):
        """The client's own answer to a reply or error of the link: None when it gets none."""
        order = client.order
        sequence = struct.unpack_from(order + "H", message, 2)[0]
        entry = client.pending.pop(sequence, None)
        if entry is None:
            return message
        kind, details = entry
        if message[0] == 0:
            # The error names the request the client sent.
            error = bytearray(message)
            struct.pack_into(order + "HB", error, 8, 0, details[0])
            return bytes(error)
        if kind == "change":
            tag = struct.unpack_from(order + "I", message, 8)[0]
            if tag != 0:
                self.tags[tag] = ("property", details[1], details[2], order)
                self.counts["held"] += 1
                if tag in self.wanted:
                    self.wanted.discard(tag)
                    self._send_tag_data(tag)
            return None
        if kind == "get":
            return self._property_reply(order, message, details)
        return self._font_reply(order, message)

    def _property_reply(self, order, message, details):
        _, offset, length = details
        fmt, sequence, units, kind, after, items, tag = struct.unpack_from(
            order + "BHIIIII", message, 1)
        data = message[32:32 + 4 * units]
        if tag == 0:
            # The range asked for, as the core reply carries it.
            return message[:20] + bytes(12) + message[32:]
        unit = max(fmt // 8, 1)
        if units != 0 or items != 0:
            whole = data[:items * unit]
            self.tags[tag] = ("property", whole, fmt, order)
        else:
            _, whole, held_fmt, held_order = self.tags[tag]
            whole = swap_units(whole, held_fmt, held_order, order)
        start = 4 * offset
        value = whole[start:start + min(len(whole) - start, 4 * length)]
        after = len(whole) - start - len(value)
        padded = value + bytes(-len(value) % 4)
        return struct.pack(order + "BBHIIII12x", 1, fmt, sequence, len(padded) // 4, kind,
                           after, len(value) // unit) + padded

    def _font_reply(self, order, message):
        compressed = message[1]
        sequence, units, tag = struct.unpack_from(order + "HII", message, 2)
        info = message[32:32 + 4 * units]
        if self.caching != "tags":
            # A proxy without tags has nothing to answer from but the reply itself.
            assert tag == 0 and units != 0, f"font reply with tag {tag:#x}, {units} units"
        if units == 0:
            _, info, compressed, held_order = self.tags[tag]
            assert held_order == order, "font metrics kept in another byte order"
        elif tag != 0:
            held = sum(len(entry[1]) for entry in self.tags.values())
            if held + len(info) > PROXY_TAG_CACHE:
                raise TagCacheFull(f"font tag {tag:#x} of {len(info)} bytes beside {held}")
            self.tags[tag] = ("font", info, compressed, order)
        body = unpack_font_info(info, compressed, order)
        return struct.pack(order + "BxHI", 1, sequence, (8 + len(body) - 32) // 4) + body

    def _core_setup(self, client, answer):
        if answer[0] != 1:
            return answer  # the core refusal, as it is
        link = self.link
        order = client.order
        rid_base = struct.unpack_from(order + "I", answer, 12)[0]
        screens = (struct.unpack_from(link.order + "H", answer, 6)[0]) - 2
        masks = struct.unpack_from(order + f"{screens}I", answer, 16)
        block = bytearray(swap_setup_block(link.setup_block, link.order, order))
        struct.pack_into(order + "I", block, 4, rid_base)
        vendor = struct.unpack_from(order + "H", block, 16)[0]
        offset = 32 + vendor + (-vendor % 4) + 8 * block[21]
        for screen in range(block[20]):
            struct.pack_into(order + "I", block, offset + 16, masks[screen])
            depths = block[offset + 39]
            offset += 40
            for _ in range(depths):
                visuals = struct.unpack_from(order + "H", block, offset + 2)[0]
                offset += 8 + 24 * visuals
        major, minor = struct.unpack_from(order + "HH", answer, 2)
        return struct.pack(order + "BxHHH", 1, major, minor, len(block) // 4) + bytes(block)

    def _client_input(self, client):
        link = self.link
        try:
            data = client.sock.recv(1 << 20)
        except OSError:
            data = b""
        if not data:
            self._client_gone(client)
            return
        client.bytes += len(data)
        client.buffer += data
        if not client.started:
            if len(client.buffer) < 12:
                return
            order = "<" if client.buffer[0:1] == b"l" else ">"
            names, datas = struct.unpack_from(order + "HH", client.buffer, 6)
            total = 12 + names + (-names % 4) + datas + (-datas % 4)
            if len(client.buffer) < total:
                return
            prefix, client.buffer = client.buffer[:total], client.buffer[total:]
            client.order = order
            client.started = True
            link.new_client(client.id, order, prefix=prefix)
        self._forward_requests(client)

    def _forward_requests(self, client):
        link = self.link
        order = client.order
        while len(client.buffer) >= 4:
            units = struct.unpack_from(order + "H", client.buffer, 2)[0]
            if units != 0:
                size = 4 * units
                if len(client.buffer) < size:
                    return
                request, client.buffer = client.buffer[:size], client.buffer[size:]
                if not self._translate(client, request):
                    self._send_counted(client, request)
                continue
            if len(client.buffer) < 8:
                return
            size = 4 * struct.unpack_from(order + "I", client.buffer, 4)[0]
            if len(client.buffer) < size:
                return
            request, client.buffer = client.buffer[:size], client.buffer[size:]
            # In pieces, as the client wrote it: its big-request header with the 32-bit length.
            link.link_request(BEGIN_LARGE, struct.pack(order + "I", len(request) // 4),
                              cid=client.id)
            pieces = [request[i:i + 65000] for i in range(0, len(request), 65000)]
            for piece in pieces[:-1]:
                link.link_request(LARGE_DATA, piece, cid=client.id)
            link.link_request(END_LARGE, pieces[-1], cid=client.id)
            client.sequence = (client.sequence + 1) & 0xFFFF  # counted once, assembled

    def _client_gone(self, client):
        link = self.link
        del self.clients[client.id]
        client.sock.close()
        if client.started:
            link.link_request(CLOSE_CLIENT, struct.pack(client.order + "I", client.id),
                              cid=client.id)
