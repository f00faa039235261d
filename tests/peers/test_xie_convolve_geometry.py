"""XIE's neighbourhood elements Convolve and Geometry end to end: numpy images go in
uncompressed through ImportClientPhoto, through the element and come back through
ExportClientPhoto. Convolve is compared with numpy padding the image with the constant, summing
in float64, rounding to float32, truncating and clamping. Geometry's nearest neighbour is
trunc(u), trunc(v) exactly, flips and quarter turns equal PIL's transpose, bilinear and GAUSSIAN
lie within 1 of the interpolation, ANTIALIAS 2x2 reductions are the truncated block means with
the last column and line using the block's first only."""

import numpy as np
import pytest
from PIL import Image as PilImage

import xie_client as xc
from test_xie_arith_logical import (Image, check, export_photo, import_photo, plane_mask, roi_mask,
                                    stream, unpack)
from test_xie_photo import get_all
from xie_fixtures import generator, lsb, xie  # noqa: F401 (fixtures)

NEAREST, BILINEAR, ANTIALIAS, GAUSSIAN = 12, 8, 2, 10


def run(x, image, element, shape, flo_id=9):
    """Imports image, runs element(src tag) and exports an image of the source's levels and
    the given (height, width); returns the output bands as arrays (or raises on flo errors)."""
    elements = [import_photo(x, image), element(1)]
    height, width = shape
    out = Image([np.zeros((height, width), np.int64) for _ in image.bands], image.levels)
    elements.append(export_photo(x, 2, out))
    space = x.info["rid_base"] + 0x40 + flo_id
    x.resource(xc.CREATE_PHOTOSPACE, space)
    x.execute_immediate(space, flo_id, b"".join(elements), count=3, notify=True)
    for band, samples in enumerate(image.bands):
        x.put_client_data(space, flo_id, 1, stream(samples, image.levels[band]), final=True,
                          band=band)
    errors = [x.flo_error(e) for e in x.errors_until_sync()]
    assert errors == []
    bands = [unpack(get_all(x, space, flo_id, 3, band), shape, image.levels[band])
             for band in range(len(image.bands))]
    errors = [x.flo_error(e) for e in x.errors_until_sync()]
    x.events.clear()
    x.resource(xc.DESTROY_PHOTOSPACE, space)
    assert errors == []
    return bands


# --- Geometry --------------------------------------------------------------------------------

def geometry(x, width, height, coefficients, constant=(0, 0, 0), technique=NEAREST,
             params=b"", band_mask=7):
    return lambda src: x.geometry(src, width, height, coefficients, constant, band_mask,
                                  technique, params)


def f32(v):
    return float(np.float32(v))


def positions(shape, coefficients):
    """(u, v) of every output pixel, stepped by additions as the server does."""
    a, b, c, d, tx, ty = (f32(v) for v in coefficients)
    height, width = shape
    y = np.arange(height, dtype=np.float64)[:, None]
    xs = np.arange(width, dtype=np.float64)[None, :]
    u = b * y + tx + a * xs
    v = d * y + ty + c * xs
    return u, v


def nearest(samples, shape, coefficients, constant):
    u, v = positions(shape, coefficients)
    h, w = samples.shape
    inside = (u > -1) & (u < w) & (v > -1) & (v < h)
    col = np.where(inside, np.trunc(u), 0).astype(np.int64)
    row = np.where(inside, np.trunc(v), 0).astype(np.int64)
    return np.where(inside, samples[row, col], constant)


def bilinear(samples, shape, coefficients, constant):
    """The interpolation, with + 0.5 and truncation; positions between -1 and 0 extrapolate and
    their results keep their low 8 bits, as the element stores them. Without b and c the last
    source line pairs with itself; otherwise it has no neighbour below and gives the constant."""
    u, v = positions(shape, coefficients)
    h, w = samples.shape
    scale_only = coefficients[1] == 0 and coefficients[2] == 0
    inside = (u > -1) & (u < w - 1) & (v > -1) & (v < (h if scale_only else h - 1))
    e = np.where(inside, np.trunc(u), 0).astype(np.int64)
    r = np.where(inside, np.trunc(v), 0).astype(np.int64)
    r1 = np.minimum(r + 1, h - 1)
    fx, fy = u - e, v - r
    p = samples.astype(np.float64)
    value = ((1 - fx) * (1 - fy) * p[r, e] + fx * (1 - fy) * p[r, e + 1]
             + (1 - fx) * fy * p[r1, e] + fx * fy * p[r1, e + 1])
    return np.where(inside, np.trunc(value + 0.5).astype(np.int64) & 255, constant)


def within_one_byte(got, want):
    """|got - want| <= 1 counted round the byte (255 and 0 are neighbours after a wrap)."""
    d = np.abs(got - want) % 256
    return np.minimum(d, 256 - d).max() <= 1


@pytest.mark.parametrize("coefficients,shape", [
    ((1, 0, 0, 1, 0, 0), (23, 37)),           # identity
    ((2, 0, 0, 2, 0, 0), (11, 18)),           # halving
    ((0.5, 0, 0, 0.25, 0, 0), (60, 70)),      # enlarging
    ((1, 0, 0, 1, -0.5, 3), (23, 37)),        # half-pixel shift: column 0 samples column 0
    ((0.8, 0.3, -0.3, 0.8, 4, 9), (30, 41)),  # rotation with scale: the general kernels
    ((1, 0, 0, 1, 100, 0), (5, 6)),           # entirely outside
], ids=["identity", "half", "enlarge", "shift", "rotate", "outside"])
def test_geometry_nearest_is_trunc_of_the_position(xie, coefficients, shape):
    rng = generator(1)
    image = Image.random(rng, 37, 23, [256])
    got = run(xie, image, geometry(xie, shape[1], shape[0], coefficients, (17, 0, 0)), shape)
    want = nearest(image.bands[0], shape, coefficients, 17)
    assert np.array_equal(got[0], want)


@pytest.mark.parametrize("coefficients,method", [
    ((-1, 0, 0, 1, 36, 0), PilImage.Transpose.FLIP_LEFT_RIGHT),
    ((1, 0, 0, -1, 0, 22), PilImage.Transpose.FLIP_TOP_BOTTOM),
    ((0, -1, 1, 0, 36, 0), PilImage.Transpose.ROTATE_90),
    ((0, 1, -1, 0, 0, 22), PilImage.Transpose.ROTATE_270),
    ((-1, 0, 0, -1, 36, 22), PilImage.Transpose.ROTATE_180),
], ids=["flip-lr", "flip-tb", "rot90", "rot270", "rot180"])
def test_geometry_flips_and_quarter_turns_match_pil(xie, coefficients, method):
    rng = generator(2)
    image = Image.random(rng, 37, 23, [256, 16, 256])
    want = [np.asarray(PilImage.fromarray(b.astype(np.uint8)).transpose(method), np.int64)
            for b in image.bands]
    shape = want[0].shape
    got = run(xie, image, geometry(xie, shape[1], shape[0], coefficients), shape)
    for g, w in zip(got, want):
        assert np.array_equal(g, w)


def test_geometry_bits_and_pairs_nearest(lsb):
    rng = generator(3)
    for levels in (2, 1000):
        image = Image.random(rng, 45, 19, [levels])
        coefficients = (0.7, 0.2, -0.1, 1.3, 2, 1)
        got = run(lsb, image, geometry(lsb, 40, 15, coefficients, (1, 0, 0)), (15, 40))
        assert np.array_equal(got[0], nearest(image.bands[0], (15, 40), coefficients, 1))


@pytest.mark.parametrize("coefficients", [
    (1, 0, 0, 1, 0, 0), (0.45, 0, 0, 0.6, 0.3, 0.2), (0.9, 0.4, -0.4, 0.9, 5, 8)],
    ids=["identity", "scale", "rotate"])
def test_geometry_bilinear_within_one(xie, coefficients):
    rng = generator(4)
    image = Image.random(rng, 31, 25, [256])
    shape = (25, 31)
    got = run(xie, image, geometry(xie, 31, 25, coefficients, (9, 0, 0), BILINEAR), shape)
    want = bilinear(image.bands[0], shape, coefficients, 9)
    assert within_one_byte(got[0], want)
    if coefficients[0] == 1:
        assert (got[0][:, -1] == 9).all()  # the last source column has no right neighbour


def test_geometry_constant_is_limited_to_the_levels(lsb):
    image = Image.random(generator(5), 8, 8, [256])
    got = run(lsb, image, geometry(lsb, 6, 5, (1, 0, 0, 1, 50, 50), (300, 0, 0)), (5, 6))
    assert (got[0] == 255).all()


def test_geometry_unselected_bands_pass_through(lsb):
    rng = generator(6)
    image = Image.random(rng, 12, 10, [256, 256, 256])
    coefficients = (-1, 0, 0, 1, 11, 0)
    got = run(lsb, image, geometry(lsb, 12, 10, coefficients, band_mask=2), (10, 12))
    assert np.array_equal(got[0], image.bands[0])
    assert np.array_equal(got[1], image.bands[1][:, ::-1])
    assert np.array_equal(got[2], image.bands[2])


def antialias_halves(samples, bits=False, rows_lowered=True):
    """2x2 block means; the last output column and line use the block's first column or line
    only. The general kernel (rows_lowered False, c = 0) keeps the line's unlowered rows, three
    of them inside the image."""
    h, w = samples.shape
    out = np.zeros((h // 2, w // 2), np.int64)
    for y in range(h // 2):
        for x in range(w // 2):
            if rows_lowered:
                rows = [2 * y] if y == h // 2 - 1 else [2 * y, 2 * y + 1]
            else:
                rows = list(range(2 * y, min(2 * y + 2, h - 1) + 1))
            cols = [2 * x] if x == w // 2 - 1 else [2 * x, 2 * x + 1]
            block = samples[np.ix_(rows, cols)]
            if bits:
                out[y, x] = 1 if 8 * block.sum() // 7 >= block.size else 0
            else:
                out[y, x] = block.sum() // block.size
    return out


@pytest.mark.parametrize("general", [False, True], ids=["scale", "general"])
def test_geometry_antialias_halving_means(xie, general):
    rng = generator(7)
    image = Image.random(rng, 24, 18, [256])
    # A tiny b takes the general kernel; its first pixel of each line keeps its column bounds
    # unlowered, so only the others are compared.
    b = 1e-9 if general else 0
    got = run(xie, image, geometry(xie, 12, 9, (2, b, 0, 2, 0, 0), technique=ANTIALIAS), (9, 12))
    want = antialias_halves(image.bands[0], rows_lowered=not general)
    if general:
        assert np.array_equal(got[0][:, 1:], want[:, 1:])
    else:
        assert np.array_equal(got[0], want)


def test_geometry_antialias_identity_and_bits(lsb):
    rng = generator(8)
    image = Image.random(rng, 16, 12, [256])
    got = run(lsb, image, geometry(lsb, 16, 12, (1, 0, 0, 1, 0, 0), technique=ANTIALIAS),
              (12, 16))
    assert np.array_equal(got[0], image.bands[0])
    samples = np.array([[1, 1, 1, 1, 0, 1], [1, 1, 1, 0, 1, 1], [0, 1, 1, 1, 0, 0],
                        [1, 1, 1, 1, 0, 0], [1, 1, 0, 0, 1, 1], [0, 0, 0, 0, 1, 1]])
    bits = Image([samples], [2])
    got = run(lsb, bits, geometry(lsb, 3, 3, (2, 0, 0, 2, 0, 0), technique=ANTIALIAS), (3, 3))
    # A full block gives 1, three of four give 0 (24 / 7 = 3 < 4).
    assert got[0].tolist() == antialias_halves(samples, bits=True).tolist()
    assert got[0][0].tolist()[:2] == [1, 0]


def gaussian(samples, shape, coefficients, radius, sigma, normalize, simple, constant, top):
    u, v = positions(shape, coefficients)
    h, w = samples.shape
    out = np.zeros(shape)
    f = (-1.0 if simple else -0.5) / (sigma * sigma)
    for y in range(shape[0]):
        for x in range(shape[1]):
            r0, c0 = int(np.trunc(v[y, x] + 1 - radius)), int(np.trunc(u[y, x] + 1 - radius))
            rows = range(max(r0, 0), min(r0 + 2 * radius - 1, h - 1) + 1)
            cols = range(max(c0, 0), min(c0 + 2 * radius - 1, w - 1) + 1)
            if not rows or not cols:
                out[y, x] = constant
                continue
            total = 0.0
            for i in rows:
                for j in cols:
                    s = f * ((i - v[y, x]) ** 2 + (j - u[y, x]) ** 2)
                    total += (2.0 ** s if simple else np.exp(s)) * samples[i, j]
            out[y, x] = np.trunc(min(normalize * total, top))
    return out


@pytest.mark.parametrize("simple,normalize", [(0, 0.16), (1, 0.3), (0, 50.0)],
                         ids=["exp", "pow", "saturating"])
def test_geometry_gaussian_within_one(lsb, simple, normalize):
    rng = generator(9)
    image = Image.random(rng, 20, 16, [256])
    coefficients = (0.7, 0.1, -0.1, 0.8, 1, 2)
    params = lsb.geometry_gaussian(radius=2, simple=simple, sigma=1.0, normalize=normalize)
    got = run(lsb, image, geometry(lsb, 18, 14, coefficients, (5, 0, 0), GAUSSIAN, params),
              (14, 18))
    want = gaussian(image.bands[0], (14, 18), coefficients, 2, f32(1.0), f32(normalize), simple,
                    5, 255)
    assert np.abs(got[0] - want).max() <= 1


# --- Convolve --------------------------------------------------------------------------------

def convolve_expected(samples, kernel, constant, levels, float_data=False):
    """numpy: the image padded with the constant (truncated for integer data inside the rows
    above and below, the float constant for the columns beside), float64 sums rounded to
    float32, truncated and clamped."""
    k = kernel.shape[0]
    n = k // 2
    h, w = samples.shape
    c32 = np.float32(constant)
    row_value = c32 if float_data else np.trunc(c32)
    padded = np.full((h + 2 * n, w + 2 * n), np.nan)
    padded[n:n + h, n:n + w] = samples
    padded[:n, n:n + w] = row_value
    padded[n + h:, n:n + w] = row_value
    weights = kernel.astype(np.float32).astype(np.float64)
    total = np.zeros((h, w))
    edge = np.zeros((h, w), np.float32)
    column_sums = weights.astype(np.float32).sum(axis=0, dtype=np.float32) * c32
    for c in range(k):
        window = padded[:, c:c + w]
        outside = np.isnan(window[n:n + h])
        for r in range(k):
            part = window[r:r + h]
            total += np.where(np.isnan(part), 0.0, weights[r, c] * np.nan_to_num(part))
        if constant != 0:
            edge += np.where(outside, column_sums[c], np.float32(0))
    value = total.astype(np.float32) + edge
    if float_data:
        return value
    return np.clip(np.trunc(value), 0, levels - 1).astype(np.int64)


def convolve(x, kernel, constant=(0, 0, 0), band_mask=7, domain=(0, 0, 0)):
    size = kernel.shape[0]
    return lambda src: x.convolve(src, list(kernel.flatten()), size, 2,
                                  x.convolve_constant(constant), band_mask,
                                  (domain[0], domain[1], 3 if domain[2] else 0))


@pytest.mark.parametrize("constant,corner,edge,middle", [(90, 90, 90, 90), (0, 40, 60, 90)],
                         ids=["constant-90", "constant-0"])
def test_convolve_ninths_on_a_flat_image(xie, constant, corner, edge, middle):
    image = Image([np.full((6, 7), 90)], [256])
    kernel = np.full((3, 3), 1 / 9, np.float32)
    got = run(xie, image, convolve(xie, kernel, (constant, 0, 0)), (6, 7))[0]
    assert got[0, 0] == got[-1, -1] == got[0, -1] == got[-1, 0] == corner
    assert got[0, 3] == got[3, 0] == got[-1, 3] == got[3, -1] == edge
    assert (got[1:-1, 1:-1] == middle).all()


@pytest.mark.parametrize("size,constant", [(3, 0), (3, 17.6), (5, 200), (7, 3)])
def test_convolve_eighths_match_numpy(xie, size, constant):
    rng = generator(20 + size)
    image = Image.random(rng, 29, 5, [256])  # 5 lines: rows above and below the image
    kernel = (rng.integers(-3, 9, (size, size)) / 8).astype(np.float32)
    got = run(xie, image, convolve(xie, kernel, (constant, 0, 0)), (5, 29))[0]
    assert np.array_equal(got, convolve_expected(image.bands[0], kernel, constant, 256))


def test_convolve_pairs_clamp_and_unselected_bands(lsb):
    rng = generator(30)
    image = Image.random(rng, 17, 13, [1000, 256, 256])
    kernel = (rng.integers(-8, 16, (3, 3)) / 8).astype(np.float32)
    got = run(lsb, image, convolve(lsb, kernel, (5, 0, 0), band_mask=5), (13, 17))
    assert np.array_equal(got[0], convolve_expected(image.bands[0], kernel, 5, 1000))
    assert np.array_equal(got[1], image.bands[1])
    assert np.array_equal(got[2], convolve_expected(image.bands[2], kernel, 0, 256))


@pytest.mark.parametrize("domain,levels,band_mask,offset", [
    ("roi", [256], 7, (-3, 2)),
    ("plane", [256], 7, (4, -1)),
    ("plane", [256, 16, 1000], 5, (-2, 3)),
], ids=["roi", "control-plane", "control-plane-three-bands"])
def test_convolve_inside_a_domain_matches_numpy(xie, domain, levels, band_mask, offset):
    """Inside the domain the whole neighbourhood counts (pixels outside it included); outside
    it every pixel is the source's."""
    rng = generator(40)
    image = Image.random(rng, 41, 23, levels)
    kernel = (rng.integers(-3, 9, (5, 5)) / 16).astype(np.float32)
    constants = (12, 3, 40)
    shape = image.bands[0].shape
    if domain == "roi":
        rectangles = [(2, 1, 10, 5), (8, 4, 12, 9), (30, 15, 30, 30), (0, 20, 41, 1)]
        inside = roi_mask(shape, rectangles, offset)
        kwargs = {"rectangles": rectangles}
    else:
        plane = Image.random(rng, 39, 20, [2])
        inside = plane_mask(shape, plane.bands[0], offset)
        kwargs = {"plane": plane}
    want = []
    for band, samples in enumerate(image.bands):
        if band_mask & (1 << band):
            full = convolve_expected(samples, kernel, constants[band], levels[band])
            want.append(np.where(inside, full, samples))
        else:
            want.append(samples)
    check(xie, image, image.with_bands(want), lambda src1, roi, **_: xie.convolve(
        src1, list(kernel.flatten()), 5, 2, xie.convolve_constant(constants), band_mask,
        (*offset, roi)), **kwargs)
