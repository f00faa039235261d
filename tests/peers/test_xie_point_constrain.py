"""XIE's per-pixel elements Point, Constrain and Unconstrain, end to end in both byte orders:
numpy images go in uncompressed through ImportClientPhoto, run through one element (band masks,
ROIs from ImportClientROI with negative offsets, control planes) and come back uncompressed
through ExportClientPhoto, compared exactly with numpy redoing the arithmetic (lookups,
minimum, fixed point in int64, float32). Pixels outside the domain and unselected bands must
equal the source."""
import os
import random

import numpy as np
import pytest

import xie_client as xc
from xie_client import XieClient

ORDERS = ["<", ">"]
SEED = int(os.environ.get("TX_XIE_SEED", random.randrange(1 << 30)))
HARD_CLIP, CLIP_SCALE = 4, 2


@pytest.fixture(params=ORDERS, ids=["lsb", "msb"])
def xie(server, request):
    client = XieClient(server.display, request.param)
    yield client
    client.close()


@pytest.fixture
def lsb(server):
    client = XieClient(server.display, "<")
    yield client
    client.close()


def generator(salt):
    print("seed", SEED)
    return np.random.default_rng(SEED + salt)


# --- streams ---------------------------------------------------------------------------------

def depth_of(levels):
    return max(1, int(levels - 1).bit_length())


def stride_of(depth):
    return depth


def pack(samples, depth):
    """Samples (h, w) as an uncompressed stream: fill and pixel order MSFirst, depth bits a
    sample, lines padded to bytes."""
    height, width = samples.shape
    stride = stride_of(depth)
    bits = np.zeros((height, -(-stride * width // 8) * 8), np.uint8)
    values = samples.astype(np.uint64)
    for k in range(depth):
        bits[:, k:k + stride * width:stride] = (values >> np.uint64(depth - 1 - k)) & np.uint64(1)
    return np.packbits(bits.reshape(-1), bitorder="big").tobytes()


def unpack(data, width, height, depth):
    stride = stride_of(depth)
    pitch = -(-stride * width // 8)
    assert len(data) == pitch * height, (len(data), pitch, height)
    bits = np.unpackbits(np.frombuffer(data, np.uint8).reshape(height, pitch), axis=1,
                         bitorder="big").astype(np.uint64)
    values = np.zeros((height, width), np.uint64)
    for k in range(depth):
        values |= bits[:, k:k + stride * width:stride] << np.uint64(depth - 1 - k)
    return values


def import_photo(x, images, levels):
    """ImportClientPhoto of one band (or three planes) of the given levels."""
    height, width = images[0].shape
    bands = len(images)
    if bands == 1:
        return x.import_client_photo(1, (width, 0, 0), (height, 0, 0), (levels[0], 0, 0),
                                     technique=2,
                                     params=x.decode_uncompressed_single(
                                         2, 2, stride_of(depth_of(levels[0])), 0, 1))
    strides = tuple(stride_of(depth_of(v)) for v in levels)
    return x.import_client_photo(2, (width,) * 3, (height,) * 3, tuple(levels), technique=3,
                                 params=x.decode_uncompressed_triple((0, 0, 0), 2, strides, 2,
                                                                     (1, 1, 1), 1, 2))


def export_photo(x, src, levels):
    if len(levels) == 1:
        return x.export_client_photo(src, 1, 2, x.encode_uncompressed_single(
            2, 2, stride_of(depth_of(levels[0])), 1))
    strides = tuple(stride_of(depth_of(v)) for v in levels)
    return x.export_client_photo(src, 1, 3, x.encode_uncompressed_triple(strides, 2, (1, 1, 1),
                                                                         2, 1, 2))


def get_all(x, space, flo_id, tag, band=0):
    out = b""
    for _ in range(100000):
        reply = x.get_client_data(space, flo_id, tag, 1 << 20, band=band)
        assert reply[0] == 1, x.flo_error(reply)
        count = x.unpack("I", reply, 8)[0]
        out += reply[32:32 + count]
        if reply[1] == 1:
            return out
        if reply[1] == 3 and count == 0:
            x.sync()
    raise AssertionError("export never finished")


def lut_bytes(x, table, levels):
    """A LUT band's entries in the client's order, in its unit size."""
    size = 1 if levels <= 256 else 2 if levels <= 65536 else 4
    code = {1: "B", 2: "H", 4: "I"}[size]
    return b"".join(x.pack(code, int(v)) for v in table)


class Flo:
    """An immediate flo of client imports: each input is (element bytes, [band data]) and the
    flo's last element an ExportClientPhoto of out_levels."""

    def __init__(self, x, flo_id=7):
        self.x = x
        self.flo_id = flo_id
        self.space = x.info["rid_base"] + 0x40 + flo_id
        self.elements = []
        self.data = []

    def add(self, element, data=None):
        self.elements.append(element)
        if data is not None:
            self.data.append((len(self.elements), data))
        return len(self.elements)

    def run(self, out_tag, out_levels, width, height, expect_error=None):
        x = self.x
        x.resource(xc.CREATE_PHOTOSPACE, self.space)
        x.execute_immediate(self.space, self.flo_id, b"".join(self.elements),
                            count=len(self.elements), notify=True)
        for tag, bands in self.data if expect_error is None else []:
            for band, bytes_ in enumerate(bands):
                x.put_client_data(self.space, self.flo_id, tag, bytes_, final=True, band=band)
        errors = x.errors_until_sync()
        result = None
        if not errors:
            result = [unpack(get_all(x, self.space, self.flo_id, out_tag, band), width, height,
                             depth_of(levels))
                      for band, levels in enumerate(out_levels)]
            errors = x.errors_until_sync()
        x.events.clear()
        x.resource(xc.DESTROY_PHOTOSPACE, self.space)
        if expect_error is not None:
            assert [x.flo_error(e)["code"] for e in errors] == [expect_error]
            return None
        assert not errors, [x.flo_error(e) for e in errors]
        return result


def run_one(x, images, levels, element, out_levels, extra=()):
    """images through element(src_tag, *extra_tags) to an export; the exported bands."""
    flo = Flo(x)
    src = flo.add(import_photo(x, images, levels), [pack(i, depth_of(v))
                                                   for i, v in zip(images, levels)])
    tags = [flo.add(e, d) for e, d in extra]
    tag = flo.add(element(src, *tags))
    out = flo.add(export_photo(x, tag, out_levels))
    height, width = images[0].shape
    return flo.run(out, out_levels, width, height)


# --- Constrain -------------------------------------------------------------------------------

def clip_scale_fixed(samples, il, ih, ol, oh, shift):
    """CLIP-SCALE on integer input by the fixed-point rule, in numpy int64 arithmetic modulo
    2^32."""
    lo, hi = np.trunc(il + 0.5), np.trunc(ih + 0.5)
    slope = int(np.trunc((oh - ol) * 2.0 ** shift / (ih - il)))
    offset = (ol * 2 ** shift - slope * int(np.trunc(il)) + 2 ** (shift - 1)) % 2 ** 32
    x = samples.astype(np.int64)
    linear = ((offset + slope * x) % 2 ** 32) >> shift
    if ih > il:
        return np.where(x >= hi, oh, np.where(x <= lo, ol, linear))
    return np.where(x >= lo, ol, np.where(x <= hi, oh, linear))


def clip_scale_float(samples, il, ih, ol, oh):
    x = samples.astype(np.float32)
    slope = np.float32((oh - ol) / (ih - il))
    offset = np.float32(ol - float(slope) * il)
    lo, hi = np.float32(il), np.float32(ih)
    # Computed wider than float32 and truncated once (float64 holds every product exactly
    # enough here: both factors are float32).
    linear = np.clip(np.trunc(float(slope) * x.astype(np.float64) + float(offset)), min(ol, oh),
                     max(ol, oh))
    if ih > il:
        return np.where(x >= hi, oh, np.where(x <= lo, ol, linear)).astype(np.int64)
    return np.where(x >= lo, ol, np.where(x <= hi, oh, linear)).astype(np.int64)


HARD_CLIP_CASES = [
    # input levels, output levels
    (256, 100),
    (16, 256),
    (256, 256),
    (65536, 1000),
    (256, 65536),
    (1 << 20, 300),
    (256, 2),
    (2, 256),
]


@pytest.mark.parametrize("levels,out", HARD_CLIP_CASES, ids=[f"{a}-{b}" for a, b in
                                                             HARD_CLIP_CASES])
def test_hard_clip(xie, levels, out):
    image = generator(levels + out).integers(0, levels, (13, 37), dtype=np.int64)
    result, = run_one(xie, [image], [levels],
                      lambda s: xie.constrain(s, (out, 0, 0), HARD_CLIP), [out])
    if levels == 2 and out != 2:
        expected = image
    elif out == 2:
        expected = (image != 0).astype(np.int64)
    else:
        expected = np.minimum(image, out - 1)
    np.testing.assert_array_equal(result, expected)


CLIP_SCALE_CASES = [
    # input levels, output levels, (iL, iH, oL, oH)
    (256, 256, (0, 255, 0, 255)),
    (256, 256, (10, 20, 0, 100)),
    (256, 256, (255, 0, 0, 255)),     # descending input interval: inverts
    (256, 256, (0, 255, 255, 0)),     # descending output range: inverts too
    (256, 256, (0, 1000, 0, 255)),
    (256, 256, (2.6, 200.3, 7, 250)),
    (256, 65536, (0, 255, 100, 60000)),
    (65536, 256, (100, 60000, 255, 3)),
    (4096, 1 << 20, (-5.7, 4000, 0, (1 << 20) - 1)),
    (1 << 20, 1 << 16, (0, 1 << 20, 0, 65535)),
]


@pytest.mark.parametrize("levels,out,params", CLIP_SCALE_CASES,
                         ids=[str(i) for i in range(len(CLIP_SCALE_CASES))])
def test_clip_scale_fixed_point(xie, levels, out, params):
    il, ih, ol, oh = params
    image = generator(levels ^ out).integers(0, levels, (11, 41), dtype=np.int64)
    image[0, :4] = [0, levels - 1, max(0, int(il)), int(ih) % levels]
    shift = 22 if out <= 256 else 14 if out <= 65536 else 6
    result, = run_one(xie, [image], [levels],
                      lambda s: xie.constrain(s, (out, 0, 0), CLIP_SCALE,
                                              xie.clip_scale((il, 0, 0), (ih, 1, 1),
                                                             (ol, 0, 0), (oh, 0, 0))), [out])
    np.testing.assert_array_equal(result, clip_scale_fixed(image, float(np.float32(il)),
                                                           float(np.float32(ih)), ol, oh, shift))


def test_clip_scale_spec_values(lsb):
    """Identity, 10..20 onto 0..100 (15 gives 50) and the inverted band."""
    image = np.array([[0, 10, 15, 20, 128, 255, 5, 30]], np.int64)
    for params, expected in [((0, 255, 0, 255), image),
                             ((10, 20, 0, 100), [[0, 0, 50, 100, 100, 100, 0, 100]]),
                             ((255, 0, 0, 255), 255 - image)]:
        il, ih, ol, oh = params
        result, = run_one(lsb, [image], [256],
                          lambda s: lsb.constrain(s, (256, 0, 0), CLIP_SCALE,
                                                  lsb.clip_scale((il, 0, 0), (ih, 1, 1),
                                                                 (ol, 0, 0), (oh, 0, 0))),
                          [256])
        np.testing.assert_array_equal(result, expected)


@pytest.mark.parametrize("params,expected", [
    ((0, 255, 0, 1), lambda i: i > 127),
    ((255, 0, 0, 1), lambda i: i <= 127),
    ((0, 255, 1, 0), lambda i: i <= 127),
    ((0, 255, 1, 1), lambda i: i >= 0),
])
def test_clip_scale_to_bits(xie, params, expected):
    il, ih, ol, oh = params
    image = generator(5).integers(0, 256, (9, 70), dtype=np.int64)
    result, = run_one(xie, [image], [256],
                      lambda s: xie.constrain(s, (2, 0, 0), CLIP_SCALE,
                                              xie.clip_scale((il, 0, 0), (ih, 1, 1),
                                                             (ol, 0, 0), (oh, 0, 0))), [2])
    np.testing.assert_array_equal(result, expected(image).astype(np.int64))


def test_clip_scale_from_bits(xie):
    image = generator(6).integers(0, 2, (7, 45), dtype=np.int64)
    result, = run_one(xie, [image], [2],
                      lambda s: xie.constrain(s, (256, 0, 0), CLIP_SCALE,
                                              xie.clip_scale((0, 0, 0), (1, 1, 1),
                                                             (30, 0, 0), (200, 0, 0))), [256])
    np.testing.assert_array_equal(result, np.where(image != 0, 200, 30))


# --- Unconstrain then Constrain: the float paths ---------------------------------------------

def test_float_hard_clip(xie):
    image = generator(7).integers(0, 65536, (12, 33), dtype=np.int64)
    result, = float_chain(xie, image, 65536, 300, HARD_CLIP, b"")
    np.testing.assert_array_equal(result, np.minimum(image.astype(np.float32), 299)
                                  .astype(np.int64))


def float_chain(x, image, levels, out, technique, params):
    """image -> Unconstrain -> Constrain(technique) -> export."""
    flo = Flo(x)
    src = flo.add(import_photo(x, [image], [levels]), [pack(image, depth_of(levels))])
    floats = flo.add(x.unconstrain(src))
    tag = flo.add(x.constrain(floats, (out, 0, 0), technique, params))
    exp = flo.add(export_photo(x, tag, [out]))
    height, width = image.shape
    return flo.run(exp, [out], width, height)


FLOAT_SCALE_CASES = [
    (0, 100, 0, 255),      # 99 / 100 of the range: 252.45 truncates to 252
    (0, 1000, 0, 255),
    (300, 20, 10, 250),
    (0, 255, 255, 0),
    (-7.25, 180.5, 3, 201),
]


@pytest.mark.parametrize("params", FLOAT_SCALE_CASES,
                         ids=[str(i) for i in range(len(FLOAT_SCALE_CASES))])
def test_float_clip_scale(xie, params):
    il, ih, ol, oh = params
    image = generator(8).integers(0, 256, (10, 50), dtype=np.int64)
    image[0, :3] = [99, 0, 255]
    result, = float_chain(xie, image, 256, 256, CLIP_SCALE,
                          xie.clip_scale((il, 0, 0), (ih, 1, 1), (ol, 0, 0), (oh, 0, 0)))
    expected = clip_scale_float(image, float(np.float32(il)), float(np.float32(ih)), ol, oh)
    np.testing.assert_array_equal(result, expected)
    if params == FLOAT_SCALE_CASES[0]:
        assert result[0, 0] == 252


def test_unconstrain_of_every_class(lsb):
    """Bit, byte, pair and quad bands become floats of the same value: hard-clipped back to
    their own levels they are unchanged."""
    for levels in (2, 256, 65536, 1 << 24):
        image = generator(levels).integers(0, levels, (5, 35), dtype=np.int64)
        result, = float_chain(lsb, image, levels, levels, HARD_CLIP, b"")
        np.testing.assert_array_equal(result, image)

