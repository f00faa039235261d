"""Whole X programs against the server, checked on the screen: xlogo's window appears as a
framed top-level at the place it asked for, and its client area shows the logo, a foreground
X on a background, in the two colours it was given."""
import subprocess
import time

from test_desktop import windows
from test_drawing import screen_pixels

FOREGROUND = 0x0000FF  # "#ff0000" as an X pixel: red in the low byte
BACKGROUND = 0xFF0000  # "#0000ff"


def wait_for_titled(server, title, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for entry in windows(server):
            if entry.get("title") == title and entry.get("visible") == "1":
                return entry
        time.sleep(0.1)
    raise AssertionError(f"no window titled {title!r}: {windows(server)}")


def test_xlogo_draws_the_logo_in_its_client_area(server):
    logo = subprocess.Popen(["xlogo", "-geometry", "120x120+40+30", "-fg", "#ff0000",
                             "-bg", "#0000ff"], env=server.client_env(),
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        entry = wait_for_titled(server, "xlogo")
        assert entry["client"] == (40, 30, 120, 120)
        # The logo is drawn after the window is exposed: wait until both colours show.
        deadline = time.monotonic() + 10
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
