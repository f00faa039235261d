"""Forwarding mode of the LBX proxy emulator: listens as a display and carries real X clients
over one LBX link, turning what the link delivers back into plain protocol for each of them."""
import select
import socket
import struct
import threading

from lbx.proxy import LbxLink, ALLOW_MOTION, BEGIN_LARGE, LARGE_DATA, END_LARGE, CLOSE_CLIENT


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


class Forwarder:
    """Accepts clients on display `display` and carries them over a link to `server_display`."""

    def __init__(self, server_display, display, order="<", options=b"\0", motion=0):
        """motion: the motion events the link allows at once (LbxAllowMotion)."""
        self.link = LbxLink(server_display, order)
        reply = self.link.start_proxy(options)
        assert reply[0] == 1, reply
        if motion:
            self.link.link_request(ALLOW_MOTION, self.link.pack("I", motion))
        self.link.read = self._link_read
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
        if len(link.buffer) < count:
            raise NeedMore()
        data, link.buffer = link.buffer[:count], link.buffer[count:]
        return data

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
                self.link.buffer += data
                self._drain_link()
            for client in list(self.clients.values()):
                if client.sock in readable:
                    self._client_input(client)

    def _drain_link(self):
        link = self.link
        while link.buffer:
            saved = link.buffer
            try:
                link.pump()
            except NeedMore:
                link.buffer = saved
                break
            self._deliver()

    def _deliver(self):
        link = self.link
        for cid, proxied in link.clients.items():
            client = self.clients.get(cid)
            while proxied.messages:
                kind, message = proxied.messages.pop(0)
                if client is None:
                    continue
                if kind == "setup":
                    message = self._core_setup(client, message)
                try:
                    client.sock.sendall(message)
                except OSError:
                    pass
        link.lbx_events.clear()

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
                link.send(client.id, request)
                continue
            if len(client.buffer) < 8:
                return
            size = 4 * struct.unpack_from(order + "I", client.buffer, 4)[0]
            if len(client.buffer) < size:
                return
            request, client.buffer = client.buffer[:size], client.buffer[size:]
            # The 32-bit length goes: the server knows the size from the large request.
            plain = request[:2] + b"\0\0" + request[8:]
            link.link_request(BEGIN_LARGE, struct.pack(order + "I", len(plain) // 4),
                              cid=client.id)
            pieces = [plain[i:i + 65000] for i in range(0, len(plain), 65000)]
            for piece in pieces[:-1]:
                link.link_request(LARGE_DATA, piece, cid=client.id)
            link.link_request(END_LARGE, pieces[-1], cid=client.id)

    def _client_gone(self, client):
        link = self.link
        del self.clients[client.id]
        client.sock.close()
        if client.started:
            link.link_request(CLOSE_CLIENT, struct.pack(client.order + "I", client.id),
                              cid=client.id)
