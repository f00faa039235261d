"""Keyboard start-up with "+kb": the keymap comes from the rules through xkbcomp, or the server
falls back to its core keymap; clients see the result through the core protocol (xmodmap,
xprop) and, with "+kb" only, through XKEYBOARD."""
import os
import re
import shutil
import stat
import subprocess
import time

import pytest

SYSTEM_XKB = "/usr/share/X11/xkb"
# Found from this file, so that the tests run from any folder.
FAKES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "xkb", "fakes")
FALLBACK = "Couldn't load XKB keymap, falling back to pre-XKB keymap"
# The server's own XKB data, which its keymap compiler searches before the XKB data folder.
OWN_XKB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "xkb", "data")


def xkb_base(folder, config=None, display=None):
    """An XKB data folder inside the server's folder, its path with a blank and a ";": the
    system's five component kinds and rules/rules standing for rules/base; with config, the
    keyboard configuration file of the display's keyboard."""
    base = os.path.join(folder, "xkb base;data")
    os.makedirs(os.path.join(base, "rules"))
    for kind in ("keycodes", "types", "compat", "symbols", "geometry"):
        os.symlink(os.path.join(SYSTEM_XKB, kind), os.path.join(base, kind))
    os.symlink(os.path.join(SYSTEM_XKB, "rules", "base"), os.path.join(base, "rules", "rules"))
    if config is not None:
        with open(os.path.join(base, f"X{display}-config.keyboard"), "w") as f:
            f.write(config)
    return base


def make_server(server_factory, config=None, compiler=None, base=True):
    srv = server_factory()
    tmp = os.path.join(srv.folder, "tmp")
    os.mkdir(tmp)
    srv.env["TMPDIR"] = tmp
    if base:
        srv.env["TESSELLAN_XKBDIR"] = xkb_base(srv.folder, config, srv.display)
    if compiler is not None:
        srv.env["TESSELLAN_XKBCOMP"] = compiler
    return srv


def run(srv, *command):
    return subprocess.run(list(command), env=srv.client_env(), capture_output=True, text=True,
                          timeout=60, check=True).stdout


def key_rows(xmodmap_pke):
    """keycode -> list of keysym names, as xmodmap -pke prints them."""
    rows = {}
    for line in xmodmap_pke.splitlines():
        match = re.match(r"keycode\s+(\d+)\s*=\s*(.*)$", line)
        if match:
            rows[int(match.group(1))] = match.group(2).split()
    return rows


def modifier_keys(xmodmap_pm):
    """modifier name -> set of key codes, from xmodmap -pm."""
    keys = {}
    for line in xmodmap_pm.splitlines()[2:]:
        parts = line.split(None, 1)
        if parts:
            keys[parts[0]] = {int(code, 16) for code in re.findall(r"\((0x[0-9a-f]+)\)",
                                                                    line)}
    return keys


def expected_core_map(base, components):
    """The core rows and modifier keys that the keymap's own text gives (compiled as the server
    compiles it, its own data first), placed as the server places XKB symbols in core rows: group 1 levels 1-2 in columns 1-2, group 2 levels 1-2
    in columns 3-4, then the further levels of group 1, of group 2 and the other groups."""
    source = "xkb_keymap {\n" + "".join(
        f'  xkb_{kind} {{ include "{name}" }};\n' for kind, name in components) + "};\n"
    text = subprocess.run(["xkbcomp", "-xkb", "-w", "0", "-I" + OWN_XKB, "-R" + base, "-", "-o",
                           "-"],
                          input=source, capture_output=True, text=True, timeout=60,
                          check=True).stdout
    codes = {}
    for name, code in re.findall(r"<([^>]+)>\s*=\s*(\d+);", text):
        codes[name] = int(code)
    for alias, real in re.findall(r"alias\s+<([^>]+)>\s*=\s*<([^>]+)>;", text):
        if real in codes:
            codes[alias] = codes[real]
    rows = {}
    for name, body in re.findall(r"key\s+<([^>]+)>\s*\{(.*?)\};", text, re.S):
        lists = re.findall(r"symbols\[Group\d\]\s*=\s*\[([^\]]*)\]", body)
        if not lists and "symbols[" not in body:
            lists = re.findall(r"\[([^\]]*)\]", body)
        groups = [g.split(",") for g in lists]
        groups = [[s.strip() for s in g] for g in groups]
        row = []
        if groups:
            g1 = groups[0]
            row = g1[:2] + ["NoSymbol"] * (2 - len(g1[:2]))
            row += ["NoSymbol", "NoSymbol"]
            rest = g1[2:]
            if len(groups) > 1:
                g2 = groups[1]
                row[2:4] = g2[:2] + ["NoSymbol"] * (2 - len(g2[:2]))
                rest += g2[2:]
            for g in groups[2:]:
                rest += g
            row += rest
        while row and row[-1] == "NoSymbol":
            row.pop()
        rows[codes[name]] = row
    modifiers = {}
    for modifier, keys in re.findall(r"modifier_map\s+(\w+)\s*\{([^}]*)\}", text):
        found = {codes[k] for k in re.findall(r"<([^>]+)>", keys) if k in codes}
        modifiers.setdefault(modifier.lower(), set()).update(found)
    return rows, modifiers


def private_folders(srv):
    tmp = srv.env["TMPDIR"]
    return [os.path.join(tmp, name) for name in os.listdir(tmp) if name.startswith("tessellanx-xkb")]


def settled_folder(folder, timeout=60):
    """The private folder's names once it is empty, or when the time is up. Each client that
    leaves last resets the server, and a reset compiles the keymap again: the compiler's input
    and output are there for as long as that compile runs."""
    deadline = time.monotonic() + timeout
    names = os.listdir(folder)
    while names and time.monotonic() < deadline:
        time.sleep(0.1)
        names = os.listdir(folder)
    return names


def stray_tmp_files():
    return {name for name in os.listdir("/tmp")
            if name.endswith(".xkm") or name.startswith("xkb_") or name.startswith("server-")}


def test_rules_keymap_through_xkbcomp(server_factory):
    before = stray_tmp_files()
    srv = make_server(server_factory).start("+kb")
    assert FALLBACK not in srv.log()
    out = run(srv, "xprop", "-root", "_XKB_RULES_NAMES")
    assert out.strip() == '_XKB_RULES_NAMES(STRING) = "rules", "dflt", "us", "", ""'

    rows, modifiers = expected_core_map(
        SYSTEM_XKB, [("keycodes", "xfree86+aliases(qwerty)"), ("types", "complete"),
                     ("compat", "complete"), ("symbols", "pc+us")])
    served = key_rows(run(srv, "xmodmap", "-pke"))
    for code in range(8, 256):
        assert served.get(code, []) == rows.get(code, []), f"keycode {code}"
    served_modifiers = modifier_keys(run(srv, "xmodmap", "-pm"))
    for name in ("shift", "lock", "control", "mod1", "mod2", "mod3", "mod4", "mod5"):
        assert served_modifiers.get(name, set()) == modifiers.get(name, set()), name

    # Compiler input and output are gone once the keyboard is up; nothing went to /tmp.
    folders = private_folders(srv)
    assert len(folders) == 1
    assert stat.S_IMODE(os.stat(folders[0]).st_mode) == 0o700
    assert settled_folder(folders[0]) == []
    srv.stop()
    assert private_folders(srv) == []
    assert stray_tmp_files() <= before


def test_configured_layout_de(server_factory):
    srv = make_server(server_factory, config="layout = de\n")
    srv.start("+kb")
    assert FALLBACK not in srv.log()
    out = run(srv, "xprop", "-root", "_XKB_RULES_NAMES")
    assert '"rules", "dflt", "de", "", ""' in out
    rows = key_rows(run(srv, "xmodmap", "-pke"))
    # <AB01> and <AD06> trade y and z on a German keyboard.
    assert rows[52][:2] == ["y", "Y"]
    assert rows[29][:2] == ["z", "Z"]


def test_configuration_with_a_syntax_error_only_logs(server_factory):
    srv = make_server(server_factory, config="layout = = de {\n")
    srv.start("+kb")
    assert "Error parsing config file: " in srv.log()
    assert FALLBACK not in srv.log()
    rows = key_rows(run(srv, "xmodmap", "-pke"))
    assert rows[52][:2] == ["z", "Z"]


def wait_for_fallback(srv):
    """The server listens before its keyboard is up: waits for the keyboard's verdict."""
    deadline = time.monotonic() + 60
    while FALLBACK not in srv.log() and time.monotonic() < deadline:
        time.sleep(0.1)
    assert FALLBACK in srv.log()


def without_own_data(srv):
    """The server's own XKB data (keycodes and keymap "qlm") is missing: the stock data alone
    cannot compile the start-up keymap."""
    empty = os.path.join(srv.folder, "no own data")
    os.mkdir(empty)
    srv.env["TESSELLAN_XKBDATA"] = empty
    return srv


def test_stock_data_without_own_data_falls_back_to_the_windows_keymap(server_factory):
    srv = without_own_data(make_server(server_factory, base=False)).start("+kb")
    wait_for_fallback(srv)
    assert "The server's XKB data is missing from" in srv.log()
    rows = key_rows(run(srv, "xmodmap", "-pke"))
    # With "+kb" key codes come from scan codes, the Windows keymap too: "A" (scan code 0x1E)
    # is key code 38, not its virtual key 0x41 plus 8.
    assert rows[38][:2] == ["a", "A"]
    assert rows.get(0x41 + 8, [])[:1] != ["a"]
    assert private_folders(srv) and settled_folder(private_folders(srv)[0]) == []


def group_writable_compiler(folder):
    path = os.path.join(folder, "xkbcomp")
    with open(path, "w") as f:
        f.write('#!/bin/sh\nexec /usr/bin/xkbcomp "$@"\n')
    os.chmod(path, 0o775)
    return path


@pytest.mark.parametrize("kind", ["garbage", "hang", "group-writable"])
def test_bad_compilers_end_in_the_fallback(server_factory, kind):
    srv = server_factory()
    compiler = (group_writable_compiler(srv.folder) if kind == "group-writable"
                else os.path.join(FAKES, "xkbcomp_" + kind))
    srv = make_server(lambda: srv, compiler=compiler)
    srv.start("+kb")
    # The server listens before its keyboard is up: wait for the keyboard's verdict.
    deadline = time.monotonic() + 120
    while FALLBACK not in srv.log() and time.monotonic() < deadline:
        time.sleep(0.1)
    log = srv.log()
    assert FALLBACK in log
    expected = {"garbage": "The keymap compiler failed (exit status 1)",
                "hang": "The keymap compiler did not finish within 10 s",
                "group-writable": "may be changed by other users"}[kind]
    assert expected in log
    if kind == "garbage":
        assert "fake compiler: failing on purpose" in log
    # The compiled keymap that was not made, and the compiler's input, are gone.
    assert all(settled_folder(folder) == [] for folder in private_folders(srv))
    # A last client leaving would reset the server and start the compiler again.
    srv.stop()


def test_initial_compiled_keymap_file(server_factory):
    srv = without_own_data(make_server(server_factory, base=False))
    source = os.path.join(srv.folder, "initial.xkb")
    with open(source, "w") as f:
        f.write('xkb_keymap {\n  xkb_keycodes { include "xfree86+aliases(qwerty)" };\n'
                '  xkb_types { include "complete" };\n  xkb_compat { include "complete" };\n'
                '  xkb_symbols { include "pc+de" };\n};\n')
    subprocess.run(["xkbcomp", "-w", "0", "-xkm", "-R" + SYSTEM_XKB, source,
                    os.path.join(srv.folder, "initial.xkm")], check=True, timeout=60)
    srv.start("+kb", "-xkbmap", os.path.join(srv.folder, "initial"))
    # The start-up keymap cannot be compiled, but the file named by -xkbmap is the keymap.
    wait_for_fallback(srv)
    rows = key_rows(run(srv, "xmodmap", "-pke"))
    assert rows[52][:2] == ["y", "Y"]
    assert rows[38][:2] == ["a", "A"]


def test_core_keyboard_requests_with_xkb(server_factory):
    from Xlib import display
    srv = make_server(server_factory).start("+kb")
    # One client stays connected, so that no reset brings the start-up keymap back.
    held = display.Display(srv.name)
    run(srv, "xmodmap", "-e", "keycode 38 = b B")
    run(srv, "xmodmap", "-e", "add mod3 = Scroll_Lock")
    run(srv, "xset", "r", "off")
    run(srv, "xset", "-r", "38")
    run(srv, "xset", "led", "3")
    run(srv, "xset", "b", "40", "400", "100")
    rows = key_rows(run(srv, "xmodmap", "-pke"))
    assert rows[38][:2] == ["b", "B"]
    query = run(srv, "xset", "q")
    assert "auto repeat:  off" in query
    assert "bell percent:  40" in query
    assert "Scroll_Lock" in run(srv, "xmodmap", "-pm")
    held.close()


def test_keyboard_extension_listed_only_with_kb(server_factory):
    """XKEYBOARD is listed in its fixed place with "+kb" and absent without it; then an XKB-only
    client fails cleanly and the core keyboard still serves xmodmap."""
    from test_small_extensions import query_extensions
    srv = make_server(server_factory).start("+kb")
    found = query_extensions(srv)
    assert found.get("XKEYBOARD") == (135, 74, 137), found
    assert found.get("XC-MISC") == (136, None, None), found
    plain = make_server(server_factory).start()
    assert "XKEYBOARD" not in query_extensions(plain)
    env = plain.client_env()
    out = os.path.join(plain.folder, "out.xkb")
    result = subprocess.run(["xkbcomp", env["DISPLAY"], out], env=env, capture_output=True,
                            text=True, timeout=60)
    assert result.returncode != 0
    assert not os.path.exists(out)
    assert any("a" in row for row in key_rows(run(plain, "xmodmap", "-pke")).values())


def test_without_kb_xkb_clients_fail_cleanly_and_core_clients_work(server_factory, tmp_path):
    """Without "+kb", setxkbmap and xkbcomp give up with an error status and the server goes
    on; xset and xev use the core keyboard."""
    import xcffib
    import xcffib.xproto as xp
    import xcffib.xtest
    from test_xev_input import Xev, of

    srv = make_server(server_factory).start()
    env = srv.client_env()
    for command in (["setxkbmap", "-layout", "de"],
                    ["xkbcomp", env["DISPLAY"], str(tmp_path / "out.xkb")]):
        result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=60)
        assert result.returncode != 0, command
        assert result.stderr.strip(), command
    assert not (tmp_path / "out.xkb").exists()
    assert srv.process.poll() is None

    # One client stays connected, so that no reset undoes what xset sets.
    conn = xcffib.connect(display=srv.name)
    # xset: the core keyboard control, without the XKB indicator list.
    run(srv, "xset", "led", "3", "b", "30", "500", "60", "c", "20")
    query = run(srv, "xset", "q")
    assert "XKB indicators" not in query
    assert re.search(r"key click percent:\s+20\s+LED mask:\s+00000004", query), query
    assert re.search(r"bell percent:\s+30\s+bell pitch:\s+500\s+bell duration:\s+60", query)

    # xev: a key sent through XTEST arrives with the core map's keysym.
    xev = Xev(srv, tmp_path)
    try:
        setup = conn.get_setup()
        first = setup.min_keycode
        mapping = conn.core.GetKeyboardMapping(first, setup.max_keycode - first + 1).reply()
        per = mapping.keysyms_per_keycode
        code = first + list(mapping.keysyms)[::per].index(ord("a"))
        conn.core.SetInputFocus(xp.InputFocus._None, xev.window, 0)
        xtest = conn(xcffib.xtest.key)
        xtest.FakeInput(2, code, 0, 0, 0, 0, 0)
        xtest.FakeInput(3, code, 0, 0, 0, 0, 0)
        conn.core.GetInputFocus().reply()
        events = of(xev.next_events("KeyRelease"), "KeyPress", "KeyRelease")
        assert [(e[0], int(e[2]["key"][1]), e[2]["key"][3]) for e in events] == [
            ("KeyPress", code, "a"), ("KeyRelease", code, "a")]
    finally:
        conn.disconnect()
        xev.close()
