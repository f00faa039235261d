"""XIE's colour elements end to end in both byte orders: ConvertToRGB and ConvertFromRGB
(YCbCr exactly against numpy redoing the 2^20 fixed point, and within 1 of Pillow; YCC, CIEXYZ
and CIELAB within a tolerance), and on an 8-bit PseudoColor display ConvertFromIndex against the
colormap's own QueryColors."""
import numpy as np
import pytest
import xcffib.xproto as xp
from PIL import Image

import xie_client as xc

from test_xie_point_constrain import Flo, depth_of, export_photo, import_photo, pack, run_one
from xie_client import XieClient
from xie_fixtures import palette, xie  # noqa: F401 (fixtures)

ORDERS = ["<", ">"]
HARD_CLIP = 4
LUMA = (0.299, 0.587, 0.114)


def f32(v):
    return np.float32(v)


def fixed_point(matrix, offsets, in_levels, out_levels, to_rgb_bias=None):
    """The element's fitted integer coefficients: the f32 matrix scaled to the levels (column by
    1/(L_in - 1), row by top), the biases folded into offsets, each truncated times 2^20."""
    m = np.array([f32(v) for v in matrix], np.float32).reshape(3, 3)
    for j in range(3):
        m[:, j] = (m[:, j].astype(np.float64) * (1.0 / (in_levels[j] - 1))).astype(np.float32)
    for r in range(3):
        m[r, :] = (m[r, :].astype(np.float64) * (out_levels[r] - 1)).astype(np.float32)
    o = np.array([f32(v) for v in offsets], np.float32)
    if to_rgb_bias:
        o = np.array([f32(-(m[r].astype(np.float64) @ o.astype(np.float64))) for r in range(3)],
                     np.float32)
    c = np.trunc(m.astype(np.float64) * 1048576.0).astype(np.int64)
    off = np.trunc(o.astype(np.float64) * 1048576.0).astype(np.int64)
    return c, off


def run_fixed(c, off, bands, out_levels):
    s = np.stack([b.astype(np.int64) for b in bands])
    out = []
    for r in range(3):
        v = off[r] + c[r, 0] * s[0] + c[r, 1] * s[1] + c[r, 2] * s[2] + 524288
        v = np.where(v < 0, 0, v >> 20)
        out.append(np.minimum(v, out_levels[r] - 1))
    return out


def ycbcr_to_rgb_matrix(lr, lg, lb):
    lg = min(max(lg, 0.01), 0.99)
    return [1, 0, 2 - 2 * lr,
            (1 - lr - lb) / lg, -2 * lb * (1 - lb) / lg, -2 * lr * (1 - lr) / lg,
            1, 2 - 2 * lb, 0]


def ycbcr_from_rgb_matrix(lr, lg, lb):
    lr, lg, lb = (min(max(v, 0.01), 0.99) for v in (lr, lg, lb))
    return [lr, lg, lb,
            -0.5 * lr / (1 - lb), -0.5 * lg / (1 - lb), 0.5,
            0.5, -0.5 * lg / (1 - lr), -0.5 * lb / (1 - lr)]


def f32_luma():
    return tuple(float(f32(v)) for v in LUMA)


def convert(x, images, technique, params, to_rgb, out_levels=(256, 256, 256),
            in_levels=(256, 256, 256)):
    element = (lambda src: x.convert_to_rgb(src, technique, params)) if to_rgb else \
        (lambda src: x.convert_from_rgb(src, technique, params))
    return run_one(x, images, in_levels, element, out_levels)


def planes(pixels):
    """(h, w, 3) uint8 -> three (h, w) planes."""
    return [pixels[:, :, k].copy() for k in range(3)]


def test_ycbcr_to_rgb_fixed_points(xie):
    ycc = np.array([[[128, 128, 128], [255, 128, 128], [0, 128, 128], [30, 0, 255]]],
                   np.uint8)
    out = convert(xie, planes(ycc), 6, xie.ycbcr_to_rgb(), True)
    got = np.stack(out, axis=-1)
    assert got[0, 0].tolist() == [128, 128, 128]
    assert got[0, 1].tolist() == [255, 255, 255]
    assert got[0, 2].tolist() == [0, 0, 0]


@pytest.mark.parametrize("to_rgb", [True, False], ids=["to-rgb", "from-rgb"])
def test_ycbcr_fixed_point_exact_and_near_pillow(xie, to_rgb):
    rng = np.random.default_rng(11 + to_rgb)
    pixels = rng.integers(0, 256, (24, 37, 3), dtype=np.uint8)
    pixels[0, :4] = [[128, 128, 128], [255, 128, 128], [0, 128, 128], [255, 255, 255]]
    bands = planes(pixels)
    lr, lg, lb = f32_luma()
    if to_rgb:
        params = xie.ycbcr_to_rgb()
        c, off = fixed_point(ycbcr_to_rgb_matrix(lr, lg, lb), (0, 128, 128), (256,) * 3,
                             (256,) * 3, to_rgb_bias=True)
        reference = np.asarray(Image.fromarray(pixels, "YCbCr").convert("RGB"))
    else:
        params = xie.ycbcr_from_rgb()
        c, off = fixed_point(ycbcr_from_rgb_matrix(lr, lg, lb), (0, 128, 128), (256,) * 3,
                             (256,) * 3)
        reference = np.asarray(Image.fromarray(pixels, "RGB").convert("YCbCr"))
    out = convert(xie, bands, 6, params, to_rgb)
    expected = run_fixed(c, off, bands, (256,) * 3)
    for band in range(3):
        assert np.array_equal(out[band], expected[band]), band
        diff = np.abs(out[band].astype(int) - reference[:, :, band].astype(int))
        assert diff.max() <= 1, (band, diff.max())


def test_ycbcr_round_trip_with_other_levels(xie):
    """RGB of 64 levels to YCbCr of 256 and back to 64: the 16-bit path is not taken (every band
    fits a byte) and the colours come back within one level."""
    rng = np.random.default_rng(5)
    bands = [rng.integers(0, 64, (9, 10), dtype=np.uint8) for _ in range(3)]
    flo = Flo(xie)
    src = flo.add(import_photo(xie, bands, (64,) * 3), [pack(b, 6) for b in bands])
    mid = flo.add(xie.convert_from_rgb(src, 6, xie.ycbcr_from_rgb()))
    back = flo.add(xie.convert_to_rgb(mid, 6, xie.ycbcr_to_rgb(levels=(64, 64, 64))))
    out = flo.add(export_photo(xie, back, (64,) * 3))
    got = flo.run(out, (64,) * 3, 10, 9)
    for band in range(3):
        assert np.abs(got[band].astype(int) - bands[band].astype(int)).max() <= 1


def test_ycbcr_sixteen_bit_and_bit_bands(xie):
    """Output of 65536 levels takes the 16-bit path; a bit output band is set where non-zero."""
    bands = [np.array([[0, 255, 128, 10]], np.uint8)] * 3
    out = convert(xie, bands, 6, xie.ycbcr_from_rgb(levels=(65536, 2, 256), bias=(0, 0, 0)),
                  False, out_levels=(65536, 2, 256))
    lr, lg, lb = f32_luma()
    y = (lr + lg + lb) * np.array([0, 255, 128, 10]) / 255 * 65535
    assert np.abs(out[0][0].astype(float) - y).max() <= 2
    # Gray input: Cb and Cr are 0 (no bias), so the bit band is clear.
    assert out[1].tolist() == [[0, 0, 0, 0]]


def hard_clip_chain(x, images, first, second=None, levels=256):
    """images -> first [-> second] (float output) -> Constrain HARD-CLIP -> export bytes."""
    flo = Flo(x)
    src = flo.add(import_photo(x, images, (256,) * 3), [pack(i, 8) for i in images])
    tag = flo.add(first(src))
    if second is not None:
        tag = flo.add(second(tag))
    tag = flo.add(x.constrain(tag, (levels,) * 3, technique=HARD_CLIP))
    out = flo.add(export_photo(x, tag, (levels,) * 3))
    height, width = images[0].shape
    return flo.run(out, (levels,) * 3, width, height)


def test_cielab_from_rgb_white_is_100(xie):
    """Identity matrix: RGB (255, 255, 255) counts as X = Y = Z = 1, so L* = 100, a* = b* = 0."""
    images = [np.array([[255, 0, 128, 64]], np.uint8)] * 3
    out = hard_clip_chain(xie, images, lambda s: xie.convert_from_rgb(s, 2, xie.cie_from_rgb()))
    v = np.array([255, 0, 128, 64]) / 255
    lstar = 116 * np.cbrt(v) - 16
    assert out[0][0, 0] == 100
    assert np.abs(out[0][0].astype(float) - np.clip(np.trunc(lstar), 0, 255)).max() <= 1
    assert out[1].tolist() == [[0] * 4] and out[2].tolist() == [[0] * 4]


SRGB_TO_XYZ = (0.4124, 0.3576, 0.1805, 0.2126, 0.7152, 0.0722, 0.0193, 0.1192, 0.9505)


@pytest.mark.parametrize("technique", [2, 4], ids=["cielab", "ciexyz"])
def test_cie_round_trip(xie, technique):
    """RGB -> CIE (float) -> RGB with the inverse matrix and CLIP-RGB, then scaled back to bytes
    by Constrain CLIP-SCALE: within 2 levels of the source."""
    rng = np.random.default_rng(technique)
    images = [rng.integers(0, 256, (6, 11), dtype=np.uint8) for _ in range(3)]
    inverse = tuple(np.linalg.inv(np.array(SRGB_TO_XYZ).reshape(3, 3)).reshape(-1))
    flo = Flo(xie)
    src = flo.add(import_photo(xie, images, (256,) * 3), [pack(i, 8) for i in images])
    cie = flo.add(xie.convert_from_rgb(src, technique, xie.cie_from_rgb(SRGB_TO_XYZ)))
    rgb = flo.add(xie.convert_to_rgb(cie, technique,
                                     xie.cie_to_rgb(inverse, gamut=2)))
    tag = flo.add(xie.constrain(rgb, (256,) * 3, technique=2,
                                params=xie.clip_scale((0, 0, 0), (1, 1, 1), (0, 0, 0),
                                                      (255, 255, 255))))
    out = flo.add(export_photo(xie, tag, (256,) * 3))
    got = flo.run(out, (256,) * 3, 11, 6)
    for band in range(3):
        assert np.abs(got[band].astype(int) - images[band].astype(int)).max() <= 2, band


def test_ycc_round_trip(xie):
    rng = np.random.default_rng(8)
    images = [rng.integers(0, 256, (7, 13), dtype=np.uint8) for _ in range(3)]
    flo = Flo(xie)
    src = flo.add(import_photo(xie, images, (256,) * 3), [pack(i, 8) for i in images])
    mid = flo.add(xie.convert_from_rgb(src, 8, xie.ycc_from_rgb(scale=1.4)))
    back = flo.add(xie.convert_to_rgb(mid, 8, xie.ycc_to_rgb(scale=1.4)))
    out = flo.add(export_photo(xie, back, (256,) * 3))
    got = flo.run(out, (256,) * 3, 13, 7)
    for band in range(3):
        assert np.abs(got[band].astype(int) - images[band].astype(int)).max() <= 3, band


# --- colormap elements on the 8-bit display ----------------------------------------------------

def pseudo_colormap(conn, alloc=xp.ColormapAlloc._None):
    screen = conn.get_setup().roots[0]
    for depth in screen.allowed_depths:
        for visual in depth.visuals:
            if visual._class == xp.VisualClass.PseudoColor and depth.depth == 8:
                cmap = conn.generate_id()
                conn.core.CreateColormap(alloc, cmap, screen.root, visual.visual_id)
                conn.flush()
                return cmap
    # The palette fixture starts the server on an 8-bit display: a missing visual is a
    # fault of the server, not a reason to skip.
    pytest.fail("the 8-bit display offers no 8-bit PseudoColor visual")


def query_colors(conn, cmap, pixels):
    reply = conn.core.QueryColors(cmap, len(pixels), list(pixels)).reply()
    return np.array([(c.red, c.green, c.blue) for c in reply.colors], np.int64)


def painted_colormap(conn, seed=1):
    """A PseudoColor map whose 256 writable cells hold random colours."""
    cmap = pseudo_colormap(conn, xp.ColormapAlloc.All)
    rng = np.random.default_rng(seed)
    colours = rng.integers(0, 65536, (256, 3))
    items = [xp.COLORITEM.synthetic(pixel=p, red=int(r), green=int(g), blue=int(b), flags=7) for p, (r, g, b) in enumerate(colours)]
    conn.core.StoreColorsChecked(cmap, len(items), items).check()
    return cmap


@pytest.mark.parametrize("order", ["<", ">"])
@pytest.mark.parametrize("data_class,precision", [(2, 8), (1, 16), (2, 5), (1, 1)])
def test_convert_from_index_is_the_maps_colours(palette, order, data_class, precision):
    srv, conn = palette
    cmap = painted_colormap(conn, precision)
    table = query_colors(conn, cmap, range(256)) >> (16 - precision)
    x = XieClient(srv.display, order)
    rng = np.random.default_rng(precision)
    index = rng.integers(0, 256, (9, 21), dtype=np.uint8)
    bands = 3 if data_class == 2 else 1
    out = run_one(x, [index], (256,), lambda s: x.convert_from_index(s, cmap, data_class,
                                                                     precision),
                  (1 << precision,) * bands)
    for band in range(bands):
        assert np.array_equal(out[band], table[index.astype(int), band]), band
    x.close()


def test_convert_from_index_first_and_last_cells(palette):
    srv, conn = palette
    cmap = painted_colormap(conn, 3)
    table = query_colors(conn, cmap, range(256)) >> 8
    x = XieClient(srv.display, "<")
    index = np.array([[0, 1, 255, 7]], np.uint8)
    # Bytes of 256 levels is the map's index space; the three bands are red, green, blue.
    out = run_one(x, [index], (256,), lambda s: x.convert_from_index(s, cmap, 2, 8),
                  (256, 256, 256))
    assert [o[0].tolist() for o in out] == [table[[0, 1, 255, 7], b].tolist() for b in range(3)]
    x.close()
