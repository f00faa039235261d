"""XIE's band, Compare and Blend elements on the wire: numpy images go in uncompressed through
ImportClientPhoto, pass one element (band masks, ROIs from ImportClientROI, control planes made
by Compare, negative domain offsets, second sources of other sizes, alpha planes) and come back
uncompressed through ExportClientPhoto, compared exactly with numpy's own computation of the
protocol's pixel rules: comparisons packed with np.packbits, blends in float64 with the weights
rounded to float32, band slicing and stacking, and BandExtract's fixed-point tables of
trunc(64 k c). A subset runs in both byte orders."""
import math

import numpy as np
import pytest

import xie_client as xc
from test_xie_arith_logical import integer_constant
from xie_fixtures import lsb, xie  # noqa: F401 (fixtures)

ORDERS = ["<", ">"]
LT, LE, EQ, NE, GT, GE = 1, 2, 3, 4, 5, 6
OPS = {LT: np.less, LE: np.less_equal, EQ: np.equal, NE: np.not_equal, GT: np.greater,
       GE: np.greater_equal}


def f32(value):
    return float(np.float32(value))


def random_band(seed, height, width, levels):
    return np.random.default_rng(seed).integers(0, levels, (height, width), dtype=np.int64)


# --- the wire ----------------------------------------------------------------------------------

def dtype_of(levels):
    return "<u1" if levels <= 256 else "<u2"


def band_bytes(samples, levels):
    """A band's uncompressed stream, least significant first: bit bands packed 8 pixels a
    byte, others one byte or two (little-endian) per sample; lines padded to a byte."""
    if levels == 2:
        return np.packbits(samples.astype(np.uint8), axis=1, bitorder="little").tobytes()
    return samples.astype(dtype_of(levels)).tobytes()


def stride_of(levels):
    return 1 if levels == 2 else 8 if levels <= 256 else 16


def photo1(x, samples, levels):
    height, width = samples.shape
    return x.import_client_photo(1, (width, 0, 0), (height, 0, 0), (levels, 0, 0), technique=2,
                                 params=x.decode_uncompressed_single(1, 1, stride_of(levels),
                                                                     0, 1))


def photo3(x, bands, levels):
    shapes = [b.shape for b in bands]
    return x.import_client_photo(
        2, tuple(s[1] for s in shapes), tuple(s[0] for s in shapes), (levels,) * 3, technique=3,
        params=x.decode_uncompressed_triple((0, 0, 0), 1, (stride_of(levels),) * 3, 1,
                                            (1, 1, 1), 1, 2))


def export1(x, src, levels):
    return x.export_client_photo(src, technique=2, params=x.encode_uncompressed_single(
        1, 1, stride_of(levels), 1))


def export3(x, src, levels):
    stride = stride_of(levels)
    return x.export_client_photo(src, technique=3, params=x.encode_uncompressed_triple(
        (stride,) * 3, 1, (1, 1, 1), 1, 1, 2))


def put(x, space, flo_id, tag, data, band=0):
    # Whole rectangles per request: ImportClientROI takes them so.
    step = max(16, len(data) // 3 // 16 * 16)
    for at in range(0, len(data), step):
        x.put_client_data(space, flo_id, tag, data[at:at + step], final=at + step >= len(data),
                          band=band)


def get(x, space, flo_id, tag, band=0):
    return x.all_client_data(space, flo_id, tag, band=band)


def run(x, elements, inputs, exports, flo_id=3):
    """Runs an immediate flo: inputs are (phototag, band, bytes), exports (phototag, band);
    returns (streams, flo errors)."""
    space = x.info["rid_base"] + 0x60 + flo_id
    x.resource(xc.CREATE_PHOTOSPACE, space)
    x.execute_immediate(space, flo_id, b"".join(elements), count=len(elements), notify=True)
    for tag, band, data in inputs:
        put(x, space, flo_id, tag, data, band)
    errors = x.errors_until_sync()
    streams = []
    if not errors:
        streams = [get(x, space, flo_id, tag, band) for tag, band in exports]
        errors = x.errors_until_sync()
    x.events.clear()
    x.resource(xc.DESTROY_PHOTOSPACE, space)
    return streams, [x.flo_error(e) for e in errors]


def rectangles_bytes(x, rectangles):
    return b"".join(x.pack("iiII", *r) for r in rectangles)


def roi_mask(rectangles, height, width, dx, dy):
    mask = np.zeros((height, width), dtype=bool)
    for rx, ry, rw, rh in rectangles:
        x0, y0 = max(rx + dx, 0), max(ry + dy, 0)
        mask[y0:max(ry + dy + rh, 0), x0:max(rx + dx + rw, 0)] = True
    return mask


def plane_mask(plane, height, width, dx, dy):
    mask = np.zeros((height, width), dtype=bool)
    ph, pw = plane.shape
    for y in range(height):
        for x in range(width):
            px, py = x - dx, y - dy
            if 0 <= px < pw and 0 <= py < ph:
                mask[y, x] = plane[py, px]
    return mask


def bits(stream, height, width):
    pitch = -(-width // 8)
    rows = np.frombuffer(stream, np.uint8).reshape(height, pitch)
    return np.unpackbits(rows, axis=1, bitorder="little")[:, :width].astype(bool)


def samples(stream, height, width, levels):
    return np.frombuffer(stream, dtype_of(levels)).reshape(height, width).astype(np.int64)


# --- Compare -----------------------------------------------------------------------------------

@pytest.mark.parametrize("levels", [256, 65536, 2])
@pytest.mark.parametrize("op", list(OPS))
def test_compare_constant_every_operator(xie, levels, op):
    image = random_band(op * 7 + levels, 13, 45, levels)
    constant = {256: 100.4, 65536: 30000.5, 2: 0.5}[levels]
    elements = [photo1(xie, image, levels), xie.compare(1, op=op, constant=(constant, 0, 0)),
                export1(xie, 2, 2)]
    streams, errors = run(xie, elements, [(1, 0, band_bytes(image, levels))], [(3, 0)])
    assert errors == []
    expected = OPS[op](image, integer_constant(constant, levels))
    assert streams[0] == np.packbits(expected, axis=1, bitorder="little").tobytes()


@pytest.mark.parametrize("constant,used", [(-3, 0), (255.4, 255), (255.5, 255), (1000, 255),
                                           (0.49, 0), (7.5, 8)])
def test_compare_constant_conversion(lsb, constant, used):
    image = np.arange(256, dtype=np.int64).reshape(8, 32)
    elements = [photo1(lsb, image, 256), lsb.compare(1, op=EQ, constant=(constant, 0, 0)),
                export1(lsb, 2, 2)]
    streams, errors = run(lsb, elements, [(1, 0, band_bytes(image, 256))], [(3, 0)])
    assert errors == []
    assert np.array_equal(bits(streams[0], 8, 32), image == used)


def test_compare_inside_an_roi_with_negative_offsets(xie):
    image = random_band(5, 21, 50, 256)
    rectangles = [(3, 2, 20, 7), (30, 10, 25, 30), (10, 15, 4, 2)]
    dx, dy = -4, -3
    elements = [photo1(xie, image, 256), xie.import_client_roi(len(rectangles)),
                xie.compare(1, op=GE, constant=(128, 0, 0), domain=(dx, dy, 2)),
                export1(xie, 3, 2)]
    streams, errors = run(xie, elements, [(1, 0, band_bytes(image, 256)),
                                          (2, 0, rectangles_bytes(xie, rectangles))], [(4, 0)])
    assert errors == []
    expected = (image >= 128) & roi_mask(rectangles, 21, 50, dx, dy)
    assert np.array_equal(bits(streams[0], 21, 50), expected)


@pytest.mark.parametrize("dx,dy", [(-5, -2), (7, 3), (0, 0)])
def test_compare_inside_a_control_plane_from_compare(lsb, dx, dy):
    """The domain is the bit plane another Compare makes; it is smaller than the image and
    offset, so parts of the image lie outside it."""
    image = random_band(11, 19, 70, 65536)
    control = random_band(12, 12, 41, 256)
    elements = [photo1(lsb, image, 65536), photo1(lsb, control, 256),
                lsb.compare(2, op=LT, constant=(90, 0, 0)),
                lsb.compare(1, op=NE, constant=(1000, 0, 0), domain=(dx, dy, 3)),
                export1(lsb, 4, 2)]
    streams, errors = run(lsb, elements, [(1, 0, band_bytes(image, 65536)),
                                          (2, 0, band_bytes(control, 256))], [(5, 0)])
    assert errors == []
    expected = (image != 1000) & plane_mask(control < 90, 19, 70, dx, dy)
    assert np.array_equal(bits(streams[0], 19, 70), expected)


@pytest.mark.parametrize("second_shape", [(9, 30), (17, 52), (5, 52), (17, 20)],
                         ids=["smaller", "larger", "shorter", "narrower"])
def test_compare_second_source_of_another_size(xie, second_shape):
    image = random_band(21, 17, 52, 16) * 3
    other = random_band(22, *second_shape, 16) * 3
    elements = [photo1(xie, image, 256), photo1(xie, other, 256), xie.compare(1, 2, op=LE),
                export1(xie, 3, 2)]
    streams, errors = run(xie, elements, [(1, 0, band_bytes(image, 256)),
                                          (2, 0, band_bytes(other, 256))], [(4, 0)])
    assert errors == []
    h, w = min(17, second_shape[0]), min(52, second_shape[1])
    expected = np.zeros((17, 52), dtype=bool)
    expected[:h, :w] = image[:h, :w] <= other[:h, :w]
    assert np.array_equal(bits(streams[0], 17, 52), expected)


@pytest.mark.parametrize("op", [EQ, NE, GT])
def test_compare_combined_with_band_mask_5(xie, op):
    bands = [random_band(31 + b, 15, 37, 4) for b in range(3)]
    constant = (1, 3, 2)
    elements = [photo3(xie, bands, 256),
                xie.compare(1, op=op, combine=1, constant=constant, band_mask=5),
                export1(xie, 2, 2)]
    inputs = [(1, b, band_bytes(bands[b], 256)) for b in range(3)]
    streams, errors = run(xie, elements, inputs, [(3, 0)])
    assert errors == []
    equal = (bands[0] == constant[0]) & (bands[2] == constant[2])
    expected = equal if op == EQ else ~equal
    assert np.array_equal(bits(streams[0], 15, 37), expected)


@pytest.mark.parametrize("second_shape", [(15, 37), (15, 20), (6, 37)],
                         ids=["same", "narrower", "shorter"])
def test_compare_combined_against_a_second_source(lsb, second_shape):
    first = [random_band(41 + b, 15, 37, 3) for b in range(3)]
    second = [random_band(51 + b, *second_shape, 3) for b in range(3)]
    elements = [photo3(lsb, first, 256), photo3(lsb, second, 256),
                lsb.compare(1, 2, op=NE, combine=1, band_mask=5), export1(lsb, 3, 2)]
    inputs = ([(1, b, band_bytes(first[b], 256)) for b in range(3)]
              + [(2, b, band_bytes(second[b], 256)) for b in range(3)])
    streams, errors = run(lsb, elements, inputs, [(4, 0)])
    assert errors == []
    h, w = second_shape
    expected = np.zeros((15, 37), dtype=bool)
    expected[:h, :w] = ((first[0][:h, :w] != second[0]) | (first[2][:h, :w] != second[2]))
    assert np.array_equal(bits(streams[0], 15, 37), expected)


def test_compare_three_bands_each_with_an_roi(lsb):
    bands = [random_band(61 + b, 10, 33, 256) for b in range(3)]
    rectangles = [(0, 0, 5, 5), (20, 4, 30, 3)]
    elements = [photo3(lsb, bands, 256), lsb.import_client_roi(len(rectangles)),
                lsb.compare(1, op=GT, constant=(50, 100, 150), domain=(-1, 2, 2))]
    # Each bit plane leaves through a BandSelect of its own.
    elements += [lsb.band_select(3, b) for b in range(3)]
    elements += [export1(lsb, 4 + b, 2) for b in range(3)]
    inputs = [(1, b, band_bytes(bands[b], 256)) for b in range(3)]
    inputs.append((2, 0, rectangles_bytes(lsb, rectangles)))
    streams, errors = run(lsb, elements, inputs, [(7 + b, 0) for b in range(3)])
    assert errors == []
    inside = roi_mask(rectangles, 10, 33, -1, 2)
    for b, constant in enumerate((50, 100, 150)):
        assert np.array_equal(bits(streams[b], 10, 33), (bands[b] > constant) & inside)


# --- Blend -------------------------------------------------------------------------------------

def stored(values, levels):
    """Truncated toward zero, then the sample's low bits kept (no clamping)."""
    mask = 0xFF if levels <= 256 else 0xFFFF
    return np.trunc(values).astype(np.int64) & mask


def test_blend_constant_and_the_254_case(xie):
    image = np.array([[0, 17, 200, 255]], dtype=np.int64)
    alpha = np.array([[0, 255, 255, 128]], dtype=np.int64)
    elements = [photo1(xie, image, 256), photo1(xie, alpha, 256),
                xie.blend(1, alpha=2, constant=(255, 0, 0), alpha_constant=255.0),
                export1(xie, 3, 256)]
    streams, errors = run(xie, elements, [(1, 0, band_bytes(image, 256)),
                                          (2, 0, band_bytes(alpha, 256))], [(4, 0)])
    assert errors == []
    d = f32(1 / f32(255.0))
    k = f32(d * 255.0)
    expected = stored((1 - alpha * d) * image + alpha * k, 256)
    got = samples(streams[0], 1, 4, 256)
    assert got.tolist() == expected.tolist()
    assert got[0, 1] == 254


@pytest.mark.parametrize("alpha_constant", [0.0, 0.3, 1.0])
def test_blend_with_a_constant(xie, alpha_constant):
    image = random_band(71, 11, 40, 65536)
    elements = [photo1(xie, image, 65536),
                xie.blend(1, constant=(40000.25, 0, 0), alpha_constant=alpha_constant),
                export1(xie, 2, 65536)]
    streams, errors = run(xie, elements, [(1, 0, band_bytes(image, 65536))], [(3, 0)])
    assert errors == []
    a = f32(alpha_constant)
    w = f32(1 - a)
    k = f32(f32(a) * f32(40000.25))
    expected = stored(image * w + k, 65536)
    assert np.array_equal(samples(streams[0], 11, 40, 65536), expected)
    if alpha_constant == 0.0:
        assert np.array_equal(expected, image)


@pytest.mark.parametrize("second_shape", [(11, 40), (7, 40), (11, 25)],
                         ids=["same", "shorter", "narrower"])
def test_blend_two_sources(lsb, second_shape):
    image = random_band(81, 11, 40, 256)
    other = random_band(82, *second_shape, 256)
    elements = [photo1(lsb, image, 256), photo1(lsb, other, 256),
                lsb.blend(1, 2, alpha_constant=0.7), export1(lsb, 3, 256)]
    streams, errors = run(lsb, elements, [(1, 0, band_bytes(image, 256)),
                                          (2, 0, band_bytes(other, 256))], [(4, 0)])
    assert errors == []
    h, w = second_shape
    expected = image.copy()
    a = f32(0.7)
    expected[:h, :w] = stored(f32(1 - a) * image[:h, :w] + a * other, 256)
    assert np.array_equal(samples(streams[0], 11, 40, 256), expected)


def test_blend_alpha_plane_outside_zero_one_keeps_low_bits(lsb):
    """A = 100 and alpha pixels up to 255: weights outside 0 to 1, results below 0 and above
    the levels wrap into the low bits."""
    image = random_band(91, 9, 30, 256)
    other = random_band(92, 9, 30, 256)
    alpha = random_band(93, 9, 30, 256)
    elements = [photo1(lsb, image, 256), photo1(lsb, other, 256), photo1(lsb, alpha, 256),
                lsb.blend(1, 2, alpha=3, alpha_constant=100.0), export1(lsb, 4, 256)]
    streams, errors = run(lsb, elements, [(1, 0, band_bytes(image, 256)),
                                          (2, 0, band_bytes(other, 256)),
                                          (3, 0, band_bytes(alpha, 256))], [(5, 0)])
    assert errors == []
    d = f32(1 / 100.0)
    t = alpha * d
    assert np.array_equal(samples(streams[0], 9, 30, 256),
                          stored((1 - t) * image + t * other, 256))


def test_blend_three_bands_mask_roi_and_one_alpha_plane(xie):
    bands = [random_band(101 + b, 12, 35, 256) for b in range(3)]
    alpha = random_band(104, 12, 35, 256)
    rectangles = [(2, 1, 15, 6), (25, 5, 20, 20)]
    dx, dy = -3, 1
    elements = [photo3(xie, bands, 256), photo1(xie, alpha, 256),
                xie.import_client_roi(len(rectangles)),
                xie.blend(1, alpha=2, constant=(10, 20, 30), alpha_constant=255.0,
                          band_mask=5, domain=(dx, dy, 3)),
                export3(xie, 4, 256)]
    inputs = [(1, b, band_bytes(bands[b], 256)) for b in range(3)]
    inputs += [(2, 0, band_bytes(alpha, 256)), (3, 0, rectangles_bytes(xie, rectangles))]
    streams, errors = run(xie, elements, inputs, [(5, b) for b in range(3)])
    assert errors == []
    inside = roi_mask(rectangles, 12, 35, dx, dy)
    d = f32(1 / f32(255.0))
    for b, constant in enumerate((10, 20, 30)):
        got = samples(streams[b], 12, 35, 256)
        if b == 1:
            assert np.array_equal(got, bands[1])
            continue
        k = f32(d * constant)
        blended = stored((1 - alpha * d) * bands[b] + alpha * k, 256)
        assert np.array_equal(got, np.where(inside, blended, bands[b]))


# --- BandSelect and BandCombine ----------------------------------------------------------------

@pytest.mark.parametrize("band", [0, 1, 2])
def test_band_select_slices(xie, band):
    bands = [random_band(111 + b, 14, 27, 65536) for b in range(3)]
    elements = [photo3(xie, bands, 65536), xie.band_select(1, band), export1(xie, 2, 65536)]
    inputs = [(1, b, band_bytes(bands[b], 65536)) for b in range(3)]
    streams, errors = run(xie, elements, inputs, [(3, 0)])
    assert errors == []
    assert np.array_equal(samples(streams[0], 14, 27, 65536), bands[band])


def test_band_combine_stacks_and_select_takes_apart(lsb):
    planes = [random_band(121 + b, 40, 300, 256) for b in range(3)]
    elements = [photo1(lsb, planes[0], 256), photo1(lsb, planes[1], 256),
                photo1(lsb, planes[2], 256), lsb.band_combine(1, 2, 3), lsb.band_select(4, 2),
                export3(lsb, 4, 256), export1(lsb, 5, 256)]
    inputs = [(t + 1, 0, band_bytes(planes[t], 256)) for t in range(3)]
    streams, errors = run(lsb, elements, inputs, [(6, 0), (6, 1), (6, 2), (7, 0)])
    assert errors == []
    stacked = np.stack([samples(s, 40, 300, 256) for s in streams[:3]])
    assert np.array_equal(stacked, np.stack(planes))
    assert np.array_equal(samples(streams[3], 40, 300, 256), planes[2])


# --- BandExtract -------------------------------------------------------------------------------

def extract_expected(bands, levels_in, levels_out, bias, coefficients):
    """BandExtract by its fixed-point rules, in numpy int64."""
    cf = [f32(c) for c in coefficients]
    low = high = np.float32(bias)
    for c in cf:
        product = np.float32(c) * np.float32(levels_in - 1)
        if c < 0:
            low = np.float32(low + product)
        else:
            high = np.float32(high + product)
    clip = low < 0 or levels_out <= high
    top = levels_out - 1
    powers = [c > 0 and c == math.trunc(c) and math.frexp(c)[0] == 0.5 for c in cf]
    if all(powers) and levels_in > 2:
        shifts = [int(math.log2(c)) for c in cf]
        s = math.trunc(f32(bias)) + sum(b << sh for b, sh in zip(bands, shifts))
        return np.clip(s, 0, top) if clip else s
    depth = max(1, math.ceil(math.log2(levels_in)))
    tables = []
    for c in cf:
        k = np.arange(1 << depth, dtype=np.int64)
        table = np.trunc(64.0 * k * c).astype(np.int64)
        table[levels_in:] = 0
        tables.append(table)
    s = math.trunc(f32(bias) * 64.0) + sum(t[b] for t, b in zip(tables, bands))
    if clip:
        return np.where(s < 0, 0, np.minimum(s >> 6, top)), tables
    return s >> 6, tables


def run_band_extract(x, bands, levels_in, levels_out, bias, coefficients, exports=((3, 0),)):
    """Three bands of levels_in through BandExtract into one of levels_out: (streams, errors)."""
    elements = [photo3(x, bands, levels_in), x.band_extract(1, levels_out, bias, coefficients),
                export1(x, 2, levels_out)]
    return run(x, elements, [(1, b, band_bytes(bands[b], levels_in)) for b in range(3)],
               list(exports))


def test_band_extract_tables_of_trunc_64_k_c(xie):
    bands = [random_band(131 + b, 16, 41, 256) for b in range(3)]
    coefficients = (0.299, 0.587, 0.114)
    streams, errors = run_band_extract(xie, bands, 256, 256, 0.0, coefficients)
    assert errors == []
    expected, tables = extract_expected(bands, 256, 256, 0.0, coefficients)
    assert tables[0][1] == 19 and tables[0][255] == 4879
    assert np.array_equal(samples(streams[0], 16, 41, 256), expected)


@pytest.mark.parametrize("levels_in,levels_out,bias,coefficients", [
    (32, 256, 0.0, (1.0, 2.0, 4.0)),     # the packed-byte path
    (32, 256, 3.0, (1.0, 2.0, 4.0)),     # packed with a bias in every byte
    (256, 256, 0.0, (1.0, 2.0, 4.0)),    # shifts with clipping
    (256, 1000, -20.0, (1.0, 1.0, 2.0)),  # shifts into pairs, clipped below 0
    (200, 65536, 5.5, (-0.5, 3.25, 1.0)),  # tables into pairs with clipping
    (16, 200, 0.0, (1 + 2 ** -30, 2.0, 8.0)),  # a single that rounds to a power of two
])
def test_band_extract_paths(lsb, levels_in, levels_out, bias, coefficients):
    bands = [random_band(141 + b, 9, 33, levels_in) for b in range(3)]
    streams, errors = run_band_extract(lsb, bands, levels_in, levels_out, bias, coefficients)
    assert errors == []
    expected = extract_expected(bands, levels_in, levels_out, bias, coefficients)
    if isinstance(expected, tuple):
        expected = expected[0]
    assert np.array_equal(samples(streams[0], 9, 33, levels_out), expected)


def test_band_extract_samples_above_the_levels_stay_in_the_tables(lsb):
    """Bands of 200 levels decoded from 8 bits hold samples up to 255: they index the tables'
    zero entries past the levels, never memory past the tables."""
    bands = [random_band(181 + b, 8, 64, 256) for b in range(3)]
    coefficients = (0.299, 0.587, 0.114)
    streams, errors = run_band_extract(lsb, bands, 200, 256, 1.0, coefficients)
    assert errors == []
    expected, _ = extract_expected(bands, 200, 256, 1.0, coefficients)
    assert (bands[0] >= 200).any()
    assert np.array_equal(samples(streams[0], 8, 64, 256), expected)


def test_band_extract_to_a_bit_band(lsb):
    bands = [random_band(151 + b, 7, 50, 256) for b in range(3)]
    streams, errors = run_band_extract(lsb, bands, 256, 2, 0.0, (0.5, 0.0, 0.0))
    assert errors == []
    assert np.array_equal(bits(streams[0], 7, 50), bands[0] != 0)


@pytest.mark.parametrize("bias,value", [(7.6, 7), (300.0, 255), (-5.0, 0)])
def test_band_extract_reading_no_band_writes_the_clipped_bias(xie, bias, value):
    """Every coefficient 0: the input is still consumed, and every line is the bias clipped to
    the output's levels."""
    bands = [random_band(161 + b, 6, 20, 256) for b in range(3)]
    streams, errors = run_band_extract(xie, bands, 256, 256, bias, (0.0, 0.0, 0.0))
    assert errors == []
    assert np.array_equal(samples(streams[0], 6, 20, 256), np.full((6, 20), value))


def test_band_extract_range_is_flo_value(xie):
    bands = [random_band(171 + b, 2, 4, 256) for b in range(3)]
    _, errors = run_band_extract(xie, bands, 256, 256, 2.0 ** 25, (0.0, 0.0, 0.0), exports=())
    assert [(e["code"], e["phototag"], xie.unpack("I", e["detail"])[0]) for e in errors[:1]] == [
        (xc.FLO_VALUE, 2, 33554432)]


# --- unconstrained data (through Unconstrain, and Constrain's HARD-CLIP back to bytes) -------

def hard_clip(values, top):
    """Constrain's float clip: above top gives top, below 0 gives 0, else truncated."""
    values = values.astype(np.float32)
    return np.where(values > top, top, np.where(values < 0, 0, np.trunc(values))).astype(np.int64)


def test_compare_of_floats(xie):
    image = random_band(191, 10, 37, 256)
    elements = [photo1(xie, image, 256), xie.unconstrain(1),
                xie.compare(2, op=LT, constant=(100.5, 0, 0)), export1(xie, 3, 2)]
    streams, errors = run(xie, elements, [(1, 0, band_bytes(image, 256))], [(4, 0)])
    assert errors == []
    assert np.array_equal(bits(streams[0], 10, 37), image < 100.5)


def test_blend_of_floats_keeps_single_precision(lsb):
    image = random_band(192, 9, 31, 256)
    elements = [photo1(lsb, image, 256), lsb.unconstrain(1),
                lsb.blend(2, constant=(40.25, 0, 0), alpha_constant=0.3),
                lsb.constrain(3, (256, 0, 0), technique=4), export1(lsb, 4, 256)]
    streams, errors = run(lsb, elements, [(1, 0, band_bytes(image, 256))], [(5, 0)])
    assert errors == []
    a = f32(0.3)
    w, k = f32(1 - a), f32(a * 40.25)
    blended = (image * w + k).astype(np.float32)
    assert np.array_equal(samples(streams[0], 9, 31, 256), hard_clip(blended, 255))


def test_band_extract_of_floats_sums_in_extended_precision(lsb):
    bands = [random_band(193 + b, 8, 29, 256) for b in range(3)]
    coefficients = (0.299, 0.587, 0.114)
    elements = [photo3(lsb, bands, 256), lsb.unconstrain(1),
                lsb.band_extract(2, 256, 1.5, coefficients),
                lsb.constrain(3, (256, 0, 0), technique=4), export1(lsb, 4, 256)]
    streams, errors = run(lsb, elements,
                          [(1, b, band_bytes(bands[b], 256)) for b in range(3)], [(5, 0)])
    assert errors == []
    total = np.full((8, 29), np.longdouble(np.float32(1.5)))
    for c, band in zip(coefficients, bands):
        total = total + np.longdouble(np.float32(c)) * band.astype(np.float32).astype(
            np.longdouble)
    assert np.array_equal(samples(streams[0], 8, 29, 256), hard_clip(total.astype(np.float32),
                                                                      255))


def test_blend_three_bands_under_a_three_band_alpha_plane_use_its_band_0(lsb):
    """The alpha input is read by its band 0 alone, which then weighs every selected band; the
    run ends (its other bands are never waited for)."""
    bands = [random_band(201 + b, 6, 21, 256) for b in range(3)]
    alpha = [random_band(204 + b, 6, 21, 256) for b in range(3)]
    elements = [photo3(lsb, bands, 256), photo3(lsb, alpha, 256),
                lsb.blend(1, alpha=2, constant=(9, 99, 199), alpha_constant=255.0),
                export3(lsb, 3, 256)]
    inputs = ([(1, b, band_bytes(bands[b], 256)) for b in range(3)]
              + [(2, b, band_bytes(alpha[b], 256)) for b in range(3)])
    streams, errors = run(lsb, elements, inputs, [(4, b) for b in range(3)])
    assert errors == []
    d = f32(1 / f32(255.0))
    for b, constant in enumerate((9, 99, 199)):
        k = f32(d * constant)
        expected = stored((1 - alpha[0] * d) * bands[b] + alpha[0] * k, 256)
        assert np.array_equal(samples(streams[b], 6, 21, 256), expected)


def test_compare_of_one_band_reads_it_whatever_the_band_mask(lsb):
    image = random_band(211, 5, 40, 256)
    elements = [photo1(lsb, image, 256), lsb.compare(1, op=GT, constant=(128, 0, 0),
                                                     band_mask=0), export1(lsb, 2, 2)]
    streams, errors = run(lsb, elements, [(1, 0, band_bytes(image, 256))], [(3, 0)])
    assert errors == []
    assert np.array_equal(bits(streams[0], 5, 40), image > 128)
