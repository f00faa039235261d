"""The keyboard map requests with "+kb": xkbcomp reads the map (GetMap) and writes an edited one
(SetMap), xmodmap and xdotool follow it, and a raw client of either byte order gets GetMap's
reply sized as written and SetMap's refusals with nothing changed. A "+kb" server that does not
offer XKEYBOARD, or lacks the geometry requests xkbcomp needs, fails the tests."""
import os
import re
import struct
import subprocess
import time

import pytest

from test_connection_setup import RawClient
from test_xkb_startup import OWN_XKB, key_rows, make_server, run
from test_xtest import Listener

ORDERS = ["<", ">"]
BAD_VALUE, BAD_LENGTH = 2, 16
# The components the fixture's rules give the start-up keymap (rules base, layout us).
COMPONENTS = [("keycodes", "xfree86+aliases(qwerty)"), ("types", "complete"),
              ("compat", "complete"), ("symbols", "pc+us"), ("geometry", "pc(pc104)")]
SECTIONS = ["xkb_keycodes", "xkb_types", "xkb_compat", "xkb_symbols", "xkb_geometry"]


class XkbClient(RawClient):
    """A raw client that has asked for XKEYBOARD; major is None when the server lacks it."""

    def __init__(self, display, order="<"):
        super().__init__(display, order)
        self.setup()
        name = b"XKEYBOARD"
        reply = self.answer(98, self.pack("H2x", len(name)) + name)
        self.major = reply[9] if reply[8] else None

    def pack(self, fmt, *values):
        return struct.pack(self.order + fmt, *values)

    def answer(self, major, body=b"", minor=0):
        self.request(major, body, minor)
        head, extra = self.receive()
        return head + extra

    def xkb(self, minor, body):
        """Sends an XKEYBOARD request (body after the 4-byte header, length from its size)."""
        self.sock.sendall(self.pack("BBH", self.major, minor, 1 + len(body) // 4) + body)

    def xkb_raw(self, data):
        """Sends request bytes as they stand (major filled in), its length field included."""
        self.sock.sendall(bytes([self.major]) + data[1:])

    def sync(self):
        """The errors the server sent before answering GetInputFocus."""
        self.request(43)
        errors = []
        while True:
            head, _ = self.receive()
            if head[0] == 0:
                errors.append((head[1], struct.unpack_from(self.order + "I", head, 4)[0]))
            elif head[0] == 1:
                return errors

    def use_extension(self):
        self.xkb(0, self.pack("HH", 1, 0))
        head, _ = self.receive()
        assert head[1] == 1

    def get_map(self, full=0xff):
        self.xkb(8, self.pack("HHH8BH6B2x", 0x100, full, 0, *([0] * 15)))
        head, extra = self.receive()
        assert head[0] == 1, head
        return head + extra


def needs_whole_keymap_requests(srv):
    """xkbcomp reads and writes every part of the keymap: a build without the geometry requests
    fails."""
    client = XkbClient(srv.display)
    client.use_extension()
    client.xkb(19, client.pack("H2xI", 0x100, 0))
    head, _ = client.receive()
    client.close()
    assert not (head[0] == 0 and head[1] == 1), "the server has no geometry requests"


@pytest.fixture
def kb(server_factory):
    """A server with "+kb" and the rules keymap, and a client that holds it (a server whose
    last client leaves starts again with its start-up keymap)."""
    srv = make_server(server_factory).start("+kb")
    holder = XkbClient(srv.display)
    if holder.major is None:
        holder.close()
        pytest.fail("asked for +kb and got no XKEYBOARD")
    yield srv
    holder.close()


def parse_get_map(data, order):
    """The GetMap reply's sections, walked by the protocol's layout; asserts they end exactly at
    the reply's length."""
    (length,) = struct.unpack_from(order + "I", data, 4)
    assert len(data) == 32 + 4 * length
    f = struct.unpack_from(order + "2xBBHBBBBHBBHBBBBBBBBBBBBBxH", data, 8)
    (min_key, max_key, present, first_type, n_types, total_types, first_sym, total_syms, n_syms,
     first_act, total_acts, n_acts, first_beh, n_beh, total_beh, first_expl, n_expl, total_expl,
     first_mm, n_mm, total_mm, first_vmm, n_vmm, total_vmm, vmods) = f
    at = 40
    out = {"keys": (min_key, max_key), "present": present}
    if present & 0x01:
        types = []
        for _ in range(n_types):
            mask, real, vm, levels, entries, preserve = struct.unpack_from(order + "BBHBBBx",
                                                                           data, at)
            at += 8 + entries * (12 if preserve else 8)
            types.append((mask, real, vm, levels, entries, preserve))
        out["types"] = types
    if present & 0x02:
        syms = {}
        for key in range(first_sym, first_sym + n_syms):
            kt = data[at:at + 4]
            info, width, n = struct.unpack_from(order + "BBH", data, at + 4)
            syms[key] = (tuple(kt), info, width,
                         struct.unpack_from(order + f"{n}I", data, at + 8))
            at += 8 + 4 * n
        assert sum(len(s[3]) for s in syms.values()) == total_syms
        out["syms"] = syms
    if present & 0x10:
        counts = data[at:at + n_acts]
        at += (n_acts + 3) & ~3
        out["actions"] = (bytes(counts), data[at:at + 8 * total_acts])
        assert sum(counts) == total_acts
        at += 8 * total_acts
    if present & 0x20:
        out["behaviors"] = data[at:at + 4 * total_beh]
        at += 4 * total_beh
    if present & 0x40:
        n = bin(vmods).count("1")
        out["vmods"] = data[at:at + n]
        at += (n + 3) & ~3
    for bit, total, size, pad in ((0x08, total_expl, 2, True), (0x04, total_mm, 2, True),
                                  (0x80, total_vmm, 4, False)):
        if present & bit:
            entries = [data[at + i * size:at + (i + 1) * size] for i in range(total)]
            if bit == 0x80:
                entries = [(e[0], struct.unpack_from(order + "H", e, 2)[0]) for e in entries]
            out[bit] = entries
            at += size * total
            if pad:
                at = (at + 3) & ~3
    assert at == len(data), (at, len(data))
    return out


def set_map(client, present, body, *, n_types=0, first_type=0, flags=0, key_syms=(0, 0, 0)):
    """A SetMap request's bytes with the length field filled in."""
    first_sym, n_sym, total_syms = key_syms
    fixed = client.pack("BBHHHHBBBBBBHBBHBBBBBBBBBBBBH", 0, 9, 0, 0x100, present, flags, 8, 255,
                        first_type, n_types, first_sym, n_sym, total_syms, 0, 0, 0,
                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)
    data = bytearray(fixed + body)
    data[2:4] = client.pack("H", len(data) // 4)
    return bytes(data)


def test_get_map_is_sized_as_written_and_the_same_in_both_orders(kb):
    little, big = XkbClient(kb.display, "<"), XkbClient(kb.display, ">")
    maps = []
    for client in (little, big):
        client.use_extension()
        maps.append(parse_get_map(client.get_map(), client.order))
    assert maps[0] == maps[1]
    assert maps[0]["present"] == 0xff
    assert maps[0]["keys"] == (8, 255)
    # The rules keymap: <AC01> (38) is a, A of the ALPHABETIC type.
    assert maps[0]["syms"][38][3] == (ord("a"), ord("A"))


@pytest.mark.parametrize("order", ORDERS)
def test_set_map_refusals_change_nothing(kb, order):
    client = XkbClient(kb.display, order)
    client.use_extension()
    before = client.get_map()[8:]
    p = client.pack
    two_level = p("BBHBBBx", 1, 1, 0, 2, 1, 0) + p("BBH", 1, 1, 0)
    wide = p("BBHBBBx", 1, 1, 0, 200, 1, 0) + p("BBH", 1, 1, 0)
    key_a = p("4BBBH", 2, 0, 0, 0, 1, 2, 2) + p("II", ord("s"), ord("S"))
    cases = [
        ("type 1 of 200 levels", set_map(client, 0x01, wide, first_type=1, n_types=1),
         BAD_VALUE, 0x040100c8),
        ("types cut short", set_map(client, 0x01, two_level, first_type=1, n_types=2),
         BAD_LENGTH, None),
        ("symbols padded long", set_map(client, 0x02, key_a + bytes(4), key_syms=(38, 1, 2)),
         BAD_LENGTH, 16),
        ("symbols cut short", set_map(client, 0x02, key_a[:-4], key_syms=(38, 1, 2)),
         BAD_LENGTH, None),
    ]
    for what, request, error, value in cases:
        client.xkb_raw(request)
        errors = client.sync()
        assert [e[0] for e in errors] == [error], what
        if value is not None:
            assert errors[0][1] == value, what
        assert client.get_map()[8:] == before, what
    # The same symbols, whole, are taken.
    client.xkb_raw(set_map(client, 0x02, key_a, key_syms=(38, 1, 2)))
    assert client.sync() == []
    assert parse_get_map(client.get_map(), order)["syms"][38][3] == (ord("s"), ord("S"))


GROUPS_WRAP, CONTROLS_ENABLED = 0x08000000, 0x80000000


def select_controls_notify(client, details):
    """Selects XkbControlsNotify for these changed-controls bits only."""
    client.xkb(1, client.pack("HHHHHHII", 0x100, 0x08, 0, 0, 0, 0, details, details))


def controls_events(client, event_base):
    """(numGroups, changedControls, requestMinor) of the XkbControlsNotify events the client
    got before answering GetInputFocus."""
    client.request(43)
    found = []
    while True:
        head, _ = client.receive()
        if head[0] == 1:
            return found
        assert head[0] != 0, head
        if head[0] == event_base and head[1] == 3:
            _, num_groups, changed = struct.unpack_from(client.order + "BB2xI", head, 8)
            found.append((num_groups, changed, head[27]))


@pytest.mark.parametrize("order", ORDERS)
def test_a_new_group_count_reaches_clients_of_the_groups_wrap_control(kb, order):
    """Key <AC01> takes a second group and gives it back: the keyboard's group count follows,
    and a client that selected the groups-wrap control hears of each change; a client that
    selected only the enabled controls hears nothing."""
    watcher, other = XkbClient(kb.display, order), XkbClient(kb.display, order)
    watcher.use_extension()
    other.use_extension()
    reply = watcher.answer(98, watcher.pack("H2x", 9) + b"XKEYBOARD")
    event_base = reply[10]
    select_controls_notify(watcher, GROUPS_WRAP)
    select_controls_notify(other, CONTROLS_ENABLED)
    assert watcher.sync() == [] and other.sync() == []
    p = watcher.pack
    key_a = {1: p("4BBBH", 2, 0, 0, 0, 1, 2, 2) + p("2I", ord("a"), ord("A")),
             2: p("4BBBH", 2, 2, 0, 0, 2, 2, 4) + p("4I", ord("a"), ord("A"), ord("b"),
                                                    ord("B"))}
    for groups in (2, 1):
        watcher.xkb_raw(set_map(watcher, 0x02, key_a[groups], key_syms=(38, 1, 2 * groups)))
        assert controls_events(watcher, event_base) == [(groups, GROUPS_WRAP, 9)], groups
        assert controls_events(other, event_base) == [], groups
    # The same group count again is no change.
    watcher.xkb_raw(set_map(watcher, 0x02, key_a[1], key_syms=(38, 1, 2)))
    assert controls_events(watcher, event_base) == []


def sections(text):
    """The five sections of a keymap's text, without their first line (the name, which the
    offline compiler spells its own way)."""
    found = {}
    for name in SECTIONS:
        match = re.search(rf"^{name}.*?\n(.*?^}};)", text, re.S | re.M)
        found[name] = match.group(1) if match else None
    return found


def offline(source_path, folder):
    out = os.path.join(folder, "offline.xkb")
    subprocess.run(["xkbcomp", "-xkb", "-w", "0", source_path, out], check=True, timeout=60,
                   capture_output=True)
    with open(out) as f:
        return f.read()


def dump(srv, folder, name):
    out = os.path.join(folder, name)
    subprocess.run(["xkbcomp", "-xkb", "-w", "0", srv.name, out], env=srv.client_env(),
                   check=True, timeout=60, capture_output=True)
    with open(out) as f:
        return f.read()


def test_xkbcomp_reads_the_map_as_compiled(kb):
    needs_whole_keymap_requests(kb)
    folder = kb.folder
    source = os.path.join(folder, "components.xkb")
    with open(source, "w") as f:
        f.write("xkb_keymap {\n" + "".join(f'  xkb_{kind} {{ include "{name}" }};\n'
                                          for kind, name in COMPONENTS) + "};\n")
    base = kb.env["TESSELLAN_XKBDIR"]
    # Compiled as the server compiles it: its own data first.
    expected = subprocess.run(["xkbcomp", "-xkb", "-w", "0", "-I" + OWN_XKB, "-R" + base, source,
                               "-o", "-"],
                              check=True, timeout=60, capture_output=True, text=True).stdout
    assert sections(dump(kb, folder, "server.xkb")) == sections(expected)


def edited(text):
    """The keymap with <AC01> and <AC02> swapped and <AC03> given a three-level type."""
    def key(name):
        return re.search(rf"    key <{name}> {{.*?\n    }};\n", text, re.S).group(0)

    a, s, d = key("AC01"), key("AC02"), key("AC03")
    text = text.replace(a, "@A@").replace(s, "@S@").replace(d, "@D@")
    text = text.replace("@A@", s.replace("<AC02>", "<AC01>"))
    text = text.replace("@S@", a.replace("<AC01>", "<AC02>"))
    text = text.replace("@D@", '    key <AC03> {\n        type= "TX_THREE",\n'
                               "        symbols[Group1]= [ d, D, eth ]\n    };\n")
    three = ('    type "TX_THREE" {\n        modifiers= Shift+Lock;\n'
             "        map[Shift]= Level2;\n        map[Lock]= Level3;\n"
             '        level_name[Level1]= "Base";\n        level_name[Level2]= "Shift";\n'
             '        level_name[Level3]= "Lock";\n    };\n')
    return text.replace('    type "ONE_LEVEL" {', three + '    type "ONE_LEVEL" {', 1)


def test_xkbcomp_writes_an_edited_map_that_reads_back(kb):
    needs_whole_keymap_requests(kb)
    folder = kb.folder
    path = os.path.join(folder, "edited.xkb")
    with open(path, "w") as f:
        f.write(edited(dump(kb, folder, "server.xkb")))
    subprocess.run(["xkbcomp", "-w", "0", path, kb.name], env=kb.client_env(), check=True,
                   timeout=60, capture_output=True)
    assert sections(dump(kb, folder, "back.xkb")) == sections(offline(path, folder))
    rows = key_rows(run(kb, "xmodmap", "-pke"))
    assert rows[38][:2] == ["s", "S"]
    assert rows[39][:2] == ["a", "A"]
    assert "eth" in rows[40]


def wait_for_keys(listener, count, timeout=20):
    """The first count KeyPress details the listener gets, waiting with a deadline."""
    deadline = time.monotonic() + timeout
    presses = []
    while len(presses) < count and time.monotonic() < deadline:
        listener.conn.core.GetInputFocus().reply()
        event = listener.conn.poll_for_event()
        if event is None:
            time.sleep(0.02)
            continue
        if type(event).__name__ == "KeyPressEvent":
            presses.append(event.detail)
    return presses


def test_xdotool_types_by_the_map_it_reads(kb):
    # Swap the symbols of keys 38 and 39: xdotool finds "s" on 38 through GetMap.
    client = XkbClient(kb.display)
    client.use_extension()
    p = client.pack
    body = (p("4BBBH", 2, 0, 0, 0, 1, 2, 2) + p("II", ord("s"), ord("S"))
            + p("4BBBH", 2, 0, 0, 0, 1, 2, 2) + p("II", ord("a"), ord("A")))
    client.xkb_raw(set_map(client, 0x02, body, key_syms=(38, 2, 4)))
    assert client.sync() == []
    listener = Listener(kb)
    listener.conn.core.SetInputFocus(0, listener.window, 0)
    listener.conn.core.GetInputFocus().reply()
    subprocess.run(["xdotool", "type", "--delay", "0", "sa"], env=kb.client_env(), check=True,
                   timeout=30)
    assert wait_for_keys(listener, 2) == [38, 39]
