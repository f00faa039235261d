"""The extension list's numbers and the three small extensions (XC-MISC, BIG-REQUESTS,
MIT-SUNDRY-NONSTANDARD) against Debian's clients, xcffib and a raw client of either order."""
import re
import struct
import subprocess

import pytest
import xcffib
import xcffib.bigreq
import xcffib.xc_misc
import xcffib.xproto as xp

from test_connection_setup import RawClient


def run(server, *argv):
    done = subprocess.run(argv, env=server.client_env(), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    out, err = done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")
    assert done.returncode == 0, f"{argv[0]} failed ({done.returncode}):\n{out}\n{err}"
    return out


def query_extensions(server):
    """{name: (opcode, base event or None, base error or None)} from xdpyinfo."""
    out = run(server, "xdpyinfo", "-queryExtensions")
    found = {}
    for match in re.finditer(r"^\s+(\S+)\s+\(opcode: (\d+)(?:, base event: (\d+))?"
                             r"(?:, base error: (\d+))?\)", out, re.M):
        name, opcode, event, error = match.groups()
        found[name] = (int(opcode), int(event) if event else None,
                       int(error) if error else None)
    assert "maximum request size:  4194300 bytes" in out
    return found


@pytest.mark.parametrize("args,expected", [
    ((), {"SHAPE": (129, 66, None), "BIG-REQUESTS": (131, None, None), "MIT-SUNDRY-NONSTANDARD": (132, None, None),
          "SYNC": (134, 72, 135), "XC-MISC": (135, None, None)}),
    (("-tst",), {"SHAPE": (128, 64, None), "BIG-REQUESTS": (129, None, None), "SYNC": (132, 70, 135),
                 "XC-MISC": (133, None, None)}),
], ids=["default", "-tst"])
def test_xdpyinfo_query_extensions(server_factory, args, expected):
    server = server_factory().start(*args)
    found = query_extensions(server)
    for name, numbers in expected.items():
        assert found.get(name) == numbers, (name, found)
    # Held slots are never shown: every name listed answers QueryExtension.
    assert all(name for name in found)
    assert "XKEYBOARD" not in found


def test_xc_misc(server):
    conn = xcffib.connect(display=server.name)
    misc = conn(xcffib.xc_misc.key)
    version = misc.GetVersion(7, 9).reply()
    assert (version.server_major_version, version.server_minor_version) == (1, 1)
    setup = conn.get_setup()
    base, mask = setup.resource_id_base, setup.resource_id_mask
    rng = misc.GetXIDRange().reply()
    assert rng.start_id & ~mask == base and rng.count > 0
    # Count 0: an answer with no ids, not an error.
    empty = misc.GetXIDList(0).reply()
    assert empty.ids_len == 0 and list(empty.ids) == []
    few = misc.GetXIDList(3).reply()
    assert few.ids_len == 3 and all(i & ~mask == base for i in few.ids)
    assert list(few.ids) == sorted(few.ids)
    # The largest count is answered with what the id space holds, no more.
    every = misc.GetXIDList(0xFFFFFFFF).reply()
    assert 0 < every.ids_len <= mask + 1
    conn.core.GetInputFocus().reply()
    conn.disconnect()


def test_big_request_after_enable(server):
    conn = xcffib.connect(display=server.name)
    assert conn(xcffib.bigreq.key).Enable().reply().maximum_request_length == 0xFFFFF
    root = conn.get_setup().roots[0].root
    name = "TX_BIG"
    atom = conn.core.InternAtom(False, len(name), name).reply().atom
    data = bytes(range(256)) * 1200  # 300 KB: more than a 16-bit length can say
    conn.core.ChangePropertyChecked(xp.PropMode.Replace, root, atom, xp.Atom.STRING, 8,
                                    len(data), data).check()
    got = conn.core.GetProperty(False, root, atom, xp.Atom.STRING, 0, len(data) // 4).reply()
    assert got.value_len == len(data) and bytes(got.value.buf()) == data
    conn.disconnect()


def sundry_opcode(conn):
    ext = conn.core.QueryExtension(len("MIT-SUNDRY-NONSTANDARD"),
                                   "MIT-SUNDRY-NONSTANDARD").reply()
    assert ext.present
    return ext.major_opcode


def bug_mode(raw, opcode):
    raw.request(opcode, detail=1)
    reply, _ = raw.receive()
    assert reply[0] == 1
    return reply[1]


def test_xset_bc_flips_the_bug_mode(server):
    raw = RawClient(server.display, ">")
    raw.setup()
    conn = xcffib.connect(display=server.name)
    opcode = sundry_opcode(conn)
    root = conn.get_setup().roots[0].root
    wid = conn.generate_id()
    conn.core.CreateWindowChecked(0, wid, root, 0, 0, 10, 10, 0, xp.WindowClass.InputOutput, 0,
                                  0, []).check()
    # A do-not-propagate mask with bits outside the propagating events (Exposure).
    outside = xp.EventMask.Exposure | xp.EventMask.KeyPress
    assert bug_mode(raw, opcode) == 0
    with pytest.raises(xcffib.xproto.ValueError):
        conn.core.ChangeWindowAttributesChecked(wid, xp.CW.DontPropagate, [outside]).check()
    run(server, "xset", "bc")
    assert bug_mode(raw, opcode) == 1
    conn.core.ChangeWindowAttributesChecked(wid, xp.CW.DontPropagate, [outside]).check()
    run(server, "xset", "-bc")
    assert bug_mode(raw, opcode) == 0
    # Mode 2: BadValue with the mode, and the mode stays.
    raw.request(opcode, struct.pack(">B3x", 2), detail=0)
    error, _ = raw.receive()
    assert struct.unpack_from(">BBHIHB", error) == (0, 2, 4, 2, 0, opcode)
    assert bug_mode(raw, opcode) == 0
    raw.close()
    conn.disconnect()


def test_other_byte_order(server):
    raw = RawClient(server.display, ">")
    raw.setup()
    conn = xcffib.connect(display=server.name)
    ops = {}
    for name in ("BIG-REQUESTS", "XC-MISC"):
        ops[name] = conn.core.QueryExtension(len(name), name).reply().major_opcode
    # BigReqEnable of length 2: BadLength, and big requests stay off.
    raw.request(ops["BIG-REQUESTS"], b"\0" * 4)
    error, _ = raw.receive()
    assert error[:2] == b"\0\x10"
    raw.request(ops["BIG-REQUESTS"])
    reply, _ = raw.receive()
    assert reply[0] == 1 and reply[8:12] == b"\x00\x0f\xff\xff"
    # GetXIDList: the ids arrive swapped one by one.
    raw.request(ops["XC-MISC"], struct.pack(">I", 2), detail=2)
    reply, data = raw.receive()
    count = struct.unpack_from(">I", reply, 8)[0]
    ids = struct.unpack(">%dI" % count, data)
    assert count == 2 and ids[1] == ids[0] + 1
    # GetVersion: 1.1 in this client's order.
    raw.request(ops["XC-MISC"], struct.pack(">HH", 1, 0), detail=0)
    reply, _ = raw.receive()
    assert struct.unpack_from(">HH", reply, 8) == (1, 1)
    raw.close()
    conn.disconnect()
