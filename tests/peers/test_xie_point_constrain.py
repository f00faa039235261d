"""XIE's per-pixel elements Point, Constrain and Unconstrain, end to end in both byte orders:
numpy images go in uncompressed through ImportClientPhoto, run through one element (band masks,
ROIs from ImportClientROI with negative offsets, control planes) and come back uncompressed
through ExportClientPhoto, compared exactly with numpy redoing the arithmetic (lookups,
minimum, fixed point in int64, float32). Pixels outside the domain and unselected bands must
equal the source."""

import numpy as np
import pytest

import xie_client as xc
from xie_fixtures import generator, lsb, xie, SEED  # noqa: F401 (fixtures)

ORDERS = ["<", ">"]
HARD_CLIP, CLIP_SCALE = 4, 2
CHUNK = 60000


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
    return x.all_client_data(space, flo_id, tag, band=band, rounds=100000)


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
                # In pieces of whole 4-byte units that fit a request.
                pieces = [bytes_[at:at + CHUNK] for at in range(0, len(bytes_), CHUNK)] or [b""]
                for k, piece in enumerate(pieces):
                    x.put_client_data(self.space, self.flo_id, tag, piece,
                                      final=k == len(pieces) - 1, band=band)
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


# --- Point -----------------------------------------------------------------------------------

def lut_element(x, tables, levels, band_order=1):
    """ImportClientLUT of one or three tables (band order 1: band i is table i)."""
    lengths = tuple(len(t) for t in tables) + (0,) * (3 - len(tables))
    out_levels = tuple(levels) + (0,) * (3 - len(levels))
    element = x.import_client_lut(1 if len(tables) == 1 else 2, band_order, lengths, out_levels)
    return element, [lut_bytes(x, t, v) for t, v in zip(tables, levels)]


def run_point(x, images, levels, tables, lut_levels, out_levels, band_mask=7, domain=None,
              band_order=1):
    """images through Point with the tables; domain is (offset x, offset y, element, data)."""
    flo = Flo(x)
    src = flo.add(import_photo(x, images, levels), [pack(i, depth_of(v))
                                                   for i, v in zip(images, levels)])
    lut_tag = flo.add(*lut_element(x, tables, lut_levels, band_order))
    where = (0, 0, 0)
    if domain is not None:
        where = (domain[0], domain[1], flo.add(domain[2], domain[3]))
    tag = flo.add(x.point(src, lut_tag, band_mask, where))
    out = flo.add(export_photo(x, tag, out_levels))
    height, width = images[0].shape
    return flo.run(out, out_levels, width, height)


POINT_CASES = [
    # source levels, LUT levels (output)
    (256, 256),
    (256, 65536),
    (256, 1 << 20),
    (100, 7),
    (1000, 256),
    (65536, 65536),
    (70000, 300),
    (256, 2),
    (4096, 2),
]


@pytest.mark.parametrize("levels,out", POINT_CASES, ids=[f"{a}-{b}" for a, b in POINT_CASES])
def test_point_band_by_band(xie, levels, out):
    rand = generator(levels * 7 + out)
    image = rand.integers(0, levels, (9, 143), dtype=np.int64)
    table = rand.integers(0, out, levels, dtype=np.int64)
    result, = run_point(xie, [image], [levels], [table], [out], [out])
    np.testing.assert_array_equal(result, table[image])


@pytest.mark.parametrize("table", [(1, 0), (0, 1), (1, 1), (0, 0)])
def test_point_bit_luts(xie, table):
    image = generator(11).integers(0, 2, (6, 77), dtype=np.int64)
    lut = np.array(table)
    for out in (2, 256):
        result, = run_point(xie, [image], [2], [lut * (1 if out == 2 else 201)], [out], [out])
        np.testing.assert_array_equal(result, (lut * (1 if out == 2 else 201))[image])


def test_point_three_bands_with_mask(xie):
    rand = generator(12)
    levels = (256, 64, 256)
    images = [rand.integers(0, v, (8, 30), dtype=np.int64) for v in levels]
    tables = [rand.integers(0, 256, v, dtype=np.int64) for v in levels]
    result = run_point(xie, images, levels, tables, [256, 256, 256], [256, levels[1], 256],
                       band_mask=5)
    np.testing.assert_array_equal(result[0], tables[0][images[0]])
    np.testing.assert_array_equal(result[1], images[1])
    np.testing.assert_array_equal(result[2], tables[2][images[2]])


def roi_mask(rectangles, offset, width, height):
    mask = np.zeros((height, width), bool)
    for rx, ry, rw, rh in rectangles:
        x0, y0 = rx + offset[0], ry + offset[1]
        mask[max(0, y0):max(0, y0 + rh), max(0, x0):max(0, x0 + rw)] = True
    return mask


@pytest.mark.parametrize("offset", [(0, 0), (-3, -2), (5, 4), (-60, 0)])
def test_point_inside_an_roi(xie, offset):
    rand = generator(13)
    width, height = 40, 12
    image = rand.integers(0, 256, (height, width), dtype=np.int64)
    table = rand.integers(0, 256, 256, dtype=np.int64)
    rectangles = [(2, 1, 7, 4), (20, 0, 15, 3), (6, 8, 30, 3), (-4, 5, 8, 2)]
    domain = (offset[0], offset[1], xie.import_client_roi(len(rectangles)),
              [b"".join(xie.pack("iiII", *r) for r in rectangles)])
    result, = run_point(xie, [image], [256], [table], [256], [256], domain=domain)
    inside = roi_mask(rectangles, offset, width, height)
    np.testing.assert_array_equal(result, np.where(inside, table[image], image))


def test_point_inside_a_control_plane(xie):
    rand = generator(14)
    width, height = 50, 10
    image = rand.integers(0, 1000, (height, width), dtype=np.int64)
    table = rand.integers(0, 1000, 1000, dtype=np.int64)
    plane = rand.integers(0, 2, (7, 45), dtype=np.int64)
    offset = (-2, 3)
    domain = (offset[0], offset[1], import_photo(xie, [plane], [2]), [pack(plane, 1)])
    result, = run_point(xie, [image], [1000], [table], [1000], [1000], domain=domain)
    inside = np.zeros((height, width), bool)
    for y in range(height):
        for x in range(width):
            py, px = y - offset[1], x - offset[0]
            inside[y, x] = 0 <= py < 7 and 0 <= px < 45 and plane[py, px] == 1
    np.testing.assert_array_equal(result, np.where(inside, table[image], image))


def test_point_bits_inside_an_roi(lsb):
    image = generator(15).integers(0, 2, (9, 70), dtype=np.int64)
    rectangles = [(3, 2, 40, 5)]
    domain = (0, 0, lsb.import_client_roi(1), [lsb.pack("iiII", *rectangles[0])])
    result, = run_point(lsb, [image], [2], [np.array([1, 0])], [2], [2], domain=domain)
    inside = roi_mask(rectangles, (0, 0), 70, 9)
    np.testing.assert_array_equal(result, np.where(inside, 1 - image, image))


def test_point_empty_roi_leaves_the_source(lsb):
    image = generator(16).integers(0, 256, (5, 20), dtype=np.int64)
    domain = (100, 100, lsb.import_client_roi(1), [lsb.pack("iiII", 0, 0, 3, 3)])
    result, = run_point(lsb, [image], [256], [255 - np.arange(256)], [256], [256],
                        domain=domain)
    np.testing.assert_array_equal(result, image)


@pytest.mark.parametrize("mask", [7, 5, 2])
def test_point_one_band_to_three(xie, mask):
    rand = generator(17 + mask)
    image = rand.integers(0, 256, (7, 25), dtype=np.int64)
    tables = [rand.integers(0, v, 256, dtype=np.int64) for v in (256, 16, 65536)]
    out_levels = [v if mask & (1 << b) else 256 for b, v in enumerate((256, 16, 65536))]
    result = run_point(xie, [image], [256], tables, [256, 16, 65536], out_levels,
                       band_mask=mask)
    for b in range(3):
        expected = tables[b][image] if mask & (1 << b) else image
        np.testing.assert_array_equal(result[b], expected)


THREE_TO_ONE_CASES = [
    # band levels, LUT band order, output levels
    ((4, 4, 4), 1, 256),          # byte shifts
    ((4, 4, 4), 2, 256),
    ((6, 6, 6), 1, 256),          # byte multiplies
    ((6, 6, 6), 2, 256),
    ((256, 256, 4), 1, 256),      # 32-bit index, shifts
    ((10, 2, 300), 2, 65536),     # a bit band, a pair band, multiplies
    ((2, 2, 2), 1, 2),            # three bit bands to a bit output
    ((5, 3, 7), 1, 1 << 20),
]


@pytest.mark.parametrize("levels,order,out", THREE_TO_ONE_CASES,
                         ids=[str(i) for i in range(len(THREE_TO_ONE_CASES))])
def test_point_three_bands_to_one(xie, levels, order, out):
    rand = generator(sum(levels) * order)
    images = [rand.integers(0, v, (6, 37), dtype=np.int64) for v in levels]
    n = levels[0] * levels[1] * levels[2]
    table = rand.integers(0, out, n, dtype=np.int64)
    if order == 1:
        index = images[0] + levels[0] * images[1] + levels[0] * levels[1] * images[2]
    else:
        index = images[0] * levels[1] * levels[2] + images[1] * levels[2] + images[2]
    result, = run_point(xie, images, levels, [table], [out], [out], band_order=order)
    np.testing.assert_array_equal(result, table[index])


def test_point_three_to_one_refuses_a_quad_band(lsb):
    """A band of more than 65536 levels cannot be part of one index."""
    images = [np.zeros((2, 4), np.int64)] * 3
    flo = Flo(lsb)
    src = flo.add(import_photo(lsb, images, (1 << 17, 2, 2)),
                  [pack(i, depth_of(v)) for i, v in zip(images, (1 << 17, 2, 2))])
    lut_tag = flo.add(*lut_element(lsb, [np.zeros(4, np.int64)], [256]))
    tag = flo.add(lsb.point(src, lut_tag, 7))
    out = flo.add(export_photo(lsb, tag, [256]))
    flo.run(out, [256], 4, 2, expect_error=xc.FLO_MATCH)


def test_point_with_no_band_selected_passes_the_image(xie):
    image = generator(18).integers(0, 256, (5, 66), dtype=np.int64)
    result, = run_point(xie, [image], [256], [255 - np.arange(256)], [16], [256], band_mask=6)
    np.testing.assert_array_equal(result, image)


def test_constrain_three_bands(xie):
    """Each band by its own parameters: CLIP-SCALE with three parameter sets, HARD-CLIP to
    three output levels."""
    rand = generator(19)
    levels = (256, 4096, 16)
    images = [rand.integers(0, v, (6, 70), dtype=np.int64) for v in levels]
    flo = Flo(xie)
    src = flo.add(import_photo(xie, images, levels),
                  [pack(i, depth_of(v)) for i, v in zip(images, levels)])
    il, ih, ol, oh = (0, 100, 4000), (255, 3000, 0), (0, 7, 0), (200, 60, 255)
    out = (256, 64, 256)
    tag = flo.add(xie.constrain(src, out, CLIP_SCALE, xie.clip_scale(il, ih, ol, oh)))
    exp = flo.add(export_photo(xie, tag, list(out)))
    result = flo.run(exp, list(out), 70, 6)
    for b in range(3):
        shift = 22
        expected = clip_scale_fixed(images[b], il[b], ih[b], ol[b], oh[b], shift)
        np.testing.assert_array_equal(result[b], expected)
    flo = Flo(xie, flo_id=8)
    src = flo.add(import_photo(xie, images, levels),
                  [pack(i, depth_of(v)) for i, v in zip(images, levels)])
    tag = flo.add(xie.constrain(src, (100, 300, 2), HARD_CLIP))
    exp = flo.add(export_photo(xie, tag, [100, 300, 2]))
    result = flo.run(exp, [100, 300, 2], 70, 6)
    np.testing.assert_array_equal(result[0], np.minimum(images[0], 99))
    np.testing.assert_array_equal(result[1], np.minimum(images[1], 299))
    np.testing.assert_array_equal(result[2], (images[2] != 0).astype(np.int64))
