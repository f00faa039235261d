"""Whole X programs against the server, checked on the screen: xlogo's window appears as a
framed top-level at the place it asked for, and its client area shows the logo, a foreground
X on a background, in the two colours it was given; emacs (drawing through cairo) shows its
buffer and takes typed text."""
import subprocess
import time

from conftest import CLIENT_DEADLINE
from test_desktop import control, press_key, windows
from test_drawing import screen_pixels
from test_xev_input import SCAN_CONTROL, VK_CONTROL

FOREGROUND = 0x0000FF  # "#ff0000" as an X pixel: red in the low byte
BACKGROUND = 0xFF0000  # "#0000ff"


def wait_for_titled(server, title, timeout=CLIENT_DEADLINE):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for entry in windows(server):
            if entry.get("title") == title and entry.get("visible") == "1":
                return entry
        time.sleep(0.1)
    raise AssertionError(f"no window titled {title!r}: {windows(server)}")


def logo_picture(server, env):
    """xlogo run with env at 120x120+40+30 in red on blue: its window's entry and the client
    area's rows of pixels once drawn (or at the deadline)."""
    logo = subprocess.Popen(["xlogo", "-geometry", "120x120+40+30", "-fg", "#ff0000",
                             "-bg", "#0000ff"], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    try:
        entry = wait_for_titled(server, "xlogo")
        # The logo is drawn after the window is exposed: wait until both colours show.
        deadline = time.monotonic() + CLIENT_DEADLINE
        while True:
            rows = screen_pixels(server, 40, 30, 120, 120)
            seen = {pixel for row in rows for pixel in row}
            if seen == {FOREGROUND, BACKGROUND} or time.monotonic() > deadline:
                break
            time.sleep(0.1)
    finally:
        logo.terminate()
        _, err = logo.communicate(timeout=10)
    assert b"X Error" not in err, err
    return entry, rows


def test_xlogo_draws_the_logo_in_its_client_area(server):
    entry, rows = logo_picture(server, server.client_env())
    assert entry["client"] == (40, 30, 120, 120)
    seen = {pixel for row in rows for pixel in row}
    assert seen == {FOREGROUND, BACKGROUND}, [hex(p) for p in seen]

    size = 120
    ink = [(x, y) for y, row in enumerate(rows) for x, pixel in enumerate(row)
           if pixel == FOREGROUND]
    assert 0.15 < len(ink) / size ** 2 < 0.5
    # The X's arms leave the middle of each edge clear.
    for x, y in [(size // 2, 0), (size // 2, size - 1), (0, size // 2), (size - 1, size // 2)]:
        assert rows[y][x] == BACKGROUND, (x, y)
    # Each quarter holds one arm, along the diagonal that runs through it.
    half = size // 2
    for name, inside, off_diagonal in [
            ("top left", lambda x, y: x < half and y < half, lambda x, y: x - y),
            ("bottom right", lambda x, y: x >= half and y >= half, lambda x, y: x - y),
            ("top right", lambda x, y: x >= half and y < half, lambda x, y: x + y - size),
            ("bottom left", lambda x, y: x < half and y >= half, lambda x, y: x + y - size)]:
        points = [(x, y) for x, y in ink if inside(x, y)]
        assert points, name
        mean = sum(off_diagonal(x, y) for x, y in points) / len(points)
        assert abs(mean) < size / 8, (name, mean)


def test_emacs_shows_its_buffer_and_takes_typed_text(server_factory, tmp_path):
    # Depth 24 at 32 bits per pixel, as the first start stores it: emacs draws through cairo,
    # which aborts on a 24-bit pixel format.
    server = server_factory({121: 1}).start()
    note = tmp_path / "note.txt"
    env = dict(server.client_env(), HOME=str(tmp_path))
    emacs = subprocess.Popen(["emacs-lucid", "-Q", "-geometry", "60x16+40+30", str(note)],
                             env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + CLIENT_DEADLINE
        entry = None
        while entry is None and time.monotonic() < deadline:
            assert emacs.poll() is None, emacs.stderr.read()
            entry = next((w for w in windows(server) if w["title"].startswith("note.txt")
                          and w["visible"] == "1"), None)
            time.sleep(0.2)
        assert entry, windows(server)
        left, top, width, height = entry["client"]
        # The area the first lines of the buffer take (the pixels verb reads at most 65536).
        area = (left, top, min(width, 256), min(height, 200))

        def settled(unlike=None):
            # The frame is drawn in several passes: wait until the area differs from what it
            # was and two readings agree.
            previous = None
            end = time.monotonic() + CLIENT_DEADLINE
            while time.monotonic() < end:
                rows = screen_pixels(server, *area)
                if rows == previous and rows != unlike:
                    return rows
                previous = rows
                time.sleep(0.5)
            return previous

        before = settled()
        seen = {pixel for row in before for pixel in row}
        # The buffer shows: its white background, and dark ink of the menu bar's words.
        assert 0xFFFFFF in seen and 0x000000 in seen, [hex(p) for p in seen]

        # The pointer in the buffer: the keyboard focus follows it into the frame.
        control(server, "mouse", left + width // 2, top + height // 2)
        ctrl = (VK_CONTROL, SCAN_CONTROL)

        def press(vk, scan, *held):
            press_key(server, vk, scan, *held)

        press(0x48, 0x23)  # h
        press(0x49, 0x17)  # i
        typed = settled(unlike=before)
        changed = [(x, y) for y, row in enumerate(typed) for x, pixel in enumerate(row)
                   if pixel != before[y][x]]
        assert changed, "the typed text did not show"
        # The new text is ink on the buffer's background, to the right of the line's start.
        ink = [(x, y) for x, y in changed if typed[y][x] == 0x000000]
        assert ink
        press(0x58, 0x2D, ctrl)  # C-x
        press(0x53, 0x1F, ctrl)  # C-s: save the buffer
        deadline = time.monotonic() + CLIENT_DEADLINE
        while not (note.exists() and note.read_text().strip()) and time.monotonic() < deadline:
            time.sleep(0.1)
        assert note.read_text().strip() == "hi"
    finally:
        emacs.terminate()
        emacs.wait(timeout=20)
