"""XIE's Dither, PasteUp and MatchHistogram elements end to end: numpy images go in
uncompressed through ImportClientPhoto, through one element and come back through
ExportClientPhoto, compared with numpy redoing the element: ordered dither as (k v + t) >> s
from the stored threshold patterns in uint32, error diffusion by a loop of its recurrence (and
against Pillow's own dither in the mean), paste-up by slice assignment with clipping, and the
histogram match by cumulative counts and the forward float32 search."""

import numpy as np
import pytest

import xie_client as xc
from test_xie_point_constrain import Flo, depth_of, export_photo, import_photo, pack, run_one
from xie_fixtures import generator, lsb, xie  # noqa: F401 (fixtures)

ERROR_DIFFUSION, ORDERED = 2, 4


# --- Dither ----------------------------------------------------------------------------------

PATTERNS = {
    1: (4, "1 0 1 0 0 1 0 1 1 0 1 0 0 1 0 1"),
    2: (4, "1 2 1 2 3 0 3 0 1 2 1 2 3 0 3 0"),
    3: (4, "1 6 0 7 5 3 4 2 0 7 1 6 4 2 5 3"),
    4: (4, "1 15 2 12 9 5 10 6 3 13 0 14 11 7 8 4"),
    5: (8, "1 28 6 26 0 29 7 27 17 9 22 14 16 8 23 15 5 25 3 30 4 24 2 31 "
           "21 13 19 11 20 12 18 10"),
    6: (8, "1 59 15 55 2 56 12 52 33 17 47 31 34 18 44 28 9 49 5 63 10 50 6 60 "
           "41 25 37 21 42 26 38 22 3 57 13 53 0 58 14 54 35 19 45 29 32 16 46 30 "
           "11 51 7 61 8 48 4 62 43 27 39 23 40 24 36 20"),
    7: (16, "1 116 28 108 6 114 26 106 0 117 29 109 7 115 27 107 "
            "65 33 92 60 70 38 90 58 64 32 93 61 71 39 91 59 "
            "17 97 9 124 22 102 14 122 16 96 8 125 23 103 15 123 "
            "81 49 73 41 86 54 78 46 80 48 72 40 87 55 79 47 "
            "5 113 25 105 3 118 30 110 4 112 24 104 2 119 31 111 "
            "69 37 89 57 67 35 94 62 68 36 88 56 66 34 95 63 "
            "21 101 13 121 19 99 11 126 20 100 12 120 18 98 10 127 "
            "85 53 77 45 83 51 75 43 84 52 76 44 82 50 74 42"),
    8: (16, "1 235 49 219 15 231 55 215 2 232 56 216 12 228 52 212 "
            "129 65 187 123 143 79 183 119 130 66 184 120 140 76 180 116 "
            "33 193 17 251 47 207 31 247 34 194 18 248 44 204 28 244 "
            "161 97 145 81 175 111 159 95 162 98 146 82 172 108 156 92 "
            "9 225 49 209 5 239 63 223 10 226 50 210 6 236 60 220 "
            "137 73 177 113 133 69 191 127 138 74 178 114 134 70 188 124 "
            "41 201 25 241 37 197 21 255 42 202 26 242 38 198 22 252 "
            "169 105 153 89 165 101 149 85 170 106 154 90 166 102 150 86 "
            "3 233 57 217 13 229 53 213 0 234 58 218 14 230 54 214 "
            "131 67 185 121 141 77 181 117 128 64 186 122 142 78 182 118 "
            "35 195 19 249 45 205 29 245 32 192 16 250 46 206 30 246 "
            "163 99 147 83 173 109 157 93 160 96 144 80 174 110 158 94 "
            "11 227 51 211 7 237 61 221 8 224 48 208 4 238 62 222 "
            "139 75 179 115 135 71 189 127 136 72 176 112 132 68 190 126 "
            "43 203 27 243 39 199 23 253 40 200 24 240 36 196 20 254 "
            "171 107 155 91 167 103 151 87 168 104 152 88 164 100 148 84"),
}


def ordered_expected(image, in_levels, out_levels, order, shift):
    columns, text = PATTERNS[order if 1 <= order <= 7 else 8]
    indices = np.array(text.split(), np.uint32)
    rows = len(indices) // columns
    n = order if 1 <= order <= 7 else 8
    unit = 1 << shift
    pattern = indices.reshape(rows, columns)
    thresholds = ((unit // 2 + unit * pattern.astype(np.uint64)) >> n).astype(np.uint32)
    scale = np.uint32(int((out_levels - 1) * unit / (in_levels - 1)))
    height, width = image.shape
    out = np.zeros((height, width), np.uint32)
    for y in range(height):
        start = rows if rows < columns and (y & rows) else 0
        cols = (start + np.arange(width)) % columns
        t = thresholds[y & (rows - 1), cols]
        out[y] = (scale * image[y].astype(np.uint32) + t) >> np.uint32(shift)
    return out


def diffusion_expected(image, in_levels, out_levels):
    """The recurrence with float32 error lines and a wide sum (float64 holds it exactly for
    these images)."""
    h = np.float32((in_levels - 1) / (out_levels - 1))
    half, inverse = float(h / np.float32(2)), float(np.float32(1) / h)
    height, width = image.shape
    previous = np.zeros(width + 2, np.float32)
    out = np.zeros((height, width), np.int64)
    for y in range(height):
        current = np.zeros(width + 2, np.float32)
        e = 0.0
        for x in range(width):
            f = (float(image[y, x]) + 0.4375 * e + 0.0625 * float(previous[x])
                 + 0.3125 * float(previous[x + 1]) + 0.1875 * float(previous[x + 2]))
            q = min(max(int((f + half) * inverse), 0), out_levels - 1)
            out[y, x] = q
            e = float(np.float32(f - q * float(h)))
            current[x + 1] = e
        previous = current
    return out


def dither(x, image, in_levels, out_levels, technique, order=None):
    params = b"" if order is None else x.pack("B3x", order)
    return run_one(x, [image], [in_levels],
                   lambda s: x.dither(s, (out_levels, 0, 0), 7, technique, params),
                   [out_levels])[0]


@pytest.mark.parametrize("order", range(1, 10))
def test_ordered_dither_byte_to_bits_and_levels(xie, order):
    rng = generator(order)
    image = rng.integers(0, 256, (37, 45))
    for out_levels in (2, 5):
        got = dither(xie, image, 256, out_levels, ORDERED, order)
        assert np.array_equal(got, ordered_expected(image, 256, out_levels, order, 22))


def test_ordered_dither_pair_input_and_checkerboard(lsb):
    rng = generator(20)
    image = rng.integers(0, 1000, (20, 33))
    got = dither(lsb, image, 1000, 7, ORDERED, 5)
    assert np.array_equal(got, ordered_expected(image, 1000, 7, 5, 14))
    # Order 1 turns a flat 128 into a checkerboard.
    flat = np.full((8, 8), 128)
    board = dither(lsb, flat, 256, 2, ORDERED, 1)
    assert np.array_equal(board, (np.indices((8, 8)).sum(axis=0) + 1) % 2)


@pytest.mark.parametrize("value", [0, 128, 255])
def test_error_diffusion_of_constant_images(xie, value):
    image = np.full((16, 40), value)
    got = dither(xie, image, 256, 2, ERROR_DIFFUSION)
    assert np.array_equal(got, diffusion_expected(image, 256, 2))
    if value == 0:
        assert not got.any()
    if value == 255:
        assert got.all()
    if value == 128:
        assert abs(got.mean() - 128 / 255) < 0.02


def test_error_diffusion_to_levels_and_pillow(lsb):
    from PIL import Image
    rng = generator(30)
    ramp = (np.arange(96)[None, :] * 255 // 95 + np.zeros((64, 1), np.int64))
    noisy = np.clip(ramp + rng.integers(-20, 21, ramp.shape), 0, 255)
    for image in (ramp, noisy):
        got = dither(lsb, image, 256, 2, ERROR_DIFFUSION)
        pil = np.asarray(Image.fromarray(image.astype(np.uint8)).convert("1")) != 0
        assert abs(got.mean() - pil.mean()) < 0.01
        many = dither(lsb, image, 256, 6, ERROR_DIFFUSION)
        assert many.max() <= 5
        assert abs(many.mean() * 51 - image.mean()) < 0.01 * 255


def test_equal_levels_pass_through_and_bit_input_refused(lsb):
    rng = generator(40)
    image = rng.integers(0, 16, (9, 11))
    for technique in (ERROR_DIFFUSION, ORDERED):
        got = dither(lsb, image, 16, 16, technique, 3 if technique == ORDERED else None)
        assert np.array_equal(got, image)
    bits = rng.integers(0, 2, (5, 7))
    flo = Flo(lsb)
    src = flo.add(import_photo(lsb, [bits], [2]), [pack(bits, 1)])
    tag = flo.add(lsb.dither(src, (2, 0, 0), 7, ORDERED, lsb.pack("B3x", 2)))
    out = flo.add(export_photo(lsb, tag, [2]))
    flo.run(out, [2], 7, 5, expect_error=xc.FLO_IMPLEMENTATION)


def test_dither_selected_band_of_three(lsb):
    rng = generator(50)
    images = [rng.integers(0, 256, (10, 12)) for _ in range(3)]
    out = run_one(lsb, images, [256] * 3,
                  lambda s: lsb.dither(s, (2, 4, 8), 0b101, ORDERED, lsb.pack("B3x", 4)),
                  [2, 256, 8])
    assert np.array_equal(out[0], ordered_expected(images[0], 256, 2, 4, 22))
    assert np.array_equal(out[1], images[1])
    assert np.array_equal(out[2], ordered_expected(images[2], 256, 8, 4, 22))


# --- PasteUp ---------------------------------------------------------------------------------

def paste_expected(width, height, constant, tiles, levels):
    if constant <= 0:
        fill = 0
    elif levels <= constant:
        fill = levels - 1
    else:
        fill = min(int(constant + 0.5), levels - 1)
    out = np.full((height, width), fill, np.int64)
    for image, x, y in tiles:
        th, tw = image.shape
        x0, y0 = max(x, 0), max(y, 0)
        x1, y1 = min(x + tw, width), min(y + th, height)
        if x0 < x1 and y0 < y1:
            out[y0:y1, x0:x1] = image[y0 - y:y1 - y, x0 - x:x1 - x]
    return out


def paste(x, width, height, constants, tiles, levels, unconstrained=False):
    """tiles: [(bands, dx, dy)]; the exported bands."""
    flo = Flo(x)
    tags = []
    for bands, dx, dy in tiles:
        tag = flo.add(import_photo(x, bands, levels),
                      [pack(b, depth_of(v)) for b, v in zip(bands, levels)])
        if unconstrained:
            tag = flo.add(x.unconstrain(tag))
        tags.append((tag, dx, dy))
    tag = flo.add(x.paste_up(width, height, tags, constants))
    if unconstrained:
        tag = flo.add(x.constrain(tag, tuple(levels) + (0,) * (3 - len(levels)), 4))
    out = flo.add(export_photo(x, tag, levels))
    return flo.run(out, levels, width, height)


def test_paste_up_clips_overlaps_and_skips(xie):
    rng = generator(60)
    a = rng.integers(0, 256, (10, 10))
    b = rng.integers(0, 256, (12, 7))
    c = rng.integers(0, 256, (4, 4))
    d = rng.integers(0, 256, (5, 6))
    tiles = [(a, -5, -3), (b, 3, 2), (c, 30, 1), (d, 20, 15), (a, 2, -20)]
    got = paste(xie, 24, 18, (9.0, 0, 0), [([t], dx, dy) for t, dx, dy in tiles], [256])[0]
    assert np.array_equal(got, paste_expected(24, 18, 9.0, tiles, 256))
    # Columns 5-9 of the first tile's lines 3-9 at the corner, where the second does not cover.
    assert np.array_equal(got[0:2, 0:3], a[3:5, 5:8])


def test_paste_up_tiles_below_and_no_tile_inside(lsb):
    rng = generator(61)
    a = rng.integers(0, 16, (3, 5))
    b = rng.integers(0, 16, (40, 2))
    tiles = [(a, 1, 30), (b, 0, 5), (a, 100, 100)]
    got = paste(lsb, 8, 36, (3.0, 0, 0), [([t], dx, dy) for t, dx, dy in tiles], [16])[0]
    assert np.array_equal(got, paste_expected(8, 36, 3.0, tiles, 16))
    only_outside = paste(lsb, 6, 4, (5.0, 0, 0), [([a], -10, 0)], [16])[0]
    assert np.array_equal(only_outside, np.full((4, 6), 5))


@pytest.mark.parametrize("constant,levels", [(0.49, 2), (0.5, 2), (300.0, 256), (255.6, 256),
                                             (-2.0, 256), (99.5, 1000)])
def test_paste_up_constants(lsb, constant, levels):
    tile = np.zeros((2, 2), np.int64)
    got = paste(lsb, 9, 5, (constant, 0, 0), [([tile], 3, 1)], [levels])[0]
    assert np.array_equal(got, paste_expected(9, 5, constant, [(tile, 3, 1)], levels))


def test_paste_up_three_bands_and_floats(lsb):
    rng = generator(62)
    levels = [256, 16, 2]
    first = [rng.integers(0, v, (6, 9)) for v in levels]
    second = [rng.integers(0, v, (5, 4)) for v in levels]
    constants = (7.0, 300.0, 0.5)
    tiles = [(first, -2, 3), (second, 6, -1)]
    got = paste(lsb, 11, 8, constants, tiles, levels)
    for band, v in enumerate(levels):
        want = paste_expected(11, 8, constants[band],
                              [(t[band], dx, dy) for t, dx, dy in tiles], v)
        assert np.array_equal(got[band], want), band
    floats = paste(lsb, 11, 8, (7.0, 0, 0), [([t[0]], dx, dy) for t, dx, dy in tiles], [256],
                   unconstrained=True)[0]
    assert np.array_equal(floats, paste_expected(11, 8, 7.0,
                                                 [(t[0], dx, dy) for t, dx, dy in tiles], 256))


# --- MatchHistogram --------------------------------------------------------------------------

def flat_mapping(image, levels, inside=None):
    counts = np.bincount(image[inside] if inside is not None else image.ravel(),
                         minlength=levels)[:levels].astype(np.uint64)
    p = np.full(levels, np.float32(1 / levels), np.float32)
    s = float(p.astype(np.float64).sum()) or 1.0
    cumulative = (np.cumsum(p.astype(np.float64)) / s).astype(np.float32)
    total = int(counts.sum()) or 1
    mapping, e, j = [], 0, 0
    for k in range(levels):
        e += int(counts[k])
        f = np.float32(e / total)
        g, result = np.float32(99.0), levels - 1
        while j < levels:
            h = np.float32(abs(f - cumulative[j]))
            if h == 0:
                result = j
                break
            if h < g:
                g, j = h, j + 1
            elif h == g:
                j += 1
            else:
                result = j - 1
                break
        mapping.append(result)
        j = result
    return np.array(mapping)


def match(x, image, levels, technique, params=b""):
    return run_one(x, [image], [levels], lambda s: x.match_histogram(s, technique, params),
                   [levels])[0]


def test_match_histogram_flat_exact(xie):
    rng = generator(70)
    image = np.clip(rng.normal(60, 20, (30, 41)), 0, 255).astype(np.int64)
    got = match(xie, image, 256, 2)
    assert np.array_equal(got, flat_mapping(image, 256)[image])
    one = np.full((5, 7), 9)
    got = match(xie, one, 16, 2)
    assert np.array_equal(got, np.full((5, 7), 15))


def test_match_histogram_shapes_monotone(lsb):
    rng = generator(71)
    image = rng.integers(0, 256, (32, 32))
    for technique, params in [(4, lsb.histogram_gaussian(mean=128.0, sigma=30.0)),
                              (6, lsb.histogram_hyperbolic(constant=2.0)),
                              (6, lsb.histogram_hyperbolic(constant=-2.0, shape=1))]:
        got = match(lsb, image, 256, technique, params)
        order = np.argsort(image.ravel(), kind="stable")
        mapped = got.ravel()[order]
        assert np.all(np.diff(mapped.astype(np.int64)) >= 0)
        assert got.max() <= 255
