"""Keymaps by name and the keyboard's geometry with "+kb", through Debian's XKB clients:
setxkbmap (GetKbdByName with load: the server runs xkbcomp), xkbcomp reading the keymap back
(GetMap ... GetGeometry), xkbprint (GetGeometry) and the component listing of XkbListComponents.
A server started with "+kb" that does not offer XKEYBOARD to clients fails the test."""
import os
import re
import shutil
import subprocess

import pytest
import xcffib
import xcffib.xproto  # noqa: F401 (the core protocol for the kept connection)

from test_xkb_startup import key_rows, make_server


def run(srv, *command, check=True):
    return subprocess.run(list(command), env=srv.client_env(), capture_output=True, text=True,
                          timeout=60, check=check)


def xkb_server(server_factory):
    """A server with "+kb" and one client kept connected, so that it does not reset (and go
    back to its start-up keymap) between the clients of a test."""
    srv = make_server(server_factory).start("+kb")
    extensions = run(srv, "xdpyinfo", "-queryExtensions").stdout
    assert "XKEYBOARD" in extensions, "asked for +kb and got no XKEYBOARD"
    srv.keeper = xcffib.connect(display=srv.client_env()["DISPLAY"])
    return srv


def test_setxkbmap_loads_a_layout_by_name(server_factory):
    srv = xkb_server(server_factory)
    run(srv, "setxkbmap", "-rules", "base", "-model", "pc105", "-layout", "de")
    rows = key_rows(run(srv, "xmodmap", "-pke").stdout)
    # The key in the Y position of a US keyboard is Z in the German layout.
    assert rows[29][:2] == ["z", "Z"]
    query = run(srv, "setxkbmap", "-query").stdout
    assert re.search(r"^layout:\s+de$", query, re.M)
    run(srv, "setxkbmap", "-rules", "base", "-model", "pc104", "-layout", "us")
    assert key_rows(run(srv, "xmodmap", "-pke").stdout)[29][:2] == ["y", "Y"]
    assert "Could not invoke keymap compiler" not in srv.log()


def test_setxkbmap_loads_two_layouts_as_two_groups(server_factory):
    # The rules name the second layout's symbols "de:2"; the group index must reach xkbcomp.
    srv = xkb_server(server_factory)
    run(srv, "setxkbmap", "-rules", "base", "-model", "pc105", "-layout", "us,de")
    assert key_rows(run(srv, "xmodmap", "-pke").stdout)[29][:4] == ["y", "Y", "z", "Z"]
    assert re.search(r"^layout:\s+us,de$", run(srv, "setxkbmap", "-query").stdout, re.M)


def test_xkbcomp_reads_back_the_loaded_keymap_and_geometry(server_factory):
    srv = xkb_server(server_factory)
    run(srv, "setxkbmap", "-rules", "base", "-model", "pc104", "-layout", "us")
    out = os.path.join(srv.folder, "served.xkb")
    run(srv, "xkbcomp", "-xkb", srv.client_env()["DISPLAY"], out)
    text = open(out).read()
    for section in ("xkb_keycodes", "xkb_types", "xkb_compatibility", "xkb_symbols",
                    "xkb_geometry"):
        assert section in text
    assert re.search(r'xkb_geometry\s+"pc\(pc104\)"', text)
    ad06 = re.search(r"key\s+<AD06>\s*\{([^}]*)\}", text)
    assert ad06, text[:2000]
    assert re.search(r"\[\s*y\s*,\s*Y\s*\]", ad06.group(1)), ad06.group(0)


def test_xkbprint_draws_the_geometry(server_factory):
    assert shutil.which("xkbprint") is not None, "xkbprint (x11-xkb-utils) is not installed"
    srv = xkb_server(server_factory)
    run(srv, "setxkbmap", "-rules", "base", "-model", "pc104", "-layout", "us")
    out = os.path.join(srv.folder, "keyboard.ps")
    result = run(srv, "xkbprint", srv.client_env()["DISPLAY"], out, check=False)
    assert result.returncode == 0, result.stderr
    assert "pc(pc104)" in open(out, errors="replace").read()


def test_xkbcomp_sends_an_edited_geometry(server_factory):
    srv = xkb_server(server_factory)
    display = srv.client_env()["DISPLAY"]
    run(srv, "setxkbmap", "-rules", "base", "-model", "pc104", "-layout", "us")
    served = os.path.join(srv.folder, "served.xkb")
    run(srv, "xkbcomp", "-xkb", display, served)
    text = open(served).read()
    assert re.search(r'section\s+"Function"', text)
    edited = os.path.join(srv.folder, "edited.xkb")
    renamed = text.replace('"Function"', '"Fkeys"')
    with open(edited, "w") as f:
        f.write(renamed)
    run(srv, "xkbcomp", "-w", "0", edited, display)
    again = os.path.join(srv.folder, "again.xkb")
    run(srv, "xkbcomp", "-xkb", display, again)
    back = open(again).read()
    assert re.search(r'section\s+"Fkeys"', back)
    assert not re.search(r'section\s+"Function"', back)
    geometry = lambda t: t[t.index("xkb_geometry"):]
    assert geometry(back) == geometry(renamed)


def test_xkblib_device_listing_and_debugging_calls(server_factory, tmp_path):
    """XKBlib's own calls (tests/peers/c/xkb_device_client.c): SetDebuggingFlags before
    UseExtension, ListComponents reading the base directory's keymap.dir (2 of 5 names, extra
    3) and listing nothing for a pattern at the root, the pointer's button actions set and read
    back, and the keyboard's LED part."""
    srv = make_server(server_factory)
    with open(os.path.join(srv.env["TESSELLAN_XKBDIR"], "keymap.dir"), "w") as f:
        f.write("-d------ -------- pc(pc101)\n---a---- -------- us(basic)\n"
                "-------- -------- de(nodeadkeys)\n-------- -------- fr\n"
                "-------- -------- gb\n")
    srv.start("+kb")
    assert "XKEYBOARD" in run(srv, "xdpyinfo", "-queryExtensions").stdout, \
        "asked for +kb and got no XKEYBOARD"
    source = os.path.join(os.path.dirname(__file__), "c", "xkb_device_client.c")
    program = tmp_path / "xkb_device_client"
    subprocess.run(["cc", "-Wall", "-Werror", "-o", str(program), source, "-lX11"], check=True,
                   timeout=60)
    done = subprocess.run([str(program)], env=srv.client_env(), capture_output=True, text=True,
                          timeout=30)
    assert done.returncode == 0, done.stderr
    lines = {line.split()[0]: line for line in done.stdout.splitlines()}
    assert lines["debug"] == "debug 1 flags=1 error=0"
    assert "XkbDebug: peer test" in srv.log()
    assert lines["list"] == "list keymaps=2 extra=3 pc(pc101)/2 us(basic)/8"
    assert lines["rooted"] == "rooted keymaps=0"
    assert lines["pointer"] == "pointer buttons=3 supported=1e unsupported=1"
    assert lines["before"] == "before 0 type2=0"
    assert lines["setbuttons"] == "setbuttons 1 error=0"
    assert lines["after"] == "after 0 type2=8 button=3"
    assert lines["keyboard"].startswith("keyboard leds=1 own=1")
    assert " 0=" in lines["keyboard"]
