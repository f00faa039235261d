"""XIE's Arithmetic, Math and Logical elements end to end: numpy images go in uncompressed
through ImportClientPhoto, through one element (constants, second sources narrower or shorter
than the first, band masks, ROIs from ImportClientROI at negative offsets) and come back
uncompressed through ExportClientPhoto. Expected pixels are numpy's own arithmetic: lookup
tables built with the rounding rule R() in float32 and read as table[image], saturating sums,
the boolean functions on the sample words. Pixels outside the domain and unselected bands must
equal the source."""
import math

import numpy as np
import pytest

import xie_client as xc
from test_xie_photo import get_all, pack_stream
from xie_fixtures import generator, lsb, xie, SEED  # noqa: F401 (fixtures)


def depth_of(levels):
    return 1 if levels <= 2 else (levels - 1).bit_length()


class Image:
    """One or three bands of samples with their levels, as the flo sees them."""

    def __init__(self, bands, levels):
        self.bands = [np.asarray(b, dtype=np.int64) for b in bands]
        self.levels = list(levels)

    @staticmethod
    def random(rng, width, height, levels):
        return Image([rng.integers(0, lv, (height, width)) for lv in levels], levels)

    def with_bands(self, bands):
        return Image(bands, self.levels)


def layout(levels):
    """(stride, fill and pixel order, numpy bit order) of a band's uncompressed stream."""
    depth = depth_of(levels)
    return (1, 1, "little") if depth == 1 else (depth, 2, "big")


def stream(samples, levels):
    stride, _, order = layout(levels)
    return pack_stream([(samples, depth_of(levels))], stride, 1, order)


def import_photo(x, image):
    height, width = image.bands[0].shape
    if len(image.bands) == 1:
        stride, order, _ = layout(image.levels[0])
        return x.import_client_photo(
            1, (width, 0, 0), (height, 0, 0), (image.levels[0], 0, 0), technique=2,
            params=x.decode_uncompressed_single(order, order, stride, 0, 1))
    strides = tuple(layout(lv)[0] for lv in image.levels)
    order = layout(image.levels[0])[1]
    sizes = [b.shape for b in image.bands]
    return x.import_client_photo(
        2, tuple(s[1] for s in sizes), tuple(s[0] for s in sizes), tuple(image.levels),
        technique=3, params=x.decode_uncompressed_triple((0, 0, 0), order, strides, order,
                                                         (1, 1, 1), 1, 2))


def export_photo(x, src, image):
    if len(image.bands) == 1:
        stride, order, _ = layout(image.levels[0])
        return x.export_client_photo(src, technique=2,
                                     params=x.encode_uncompressed_single(order, order, stride,
                                                                         1))
    strides = tuple(layout(lv)[0] for lv in image.levels)
    order = layout(image.levels[0])[1]
    return x.export_client_photo(src, technique=3,
                                 params=x.encode_uncompressed_triple(strides, order, (1, 1, 1),
                                                                     order, 1, 2))


def run(x, first, element, second=None, rectangles=None, plane=None, flo_id=7):
    """Runs import(s), the element (a function of the phototags of its first source, second
    source and domain: an ROI of rectangles or a control plane) and an export; returns
    (exported streams per band, flo errors)."""
    elements = [import_photo(x, first)]
    tags = {"src1": 1, "src2": 0, "roi": 0}
    if second is not None:
        elements.append(import_photo(x, second))
        tags["src2"] = len(elements)
    if rectangles is not None:
        elements.append(x.import_client_roi(len(rectangles)))
        tags["roi"] = len(elements)
    if plane is not None:
        elements.append(import_photo(x, plane))
        tags["roi"] = len(elements)
    elements.append(element(**tags))
    elements.append(export_photo(x, len(elements), first))
    space = x.info["rid_base"] + 0x40 + flo_id
    x.resource(xc.CREATE_PHOTOSPACE, space)
    x.execute_immediate(space, flo_id, b"".join(elements), count=len(elements), notify=True)
    for band, samples in enumerate(first.bands):
        x.put_client_data(space, flo_id, 1, stream(samples, first.levels[band]), final=True,
                          band=band)
    if second is not None:
        for band, samples in enumerate(second.bands):
            x.put_client_data(space, flo_id, tags["src2"],
                              stream(samples, second.levels[band]), final=True, band=band)
    if rectangles is not None:
        x.put_client_data(space, flo_id, tags["roi"],
                          b"".join(x.pack("iiII", *r) for r in rectangles), final=True)
    if plane is not None:
        x.put_client_data(space, flo_id, tags["roi"], stream(plane.bands[0], 2), final=True)
    errors = [x.flo_error(e) for e in x.errors_until_sync()]
    streams = []
    if not errors:
        export = len(elements)
        streams = [get_all(x, space, flo_id, export, band) for band in range(len(first.bands))]
        errors = [x.flo_error(e) for e in x.errors_until_sync()]
    x.events.clear()
    x.resource(xc.DESTROY_PHOTOSPACE, space)
    return streams, errors


def check(x, first, expected, *args, **kwargs):
    streams, errors = run(x, first, *args, **kwargs)
    assert errors == []
    for band, samples in enumerate(expected.bands):
        want = stream(samples, expected.levels[band])
        if streams[band] != want:
            got = unpack(streams[band], samples.shape, expected.levels[band])
            diff = np.argwhere(got != samples)
            y, xx = diff[0]
            raise AssertionError(f"band {band}: {len(diff)} pixels differ, first at x={xx} "
                                 f"y={y}: got {got[y, xx]}, want {samples[y, xx]}")


def unpack(data, shape, levels):
    """The samples of a stream made like stream()."""
    height, width = shape
    stride, _, order = layout(levels)
    depth = depth_of(levels)
    pitch = -(-stride * width // 8) * 8
    bits = np.unpackbits(np.frombuffer(data, np.uint8), bitorder=order)
    bits = bits[:height * pitch].reshape(height, pitch)[:, :stride * width]
    bits = bits.reshape(height, width, stride)[:, :, :depth].astype(np.int64)
    weights = (1 << np.arange(depth)) if order == "little" else (1 << np.arange(depth))[::-1]
    return (bits * weights).sum(axis=2)


# --- numpy's arithmetic ----------------------------------------------------------------------

ADD, SUB, SUB_REV, MUL, DIV, DIV_REV, MIN, MAX, GAMMA = range(1, 10)
EXP, LN, LOG2, LOG10, SQUARE, SQRT = range(1, 7)


def single(value):
    return float(np.float32(value))


def round_into(t, levels):
    """R(t): t + 0.5 as float32, clamped to 0 .. levels - 0.5, truncated."""
    with np.errstate(over="ignore", invalid="ignore"):
        u = np.asarray(t, dtype=np.float64) + 0.5
        u = np.where(np.isnan(u), 0.0, u).astype(np.float32)
    u = np.where(u < 0, np.float32(0), u)
    limit = np.float32(levels - 0.5)
    u = np.where(u > limit, limit, u)
    return np.minimum(np.trunc(u).astype(np.int64), levels - 1)


def integer_constant(c, levels):
    c = single(c)
    if c <= 0:
        return 0
    if c >= levels:
        return levels - 1
    return min(int(math.trunc(c + 0.5)), levels - 1)


def arithmetic_table(op, c, levels):
    v = np.arange(levels, dtype=np.int64)
    values = v.astype(np.float64)
    cf = single(c)
    if op == DIV and cf == 0:
        cf = 1.0
    ci = integer_constant(c, levels)
    if op == ADD:
        return np.minimum(v + ci, levels - 1)
    if op == SUB:
        return np.where(v > ci, v - ci, 0)
    if op == SUB_REV:
        return np.where(v < ci, ci - v, 0)
    if op == MIN:
        return np.minimum(v, ci)
    if op == MAX:
        return np.maximum(v, ci)
    if op == MUL:
        return round_into(cf * values, levels)
    if op == DIV:
        return round_into(values / cf, levels)
    if op == DIV_REV:
        with np.errstate(divide="ignore"):
            return round_into(np.where(v == 0, cf, cf / np.maximum(values, 1)), levels)
    divisor = single(levels - 1)
    return round_into([math.pow(x / divisor, cf) * divisor for x in values], levels)


def math_value(op, x):
    if op == EXP:
        return math.exp(x) if x <= 86.7228394 else 3.4028234663852886e38
    if op in (LN, LOG2, LOG10):
        if x == 0:
            return 0.0
        scale = {LN: 1.0, LOG2: 1.4426950408889634, LOG10: 0.4342944819032518}[op]
        return math.log(x) * scale
    if op == SQUARE:
        return x * x
    return math.sqrt(x)


def math_table(op, levels):
    return round_into([math_value(op, float(v)) for v in range(levels)], levels)


def two_sources(op, a, b, levels):
    if op == ADD:
        return np.minimum(a + b, levels - 1)
    if op == SUB:
        return np.where(b < a, a - b, 0)
    if op == SUB_REV:
        return np.where(a < b, b - a, 0)
    if op == MIN:
        return np.minimum(a, b)
    return np.maximum(a, b)


def logical(op, c, d, bits):
    full = (1 << bits) - 1
    table = {
        0: lambda: np.zeros_like(d), 1: lambda: c & d, 2: lambda: c & ~d, 3: lambda: c + 0 * d,
        4: lambda: ~c & d, 5: lambda: d, 6: lambda: c ^ d, 7: lambda: c | d,
        8: lambda: ~(c | d), 9: lambda: ~d ^ c, 10: lambda: ~d, 11: lambda: c | ~d,
        12: lambda: ~c + 0 * d, 13: lambda: ~c | d, 14: lambda: ~(c & d),
        15: lambda: np.full_like(d, full),
    }
    return table[op]() & full


def roi_mask(shape, rectangles, offset):
    """Pixels of the image inside the ROI placed at offset."""
    height, width = shape
    inside = np.zeros(shape, dtype=bool)
    ox, oy = offset
    for rx, ry, rw, rh in rectangles:
        x0, y0 = max(rx + ox, 0), max(ry + oy, 0)
        x1, y1 = min(rx + ox + rw, width), min(ry + oy + rh, height)
        if x0 < x1 and y0 < y1:
            inside[y0:y1, x0:x1] = True
    return inside


# --- Arithmetic with a constant --------------------------------------------------------------

CONSTANT_CASES = [
    # op, constant, levels
    (ADD, 2.5, 256), (ADD, -1, 256), (ADD, 300, 256), (SUB, 10, 256), (SUB_REV, 200, 256),
    (MUL, 0.5, 256), (MUL, 1.7, 256), (DIV, 0, 256), (DIV, 3, 256), (DIV_REV, 100, 256),
    (MIN, 100, 256), (MAX, 100.4, 256), (GAMMA, 1, 256), (GAMMA, 0.45, 256), (GAMMA, 2.2, 256),
    (MAX, 99.7, 100), (MUL, 3.3, 16), (ADD, 1000, 1000), (MUL, 1.7, 65536),
    (GAMMA, 2.2, 65536), (SUB_REV, 40000, 65536), (MUL, 0.3, 1 << 20), (ADD, 77, 1 << 20),
]


@pytest.mark.parametrize("op,constant,levels", CONSTANT_CASES,
                         ids=[f"{c[0]}-{c[1]}-{c[2]}" for c in CONSTANT_CASES])
def test_arithmetic_constant_tables(lsb, op, constant, levels):
    rng = generator(op * 1000 + levels % 997)
    image = Image.random(rng, 37, 11, [levels])
    table = arithmetic_table(op, constant, levels)
    expected = image.with_bands([table[image.bands[0]]])
    check(lsb, image, expected,
          lambda src1, **_: lsb.arithmetic(src1, op=op, constant=(constant, 0, 0)))


def test_numpy_tables_round_as_the_rule_says():
    """The rounding examples: Mul 0.5 maps 255 to 128 and 1 to 1; Gamma 1 is the identity;
    Exp saturates from 6 on 256 levels."""
    mul = arithmetic_table(MUL, 0.5, 256)
    assert (mul[255], mul[1]) == (128, 1)
    assert (arithmetic_table(GAMMA, 1, 256) == np.arange(256)).all()
    assert integer_constant(2.5, 256) == 3 and integer_constant(300, 256) == 255
    exp = math_table(EXP, 256)
    assert exp[5] == 148 and (exp[6:] == 255).all()


def test_arithmetic_three_bands_with_mask(xie):
    rng = generator(3)
    image = Image.random(rng, 19, 7, [256, 16, 65536])
    expected = image.with_bands([arithmetic_table(ADD, 9, 256)[image.bands[0]], image.bands[1],
                                 arithmetic_table(ADD, 9, 65536)[image.bands[2]]])
    check(xie, image, expected, lambda src1, **_: xie.arithmetic(src1, op=ADD, band_mask=5,
                                                                 constant=(9, 9, 9)))


@pytest.mark.parametrize("offset", [(0, 0), (-3, -2), (5, 4), (-40, 0)])
def test_arithmetic_inside_an_roi(xie, offset):
    rng = generator(4)
    image = Image.random(rng, 33, 21, [256])
    rectangles = [(2, 1, 10, 5), (8, 4, 12, 9), (25, 15, 30, 30)]
    inside = roi_mask(image.bands[0].shape, rectangles, offset)
    table = arithmetic_table(MUL, 1.9, 256)
    expected = image.with_bands([np.where(inside, table[image.bands[0]], image.bands[0])])
    check(xie, image, expected, lambda src1, roi, **_: xie.arithmetic(
        src1, op=MUL, constant=(1.9, 0, 0), domain=(*offset, roi)), rectangles=rectangles)


def plane_mask(shape, plane, offset):
    """Pixels of the image whose place in the control plane at offset holds a 1."""
    height, width = shape
    ox, oy = offset
    inside = np.zeros(shape, dtype=bool)
    ph, pw = plane.shape
    for y in range(height):
        for x in range(width):
            py, px = y - oy, x - ox
            inside[y, x] = 0 <= py < ph and 0 <= px < pw and plane[py, px] == 1
    return inside


@pytest.mark.parametrize("offset", [(-2, 3), (4, -1)])
def test_arithmetic_and_logical_inside_a_control_plane(xie, offset):
    rng = generator(10)
    image = Image.random(rng, 44, 10, [256])
    plane = Image.random(rng, 39, 8, [2])
    inside = plane_mask((10, 44), plane.bands[0], offset)
    table = arithmetic_table(SUB_REV, 180, 256)
    want = np.where(inside, table[image.bands[0]], image.bands[0])
    check(xie, image, image.with_bands([want]), lambda src1, roi, **_: xie.arithmetic(
        src1, op=SUB_REV, constant=(180, 0, 0), domain=(*offset, roi)), plane=plane)
    want = np.where(inside, logical(9, 0x71, image.bands[0], 8), image.bands[0])
    check(xie, image, image.with_bands([want]), lambda src1, roi, **_: xie.logical(
        src1, op=9, constant=(0x71, 0, 0), domain=(*offset, roi)), plane=plane)


# --- Math ------------------------------------------------------------------------------------

MATH_CASES = [(op, 256) for op in (EXP, LN, LOG2, LOG10, SQUARE, SQRT)] + [
    (SQUARE, 65536), (SQUARE, 1 << 20), (SQRT, 65536), (LN, 16), (EXP, 1 << 20)]


@pytest.mark.parametrize("op,levels", MATH_CASES, ids=[f"{c[0]}-{c[1]}" for c in MATH_CASES])
def test_math_tables(lsb, op, levels):
    rng = generator(100 + op)
    image = Image.random(rng, 29, 9, [levels])
    samples = image.bands[0]
    if op == SQUARE and levels > 256:
        # Pair and quad Square compute each pixel directly, with the same rounding.
        want = round_into(samples.astype(np.float64) ** 2, levels)
    else:
        want = math_table(op, levels)[samples]
    check(lsb, image, image.with_bands([want]), lambda src1, **_: lsb.math(src1, op=op))


def test_math_three_bands_roi_and_mask(xie):
    rng = generator(5)
    image = Image.random(rng, 24, 13, [256, 256, 256])
    rectangles = [(0, 0, 5, 5), (3, 6, 30, 2)]
    inside = roi_mask((13, 24), rectangles, (-1, 2))
    table = math_table(SQRT, 256)
    expected = [np.where(inside, table[b], b) if i != 1 else b
                for i, b in enumerate(image.bands)]
    check(xie, image, image.with_bands(expected), lambda src1, roi, **_: xie.math(
        src1, op=SQRT, band_mask=5, domain=(-1, 2, roi)), rectangles=rectangles)


# --- Arithmetic with a second source ---------------------------------------------------------

@pytest.mark.parametrize("op", [ADD, SUB, SUB_REV, MIN, MAX])
@pytest.mark.parametrize("levels", [256, 65536, 200])
def test_two_sources_saturate(lsb, op, levels):
    rng = generator(200 + op)
    first = Image.random(rng, 31, 10, [levels])
    second = Image.random(rng, 31, 10, [levels])
    want = two_sources(op, first.bands[0], second.bands[0], levels)
    check(lsb, first, first.with_bands([want]),
          lambda src1, src2, **_: lsb.arithmetic(src1, src2, op=op), second=second)


@pytest.mark.parametrize("size", [(17, 12), (40, 5), (13, 4)], ids=["narrower", "shorter",
                                                                     "both"])
def test_second_source_narrower_or_shorter(xie, size):
    """Past the second source's width, and below its last line, the first source's pixels
    are the output's."""
    rng = generator(6)
    first = Image.random(rng, 40, 12, [256])
    width, height = size
    second = Image.random(rng, width, height, [256])
    want = first.bands[0].copy()
    want[:height, :width] = two_sources(ADD, first.bands[0][:height, :width],
                                        second.bands[0], 256)
    check(xie, first, first.with_bands([want]),
          lambda src1, src2, **_: xie.arithmetic(src1, src2, op=ADD), second=second)


def test_two_sources_inside_an_roi(lsb):
    rng = generator(7)
    first = Image.random(rng, 30, 14, [256, 256, 256])
    second = Image.random(rng, 22, 14, [256, 256, 256])
    rectangles = [(10, 0, 20, 8), (0, 9, 8, 3)]
    inside = roi_mask((14, 30), rectangles, (-4, 1))
    want = []
    for band, (a, b) in enumerate(zip(first.bands, second.bands)):
        out = a.copy()
        if band != 2:
            part = two_sources(SUB, a[:, :22], b, 256)
            out[:, :22] = np.where(inside[:, :22], part, a[:, :22])
        want.append(out)
    check(lsb, first, first.with_bands(want), lambda src1, src2, roi, **_: lsb.arithmetic(
        src1, src2, op=SUB, band_mask=3, domain=(-4, 1, roi)), second=second,
        rectangles=rectangles)


# --- Logical ---------------------------------------------------------------------------------

def constant_samples(levels, constant):
    """The operand as a sample: the constant rounded into the levels."""
    return integer_constant(constant, levels)


@pytest.mark.parametrize("op", range(16))
def test_logical_constant_on_bytes(lsb, op):
    rng = generator(300 + op)
    image = Image.random(rng, 35, 6, [256])
    want = logical(op, constant_samples(256, 0x5A), image.bands[0], 8)
    check(lsb, image, image.with_bands([want]),
          lambda src1, **_: lsb.logical(src1, op=op, constant=(0x5A, 0, 0)))


@pytest.mark.parametrize("op", range(16))
def test_logical_sources_on_bits(lsb, op):
    rng = generator(400 + op)
    first = Image.random(rng, 45, 7, [2])
    second = Image.random(rng, 45, 7, [2])
    want = logical(op, second.bands[0], first.bands[0], 1)
    check(lsb, first, first.with_bands([want]),
          lambda src1, src2, **_: lsb.logical(src1, src2, op=op), second=second)


LOGICAL_WORD_CASES = [
    # op, constant, levels: the operand words 0x0F0F0F0F (16 levels) and 0x12341234 (pairs)
    (6, 255, 256), (6, 255, 16), (1, 255, 16), (7, 0x1234, 65536), (6, 0x1234, 65536),
    (1, 1, 2), (1, 0.4, 2), (6, 1.6, 2), (7, 77, 1 << 20),
]


@pytest.mark.parametrize("op,constant,levels", LOGICAL_WORD_CASES,
                         ids=[f"{c[0]}-{c[1]}-{c[2]}" for c in LOGICAL_WORD_CASES])
def test_logical_operand_words(xie, op, constant, levels):
    rng = generator(500 + op)
    image = Image.random(rng, 21, 5, [levels])
    c = constant_samples(levels, constant)
    want = logical(op, c, image.bands[0], depth_of(levels))
    check(xie, image, image.with_bands([want]),
          lambda src1, **_: xie.logical(src1, op=op, constant=(constant, 0, 0)))


@pytest.mark.parametrize("levels,width2", [(256, 16), (256, 13), (2, 30), (65536, 9)])
def test_logical_second_source_narrower(xie, levels, width2):
    """Past the second source's width the first source's pixels are the output's, also where
    the second source's lines end inside a word."""
    rng = generator(600 + width2)
    first = Image.random(rng, 41, 6, [levels])
    second = Image.random(rng, width2, 4, [levels])
    bits = depth_of(levels)
    want = first.bands[0].copy()
    want[:4, :width2] = logical(6, second.bands[0], first.bands[0][:4, :width2], bits)
    check(xie, first, first.with_bands([want]),
          lambda src1, src2, **_: xie.logical(src1, src2, op=6), second=second)


@pytest.mark.parametrize("levels,offset", [(256, (-2, -3)), (2, (3, 1)), (65536, (0, 0)),
                                           (16, (-7, 2))])
def test_logical_inside_an_roi(xie, levels, offset):
    rng = generator(700 + levels % 1000)
    image = Image.random(rng, 38, 12, [levels, levels, levels])
    rectangles = [(3, 0, 2, 12), (10, 2, 15, 4), (30, 8, 20, 20)]
    inside = roi_mask((12, 38), rectangles, offset)
    c = constant_samples(levels, 0x3C)
    bits = depth_of(levels)
    want = [np.where(inside, logical(6, c, b, bits), b) if i != 1 else b
            for i, b in enumerate(image.bands)]
    check(xie, image, image.with_bands(want), lambda src1, roi, **_: xie.logical(
        src1, op=6, band_mask=5, constant=(0x3C, 0x3C, 0x3C), domain=(*offset, roi)),
        rectangles=rectangles)


def test_logical_sources_inside_an_roi(lsb):
    rng = generator(8)
    first = Image.random(rng, 50, 9, [256])
    second = Image.random(rng, 30, 9, [256])
    rectangles = [(20, 0, 25, 9)]
    inside = roi_mask((9, 50), rectangles, (0, 0))
    want = first.bands[0].copy()
    part = logical(7, second.bands[0], first.bands[0][:, :30], 8)
    want[:, :30] = np.where(inside[:, :30], part, first.bands[0][:, :30])
    check(lsb, first, first.with_bands([want]),
          lambda src1, src2, roi, **_: lsb.logical(src1, src2, op=7, domain=(0, 0, roi)),
          second=second, rectangles=rectangles)


def test_logical_empty_band_mask_passes_through(lsb):
    rng = generator(9)
    image = Image.random(rng, 16, 4, [256])
    check(lsb, image, image, lambda src1, **_: lsb.logical(src1, op=10, band_mask=0))


# --- Unconstrained data: Unconstrain, the element, Constrain (HARD-CLIP) ---------------------

HARD_CLIP = 4


def run_floats(x, first, element, out_levels, second=None, flo_id=9):
    """first (and second) -> Unconstrain -> element -> Constrain HARD-CLIP to out_levels ->
    export; returns the exported samples per band."""
    elements = [import_photo(x, first)]
    if second is not None:
        elements.append(import_photo(x, second))
    elements.append(x.unconstrain(1))
    src1 = len(elements)
    src2 = 0
    if second is not None:
        elements.append(x.unconstrain(2))
        src2 = len(elements)
    elements.append(element(src1=src1, src2=src2))
    bands = len(first.bands)
    elements.append(x.constrain(len(elements), (out_levels,) * bands + (0,) * (3 - bands),
                                HARD_CLIP))
    out = Image([np.zeros_like(b) for b in first.bands], [out_levels] * len(first.bands))
    elements.append(export_photo(x, len(elements), out))
    space = x.info["rid_base"] + 0x40 + flo_id
    x.resource(xc.CREATE_PHOTOSPACE, space)
    x.execute_immediate(space, flo_id, b"".join(elements), count=len(elements), notify=True)
    for tag, image in ((1, first), (2, second)):
        if image is None:
            continue
        for band, samples in enumerate(image.bands):
            x.put_client_data(space, flo_id, tag, stream(samples, image.levels[band]),
                              final=True, band=band)
    errors = [x.flo_error(e) for e in x.errors_until_sync()]
    assert errors == []
    streams = [get_all(x, space, flo_id, len(elements), band)
               for band in range(len(first.bands))]
    assert x.errors_until_sync() == []
    x.events.clear()
    x.resource(xc.DESTROY_PHOTOSPACE, space)
    return [unpack(s, b.shape, out_levels) for s, b in zip(streams, first.bands)]


def hard_clip(values, levels):
    """Constrain HARD-CLIP of float32 results: above the top the top, below 0 (or NaN) 0,
    else truncated."""
    values = np.asarray(values, dtype=np.float32).astype(np.float64)
    values = np.where(np.isnan(values), 0.0, values)
    return np.clip(np.trunc(values), 0, levels - 1).astype(np.int64)


def float_constant(op, s, c):
    s = s.astype(np.float32).astype(np.float64)
    cf = single(c)
    if op == DIV and cf == 0:
        cf = 1.0
    with np.errstate(divide="ignore", invalid="ignore"):
        results = {
            ADD: lambda: s + cf, SUB: lambda: s - cf, SUB_REV: lambda: cf - s,
            MUL: lambda: s * cf, DIV: lambda: s / cf,
            DIV_REV: lambda: np.where(s == 0, cf, cf / np.where(s == 0, 1, s)),
            MIN: lambda: np.where(cf < s, cf, s), MAX: lambda: np.where(cf <= s, s, cf),
            GAMMA: lambda: np.power(s, cf),
        }
        return results[op]().astype(np.float32)


FLOAT_CONSTANT_CASES = [(ADD, 2.5), (SUB, 40.25), (SUB_REV, 300), (MUL, 0.37), (DIV, 0),
                        (DIV, 3), (DIV_REV, 1000), (MIN, 99.5), (MAX, 99.5), (GAMMA, 0.5),
                        (GAMMA, 1.3)]


@pytest.mark.parametrize("op,constant", FLOAT_CONSTANT_CASES,
                         ids=[f"{c[0]}-{c[1]}" for c in FLOAT_CONSTANT_CASES])
def test_float_arithmetic_constant(lsb, op, constant):
    rng = generator(800 + op)
    image = Image.random(rng, 27, 8, [256])
    result, = run_floats(lsb, image, lambda src1, **_: lsb.arithmetic(
        src1, op=op, constant=(constant, 0, 0)), 2048)
    want = hard_clip(float_constant(op, image.bands[0], constant), 2048)
    if op == GAMMA:
        # pow is the library's: within one level of numpy's.
        assert np.abs(result - want).max() <= 1
    else:
        np.testing.assert_array_equal(result, want)


@pytest.mark.parametrize("op", [ADD, SUB, SUB_REV, MIN, MAX])
def test_float_two_sources(xie, op):
    rng = generator(900 + op)
    first = Image.random(rng, 23, 6, [256, 256, 256])
    second = Image.random(rng, 23, 6, [256, 256, 256])
    results = run_floats(xie, first, lambda src1, src2, **_: xie.arithmetic(src1, src2, op=op,
                                                                             band_mask=3),
                         512, second=second)
    for band, (a, b) in enumerate(zip(first.bands, second.bands)):
        if band == 2:
            want = a
        else:
            fa, fb = a.astype(np.float64), b.astype(np.float64)
            want = hard_clip({ADD: fa + fb, SUB: fa - fb, SUB_REV: fb - fa,
                              MIN: np.where(fa > fb, fb, fa),
                              MAX: np.where(fa >= fb, fa, fb)}[op], 512)
        np.testing.assert_array_equal(results[band], want)


@pytest.mark.parametrize("op", [EXP, LN, LOG2, LOG10, SQUARE, SQRT])
def test_float_math(lsb, op):
    rng = generator(1000 + op)
    levels = 16 if op == EXP else 256
    image = Image.random(rng, 31, 7, [levels])
    result, = run_floats(lsb, image, lambda src1, **_: lsb.math(src1, op=op), 1 << 16)
    s = image.bands[0].astype(np.float32)
    with np.errstate(divide="ignore"):
        values = {EXP: lambda: np.exp(s), LN: lambda: np.where(s > 0, np.log(s), 0),
                  LOG2: lambda: np.where(s > 0, np.log2(s), 0),
                  LOG10: lambda: np.where(s > 0, np.log10(s), 0),
                  SQUARE: lambda: s * s, SQRT: lambda: np.sqrt(s)}[op]()
    want = hard_clip(np.asarray(values, np.float32), 1 << 16)
    assert np.abs(result - want).max() <= (0 if op == SQUARE else 1)


def test_three_bands_inside_one_control_plane(lsb):
    """The one plane serves every selected band: each band reads its lines again."""
    rng = generator(11)
    image = Image.random(rng, 44, 10, [256, 256, 256])
    plane = Image.random(rng, 39, 8, [2])
    inside = plane_mask((10, 44), plane.bands[0], (-2, 3))
    table = arithmetic_table(ADD, 50, 256)
    want = [np.where(inside, table[b], b) if i != 1 else b for i, b in enumerate(image.bands)]
    check(lsb, image, image.with_bands(want), lambda src1, roi, **_: lsb.arithmetic(
        src1, op=ADD, band_mask=5, constant=(50, 50, 50), domain=(-2, 3, roi)), plane=plane)
