"""XKEYBOARD's names, compatibility map and indicator requests with "+kb": a struct-packed
client of each byte order reads the same names, interpretations and indicators (field by
field), creates and lights a named indicator, and sends requests cut short or padded long;
xset drives an indicator by name. A "+kb" server without the extension fails them."""
import os
import re
import struct
import subprocess

import pytest

from test_byte_orders import OrderedClient
from test_xkb_startup import make_server

BAD_LENGTH = 16
GET_COMPAT_MAP, SET_COMPAT_MAP = 10, 11
GET_INDICATOR_STATE, GET_INDICATOR_MAP, SET_INDICATOR_MAP = 12, 13, 14
GET_NAMED_INDICATOR, SET_NAMED_INDICATOR = 15, 16
GET_NAMES, SET_NAMES = 17, 18
CORE_KBD = 0x100


class XkbClient(OrderedClient):
    """A raw client that has found XKEYBOARD and been accepted by UseExtension."""

    def __init__(self, display, order):
        super().__init__(display, order)
        name = b"XKEYBOARD"
        reply = self.answer(98, self.pack("H2x", len(name)) + name)
        self.present, self.major = reply[8], reply[9]
        if self.present:
            reply = self.answer(self.major, self.pack("HH", 1, 0), detail=0)
            assert reply[0] == 1 and reply[1] == 1, reply

    def xkb(self, minor, fmt, *values, tail=b""):
        return self.answer(self.major, self.pack(fmt, *values) + tail, detail=minor)

    def xkb_void(self, minor, fmt, *values):
        """Sends a request without reply and a round trip: its error, or None."""
        self.request(self.major, self.pack(fmt, *values), detail=minor)
        self.request(43)
        answer = self.next_answer()
        if answer[0] == 0:
            assert self.next_answer()[0] == 1
            return answer
        return None

    def atom_name(self, atom):
        reply = self.answer(17, self.pack("I", atom))
        length = struct.unpack_from(self.order + "H", reply, 8)[0]
        return reply[32:32 + length].decode()

    def get_names(self):
        """The GetNames reply for every component, decoded: (header dict, components)."""
        reply = self.xkb(GET_NAMES, "H2xI", CORE_KBD, 0x3FFF)
        assert reply[0] == 1, reply
        u = lambda fmt, at: struct.unpack_from(self.order + fmt, reply, at)
        (which,) = u("I", 8)
        min_kc, max_kc, n_types, group_mask = u("BBBB", 12)
        (vmod_mask,) = u("H", 16)
        first_key, n_keys = u("BB", 18)
        (indicator_mask,) = u("I", 20)
        n_rg, n_aliases = u("BB", 24)
        (n_levels,) = u("H", 26)
        at = 32
        parts = {}

        def atoms(n):
            nonlocal at
            values = list(u(f"{n}I", at)) if n else []
            at += 4 * n
            return values

        for bit, name in enumerate(("keycodes", "geometry", "symbols", "phys", "types",
                                    "compat")):
            if which & (1 << bit):
                parts[name] = atoms(1)[0]
        if which & 0x40:
            parts["type names"] = atoms(n_types)
        if which & 0x80:
            counts = list(reply[at:at + n_types])
            at += (n_types + 3) // 4 * 4
            parts["level names"] = atoms(sum(counts))
            assert sum(counts) == n_levels
        popcount = lambda m: bin(m).count("1")
        if which & 0x100:
            parts["indicators"] = atoms(popcount(indicator_mask))
        if which & 0x800:
            parts["vmods"] = atoms(popcount(vmod_mask))
        if which & 0x1000:
            parts["groups"] = atoms(popcount(group_mask))
        if which & 0x200:
            parts["keys"] = reply[at:at + 4 * n_keys]
            at += 4 * n_keys
        if which & 0x400:
            parts["aliases"] = reply[at:at + 8 * n_aliases]
            at += 8 * n_aliases
        if which & 0x2000:
            parts["radio groups"] = atoms(n_rg)
        assert at == len(reply), (at, len(reply))
        head = dict(which=which, keys=(min_kc, max_kc, first_key, n_keys), types=n_types,
                    masks=(group_mask, vmod_mask, indicator_mask))
        return head, parts


@pytest.fixture
def xkb_server(server_factory):
    srv = make_server(server_factory)
    srv.start("+kb")
    return srv


def clients_of_both_orders(srv):
    little, big = XkbClient(srv.display, "<"), XkbClient(srv.display, ">")
    if not little.present:
        little.close()
        big.close()
        pytest.fail("asked for +kb and got no XKEYBOARD")
    return little, big


def test_both_byte_orders_read_the_same(xkb_server):
    little, big = clients_of_both_orders(xkb_server)
    names = {c.order: c.get_names() for c in (little, big)}
    assert names["<"] == names[">"]
    head, parts = names["<"]
    assert head["keys"][2:] == (head["keys"][0], head["keys"][1] - head["keys"][0] + 1)
    indicator_names = [little.atom_name(a) for a in parts["indicators"]]
    assert "Caps Lock" in indicator_names
    for c in (little, big):
        assert [c.atom_name(a) for a in parts["type names"][:4]] == [
            "ONE_LEVEL", "TWO_LEVEL", "ALPHABETIC", "KEYPAD"]

    def compat(c):
        reply = c.xkb(GET_COMPAT_MAP, "HBBHH", CORE_KBD, 0x0F, 1, 0, 0)
        assert reply[0] == 1, reply
        groups, first, count, total = struct.unpack_from(c.order + "BxHHH", reply, 8)
        interpretations = [struct.unpack_from(c.order + "IBBBB8s", reply, 32 + 16 * i)
                           for i in range(count)]
        mods = [struct.unpack_from(c.order + "BBH", reply, 32 + 16 * count + 4 * g)
                for g in range(4)]
        assert len(reply) == 32 + 16 * count + 16
        return groups, first, count, total, interpretations, mods

    assert compat(little) == compat(big)
    assert compat(little)[2] == compat(little)[3] > 0

    def indicators(c):
        state = c.xkb(GET_INDICATOR_STATE, "H2x", CORE_KBD)
        maps = c.xkb(GET_INDICATOR_MAP, "H2xI", CORE_KBD, 0xFFFFFFFF)
        assert state[0] == 1 and maps[0] == 1
        which, real = struct.unpack_from(c.order + "II", maps, 8)
        decoded = [struct.unpack_from(c.order + "BBBBBBHI", maps, 32 + 12 * i)
                   for i in range(32)]
        return struct.unpack_from(c.order + "I", state, 8), which, real, decoded

    assert indicators(little) == indicators(big)
    little.close()
    big.close()


def test_named_indicator_created_and_lit(xkb_server):
    little, big = clients_of_both_orders(xkb_server)
    for c, name in ((little, b"TX Little"), (big, b"TX Big")):
        atom = c.intern_atom(name)
        found = c.xkb(GET_NAMED_INDICATOR, "HHH2xI", CORE_KBD, 0x300, 0x400, atom)
        assert (found[12], found[15], found[28]) == (0, 255, 1)  # not found, supported
        # Create it with a map of no automatic state, and light it.
        error = c.xkb_void(SET_NAMED_INDICATOR, "HHH2xIBBBBxBBBBBHI", CORE_KBD, 0x300, 0x400,
                           atom, 1, 1, 1, 1, 0x40, 0, 0, 0, 0, 0, 0)
        assert error is None, error
        found = c.xkb(GET_NAMED_INDICATOR, "HHH2xI", CORE_KBD, 0x300, 0x400, atom)
        assert (found[12], found[13], found[16]) == (1, 1, 0x40)
        index = found[15]
        state = c.xkb(GET_INDICATOR_STATE, "H2x", CORE_KBD)
        assert struct.unpack_from(c.order + "I", state, 8)[0] & (1 << index)
    little.close()
    big.close()


def test_xset_lights_an_indicator_by_name(xkb_server):
    little, big = clients_of_both_orders(xkb_server)
    big.close()
    env = xkb_server.client_env()
    subprocess.run(["xset", "led", "named", "Scroll Lock"], env=env, check=True, timeout=30,
                   capture_output=True)
    atom = little.intern_atom(b"Scroll Lock")
    found = little.xkb(GET_NAMED_INDICATOR, "HHH2xI", CORE_KBD, 0x300, 0x400, atom)
    assert found[12] == 1 and found[13] == 1, found
    query = subprocess.run(["xset", "q"], env=env, check=True, timeout=30, capture_output=True,
                           text=True).stdout
    mask = int(query.split("LED mask:")[1].split()[0], 16)
    assert mask & (1 << found[15]), query
    # xset lists the XKB indicators by name (GetNames and GetIndicatorState).
    assert re.search(r"\d\d: Scroll Lock:\s+on", query), query
    assert re.search(r"\d\d: Caps Lock:\s+off", query), query
    subprocess.run(["xset", "-led", "named", "Scroll Lock"], env=env, check=True, timeout=30,
                   capture_output=True)
    found = little.xkb(GET_NAMED_INDICATOR, "HHH2xI", CORE_KBD, 0x300, 0x400, atom)
    assert found[13] == 0
    little.close()


def test_variable_requests_cut_short_or_padded_long(xkb_server):
    little, big = clients_of_both_orders(xkb_server)
    before = {c.order: c.get_names() for c in (little, big)}
    for c in (little, big):
        p = c.pack
        atom = c.intern_atom(b"TX Name")
        interpretation = p("IBBBB", 0x61, 0, 1, 0xFF, 0) + bytes(8)
        requests = [
            (SET_COMPAT_MAP, p("HxBBBHH2x", CORE_KBD, 0, 0, 0x01, 0, 1) + interpretation
             + p("BBH", 0, 1, 0)),
            (SET_INDICATOR_MAP, p("H2xI", CORE_KBD, 0x03) + bytes(24)),
            (SET_NAMES, p("HHIBBBBIBBBBBxH", CORE_KBD, 0, 0x1001, 0, 0, 0, 0, 0, 0x03, 0, 0,
                          0, 0, 0) + p("II", atom, atom) + p("I", atom)),
        ]
        for minor, body in requests:
            for changed in (body[:-4], body + bytes(4)):
                error = c.answer(c.major, changed, detail=minor)
                assert (error[0], error[1]) == (0, BAD_LENGTH), (minor, len(changed), error)
    assert {c.order: c.get_names() for c in (little, big)} == before
    little.close()
    big.close()


def test_xkblib_calls(xkb_server, tmp_path):
    """XKBlib's own encoders and decoders (tests/peers/c/xkb_names_client.c): names, group
    and virtual modifier names and aliases set and read back, the group compatibility
    modifiers, an indicator map, and a named indicator created and lit."""
    source = os.path.join(os.path.dirname(__file__), "c", "xkb_names_client.c")
    program = tmp_path / "xkb_names_client"
    subprocess.run(["cc", "-Wall", "-Werror", "-o", str(program), source, "-lX11"], check=True,
                   timeout=60)
    done = subprocess.run([str(program)], env=xkb_server.client_env(), capture_output=True,
                          text=True, timeout=30)
    assert done.returncode != 2, "asked for +kb and got no XKEYBOARD"
    assert done.returncode == 0, done.stderr
    lines = {line.split()[0] + (" " + line.split()[1] if line.startswith("named") else ""):
             line for line in done.stdout.splitlines()}
    assert lines["getnames"] == "getnames 0"
    assert "led0=Caps Lock" in lines["before"]
    assert lines["setnames"] == "setnames 1 error=0"
    after = lines["after"].split()
    assert "group1=TX English" in lines["after"] and "group2=TX Greek" in lines["after"]
    assert "vmod0=TX Vmod" in lines["after"]
    assert after[after.index("aliases=2") + 1:][:2] == ["AC01:LTR1", "AC02:LTR2"]
    compat = [line for line in done.stdout.splitlines() if line.startswith("compat ")]
    assert compat[0].startswith("compat 0 si=") and compat[1].endswith("group2=80")
    assert compat[0].split()[2] == compat[1].split()[2]  # the interpretations stay
    assert lines["setcompat"] == "setcompat 1 error=0"
    assert lines["setindicators"] == "setindicators 1 error=0"
    assert lines["map20"] == "map20 0 flags=40 mods=04/20 ctrls=10"
    assert lines["named before"] == "named before found=0"
    assert lines["setnamed"] == "setnamed 1 error=0"
    assert lines["named after"] == "named after found=1 on=1 flags=40 lit=1"
