"""XIE photo transfer end to end, in both byte orders: images made with Pillow and numpy go in
through ImportClientPhoto (sent in random chunks) and come back through ExportClientPhoto in
other orders, strides and pads, compared with numpy's own repacking; photomaps written with
the server's choice of storage and read back twice; short data; the fax and PackBits streams of
Pillow's TIFF writer and the JPEG streams of Pillow's JPEG writer. Expected bytes always come
from numpy and Pillow, never from the server."""
import io
import random
import struct

import numpy as np
import pytest
from PIL import Image

import xie_client as xc
from xie_fixtures import xie, SEED  # noqa: F401 (fixtures)

ORDERS = ["<", ">"]

def rng(salt):
    print("seed", SEED)
    return random.Random(SEED + salt)


# --- expected streams ------------------------------------------------------------------------

def pack_stream(slots, stride, pad, order, left_pad=0):
    """The uncompressed stream of samples by numpy: slots is a list of (samples (h, w) array,
    depth) laid out in slot order inside each pixel of stride bits; order "big" (fill and pixel
    order MSFirst) or "little" (both LSFirst); lines padded to pad bytes (0: none)."""
    height, width = slots[0][0].shape
    pitch = left_pad + stride * width
    if pad:
        pitch = -(-pitch // (8 * pad)) * 8 * pad
    bits = np.zeros((height, pitch), np.uint8)
    offset = left_pad
    for samples, depth in slots:
        values = samples.astype(np.uint64)
        for k in range(depth):
            shift = depth - 1 - k if order == "big" else k
            bits[:, offset + k:offset + k + stride * width:stride] = (values >> shift) & 1
        offset += depth
    return np.packbits(bits.reshape(-1), bitorder=order).tobytes()


def random_image(mode, width, height, seed):
    generator = np.random.default_rng(seed)
    if mode == "1":
        return Image.fromarray(generator.integers(0, 2, (height, width), dtype=np.uint8) * 255
                               ).convert("1")
    if mode == "L":
        return Image.fromarray(generator.integers(0, 256, (height, width), dtype=np.uint8))
    if mode == "I;16B":
        values = generator.integers(0, 65536, (height, width), dtype=np.uint32)
        return Image.frombytes("I;16B", (width, height), values.astype(">u2").tobytes())
    if mode == "RGB":
        return Image.fromarray(generator.integers(0, 256, (height, width, 3), dtype=np.uint8))
    raise ValueError(mode)


def samples_of(image):
    """The image's bands as (samples, depth) pairs."""
    if image.mode == "1":
        return [(np.asarray(image, dtype=np.uint8) & 1, 1)]
    if image.mode == "L":
        return [(np.asarray(image), 8)]
    if image.mode == "I;16B":
        width, height = image.size
        return [(np.frombuffer(image.tobytes(), ">u2").reshape(height, width), 16)]
    rgb = np.asarray(image)
    return [(rgb[:, :, c], 8) for c in range(3)]


# --- running a flo ---------------------------------------------------------------------------

def put_in_chunks(x, space, flo_id, tag, data, rand, band=0, final=True):
    at = 0
    while at < len(data):
        size = rand.randint(1, max(1, len(data) // 3))
        x.put_client_data(space, flo_id, tag, data[at:at + size], final=final and
                          at + size >= len(data), band=band)
        at += size
    if not data and final:
        x.put_client_data(space, flo_id, tag, b"", final=True, band=band)


def get_all(x, space, flo_id, tag, band=0, limit=1 << 20):
    """Everything the export holds for the band, until it says it is done."""
    out = b""
    for _ in range(10000):
        reply = x.get_client_data(space, flo_id, tag, limit, band=band)
        assert reply[0] == 1, x.flo_error(reply)
        state = reply[1]
        count = x.unpack("I", reply, 8)[0]
        out += reply[32:32 + count]
        if state == 1:
            return out
        assert state in (2, 3), state
        if state == 3 and count == 0:
            x.sync()
    raise AssertionError("export never finished")


def run_transfer(x, elements, data, exports, rand, flo_id=5):
    """Runs the flo as an immediate flo: data is a list of byte strings (one per band of
    element 1), exports a list of (tag, band); returns (streams, errors, events)."""
    space = x.info["rid_base"] + 0x40 + flo_id
    x.resource(xc.CREATE_PHOTOSPACE, space)
    x.execute_immediate(space, flo_id, b"".join(elements), count=len(elements), notify=True)
    for band, bytes_ in enumerate(data):
        put_in_chunks(x, space, flo_id, 1, bytes_, rand, band=band)
    errors = x.errors_until_sync()
    streams = []
    if not errors:
        streams = [get_all(x, space, flo_id, tag, band) for tag, band in exports]
        errors = x.errors_until_sync()
    events = [x.flo_event(e) for e in x.events]
    x.events.clear()
    x.resource(xc.DESTROY_PHOTOSPACE, space)
    return streams, errors, events


def import_single(x, image, fill=2, pixel=2, stride=None, left_pad=0, pad=1, notify=0):
    (samples, depth), = samples_of(image)
    levels = 1 << depth
    width, height = image.size
    stride = depth if stride is None else stride
    return x.import_client_photo(1, (width, 0, 0), (height, 0, 0), (levels, 0, 0), technique=2,
                                 params=x.decode_uncompressed_single(fill, pixel, stride,
                                                                     left_pad, pad),
                                 notify=notify)


def import_rgb(x, image, stride=24, pad=1, interleave=1, fill=2, pixel=2, band_order=1):
    width, height = image.size
    return x.import_client_photo(
        2, (width,) * 3, (height,) * 3, (256,) * 3, technique=3,
        params=x.decode_uncompressed_triple((0, 0, 0), fill, (stride,) * 3, pixel, (pad,) * 3,
                                            band_order, interleave))


# --- uncompressed ------------------------------------------------------------------------------

SINGLE_CASES = [
    # mode, export (fill, pixel, stride, pad), the expected stream's numpy order
    ("1", (1, 1, 1, 4), "little"),
    ("1", (2, 2, 1, 0), "big"),
    ("1", (1, 1, 3, 1), "little"),
    ("L", (2, 2, 8, 4), "big"),
    ("L", (1, 1, 12, 1), "little"),
    ("L", (2, 2, 16, 2), "big"),
    ("L", (1, 1, 8, 0), "little"),
    ("I;16B", (1, 1, 16, 4), "little"),
    ("I;16B", (2, 2, 24, 1), "big"),
    ("I;16B", (1, 1, 20, 0), "little"),
]


@pytest.mark.parametrize("mode,export,order", SINGLE_CASES,
                         ids=[f"{c[0]}-{'-'.join(map(str, c[1]))}" for c in SINGLE_CASES])
def test_single_band_repacked(xie, mode, export, order):
    rand = rng(hash((mode, export)) & 0xFFFF)
    image = random_image(mode, rand.randint(9, 41), rand.randint(5, 23), rand.randrange(1 << 20))
    fill, pixel, stride, pad = export
    elements = [import_single(xie, image),
                xie.export_client_photo(1, technique=2,
                                        params=xie.encode_uncompressed_single(fill, pixel,
                                                                              stride, pad))]
    streams, errors, _ = run_transfer(xie, elements, [image.tobytes()], [(2, 0)], rand)
    assert errors == []
    expected = pack_stream(samples_of(image), stride, pad, order)
    assert streams[0] == expected


@pytest.mark.parametrize("left_pad,fill,order", [(4, 1, "little"), (8, 2, "big"),
                                                 (3, 2, "big")])
def test_left_pad_with_exactly_sized_data(xie, left_pad, fill, order):
    """Data with a left pad and no more bytes than its lines occupy decodes whole."""
    rand = rng(left_pad)
    image = random_image("L", 7, 6, rand.randrange(1 << 20))
    slots = samples_of(image)
    data = pack_stream(slots, 8, 1, order, left_pad=left_pad)
    elements = [import_single(xie, image, fill, fill, 8, left_pad, 1),
                xie.export_client_photo(1, technique=2,
                                        params=xie.encode_uncompressed_single(2, 2, 8, 1))]
    streams, errors, _ = run_transfer(xie, elements, [data], [(2, 0)], rand)
    assert errors == []
    assert streams[0] == image.tobytes()


# Imports without a scanline pad: each line begins where the last one ended, inside a byte
# whenever the pitch (left pad + stride x width) is not whole bytes.
# mode, width, import (fill and pixel order, stride, left pad), the stream's numpy order
IMPORT_PITCH_CASES = [
    ("1", 13, (2, 1, 0), "big"),     # pitch 13 bits
    ("1", 13, (1, 1, 0), "little"),
    ("1", 13, (2, 3, 5), "big"),     # pitch 44 bits
    ("L", 13, (1, 12, 0), "little"),  # pitch 156 bits
    ("L", 5, (2, 8, 4), "big"),      # pitch 44 bits
]


@pytest.mark.parametrize("mode,width,imported,order", IMPORT_PITCH_CASES,
                         ids=[f"{c[0]}-{c[1]}-{'-'.join(map(str, c[2]))}"
                              for c in IMPORT_PITCH_CASES])
def test_single_band_import_without_scanline_pad(xie, mode, width, imported, order):
    rand = rng(width + 100 * imported[1] + imported[2])
    image = random_image(mode, width, 7, rand.randrange(1 << 20))
    slots = samples_of(image)
    fill, stride, left_pad = imported
    depth = slots[0][1]
    data = pack_stream(slots, stride, 0, order, left_pad=left_pad)
    elements = [import_single(xie, image, fill, fill, stride, left_pad, 0),
                xie.export_client_photo(1, technique=2,
                                        params=xie.encode_uncompressed_single(2, 2, depth, 1))]
    streams, errors, _ = run_transfer(xie, elements, [data], [(2, 0)], rand)
    assert errors == []
    assert streams[0] == pack_stream(slots, depth, 1, "big")


def test_rgb_by_pixel_and_by_plane(xie):
    rand = rng(3)
    image = random_image("RGB", 29, 17, rand.randrange(1 << 20))
    slots = samples_of(image)
    cases = [
        # export parameters, the exports' bands, the expected streams
        (xie.encode_uncompressed_triple((8, 8, 8), 2, (1, 1, 1), 2, 1, 2), [0, 1, 2],
         [pack_stream([s], 8, 1, "big") for s in slots]),
        (xie.encode_uncompressed_triple((8, 8, 8), 2, (4, 4, 4), 2, 2, 2), [0, 1, 2],
         [pack_stream([s], 8, 4, "big") for s in reversed(slots)]),
        (xie.encode_uncompressed_triple((32, 32, 32), 1, (1, 1, 1), 1, 1, 1), [0],
         [pack_stream(slots, 32, 1, "little")]),
        (xie.encode_uncompressed_triple((30, 30, 30), 2, (0, 0, 0), 2, 1, 1), [0],
         [pack_stream(slots, 30, 0, "big")]),
    ]
    for params, bands, expected in cases:
        elements = [import_rgb(xie, image), xie.export_client_photo(1, technique=3,
                                                                    params=params)]
        streams, errors, _ = run_transfer(xie, elements, [image.tobytes()],
                                          [(2, b) for b in bands], rand)
        assert errors == []
        assert streams == expected


def test_rgb_planes_in_and_pixels_out(xie):
    """Three planes sent on three bands (band order MSFirst: the first plane is band 2) come
    back interleaved by pixel."""
    rand = rng(4)
    image = random_image("RGB", 13, 11, rand.randrange(1 << 20))
    slots = samples_of(image)
    planes = [pack_stream([s], 8, 1, "big") for s in slots]
    elements = [import_rgb(xie, image, stride=8, interleave=2, band_order=2),
                xie.export_client_photo(1, technique=3, params=xie.encode_uncompressed_triple(
                    (24, 24, 24), 2, (1, 1, 1), 2, 1, 1))]
    streams, errors, _ = run_transfer(xie, elements, list(reversed(planes)), [(2, 0)], rand)
    assert errors == []
    assert streams == [image.tobytes()]


def test_same_encoding_passes_the_bytes_through(xie):
    """An export with the import's own encoding returns the client's bytes, pad bytes and all."""
    rand = rng(5)
    image = random_image("L", 10, 4, rand.randrange(1 << 20))
    data = bytes(rand.randrange(256) for _ in range(12 * 4))
    elements = [import_single(xie, image, pad=4),
                xie.export_client_photo(1, technique=2,
                                        params=xie.encode_uncompressed_single(2, 2, 8, 4))]
    streams, errors, _ = run_transfer(xie, elements, [data], [(2, 0)], rand)
    assert errors == []
    assert streams == [data]


def test_decode_and_forward_at_once(xie):
    """One import feeding an export of the same encoding and one of another."""
    rand = rng(6)
    image = random_image("L", 21, 9, rand.randrange(1 << 20))
    elements = [import_single(xie, image),
                xie.export_client_photo(1, technique=2,
                                        params=xie.encode_uncompressed_single(2, 2, 8, 1)),
                xie.export_client_photo(1, technique=2,
                                        params=xie.encode_uncompressed_single(1, 1, 16, 1))]
    streams, errors, _ = run_transfer(xie, elements, [image.tobytes()], [(2, 0), (3, 0)], rand)
    assert errors == []
    assert streams == [image.tobytes(), pack_stream(samples_of(image), 16, 1, "little")]


def test_short_final_band(xie):
    """Final data short of the height: DecodeNotify (aborted, the lines decoded), then
    FloValue with the band's height."""
    rand = rng(7)
    image = random_image("L", 16, 10, rand.randrange(1 << 20))
    elements = [import_single(xie, image, notify=1),
                xie.export_client_photo(1, technique=2,
                                        params=xie.encode_uncompressed_single(1, 1, 8, 1))]
    streams, errors, events = run_transfer(xie, elements, [image.tobytes()[:16 * 7 + 5]], [],
                                           rand)
    assert len(errors) == 1
    error = xie.flo_error(errors[0])
    assert (error["code"], error["phototag"], error["type"]) == (xc.FLO_VALUE, 1, 2)
    assert xie.unpack("I", error["detail"])[0] == 10
    notes = [e for e in events if e[0] == xc.EVN_DECODE_NOTIFY]
    assert len(notes) == 1 and notes[0][4:6] == (1, 2)


# --- photomaps -----------------------------------------------------------------------------

@pytest.mark.parametrize("mode", ["1", "L", "RGB", "I;16B"])
@pytest.mark.parametrize("preference", [None, 0, 1, 2])
def test_photomap_server_choice_read_twice(xie, mode, preference):
    rand = rng(8)
    image = random_image(mode, 19, 7, rand.randrange(1 << 20))
    photomap = xie.info["rid_base"] + 0x300
    xie.resource(xc.CREATE_PHOTOMAP, photomap)
    importer = import_rgb(xie, image) if mode == "RGB" else import_single(xie, image)
    params = b"" if preference is None else xie.pack("B3x", preference)
    store = [importer, xie.export_photomap(1, photomap, technique=1, params=params)]
    _, errors, _ = run_transfer(xie, store, [image.tobytes()], [], rand)
    assert errors == []
    if mode == "RGB":
        out = xie.encode_uncompressed_triple((24, 24, 24), 2, (1, 1, 1), 2, 1, 1)
        technique = 3
    else:
        depth = samples_of(image)[0][1]
        out = xie.encode_uncompressed_single(2, 2, depth, 1)
        technique = 2
    for flo_id in (6, 7):
        read = [xie.import_photomap(photomap), xie.export_client_photo(1, technique=technique,
                                                                      params=out)]
        streams, errors, _ = run_transfer(xie, read, [], [(2, 0)], rand, flo_id=flo_id)
        assert errors == []
        assert streams == [image.tobytes()]
    xie.resource(xc.DESTROY_PHOTOMAP, photomap)
    assert xie.errors_until_sync() == []


def test_photomap_of_an_encoding_passes_through(xie):
    """A photomap stored with an explicit encoding gives the same bytes back when exported
    with that encoding, and decodes when exported with another."""
    rand = rng(9)
    image = random_image("L", 11, 5, rand.randrange(1 << 20))
    photomap = xie.info["rid_base"] + 0x301
    xie.resource(xc.CREATE_PHOTOMAP, photomap)
    store = [import_single(xie, image), xie.export_photomap(
        1, photomap, technique=2, params=xie.encode_uncompressed_single(1, 1, 8, 4))]
    _, errors, _ = run_transfer(xie, store, [image.tobytes()], [], rand)
    assert errors == []
    stored = pack_stream(samples_of(image), 8, 4, "little")
    for params, expected in [(xie.encode_uncompressed_single(1, 1, 8, 4), stored),
                             (xie.encode_uncompressed_single(2, 2, 8, 1), image.tobytes())]:
        read = [xie.import_photomap(photomap), xie.export_client_photo(1, technique=2,
                                                                      params=params)]
        streams, errors, _ = run_transfer(xie, read, [], [(2, 0)], rand, flo_id=8)
        assert errors == []
        assert streams == [expected]
    xie.resource(xc.DESTROY_PHOTOMAP, photomap)


@pytest.mark.parametrize("depth", [1, 4, 8])
@pytest.mark.parametrize("pad", [1, 2, 4, 8])
@pytest.mark.parametrize("width,height", [(64, 8), (37, 5)], ids=["64x8", "37x5"])
def test_photomap_server_choice_exported_at_every_pad(xie, depth, pad, width, height):
    """An image stored with the server's choice comes back at every scanline pad LSFirst at its
    own stride: every row, byte for byte what numpy packs (the stored form may be the very
    layout asked for, whose rows are then handed on without repacking)."""
    rand = rng(10)
    samples = np.random.default_rng(rand.randrange(1 << 20)).integers(
        0, 1 << depth, (height, width), dtype=np.uint8)
    photomap = xie.info["rid_base"] + 0x304
    xie.resource(xc.CREATE_PHOTOMAP, photomap)
    store = [xie.import_client_photo(1, (width, 0, 0), (height, 0, 0), (1 << depth, 0, 0),
                                     technique=2,
                                     params=xie.decode_uncompressed_single(2, 2, depth, 0, 1)),
             xie.export_photomap(1, photomap, technique=1, params=b"")]
    _, errors, _ = run_transfer(xie, store, [pack_stream([(samples, depth)], depth, 1, "big")],
                                [], rand)
    assert errors == []
    read = [xie.import_photomap(photomap), xie.export_client_photo(
        1, technique=2, params=xie.encode_uncompressed_single(1, 1, depth, pad))]
    streams, errors, _ = run_transfer(xie, read, [], [(2, 0)], rand, flo_id=9)
    assert errors == []
    expected = pack_stream([(samples, depth)], depth, pad, "little")
    assert len(streams[0]) == len(expected)
    assert streams == [expected]
    xie.resource(xc.DESTROY_PHOTOMAP, photomap)
    assert xie.errors_until_sync() == []


# --- fax and PackBits ------------------------------------------------------------------------

# Pillow writes bitonal TIFFs BlackIsZero, and libtiff codes their zero bits as the fax's white
# runs: radiometric 0 on both sides.
FAX_KINDS = {
    # PIL's compression name: (TIFF compression number, XIE technique)
    "group3": (3, 4),
    "group4": (4, 8),
    "tiff_ccitt": (2, 14),
    "packbits": (32773, 16),
}


def bitmap(width, height, seed):
    """A bitonal test page: random blocks and lines, so runs of every length occur."""
    generator = np.random.default_rng(seed)
    page = np.zeros((height, width), np.uint8)
    for _ in range(12):
        x, y = generator.integers(0, width), generator.integers(0, height)
        w, h = generator.integers(1, width // 2), generator.integers(1, height // 2)
        page[y:y + h, x:x + w] ^= 1
    page[generator.integers(0, height), :] = 1
    page[:, generator.integers(0, width)] ^= 1
    return page


def tiff_strip(page, compression):
    """PIL's one-strip TIFF of the page, and the strip's bytes."""
    image = Image.fromarray(page * 255).convert("1")
    out = io.BytesIO()
    image.save(out, format="TIFF", compression=compression)
    tiff = Image.open(io.BytesIO(out.getvalue()))
    (offset,), (count,) = tiff.tag_v2[273], tiff.tag_v2[279]
    assert tiff.tag_v2[262] == 1 and tiff.tag_v2.get(266, 1) == 1
    return out.getvalue()[offset:offset + count]


def wrap_tiff(stream, width, height, compression, fill_order=1, t4_options=0):
    """A little-endian one-strip TIFF around the stream (BlackIsZero, one bit per pixel)."""
    entries = [(256, 4, width), (257, 4, height), (258, 3, 1), (259, 3, compression),
               (262, 3, 1), (266, 3, fill_order), (273, 4, 8), (277, 3, 1),
               (278, 4, height), (279, 4, len(stream))]
    if compression == 3:
        entries.append((292, 4, t4_options))
    entries.sort()
    ifd_at = 8 + len(stream) + (len(stream) & 1)
    head = b"II" + struct.pack("<HI", 42, ifd_at)
    ifd = struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        packed = struct.pack("<H", value) + b"\0\0" if kind == 3 else struct.pack("<I", value)
        ifd += struct.pack("<HHI", tag, kind, 1) + packed
    ifd += b"\0\0\0\0"
    return head + stream + b"\0" * (len(stream) & 1) + ifd


def import_fax(x, width, height, technique, order=2, radiometric=0, notify=0):
    params = (x.decode_packbits(order) if technique == 16
              else x.decode_fax(order, 1, radiometric))
    return x.import_client_photo(1, (width, 0, 0), (height, 0, 0), (2, 0, 0), technique=technique,
                                 params=params, notify=notify)


def canonical_bits(page):
    """The page as an UNCOMPRESSED-SINGLE stream, fill MSFirst, lines padded to bytes."""
    return pack_stream([(page, 1)], 1, 1, "big")


@pytest.mark.parametrize("compression", list(FAX_KINDS))
def test_fax_strips_from_pil_decode(xie, compression):
    rand = rng(10)
    page = bitmap(rand.randint(40, 300), rand.randint(10, 60), rand.randrange(1 << 20))
    height, width = page.shape
    _, technique = FAX_KINDS[compression]
    stream = tiff_strip(page, compression)
    elements = [import_fax(xie, width, height, technique),
                xie.export_client_photo(1, technique=2,
                                        params=xie.encode_uncompressed_single(2, 2, 1, 1))]
    streams, errors, _ = run_transfer(xie, elements, [stream], [(2, 0)], rand)
    assert errors == []
    assert streams == [canonical_bits(page)]


ENCODINGS = [
    # PIL's name for the TIFF compression, XIE technique and parameters, TIFF T4Options
    ("group3", 4, lambda x, o: x.encode_g31d(o, 0, 0), 0),
    ("group3", 6, lambda x, o: x.encode_g32d(o, 0, 0, 0, 4), 1),
    ("group4", 8, lambda x, o: x.encode_g42d(o, 0), 0),
    ("tiff_ccitt", 14, lambda x, o: x.encode_tiff2(o, 0), 0),
    ("packbits", 16, lambda x, o: x.encode_packbits(o), 0),
]


@pytest.mark.parametrize("order", [2, 1], ids=["msfirst", "lsfirst"])
@pytest.mark.parametrize("kind,technique,params,t4", ENCODINGS,
                         ids=["g31d", "g32d", "g42d", "tiff2", "packbits"])
def test_fax_exports_open_in_pil(xie, kind, technique, params, t4, order):
    rand = rng(11)
    page = bitmap(rand.randint(40, 2000), rand.randint(10, 40), rand.randrange(1 << 20))
    height, width = page.shape
    compression, _ = FAX_KINDS[kind]
    elements = [import_single(xie, Image.fromarray(page * 255).convert("1")),
                xie.export_client_photo(1, technique=technique, params=params(xie, order))]
    data = canonical_bits(page)
    streams, errors, _ = run_transfer(xie, elements, [data], [(2, 0)], rand)
    assert errors == []
    # encodedOrder MSFirst (2) is TIFF's FillOrder 1; LSFirst (1) its FillOrder 2.
    tiff = wrap_tiff(streams[0], width, height, compression, fill_order=3 - order, t4_options=t4)
    decoded = np.asarray(Image.open(io.BytesIO(tiff)).convert("L")) // 255
    assert (decoded == page).all()


@pytest.mark.parametrize("missing,aborted", [(10, False), (17, True)])
def test_fax_image_short_of_its_height(xie, missing, aborted):
    rand = rng(12)
    page = bitmap(120, 30, rand.randrange(1 << 20))
    stream = tiff_strip(page, "group4")
    height = 30 + missing
    elements = [import_fax(xie, 120, height, 8, notify=1),
                xie.export_client_photo(1, technique=2,
                                        params=xie.encode_uncompressed_single(2, 2, 1, 1))]
    streams, errors, events = run_transfer(xie, elements, [stream], [] if aborted else [(2, 0)],
                                           rand)
    notes = [e for e in events if e[0] == xc.EVN_DECODE_NOTIFY]
    assert len(notes) == 1
    if aborted:
        assert [xie.flo_error(e)["code"] for e in errors] == [xc.FLO_VALUE]
        return
    assert errors == []
    padded = np.vstack([page, np.zeros((missing, 120), np.uint8)])
    assert streams == [canonical_bits(padded)]


# --- JPEG ------------------------------------------------------------------------------------

def smooth_image(mode, width, height, seed):
    """Gentle gradients with a little noise: a photograph's kind of content."""
    generator = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    planes = []
    for c in range(3 if mode == "RGB" else 1):
        a, b = generator.uniform(0.02, 0.2, 2)
        plane = 128 + 90 * np.sin(a * x + c) * np.cos(b * y)
        planes.append(np.clip(plane + generator.normal(0, 2, plane.shape), 0, 255))
    array = np.stack(planes, -1).astype(np.uint8)
    return Image.fromarray(array[:, :, 0] if mode == "L" else array)


def pil_jpeg(image, **options):
    out = io.BytesIO()
    image.save(out, format="JPEG", quality=75, subsampling=options.pop("subsampling", 0),
               **options)
    return out.getvalue()


def import_jpeg(x, width, height, bands=1, interleave=1, band_order=1, up_sample=0, notify=0,
                sizes=None):
    if sizes is None:
        sizes = [(width, height)] * bands
    widths = tuple(w for w, _ in sizes) + (0,) * (3 - bands)
    heights = tuple(h for _, h in sizes) + (0,) * (3 - bands)
    levels = (256,) * bands + (0,) * (3 - bands)
    return x.import_client_photo(1 if bands == 1 else 2, widths, heights, levels, technique=10,
                                 params=x.decode_jpeg(interleave, band_order, up_sample),
                                 notify=notify)


class Chunks:
    """Fixed-size chunks for put_in_chunks."""

    def __init__(self, size):
        self.size = size

    def randint(self, low, high):
        return self.size


def test_jpeg_grey_within_one_of_pil_and_strip_size_free(xie):
    rand = rng(13)
    image = smooth_image("L", 203, 97, rand.randrange(1 << 20))
    stream = pil_jpeg(image)
    expected = np.asarray(Image.open(io.BytesIO(stream)).convert("L"), np.int16)
    results = []
    for chunks in (Chunks(len(stream)), Chunks(100)):
        elements = [import_jpeg(xie, 203, 97),
                    xie.export_client_photo(1, technique=2,
                                            params=xie.encode_uncompressed_single(2, 2, 8, 1))]
        streams, errors, _ = run_transfer(xie, elements, [stream], [(2, 0)], chunks)
        assert errors == []
        results.append(streams[0])
    assert results[0] == results[1]
    ours = np.frombuffer(results[0], np.uint8).reshape(97, 203).astype(np.int16)
    assert np.abs(ours - expected).max() <= 1


@pytest.mark.parametrize("band_order", [1, 2])
def test_jpeg_colour_components_within_one_of_pil(xie, band_order):
    """Three interleaved components, unconverted (PIL's draft YCbCr), into three bands; band
    order MSFirst puts component 0 into band 2."""
    rand = rng(14)
    image = smooth_image("RGB", 77, 45, rand.randrange(1 << 20))
    stream = pil_jpeg(image)
    reference = Image.open(io.BytesIO(stream))
    reference.draft("YCbCr", reference.size)
    assert reference.mode == "YCbCr"
    expected = np.asarray(reference, np.int16)
    elements = [import_jpeg(xie, 77, 45, bands=3, band_order=band_order),
                xie.export_client_photo(1, technique=3, params=xie.encode_uncompressed_triple(
                    (8, 8, 8), 2, (1, 1, 1), 2, 1, 2))]
    streams, errors, _ = run_transfer(xie, elements, [stream], [(2, 0), (2, 1), (2, 2)], rand)
    assert errors == []
    for band, data in enumerate(streams):
        component = 2 - band if band_order == 2 else band
        ours = np.frombuffer(data, np.uint8).reshape(45, 77).astype(np.int16)
        assert np.abs(ours - expected[:, :, component]).max() <= 1, band


def psnr(a, b):
    error = np.mean((np.asarray(a, np.float64) - np.asarray(b, np.float64)) ** 2)
    return 10 * np.log10(255.0 ** 2 / error)


@pytest.mark.parametrize("mode", ["L", "RGB"])
def test_jpeg_export_opens_in_pil(xie, mode):
    rand = rng(15)
    image = smooth_image(mode, 150, 67, rand.randrange(1 << 20))
    if mode == "L":
        importer = import_single(xie, image)
        params = xie.encode_jpeg()
    else:
        importer = import_rgb(xie, image)
        params = xie.encode_jpeg(interleave=1, h=(2, 1, 1), v=(2, 1, 1))
    elements = [importer, xie.export_client_photo(1, technique=10, params=params)]
    streams, errors, _ = run_transfer(xie, elements, [image.tobytes()], [(2, 0)], rand)
    assert errors == []
    decoded = Image.open(io.BytesIO(streams[0]))
    assert decoded.size == image.size and decoded.mode == mode
    if mode == "RGB":
        # The codec takes its three bands as the stream's components, unconverted.
        decoded.draft("YCbCr", decoded.size)
        assert decoded.mode == "YCbCr"
        decoded = np.asarray(decoded)
    assert psnr(decoded, image) > 30


def long_segment(stream):
    """A comment segment longer than the 4096-byte window, right after SOI."""
    payload = b"x" * 5000
    return stream[:2] + b"\xff\xfe" + struct.pack(">H", len(payload) + 2) + payload + stream[2:]


def eoi_before_sos(stream):
    return stream[:stream.index(b"\xff\xda")] + b"\xff\xd9"


@pytest.mark.parametrize("damage", [long_segment, eoi_before_sos, None, "truncated"],
                         ids=["long-segment", "eoi-before-sos", "progressive", "truncated"])
def test_jpeg_streams_that_cannot_decode(xie, damage):
    """Each ends in DecodeNotify (aborted) and FloValue, never in a flo waiting for ever."""
    rand = rng(16)
    image = smooth_image("L", 64, 40, rand.randrange(1 << 20))
    if damage is None:
        stream = pil_jpeg(image, progressive=True)
    elif damage == "truncated":
        stream = pil_jpeg(image)[:-200]
    else:
        stream = damage(pil_jpeg(image))
    elements = [import_jpeg(xie, 64, 40, notify=1),
                xie.export_client_photo(1, technique=2,
                                        params=xie.encode_uncompressed_single(2, 2, 8, 1))]
    _, errors, events = run_transfer(xie, elements, [stream], [], rand)
    # Data sent after the flo ended finds no flo.
    codes = [xie.flo_error(e)["code"] for e in errors]
    assert codes[0] == xc.FLO_VALUE and set(codes[1:]) <= {xc.FLO_ID}
    notes = [e for e in events if e[0] == xc.EVN_DECODE_NOTIFY]
    assert len(notes) == 1


def test_jpeg_subsampled_components_without_upsampling(xie):
    """Without upsampling a subsampled component needs a band of its own size."""
    rand = rng(17)
    image = smooth_image("RGB", 64, 48, rand.randrange(1 << 20))
    stream = pil_jpeg(image, subsampling=2)  # 4:2:0
    reference = Image.open(io.BytesIO(stream))
    reference.draft("YCbCr", reference.size)
    out = xie.encode_uncompressed_triple((8, 8, 8), 2, (1, 1, 1), 2, 1, 2)
    full = [import_jpeg(xie, 64, 48, bands=3), xie.export_client_photo(1, technique=3,
                                                                     params=out)]
    _, errors, _ = run_transfer(xie, full, [stream], [], rand)
    assert [xie.flo_error(e)["code"] for e in errors] == [xc.FLO_IMPLEMENTATION]
    own = [import_jpeg(xie, 64, 48, bands=3, sizes=[(64, 48), (32, 24), (32, 24)]),
           xie.export_client_photo(1, technique=3, params=out)]
    streams, errors, _ = run_transfer(xie, own, [stream], [(2, 0), (2, 1), (2, 2)], rand)
    assert errors == []
    assert [len(s) for s in streams] == [64 * 48, 32 * 24, 32 * 24]
    luma = np.frombuffer(streams[0], np.uint8).reshape(48, 64).astype(np.int16)
    assert np.abs(luma - np.asarray(reference, np.int16)[:, :, 0]).max() <= 1


@pytest.mark.parametrize("notify,counts", [(1, {0}), (2, {1}), (3, set(range(1, 100)))])
def test_export_available_by_notify(xie, notify, counts):
    """ExportAvailable never (notify 1), once for the first data (2), or each time new data
    becomes available (3)."""
    rand = rng(18)
    image = random_image("L", 300, 200, rand.randrange(1 << 20))
    elements = [import_single(xie, image),
                xie.export_client_photo(1, notify=notify, technique=2,
                                        params=xie.encode_uncompressed_single(1, 1, 8, 1))]
    streams, errors, events = run_transfer(xie, elements, [image.tobytes()], [(2, 0)], rand)
    assert errors == [] and streams == [image.tobytes()]
    available = [e for e in events if e[0] == xc.EVN_EXPORT_AVAILABLE]
    assert len(available) in counts
    assert all(e[1] == 0 and e[4:6] == (2, 31) for e in available)


def reverse_bits(data):
    return np.unpackbits(np.frombuffer(data, np.uint8), bitorder="little").reshape(-1, 8).dot(
        1 << np.arange(7, -1, -1)).astype(np.uint8).tobytes()


@pytest.mark.parametrize("kind", ["group4", "group4-lsfirst", "packbits", "jpeg"])
def test_photomap_keeps_an_encoded_source(xie, kind):
    """Server choice 1 (space) keeps a fax or JPEG source's stream as it came; two
    ImportPhotomaps decode it the same (LSFirst data is reversed in a copy, never in the
    photomap's own strips)."""
    rand = rng(19)
    photomap = xie.info["rid_base"] + 0x302
    xie.resource(xc.CREATE_PHOTOMAP, photomap)
    if kind == "jpeg":
        image = smooth_image("L", 90, 33, rand.randrange(1 << 20))
        stream = pil_jpeg(image)
        importer = import_jpeg(xie, 90, 33)
        expected = np.asarray(Image.open(io.BytesIO(stream)).convert("L"), np.int16)
        out = xie.encode_uncompressed_single(2, 2, 8, 1)
    else:
        page = bitmap(200, 50, rand.randrange(1 << 20))
        stream = tiff_strip(page, kind.split("-")[0])
        order = 2
        if kind.endswith("lsfirst"):
            stream, order = reverse_bits(stream), 1
        importer = import_fax(xie, 200, 50, FAX_KINDS[kind.split("-")[0]][1], order=order)
        expected = canonical_bits(page)
        out = xie.encode_uncompressed_single(2, 2, 1, 1)
    store = [importer, xie.export_photomap(1, photomap, technique=1,
                                           params=xie.pack("B3x", 1))]
    _, errors, _ = run_transfer(xie, store, [stream], [], rand)
    assert errors == []
    for flo_id in (6, 7):
        read = [xie.import_photomap(photomap), xie.export_client_photo(1, technique=2,
                                                                      params=out)]
        streams, errors, _ = run_transfer(xie, read, [], [(2, 0)], rand, flo_id=flo_id)
        assert errors == []
        if kind == "jpeg":
            ours = np.frombuffer(streams[0], np.uint8).reshape(33, 90).astype(np.int16)
            assert np.abs(ours - expected).max() <= 1
        else:
            assert streams == [expected]
    # The stored stream itself comes back unchanged with the source's own encoding.
    if kind == "group4":
        read = [xie.import_photomap(photomap),
                xie.export_client_photo(1, technique=8, params=xie.encode_g42d(2, 0))]
        streams, errors, _ = run_transfer(xie, read, [], [(2, 0)], rand, flo_id=8)
        assert errors == [] and streams == [stream]
    xie.resource(xc.DESTROY_PHOTOMAP, photomap)


def test_photomap_stored_by_pixel_reads_by_plane(xie):
    rand = rng(20)
    image = random_image("RGB", 23, 9, rand.randrange(1 << 20))
    photomap = xie.info["rid_base"] + 0x303
    xie.resource(xc.CREATE_PHOTOMAP, photomap)
    store = [import_rgb(xie, image), xie.export_photomap(
        1, photomap, technique=3,
        params=xie.encode_uncompressed_triple((32, 32, 32), 1, (1, 1, 1), 1, 1, 1))]
    _, errors, _ = run_transfer(xie, store, [image.tobytes()], [], rand)
    assert errors == []
    read = [xie.import_photomap(photomap), xie.export_client_photo(
        1, technique=3, params=xie.encode_uncompressed_triple((8, 8, 8), 2, (1, 1, 1), 2, 2, 2))]
    streams, errors, _ = run_transfer(xie, read, [], [(2, 0), (2, 1), (2, 2)], rand, flo_id=6)
    assert errors == []
    assert streams == [pack_stream([s], 8, 1, "big") for s in reversed(samples_of(image))]
    xie.resource(xc.DESTROY_PHOTOMAP, photomap)
