"""Flos whose images are huge but whose client sends or reads little: the server's memory and
its answers to everyone else stay bounded. Each flow runs on a client of its own while a
second client times round trips; the flow must end in FloAlloc (or a decoding error for
garbage) or run with the server's resident memory under 300 MB, and the other client must be
served throughout: its longest round trip is printed (about 0.05-0.2 s here), and fails the test
only past a bound a loaded two-core machine keeps, far below the tens of seconds a flo that
holds the server takes. The export holds a bounded amount of unread data, the decoders
and Geometry produce lines as they are taken, and a flo's work is cut into slices between which
the other clients are served: where that is checked, the bound is on the processor time the
server spends while one round trip waits (a few slices' worth, against the whole flo's
seconds when it is not cut), which a loaded machine does not stretch as it does the wall
time."""
import io
import os
import struct
import threading
import time

import numpy as np
import pytest
import xcffib
import xcffib.xproto as xp
from PIL import Image as PilImage

import xie_client as xc
from peer_helpers import status_kb
from test_connection_setup import RawClient
from xie_client import XieClient

RSS_LIMIT_KB = 300 * 1024
ROUND_TRIP_LIMIT = 5
# The server's processor time while one round trip of the other client waits, for a flo cut
# into slices: some 0.01-0.05 s, against 0.3 s to seconds of the whole run when it is not cut.
SLICED_CPU_LIMIT = 0.15
# How long a flow's own requests may wait on a loaded two-core machine (not a check of speed).
PATIENCE = 120
HUGE = 65535
SCALE = 8 / HUGE


def cpu_seconds(pid):
    """The process's user and system time so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class RoundTrips(threading.Thread):
    """A second client doing GetInputFocus round trips back to back until stopped; keeps the
    longest, the most processor time the server spent while one waited, and the server's
    largest resident memory seen between them."""

    def __init__(self, server):
        super().__init__(daemon=True)
        self.pid = server.process.pid
        self.client = RawClient(server.display)
        self.client.setup()
        self.client.sock.settimeout(PATIENCE)
        self.longest = 0.0
        self.busiest = 0.0
        self.count = 0
        self.peak_kb = status_kb(self.pid, "VmRSS")
        self.failure = None
        self.done = threading.Event()

    def run(self):
        try:
            while not self.done.is_set():
                began, used = time.monotonic(), cpu_seconds(self.pid)
                self.client.request(43)
                head, _ = self.client.receive()
                assert head[0] == 1, head
                self.longest = max(self.longest, time.monotonic() - began)
                self.busiest = max(self.busiest, cpu_seconds(self.pid) - used)
                self.count += 1
                self.peak_kb = max(self.peak_kb, status_kb(self.pid, "VmRSS"))
                time.sleep(0.005)
        except Exception as failure:  # reported by stop()
            self.failure = failure

    def stop(self):
        self.done.set()
        self.join(PATIENCE)
        self.client.close()
        assert self.failure is None, self.failure
        assert self.count > 0


def watching(server, cpu_limit=None):
    """The flow's client (patient) while the round-trip timer runs, checked at the end: no
    round trip waits ROUND_TRIP_LIMIT seconds, nor, with cpu_limit, while the server works for
    cpu_limit seconds of processor time."""
    x = XieClient(server.display, "<")
    x.sock.settimeout(PATIENCE)
    timer = RoundTrips(server)
    timer.start()
    yield x
    timer.stop()
    x.close()
    peak = max(timer.peak_kb, status_kb(server.process.pid, "VmRSS"))
    print(f"server peak {peak // 1024} MB, longest round trip {timer.longest:.3f} s "
          f"of {timer.count}, server processor time during one at most {timer.busiest:.2f} s")
    assert peak < RSS_LIMIT_KB, f"server grew to {peak // 1024} MB"
    assert timer.longest < ROUND_TRIP_LIMIT, \
        f"another client waited {timer.longest:.2f} s for a round trip"
    if cpu_limit is not None:
        assert timer.busiest < cpu_limit, \
            f"the server worked {timer.busiest:.2f} s of processor time during one round trip"


@pytest.fixture
def watched(server):
    yield from watching(server)


@pytest.fixture
def sliced(server):
    """As watched, with the bound a flo cut into slices keeps: no round trip waits while the
    server works for more than a fraction of a second."""
    yield from watching(server, SLICED_CPU_LIMIT)


def start(x, elements, flo_id=1):
    space = x.info["rid_base"] + 0x40
    x.resource(xc.CREATE_PHOTOSPACE, space)
    x.execute_immediate(space, flo_id, b"".join(elements), count=len(elements), notify=True)
    return space


def flo_codes(x, errors):
    return [x.flo_error(e)["code"] for e in errors]


def flo_errors(x, errors):
    """(code, phototag, element type) of each Flo error."""
    return [tuple(x.flo_error(e)[key] for key in ("code", "phototag", "type")) for e in errors]


def read_some(x, space, flo_id, tag, requests, limit=1 << 20):
    """Up to `requests` GetClientData of `limit` bytes; the bytes and the last state."""
    out = bytearray()
    state = 2
    for _ in range(requests):
        reply = x.get_client_data(space, flo_id, tag, limit)
        assert reply[0] == 1, x.flo_error(reply)
        state = reply[1]
        count = x.unpack("I", reply, 8)[0]
        out += reply[32:32 + count]
        if state == 1:
            break
    return bytes(out), state


def abort(x, space, flo_id):
    x.send(xc.ABORT, x.pack("II", space, flo_id))
    assert x.errors_until_sync() == []
    done = [x.flo_event(e) for e in x.events if x.flo_event(e)[0] == xc.EVN_PHOTOFLO_DONE]
    assert [event[1] for event in done] == [2]


def test_geometry_to_a_huge_image_waits_for_its_reader(watched):
    """8 x 8 scaled up to 65535 x 65535 (4 GB): the flo runs only as far as the export's
    reader takes the lines, which are the nearest source pixels."""
    x = watched
    source = np.arange(64, dtype=np.uint8).reshape(8, 8) * 3
    elements = [x.import_client_photo(), x.geometry(1, HUGE, HUGE, (SCALE, 0, 0, SCALE, 0, 0),
                                                    technique=12),
                x.export_client_photo(2)]
    space = start(x, elements)
    x.put_client_data(space, 1, 1, source.tobytes(), final=True)
    assert x.errors_until_sync() == []
    # Each read takes at least one line (a strip of its own) and frees room for the next: every
    # read gets one, also past the first MiB the export may hold unread.
    data, state = read_some(x, space, 1, 3, 24)
    assert state in (2, 3)
    assert len(data) >= 24 * HUGE  # the export packs its lines without padding
    lines = len(data) // HUGE
    image = np.frombuffer(data[:lines * HUGE], np.uint8).reshape(lines, HUGE)
    # Every line samples source line 0: its 8 pixels in order, each over about 65535 / 8
    # columns.
    assert (image == image[0]).all()
    values, counts = np.unique(image[0], return_counts=True)
    assert list(values) == list(source[0]) and (np.diff(image[0].astype(int)) >= 0).all()
    assert all(abs(int(count) - HUGE / 8) <= 1 for count in counts)
    abort(x, space, 1)


def test_geometry_into_a_photomap_ends_in_flo_alloc(watched):
    """A photomap cannot be read while the flo runs: past the flo's budget it ends in FloAlloc
    and nothing of it is kept."""
    x = watched
    photomap = x.info["rid_base"] + 0x30
    x.resource(xc.CREATE_PHOTOMAP, photomap)
    elements = [x.import_client_photo(), x.geometry(1, HUGE, HUGE, (SCALE, 0, 0, SCALE, 0, 0)),
                x.export_photomap(2, photomap)]
    space = start(x, elements)
    x.put_client_data(space, 1, 1, bytes(64), final=True)
    # The export (element 3) is the one holding its strips until the end: it meets the budget.
    assert flo_errors(x, x.errors_until_sync()) == [(xc.FLO_ALLOC, 3, 36)]
    x.send(xc.QUERY_PHOTOMAP, x.pack("I", photomap))
    reply = x.next_answer()
    assert reply[0] == 1 and reply[1] == 0, "the photomap was filled"


class Gathered:
    """Stands in for a client's socket: keeps what the client sends, to go in one write."""

    def __init__(self):
        self.data = bytearray()

    def sendall(self, data):
        self.data += data


NO_OPERATION = 127


@pytest.mark.parametrize("behind", [64, 4096], ids=["in-the-buffer", "growing-it"])
def test_the_error_ending_a_paused_run_names_its_request(server, behind):
    """The photomap flo of the test above, its requests sent in one write with NoOperations
    behind them: the flo runs in slices while its PutClientData is held, and looking for the
    client's end moves the request to the start of the input buffer, in front of what the
    client sent behind it (256 bytes, all read with the request), and grows the buffer when
    more came (16 KiB). The FloAlloc that ends the run answers that PutClientData: its
    sequence number and its opcodes, XIE's major and PutClientData's minor."""
    x = XieClient(server.display, "<")
    x.sock.settimeout(PATIENCE)
    photomap = x.info["rid_base"] + 0x30
    space = x.info["rid_base"] + 0x40
    elements = [x.import_client_photo(), x.geometry(1, HUGE, HUGE, (SCALE, 0, 0, SCALE, 0, 0)),
                x.export_photomap(2, photomap)]
    sock, x.sock = x.sock, Gathered()
    x.resource(xc.CREATE_PHOTOMAP, photomap)
    x.resource(xc.CREATE_PHOTOSPACE, space)
    x.execute_immediate(space, 1, b"".join(elements), count=len(elements), notify=False)
    x.put_client_data(space, 1, 1, bytes(64), final=True)
    put_sequence = 5  # after QueryExtension and the three requests above
    for _ in range(behind):
        x.request(NO_OPERATION)
    batch, x.sock = bytes(x.sock.data), sock
    sock.sendall(batch)
    errors = x.errors_until_sync()
    assert len(errors) == 1, [x.error(e) for e in errors]
    code, sequence, flo_id, minor, major = x.error(errors[0])
    assert (code - x.first_error, sequence, flo_id, major, minor) == \
        (xc.ERR_FLO, put_sequence, 1, x.major, xc.PUT_CLIENT_DATA)
    error = x.flo_error(errors[0])
    assert (error["code"], error["name_space"], error["phototag"], error["type"]) == \
        (xc.FLO_ALLOC, space, 3, 36)
    x.close()


@pytest.mark.parametrize("technique", [12, 10], ids=["nearest", "gaussian"])
def test_geometry_wider_than_the_budget_ends_in_flo_alloc(watched, technique):
    """An output line of 419 million pixels (and GAUSSIAN's table of them) is refused as
    FloAlloc when the flo starts, rather than built."""
    x = watched
    params = x.geometry_gaussian() if technique == 10 else b""
    elements = [x.import_client_photo(),
                x.geometry(1, 0x19000004, 4, technique=technique, params=params),
                x.export_client_photo(2)]
    start(x, elements)
    assert flo_errors(x, x.errors_until_sync()) == [(xc.FLO_ALLOC, 2, 22)]


def small_jpeg_header_huge():
    """A baseline grey JPEG whose frame says 65535 x 65535, followed by noise for its scan and
    an end marker: the rest of the scan decodes as zeros."""
    out = io.BytesIO()
    PilImage.new("L", (8, 8), 100).save(out, format="JPEG", quality=75)
    stream = bytearray(out.getvalue())
    sof = stream.index(b"\xff\xc0")
    struct.pack_into(">HH", stream, sof + 5, HUGE, HUGE)
    sos = stream.index(b"\xff\xda")
    scan = sos + 2 + struct.unpack_from(">H", stream, sos + 2)[0]
    noise = np.random.default_rng(62).integers(0, 255, 1 << 16, dtype=np.uint8).tobytes()
    return bytes(stream[:scan]) + noise.replace(b"\xff", b"\x7f") + b"\xff\xd9"


def feed_garbage(x, elements, data):
    """Runs a huge import fed data it cannot decode: a decoding error, FloAlloc, or lines
    produced only as far as they are read."""
    space = start(x, elements)
    x.put_client_data(space, 1, 1, data, final=True)
    codes = flo_codes(x, x.errors_until_sync())
    if codes:
        assert codes in ([xc.FLO_VALUE], [xc.FLO_ALLOC])
        return
    _, state = read_some(x, space, 1, 2, 16)
    if state != 1:
        abort(x, space, 1)


@pytest.mark.parametrize("stream", [small_jpeg_header_huge(),
                                    np.random.default_rng(7).integers(0, 256, 1 << 16,
                                                                      dtype=np.uint8).tobytes()],
                         ids=["huge-frame", "noise"])
def test_jpeg_declared_huge_with_garbage(watched, stream):
    """JPEG-BASELINE at 65535 x 65535 fed garbage: a decoding error, FloAlloc, or lines
    produced only as far as they are read."""
    x = watched
    elements = [x.import_client_photo(width=(HUGE, 0, 0), height=(HUGE, 0, 0), technique=10,
                                      params=x.decode_jpeg(), notify=1),
                x.export_client_photo(1)]
    feed_garbage(x, elements, stream)


def test_g4_declared_huge_with_garbage(watched):
    """CCITT G4 at 65535 x 65535 fed 0xFF bytes: a decoding error, or lines only as read."""
    x = watched
    noise = b"\xff" * (1 << 16)  # decodes as lines and lines of pass modes
    elements = [x.import_client_photo(width=(HUGE, 0, 0), height=(HUGE, 0, 0),
                                      levels=(2, 0, 0), technique=8, params=x.decode_fax()),
                x.export_client_photo(1)]
    feed_garbage(x, elements, noise)


def test_client_leaving_a_running_flo(server, watched):
    """The owner of a flo that is still producing closes: the flo goes with it and the other
    clients go on."""
    x = XieClient(server.display, "<")
    elements = [x.import_client_photo(), x.geometry(1, HUGE, HUGE, (SCALE, 0, 0, SCALE, 0, 0)),
                x.export_client_photo(2)]
    space = start(x, elements)
    x.put_client_data(space, 1, 1, bytes(64), final=True)
    x.close()
    watched.sync()


def test_a_sliced_run_goes_on_while_its_client_only_waits(server):
    """A flo run longer than a slice, with no other client speaking: only the server's own
    loop can give the run its next slices while the client's GetClientData waits behind it.
    A server that went on only at the next request would leave the client waiting for ever."""
    conn = xcffib.connect(display=server.name)
    screen = conn.get_setup().roots[0]
    width, height, corner = 1024, 1024, (100, 50)
    pixmap, gc = conn.generate_id(), conn.generate_id()
    conn.core.CreatePixmap(screen.root_depth, pixmap, screen.root, width, height)
    conn.core.CreateGC(gc, pixmap, xp.GC.Foreground, [5])
    conn.core.PolyFillRectangle(pixmap, gc, 1, [xp.RECTANGLE.synthetic(
        0, 0, width, height)])
    conn.core.ChangeGC(gc, xp.GC.Foreground, [7])
    conn.core.PolyFillRectangle(pixmap, gc, 1, [xp.RECTANGLE.synthetic(
        0, 0, *corner)])
    conn.core.GetInputFocus().reply()
    x = XieClient(server.display, "<")
    space = start(x, [x.import_drawable(pixmap, width=width, height=height),
                      x.export_client_histogram(1)])
    data, state = read_some(x, space, 1, 2, requests=100)
    assert state == 1
    got = [x.unpack("II", data, at) for at in range(0, len(data), 8)]
    small = corner[0] * corner[1]
    assert got == [(5, width * height - small), (7, small)]
    assert x.errors_until_sync() == []
    x.close()
    conn.disconnect()


# --- one element drawing its rows through another -----------------------------------------

SOURCE = (np.arange(64, dtype=np.uint8).reshape(8, 8) * 4 + 1)


def enlarged(x, technique, size, reference=None):
    """Geometry of the 8 x 8 source (element 1) to size x size, or a reference x reference
    corner of that, by the technique (10 GAUSSIAN, 0 the default)."""
    params = x.geometry_gaussian(radius=2, sigma=1.0) if technique == 10 else b""
    scale = 8 / size
    side = size if reference is None else reference
    return x.geometry(1, side, side, (scale, 0, 0, scale, 0, 0), technique=technique,
                      params=params)


def run_to_the_end(x, elements, data):
    """An immediate flo fed data through element 1, exported by the last element: its bytes."""
    space = x.info["rid_base"] + 0x41
    x.resource(xc.CREATE_PHOTOSPACE, space)
    x.execute_immediate(space, 2, b"".join(elements), count=len(elements), notify=True)
    chunk = 1 << 16
    for at in range(0, len(data), chunk):
        x.put_client_data(space, 2, 1, data[at:at + chunk], final=at + chunk >= len(data))
    out = x.all_client_data(space, 2, len(elements))
    assert x.errors_until_sync() == []
    x.resource(xc.DESTROY_PHOTOSPACE, space)
    return out


# (technique, enlarged size, turned size, step): the turn reads the enlargement at u = step y,
# v = step x, so that its first line needs every row it will ever read. The reference is the
# enlargement's corner the turn reads, made alone.
CHAINS = {
    "huge-gaussian": (10, HUGE, 1000, 1),
    "huge-default": (0, HUGE, 1000, 1),
    "whole-gaussian": (10, 2048, 512, 4),
}


@pytest.mark.parametrize("chain", CHAINS.values(), ids=CHAINS.keys())
def test_geometry_drawing_through_geometry_is_sliced(sliced, chain):
    """A Geometry turning the top of another's enlargement needs all the rows it reads before
    its first line: the enlargement makes them in the scheduler's slices like any other work,
    another client's round trips go on meanwhile, and an enlargement of 65535 x 65535 stops
    once the turn has its rows. The result is byte for byte the turn of the corner made by
    separate flos, no element drawing through another."""
    technique, size, turned, step = chain
    x = sliced
    side = turned * step
    turn = x.geometry(2, turned, turned, (0, step, step, 0, 0, 0))
    chained = run_to_the_end(x, [x.import_client_photo(), enlarged(x, technique, size), turn,
                                 x.export_client_photo(3)], SOURCE.tobytes())
    corner = run_to_the_end(x, [x.import_client_photo(), enlarged(x, technique, size, side),
                                x.export_client_photo(2)], SOURCE.tobytes())
    alone = run_to_the_end(
        x, [x.import_client_photo(width=(side, 0, 0), height=(side, 0, 0)),
            x.geometry(1, turned, turned, (0, step, step, 0, 0, 0)), x.export_client_photo(2)],
        corner)
    assert len(chained) == turned * turned
    assert chained == alone
    # The turn by nearest neighbour at whole positions: the corner's samples, transposed.
    image = np.frombuffer(chained, np.uint8).reshape(turned, turned)
    rows = np.frombuffer(corner, np.uint8).reshape(side, side)
    assert (image == rows[::step, ::step].T).all()


def test_client_killed_in_a_long_flo_frees_the_server(server, sliced):
    """The owner of the chained flo goes while it runs: within a second the server stops
    working for it (its CPU time stands still) and the other clients go on."""
    pid = server.process.pid
    x = XieClient(server.display, "<")
    space = start(x, [x.import_client_photo(), enlarged(x, 10, HUGE),
                      x.geometry(2, 1000, 1000, (0, 1, 1, 0, 0, 0)),
                      x.export_client_photo(3)])
    began = cpu_seconds(pid)
    x.put_client_data(space, 1, 1, SOURCE.tobytes(), final=True)
    deadline = time.monotonic() + PATIENCE
    while cpu_seconds(pid) - began < 0.3:
        assert time.monotonic() < deadline, "the flo never ran"
        time.sleep(0.02)
    x.sock.close()
    closed = time.monotonic()
    # Idle: a quarter of a second in which the server used less than 40% of a core (the other
    # client's round trips cost a little).
    window = 0.25
    while True:
        at, used = time.monotonic(), cpu_seconds(pid)
        time.sleep(window)
        if cpu_seconds(pid) - used <= window * 0.4:
            break
        assert time.monotonic() - closed < 30, "the server kept working for the flo"
    print(f"idle {at - closed:.2f} s after the close")
    assert at - closed < 1.0, f"the server went on for {at - closed:.2f} s"


# --- what one client's flos hold together -------------------------------------------------

# Flos of one client that never reads: each holds what its export may keep unread and the
# lines waiting in front of it (some 2 MB), 800 MB for the lot without a bound on the client.
NEVER_READ_FLOS = 400
# How far the server's resident size may grow for them: the client's bound and what the flos
# hold beside their strips, with room to spare.
CLIENT_GROWTH_KB = 256 * 1024
# How much more a second such client may add once the first has gone: the first one's memory
# is taken again, not held beside it.
REUSE_GROWTH_KB = 48 * 1024
# The server's processor time while one round trip of the other client waits: a slice of a flo,
# or a batch of the client's flos ending in FloAlloc (some 0.1 s here with the sanitizers).
CLIENT_CPU_LIMIT = 0.5


def never_read_flos(server, count, batch=25):
    """A client that runs `count` flos of 8 x 8 -> Geometry to 4000 x 3000 (nearest neighbour)
    -> ExportClientPhoto, each fed its 64 bytes, and reads none of their output; the client
    (open) and the codes of the Flo errors it got. It takes its errors after every `batch` flos:
    the server serves one client's requests of one extension in a single turn while they come,
    and 400 flos ending in FloAlloc would keep the other clients waiting seconds."""
    x = XieClient(server.display, "<")
    x.sock.settimeout(PATIENCE)
    space = x.info["rid_base"] + 0x40
    x.resource(xc.CREATE_PHOTOSPACE, space)
    elements = [x.import_client_photo(),
                x.geometry(1, 4000, 3000, (8 / 4000, 0, 0, 8 / 3000, 0, 0), technique=12),
                x.export_client_photo(2)]
    codes = []
    for flo in range(1, count + 1):
        x.execute_immediate(space, flo, b"".join(elements), count=len(elements), notify=False)
        x.put_client_data(space, flo, 1, bytes(range(64)), final=True)
        if flo % batch == 0 or flo == count:
            codes += flo_codes(x, x.errors_until_sync())
    return x, codes


def test_one_clients_unread_flos_are_bounded_together(server_factory):
    """One client runs 400 flos and reads none: past its bound the later flos end in FloAlloc,
    the server grows by far less than the 800 MB they would hold, another client is served
    throughout, and when the client goes its memory goes with it: a second such client grows
    the server by little more, and its flos run as the first one's did."""
    srv = server_factory()
    # Freed blocks are kept aside by a sanitizer build before reuse (256 MB by default); a
    # small quarantine leaves the flos' own memory to be measured. Other builds ignore this.
    options = srv.env.get("ASAN_OPTIONS", "")
    srv.env["ASAN_OPTIONS"] = (options + ":" if options else "") + "quarantine_size_mb=8"
    srv.start()
    pid = srv.process.pid
    timer = RoundTrips(srv)
    timer.start()
    before = status_kb(pid, "VmRSS")
    x, codes = never_read_flos(srv, NEVER_READ_FLOS)
    first = max(timer.peak_kb, status_kb(pid, "VmRSS"))
    x.close()
    y, again = never_read_flos(srv, NEVER_READ_FLOS)
    second = max(timer.peak_kb, status_kb(pid, "VmRSS"))
    y.close()
    timer.stop()
    print(f"server {before // 1024} MB at the start, {first // 1024} MB with the first "
          f"client's flos, {second // 1024} MB with the second's; {len(codes)} and {len(again)} "
          f"FloAlloc; longest round trip {timer.longest:.3f} s of {timer.count}, server "
          f"processor time during one at most {timer.busiest:.2f} s")
    assert codes and set(codes) == {xc.FLO_ALLOC}, codes
    assert first - before <= CLIENT_GROWTH_KB, f"the server grew by {(first - before) // 1024} MB"
    assert timer.longest < ROUND_TRIP_LIMIT, \
        f"another client waited {timer.longest:.2f} s for a round trip"
    assert timer.busiest < CLIENT_CPU_LIMIT, \
        f"the server worked {timer.busiest:.2f} s of processor time during one round trip"
    # The first client's flos, memory and bound went when it closed.
    assert len(again) == len(codes)
    assert second - first <= REUSE_GROWTH_KB, \
        f"the second client grew the server by {(second - first) // 1024} MB more"
