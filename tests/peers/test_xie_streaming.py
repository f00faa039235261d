"""Large images through XIE element chains: the rows flow through a photoflo as the client's
data arrives, so that a flow whose elements all work row by row never meets the flo's strip
budget. 4000 x 3000 three-band images (36 MB) go in uncompressed, pixel-interleaved, through
BandSelect x3 + BandCombine, ConvertToIndex + ConvertFromIndex (8-bit PseudoColor), Blend of
two such images and Point + Arithmetic, and come back equal to numpy's computation of the
protocol's rules; a client that reads after every piece it sends gets the rows while it
sends; and the server's resident memory grows by less than three times the image."""

import numpy as np
import pytest
import xcffib

import xie_client as xc
from peer_helpers import status_kb
from test_xie_to_index import color_list, pseudo_colormap, resolved
from xie_client import XieClient
from xie_fixtures import PALETTE_SCREEN

WIDTH, HEIGHT = 4000, 3000
TRUE_COLOUR_SCREEN = "1280x1024x24"
# Pieces of 20 rows (240,000 bytes) per PutClientData.
PIECE = 20 * 3 * WIDTH
# A loaded two-core machine with a sanitizer build may take minutes for 36 MB.
PATIENCE = 600
FLO_ID = 5
# The unread output an export holds before it waits for its reader.
HOLD_LIMIT = 1 << 20
ADD = 1


def start_server(server_factory, screen, quarantine_mb=None):
    srv = server_factory()
    srv.env["TESSELLAN_SCREEN"] = screen
    if quarantine_mb is not None:
        # A sanitizer build keeps freed blocks aside (256 MB by default) before it reuses
        # them: every strip the flow frees would count in the resident size. A small
        # quarantine leaves the flow's own memory to be measured; other builds ignore this.
        options = srv.env.get("ASAN_OPTIONS", "")
        srv.env["ASAN_OPTIONS"] = (options + ":" if options else "") + \
            f"quarantine_size_mb={quarantine_mb}"
    return srv.start()


@pytest.fixture
def truecolor(server_factory):
    return start_server(server_factory, TRUE_COLOUR_SCREEN)


@pytest.fixture
def client(request):
    """A little-endian client of the test's server, patient with a slow server."""
    made = []

    def connect(srv):
        x = XieClient(srv.display, "<")
        x.sock.settimeout(PATIENCE)
        made.append(x)
        return x

    yield connect
    for x in made:
        x.close()


def image(seed, width=WIDTH, height=HEIGHT):
    """Random (height, width, 3) bytes."""
    return np.random.default_rng(seed).integers(0, 256, (height, width, 3), dtype=np.uint8)


def photo(x, width=WIDTH, height=HEIGHT):
    """ImportClientPhoto of three 256-level bands, interleaved band by pixel (24-bit pixels,
    band 0 in the first byte)."""
    return x.import_client_photo(2, (width,) * 3, (height,) * 3, (256,) * 3, technique=3,
                                 params=x.decode_uncompressed_triple((0, 0, 0), 1, (24, 24, 24),
                                                                     1, (1, 1, 1), 1, 1))


def export(x, src):
    """ExportClientPhoto in the same form as photo()."""
    return x.export_client_photo(src, technique=3, params=x.encode_uncompressed_triple(
        (24, 24, 24), 1, (1, 1, 1), 1, 1, 1))


def start(x, elements):
    space = x.info["rid_base"] + 0x40
    x.resource(xc.CREATE_PHOTOSPACE, space)
    x.execute_immediate(space, FLO_ID, b"".join(elements), count=len(elements), notify=True)
    return space


def put_all(x, space, tag, data, band=0):
    for at in range(0, len(data), PIECE):
        x.put_client_data(space, FLO_ID, tag, data[at:at + PIECE],
                          final=at + PIECE >= len(data), band=band)


def get(x, space, tag, max_bytes=1 << 24):
    """One GetClientData: (bytes, new state), a Flo error failing the test."""
    reply = x.get_client_data(space, FLO_ID, tag, max_bytes)
    assert reply[0] == 1, x.flo_error(reply)
    count = x.unpack("I", reply, 8)[0]
    assert count <= max_bytes, f"{count} bytes for a maximum of {max_bytes}"
    return reply[32:32 + count], reply[1]


def get_all(x, space, tag):
    """Everything the export gives until it says it is done."""
    out = bytearray()
    for _ in range(100000):
        data, state = get(x, space, tag)
        out += data
        if state == 1:
            return bytes(out)
        if state == 3 and not data:
            x.sync()
    raise AssertionError("the export never finished")


def no_errors(x):
    errors = x.errors_until_sync()
    assert errors == [], [x.flo_error(e) for e in errors]


def run(x, elements, sources, out_tag):
    """Runs the flo: every source's data sent in full (in order) before the first read, as a
    client that sends everything and then reads must be able to; the exported bytes."""
    space = start(x, elements)
    for tag, data in sources:
        put_all(x, space, tag, data)
    no_errors(x)
    out = get_all(x, space, out_tag)
    no_errors(x)
    return out


def test_band_select_and_combine_stream_in_little_memory(server_factory, client):
    """BandSelect of each band, BandCombine of them in reverse order: the bands swapped. The
    server's peak resident size (VmHWM) grows by less than three times the image."""
    srv = start_server(server_factory, TRUE_COLOUR_SCREEN, quarantine_mb=8)
    x = client(srv)
    source = image(1)
    elements = [photo(x), x.band_select(1, 0), x.band_select(1, 1), x.band_select(1, 2),
                x.band_combine(4, 3, 2), export(x, 5)]
    x.sync()
    before = status_kb(srv.process.pid, "VmHWM")
    out = run(x, elements, [(1, source.tobytes())], 6)
    grown = status_kb(srv.process.pid, "VmHWM") - before
    print(f"peak resident size grew by {grown // 1024} MB")
    assert len(out) == source.nbytes
    assert np.array_equal(np.frombuffer(out, np.uint8).reshape(source.shape),
                          source[:, :, ::-1])
    assert grown * 1024 < 3 * source.nbytes, f"the server grew by {grown // 1024} MB"


def test_blend_of_two_large_images(truecolor, client):
    """Blend of two sources with alpha 0.7, the second sent after the whole first."""
    x = client(truecolor)
    first, second = image(2), image(3)
    elements = [photo(x), photo(x), x.blend(1, 2, alpha_constant=0.7), export(x, 3)]
    out = run(x, elements, [(1, first.tobytes()), (2, second.tobytes())], 4)
    a = float(np.float32(0.7))
    weight = float(np.float32(1 - a))
    expected = (np.trunc(weight * first + a * second).astype(np.int64) & 0xFF).astype(np.uint8)
    assert np.array_equal(np.frombuffer(out, np.uint8).reshape(first.shape), expected)


@pytest.mark.parametrize("width", [3000, WIDTH])
def test_convert_to_index_and_back_of_a_large_image(server_factory, client, width):
    """ConvertToIndex (AllocAll, one cell per colour of 60) then ConvertFromIndex at 8 bits of
    precision: every pixel comes back as its colour as the map keeps it. ConvertFromIndex reads
    the map when the flo starts, so the colours are in it before: ConvertToIndex shares their
    read-only cells."""
    srv = start_server(server_factory, PALETTE_SCREEN)
    conn = xcffib.connect(display=srv.name)
    try:
        cmap = pseudo_colormap(conn)
        x = client(srv)
        rng = np.random.default_rng(width)
        colours = rng.integers(0, 256, (60, 3), dtype=np.uint8)
        source = colours[rng.integers(0, len(colours), (HEIGHT, width))]
        for red, green, blue in colours.astype(int) * 257:
            conn.core.AllocColor(cmap, red, green, blue).reply()
        elements = [photo(x, width), x.convert_to_index(1, cmap, color_list(x), 2, x.alloc_all()),
                    x.convert_from_index(2, cmap, 2, 8), export(x, 3)]
        out = run(x, elements, [(1, source.tobytes())], 4)
        # 256 levels scale to 16 bits by 65535 / 255 = 257; the 8-bit map keeps the high
        # byte, which 8 bits of precision return.
        expected = resolved(257 * source.astype(np.int64)) >> 8
        assert np.array_equal(np.frombuffer(out, np.uint8).reshape(source.shape), expected)
    finally:
        conn.disconnect()


def test_rows_come_back_while_the_client_sends(truecolor, client):
    """Point (255 - v) then Arithmetic (+ 3): a client that reads once after each piece it
    sends gets more than half of the image before it sends its last piece."""
    x = client(truecolor)
    source = image(4)
    data = source.tobytes()
    lut = bytes(255 - v for v in range(256))
    elements = [photo(x), x.import_client_lut(2, 1, (256,) * 3, (256,) * 3), x.point(1, 2),
                x.arithmetic(3, 0, ADD, 7, (3, 3, 3)), export(x, 4)]
    space = start(x, elements)
    for band in range(3):
        x.put_client_data(space, FLO_ID, 2, lut, final=True, band=band)
    out = bytearray()
    for at in range(0, len(data) - PIECE, PIECE):
        x.put_client_data(space, FLO_ID, 1, data[at:at + PIECE])
        out += get(x, space, 5)[0]
    early = len(out)
    x.put_client_data(space, FLO_ID, 1, data[len(data) - PIECE:], final=True)
    out += get_all(x, space, 5)
    no_errors(x)
    print(f"{early} of {len(data)} bytes before the last piece")
    expected = np.minimum(255 - source.astype(np.int64) + 3, 255).astype(np.uint8)
    assert np.array_equal(np.frombuffer(bytes(out), np.uint8).reshape(source.shape), expected)
    assert early > len(data) // 2


@pytest.mark.parametrize("order", ["<", ">"], ids=["lsb", "msb"])
def test_one_read_gathers_the_strips_made(server, order):
    """16-bit samples (the client's unit is 2 bytes, swapped for a most-significant-first
    client) plus 1: once the flo has made them, one GetClientData asking for a MiB gets all
    600,000 bytes, gathered from the export's many strips, in whole units in the client's
    order."""
    x = XieClient(server.display, order)
    try:
        width, height = 1000, 300
        samples = np.random.default_rng(5).integers(0, 65536, (height, width), dtype=np.int64)
        params_in = x.decode_uncompressed_single(1, 1, 16, 0, 1)
        params_out = x.encode_uncompressed_single(1, 1, 16, 1)
        elements = [x.import_client_photo(1, (width, 0, 0), (height, 0, 0), (65536, 0, 0),
                                          technique=2, params=params_in),
                    x.arithmetic(1, 0, ADD, 7, (1, 0, 0)),
                    x.export_client_photo(2, technique=2, params=params_out)]
        space = start(x, elements)
        put_all(x, space, 1, samples.astype("<u2").tobytes())
        no_errors(x)
        data, state = get(x, space, 3, 1 << 20)
        assert len(data) == samples.size * 2 and state == 1
        got = np.frombuffer(data, "<u2").reshape(height, width)
        assert np.array_equal(got, np.minimum(samples + 1, 65535))
        no_errors(x)
    finally:
        x.close()


def test_export_waits_for_a_slow_reader(server_factory, client):
    """Geometry scaling a 1000 x 750 image up to 4000 x 3000 (12 MB out of 750 KB, Gaussian
    technique), the whole source sent before the first read, then read a MiB at a time: the
    export makes about a MiB (its limit of unread output) and waits for its reader, so the first
    read finds about a MiB, however much more it asks for, and the server's peak resident size
    grows by a few MB, not by the 12 MB of output. (A Geometry's output is the flo's own making:
    it does not let the export run ahead as data the client sent and the flo must hold does.)"""
    srv = start_server(server_factory, TRUE_COLOUR_SCREEN, quarantine_mb=8)
    x = client(srv)
    scale = 4
    width, height = WIDTH // scale, HEIGHT // scale
    source = np.random.default_rng(6).integers(0, 256, (height, width), dtype=np.uint8)
    elements = [x.import_client_photo(width=(width, 0, 0), height=(height, 0, 0)),
                x.geometry(1, WIDTH, HEIGHT, coefficients=(1 / scale, 0, 0, 1 / scale, 0, 0),
                           technique=10, params=x.geometry_gaussian(radius=4, sigma=2.0)),
                x.export_client_photo(2)]
    space = start(x, elements)
    x.sync()
    before = status_kb(srv.process.pid, "VmHWM")
    put_all(x, space, 1, source.tobytes())
    first, state = get(x, space, 3, 1 << 24)
    grown_first = status_kb(srv.process.pid, "VmHWM") - before
    total = len(first)
    while state != 1:
        data, state = get(x, space, 3, HOLD_LIMIT)
        total += len(data)
        if state == 3 and not data:
            x.sync()
    grown = status_kb(srv.process.pid, "VmHWM") - before
    no_errors(x)
    print(f"first read {len(first)} bytes; peak resident size grew by {grown_first} KB at the "
          f"first read, {grown} KB in all")
    assert total == WIDTH * HEIGHT
    assert HOLD_LIMIT // 2 <= len(first) <= HOLD_LIMIT + 64 * 1024
    assert grown_first * 1024 < WIDTH * HEIGHT, f"the server grew by {grown_first // 1024} MB"
