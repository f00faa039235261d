"""RECORD: a python3-xlib recorder on its own connections records raw clients of either byte
order; xcffib.record checks the requests' errors and GetContext."""
import json
import os
import struct
import subprocess

import pytest
import xcffib
import xcffib.record as xr
import xcffib.xproto as xp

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
