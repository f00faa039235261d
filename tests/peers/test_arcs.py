"""Wide arcs and the clients that draw with arcs, against a running server: a wide circle
checked against the ring rule of the protocol, joined arcs under xor painting each pixel once,
and xeyes and xclock drawing on the virtual screen."""
import os
import subprocess
import time

import pytest
import xcffib.xproto as xp

from conftest import CLIENT_DEADLINE
from test_drawing import Scene, screen_pixels
from peer_helpers import watch_top_levels, wait_for_top_level


def in_ring(px, py, x, y, d, lw):
    """The ring rule of a full wide circle (doubled integer coordinates)."""
    X = 2 * px - (2 * x + d)
    Y = 2 * py - (2 * y + d)
    d2 = X * X + Y * Y
    ro = d + lw
    inside_outer = d2 < ro * ro or (d2 == ro * ro and (X < 0 or (X == 0 and Y < 0)))
    ri = d - lw
    outside_inner = ri <= 0 or d2 > ri * ri or (d2 == ri * ri and (X > 0 or (X == 0 and Y > 0)))
    return inside_outer and outside_inner


@pytest.fixture
def scene(server):
    s = Scene(server, width=80, height=80, background=0x000000)
    yield s
    s.close()


def set_line(scene, width, function=xp.GX.copy, foreground=0xFFFFFF, style=xp.LineStyle.Solid):
    scene.conn.core.ChangeGC(scene.gc, xp.GC.Function | xp.GC.Foreground | xp.GC.LineWidth
                             | xp.GC.LineStyle, [function, foreground, width, style])


def test_wide_circle_follows_the_ring_rule(scene):
    set_line(scene, 9)
    scene.conn.core.PolyArc(scene.window, scene.gc, 1, [xp.ARC.synthetic(15, 12, 47, 47, 0, 23040)])
    rows = scene.pixels()
    for y, row in enumerate(rows):
        for x, p in enumerate(row):
            assert (p == 0xFFFFFF) == in_ring(x, y, 15, 12, 47, 9), (x, y)


def test_joined_arcs_under_xor_change_each_pixel_once(scene):
    halves = [xp.ARC.synthetic(10, 14, 60, 44, 0, 11520), xp.ARC.synthetic(10, 14, 60, 44, 11520, 11520)]
    set_line(scene, 7)
    scene.conn.core.PolyArc(scene.window, scene.gc, 2, halves)
    painted = scene.pixels()
    assert any(p == 0xFFFFFF for row in painted for p in row)
    scene.conn.core.ClearArea(False, scene.window, 0, 0, 0, 0)
    set_line(scene, 7, function=xp.GX.xor)
    scene.conn.core.PolyArc(scene.window, scene.gc, 2, halves)
    assert scene.pixels() == painted


def test_double_dashed_arcs_draw_both_colours(scene):
    scene.conn.core.ChangeGC(scene.gc, xp.GC.Background, [0x00FF00])
    set_line(scene, 5, foreground=0xFF0000, style=xp.LineStyle.DoubleDash)
    scene.conn.core.SetDashes(scene.gc, 0, 2, [9, 9])
    scene.conn.core.PolyArc(scene.window, scene.gc, 1, [xp.ARC.synthetic(10, 10, 60, 60, 0, 23040)])
    colours = {p for row in scene.pixels() for p in row}
    assert {0xFF0000, 0x00FF00} <= colours
    # the foreground is the GC's own again afterwards
    scene.conn.core.PolyFillRectangle(scene.window, scene.gc, 1, [xp.RECTANGLE.synthetic(0, 0, 2, 2)])
    assert scene.pixels()[0][0] == 0xFF0000


def run_client(srv, args, region, settle, timeout=CLIENT_DEADLINE):
    """Starts the client, waits for its window, and returns the region's pixels once settle
    accepts them (its drawing done), or the last ones seen at the timeout."""
    watcher = watch_top_levels(srv)
    client = subprocess.Popen(args, env=srv.client_env(), stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
    try:
        wait_for_top_level(watcher, client, timeout)
        deadline = time.monotonic() + timeout
        while True:
            assert client.poll() is None, client.stderr.read()
            pixels = screen_pixels(srv, *region)
            if settle(pixels) or time.monotonic() > deadline:
                return pixels
            time.sleep(0.1)
    finally:
        watcher.disconnect()
        client.terminate()
        client.wait(timeout=10)


def dark(p):
    return (p & 0xFF) + (p >> 8 & 0xFF) + (p >> 16 & 0xFF) < 200


def light(p):
    return (p & 0xFF) + (p >> 8 & 0xFF) + (p >> 16 & 0xFF) > 600


def clock_faults(pixels, size):
    """What is missing from an analog clock face drawn in black on white ([] when nothing)."""
    ink = [(x, y) for y, row in enumerate(pixels) for x, p in enumerate(row) if dark(p)]
    paper = sum(light(p) for row in pixels for p in row)
    faults = []
    if paper <= size * size // 2:
        faults.append("the white face")
    if len(ink) <= 200:
        faults.append("tick marks and hands")
    # The tick marks lie round the face and the hands meet in its middle.
    centre = size / 2
    far = [p for p in ink if (p[0] - centre) ** 2 + (p[1] - centre) ** 2 > (size * 0.35) ** 2]
    near = [p for p in ink if (p[0] - centre) ** 2 + (p[1] - centre) ** 2 < (size * 0.1) ** 2]
    if len(far) <= 40 or len(near) <= 5:
        faults.append(f"ticks round the face ({len(far)}), hands in the middle ({len(near)})")
    for quadrant in [(1, 1), (1, -1), (-1, 1), (-1, -1)]:
        if not any((x - centre) * quadrant[0] > 0 and (y - centre) * quadrant[1] > 0
                   for x, y in far):
            faults.append(f"ticks in quadrant {quadrant}")
    return faults


def test_xclock_draws_its_face_and_hands(server_factory):
    srv = server_factory({44: 1}).start()
    size, left, top = 160, 200, 150
    pixels = run_client(srv, ["xclock", "-analog", "-geometry", f"{size}x{size}+{left}+{top}",
                              "-update", "1", "-fg", "black", "-bg", "white", "-hd", "black",
                              "-hl", "black"],
                        (left, top, size, size), settle=lambda px: not clock_faults(px, size))
    assert clock_faults(pixels, size) == []


def eyes_faults(pixels, width, height):
    """What is missing from two eyes drawn white with a dark outline and pupil, one in each
    half of the window ([] when nothing)."""
    faults = []
    for half in (0, 1):
        columns = range(half * width // 2, (half + 1) * width // 2)
        white = sum(light(pixels[y][x]) for y in range(height) for x in columns)
        ink = sum(dark(pixels[y][x]) for y in range(height) for x in columns)
        if white <= 1000 or ink <= 100:
            faults.append(f"half {half}: {white} white, {ink} dark pixels")
    return faults


def test_xeyes_draws_two_eyes(server_factory):
    srv = server_factory({44: 1}).start()
    width, height, left, top = 180, 120, 300, 200
    pixels = run_client(srv, ["xeyes", "-geometry", f"{width}x{height}+{left}+{top}",
                              "-fg", "black", "-outline", "black", "-center", "white"],
                        (left, top, width, height),
                        settle=lambda px: not eyes_faults(px, width, height))
    assert eyes_faults(pixels, width, height) == []
