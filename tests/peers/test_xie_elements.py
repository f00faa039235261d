"""XIE element definitions and technique parameters on the wire, in both byte orders: the
definition errors (length, source, technique, parameters past the element), the prep errors of
each element type against real sources, the colormap preps on the true-colour and the 8-bit
display, random elements of every type, and the resource references a failed flo gives back.
Every flo error is compared byte for byte with the protocol's layout in the client's order."""
import os
import random
import struct

import pytest
import xcffib
import xcffib.xproto as xp

import xie_client as xc
from xie_client import XieClient
from xie_fixtures import palette, xie  # noqa: F401 (fixtures)

ORDERS = ["<", ">"]


def make_space(x, offset=0x20):
    space = x.info["rid_base"] + offset
    x.resource(xc.CREATE_PHOTOSPACE, space)
    return space


def run(x, elements, flo_id=9):
    """Runs the elements as an immediate flo: (errors, done events)."""
    space = make_space(x, 0x20 + flo_id)
    x.execute_immediate(space, flo_id, b"".join(elements), count=len(elements), notify=True)
    errors = x.errors_until_sync()
    done = [x.flo_event(e) for e in x.events if x.flo_event(e)[0] == xc.EVN_PHOTOFLO_DONE]
    x.events.clear()
    x.resource(xc.DESTROY_PHOTOSPACE, space)
    return errors, done, space


def expect_error(x, elements, code, tag, elem_type, detail=b"", flo_id=9):
    errors, done, space = run(x, elements, flo_id)
    assert len(errors) == 1, errors
    expected = x.expected_flo_error(errors[0], flo_id, space, xc.EXECUTE_IMMEDIATE, code, tag,
                                    elem_type, detail)
    assert errors[0] == expected, (x.flo_error(errors[0]), x.flo_error(expected))
    assert [d[:2] for d in done] == [(xc.EVN_PHOTOFLO_DONE, 3)]


def photo(x, levels=256, width=8, height=8):
    return x.import_client_photo(1, (width, 0, 0), (height, 0, 0), (levels, 0, 0))


def photo3(x, levels=16, width=8, height=8):
    return x.import_client_photo(2, (width,) * 3, (height,) * 3, (levels,) * 3,
                                 technique=3, params=x.decode_uncompressed_triple())


def export(x, src):
    return x.export_client_photo(src)


def export3(x, src):
    return x.export_client_photo(src, technique=3, params=x.encode_uncompressed_triple())


def ieee(x, value):
    return x.pack("I", struct.unpack("<I", struct.pack("<f", value))[0])


# (name, elements of the flo, code, phototag, type, detail builder)
CASES = [
    # Definition errors.
    ("convert-to-rgb length 2", lambda x: [x.element(19, x.pack("H2x", 1))],
     xc.FLO_LENGTH, 1, 19, None),
    ("convert-to-rgb source 0", lambda x: [x.convert_to_rgb(0, 8, x.ycc_to_rgb())],
     xc.FLO_SOURCE, 1, 19, None),
    ("constrain technique 0, no default", lambda x: [photo(x), x.constrain(1, technique=0)],
     xc.FLO_TECHNIQUE, 2, 15, lambda x: x.technique_detail(4, 0, 0)),
    ("decode technique 0 with length 2",
     lambda x: [x.import_client_photo(technique=0)],
     xc.FLO_TECHNIQUE, 1, 2, lambda x: x.technique_detail(12, 0, 2)),
    ("unknown decode technique 5", lambda x: [x.import_client_photo(technique=5)],
     xc.FLO_TECHNIQUE, 1, 2, lambda x: x.technique_detail(12, 5, 2)),
    ("convolve size 4", lambda x: [photo(x), x.convolve(1, [0.0] * 16, size=4)],
     xc.FLO_VALUE, 2, 20, lambda x: x.value_detail(4)),
    ("convolve kernel past the element", lambda x: [photo(x), x.convolve(1, [1.0], size=3)],
     xc.FLO_LENGTH, 2, 20, None),
    ("tiff-2 parameter length 2",
     lambda x: [x.import_client_photo(technique=14, params=x.decode_fax() + b"\0" * 4)],
     xc.FLO_TECHNIQUE, 1, 2, lambda x: x.technique_detail(12, 14, 2)),
    ("decode parameters past the element",
     lambda x: [x.import_client_photo(len_params=5)], xc.FLO_LENGTH, 1, 2, None),
    ("encode parameters past the element",
     lambda x: [photo(x), x.export_client_photo(1, len_params=2)], xc.FLO_LENGTH, 2, 31, None),
    ("jpeg q table 65",
     lambda x: [photo(x), x.export_client_photo(1, technique=10, params=x.encode_jpeg(
         q=b"\0" * 68, lengths=(65, 0, 0)))],
     xc.FLO_TECHNIQUE, 2, 31, lambda x: x.technique_detail(16, 10, 21)),
    ("jpeg tables past the parameters",
     lambda x: [photo(x), x.export_client_photo(1, technique=10, params=x.encode_jpeg(
         q=b"\0" * 64, lengths=(128, 0, 0)))],
     xc.FLO_TECHNIQUE, 2, 31, lambda x: x.technique_detail(16, 10, 20)),
    ("white adjust 3",
     lambda x: [photo3(x), x.convert_to_rgb(1, 2, x.cie_to_rgb(white=3))],
     xc.FLO_TECHNIQUE, 2, 19, lambda x: x.technique_detail(24, 3, 0)),
    ("white-adjust parameters past the element",
     lambda x: [photo3(x), x.convert_to_rgb(1, 2, x.cie_to_rgb(white=2, white_length=3))],
     xc.FLO_LENGTH, 2, 19, None),
    ("gamut 7",
     lambda x: [photo3(x), x.convert_to_rgb(1, 4, x.cie_to_rgb(gamut=7))],
     xc.FLO_TECHNIQUE, 2, 19, lambda x: x.technique_detail(18, 7, 0)),
    ("clip-scale without parameters", lambda x: [photo(x), x.constrain(1, technique=2)],
     xc.FLO_TECHNIQUE, 2, 15, lambda x: x.technique_detail(4, 2, 0)),
    ("error diffusion length 1",
     lambda x: [photo(x), x.dither(1, technique=2, params=b"\0" * 4)],
     xc.FLO_TECHNIQUE, 2, 21, lambda x: x.technique_detail(14, 2, 1)),
    ("defaulted dither with parameters",
     lambda x: [photo(x), x.dither(1, technique=0, params=b"\0" * 4)],
     xc.FLO_TECHNIQUE, 2, 21, lambda x: x.technique_detail(14, 0, 1)),
    ("geometry gaussian radius 0",
     lambda x: [photo(x), x.geometry(1, 8, 8, technique=10,
                                     params=x.geometry_gaussian(radius=0))],
     xc.FLO_TECHNIQUE, 2, 22, lambda x: x.technique_detail(20, 10, 3)),
    ("paste-up tile of source 0", lambda x: [photo(x), x.paste_up(8, 8, [(0, 0, 0)])],
     xc.FLO_SOURCE, 2, 26, None),
    ("paste-up tiles past the element",
     lambda x: [photo(x), x.paste_up(8, 8, [(1, 0, 0)], count=2)], xc.FLO_LENGTH, 2, 26, None),
    ("paste-up of no tiles", lambda x: [x.paste_up(8, 8, [])], xc.FLO_SOURCE, 1, 26, None),
    ("point without a lut", lambda x: [photo(x), x.point(1, 0)], xc.FLO_SOURCE, 2, 27, None),
    # Prep errors, found before analysis.
    ("blend alpha 1.5", lambda x: [photo(x), x.blend(1, alpha_constant=1.5), export(x, 2)],
     xc.FLO_VALUE, 2, 13, lambda x: ieee(x, 1.5)),
    ("arithmetic operator 10", lambda x: [photo(x), x.arithmetic(1, op=10), export(x, 2)],
     xc.FLO_OPERATOR, 2, 9, lambda x: b"\x0a"),
    ("arithmetic mul with a second source",
     lambda x: [photo(x), photo(x), x.arithmetic(1, 2, op=4), export(x, 3)],
     xc.FLO_SOURCE, 3, 9, None),
    ("point 3 x 16 levels through 4095 entries",
     lambda x: [photo3(x), x.import_client_lut(length=(4095, 0, 0)), x.point(1, 2),
                export(x, 3)],
     xc.FLO_MATCH, 3, 27, None),
    ("band select 3", lambda x: [photo3(x), x.band_select(1, 3), export(x, 2)],
     xc.FLO_VALUE, 2, 12, lambda x: x.value_detail(3)),
    ("compare of three bands, mask 3",
     lambda x: [photo3(x), x.compare(1, band_mask=3), export(x, 2)], xc.FLO_MATCH, 2, 14, None),
    ("dither to more levels", lambda x: [photo(x, 16), x.dither(1, (256, 0, 0)), export(x, 2)],
     xc.FLO_VALUE, 2, 21, lambda x: x.value_detail(256)),
    ("logical on 10 levels", lambda x: [photo(x, 10), x.logical(1), export(x, 2)],
     xc.FLO_MATCH, 2, 23, None),
    ("math operator 7", lambda x: [photo(x), x.math(1, op=7), export(x, 2)],
     xc.FLO_OPERATOR, 2, 25, lambda x: b"\x07"),
    ("constrain to 16777217 levels",
     lambda x: [photo(x), x.constrain(1, (16777217, 0, 0), technique=4), export(x, 2)],
     xc.FLO_VALUE, 2, 15, lambda x: x.value_detail(16777217)),
    ("convert-to-rgb ycc scale 0.0005",
     lambda x: [photo3(x, 256), x.convert_to_rgb(1, 8, x.ycc_to_rgb(scale=0.0005)),
                export3(x, 2)],
     xc.FLO_TECHNIQUE, 2, 19, lambda x: x.technique_detail(8, 8, 8)),
    ("histogram hyperbolic -1",
     lambda x: [photo(x), x.match_histogram(1, 6, x.histogram_hyperbolic(constant=-1.0)),
                export(x, 2)],
     xc.FLO_TECHNIQUE, 2, 24, lambda x: x.technique_detail(22, 6, 2)),
    ("client photo class 3", lambda x: [x.import_client_photo(3), export(x, 1)],
     xc.FLO_VALUE, 1, 2, lambda x: x.value_detail(3)),
    ("uncompressed single stride 4 on 8 bits",
     lambda x: [photo(x), x.export_client_photo(1, params=x.encode_uncompressed_single(
         stride=4))],
     xc.FLO_TECHNIQUE, 2, 31, lambda x: x.technique_detail(16, 2, 1)),
    ("export notify 4", lambda x: [photo(x), x.export_client_photo(1, notify=4)],
     xc.FLO_VALUE, 2, 31, lambda x: x.value_detail(4)),
    ("client lut start + length beyond the lut",
     lambda x: [x.import_client_lut(), x.export_client_lut(1, start=(200, 0, 0),
                                                           length=(100, 0, 0))],
     xc.FLO_MATCH, 2, 30, None),
    ("client lut of photo data",
     lambda x: [photo(x), x.export_client_lut(1)], xc.FLO_SOURCE, 1, 30, None),
    ("histogram domain of pixel data",
     lambda x: [photo(x), photo(x, 256), x.export_client_histogram(1, domain=(0, 0, 2))],
     xc.FLO_DOMAIN, 3, 29, lambda x: x.pack("H", 2)),
    ("unknown ROI", lambda x: [x.import_roi(0x1234), x.export_client_roi(1)],
     xc.FLO_ROI, 1, 8, lambda x: x.value_detail(0x1234)),
]


@pytest.mark.parametrize("name,elements,code,tag,elem_type,detail", CASES,
                         ids=[case[0] for case in CASES])
def test_element_errors(xie, name, elements, code, tag, elem_type, detail):
    expect_error(xie, elements(xie), code, tag, elem_type,
                 detail(xie) if detail is not None else b"")


def test_drawable_import_offsets(xie):
    root = xie.info["screens"][0]["root"]
    expect_error(xie, [xie.import_drawable(root, x=-1), export(xie, 1)], xc.FLO_VALUE, 1, 4,
                 xie.value_detail(0xFFFFFFFF))
    width = xie.info["screens"][0]["width"]
    expect_error(xie, [xie.import_drawable(root, x=1, width=width), export(xie, 1)],
                 xc.FLO_VALUE, 1, 4, xie.value_detail(width))
    expect_error(xie, [xie.import_drawable_plane(root, bit_plane=3), export(xie, 1)],
                 xc.FLO_VALUE, 1, 5, xie.value_detail(3))
    expect_error(xie, [xie.import_drawable(0x1234567), export(xie, 1)], xc.FLO_DRAWABLE, 1, 4,
                 xie.value_detail(0x1234567))


def test_resource_references_come_back(server):
    """A LUT never filled is FloAccess; the flo's reference goes with the flo, so the LUT dies
    with its resource and a reset finds no XIE block left."""
    x = XieClient(server.display, ">")
    lut = x.info["rid_base"] + 0x300
    x.resource(xc.CREATE_LUT, lut)
    expect_error(x, [x.import_lut(lut), x.export_client_lut(1)], xc.FLO_ACCESS, 1, 6)
    expect_error(x, [x.import_client_lut(), x.export_lut(1, lut, start=(0, 5, 0))],
                 xc.FLO_VALUE, 2, 35, x.value_detail(5))
    expect_error(x, [x.import_lut(lut + 1), x.export_client_lut(1)], xc.FLO_LUT, 1, 6,
                 x.value_detail(lut + 1))
    photomap = lut + 2
    x.resource(xc.CREATE_PHOTOMAP, photomap)
    expect_error(x, [x.import_photomap(photomap), export(x, 1)], xc.FLO_ACCESS, 1, 7)
    x.resource(xc.DESTROY_LUT, lut)
    assert x.errors_until_sync() == []
    x.close()
    XieClient(server.display, "<").close()
    assert "XieReset" not in server.log()


def test_alloc_all_into_true_color(xie):
    colormap = xie.info["screens"][0]["colormap"]
    color_list = xie.info["rid_base"] + 0x400
    xie.resource(xc.CREATE_COLOR_LIST, color_list)
    elements = [photo(xie), xie.convert_to_index(1, colormap, color_list), export(xie, 2)]
    expect_error(xie, elements, xc.FLO_TECHNIQUE, 2, 18, xie.technique_detail(2, 0, 0))
    # The list was given back: a second flo may take it.
    expect_error(xie, elements, xc.FLO_TECHNIQUE, 2, 18, xie.technique_detail(2, 0, 0))


def colormap_of_class(conn, visual_class):
    screen = conn.get_setup().roots[0]
    for depth in screen.allowed_depths:
        for visual in depth.visuals:
            if visual._class == visual_class and depth.depth == 8:
                cmap = conn.generate_id()
                conn.core.CreateColormap(xp.ColormapAlloc._None, cmap, screen.root,
                                         visual.visual_id)
                return cmap
    return None


@pytest.mark.parametrize("order", ORDERS, ids=["lsb", "msb"])
def test_colormap_preps_on_the_palette_display(palette, order):
    srv, conn = palette
    pseudo = colormap_of_class(conn, xp.VisualClass.PseudoColor)
    gray = colormap_of_class(conn, xp.VisualClass.GrayScale)
    conn.flush()
    conn.core.GetInputFocus().reply()
    assert pseudo is not None
    x = XieClient(srv.display, order)
    # Its preps pass and the element runs.
    errors, _, _ = run(x, [photo(x, 256), x.convert_from_index(1, pseudo), export(x, 2)])
    assert errors == []
    expect_error(x, [photo(x, 16), x.convert_from_index(1, pseudo), export(x, 2)],
                 xc.FLO_MATCH, 2, 16)
    expect_error(x, [photo(x, 256), x.convert_from_index(1, pseudo, data_class=3),
                     export(x, 2)], xc.FLO_VALUE, 2, 16, x.value_detail(3))
    assert gray is not None
    expect_error(x, [photo3(x, 16), x.convert_to_index(1, gray), export(x, 2)],
                 xc.FLO_MATCH, 2, 18)
    x.close()


def random_element(rng, x):
    elem_type = rng.randint(1, 37)
    words = rng.randint(1, 24)
    body = bytearray(rng.getrandbits(8) for _ in range(4 * words))
    # Small phototags and small counts at the usual places make the checks go deeper.
    for at in range(0, len(body) - 1, 2):
        if rng.random() < 0.3:
            body[at:at + 2] = x.pack("H", rng.randint(0, 3))
    return x.element(elem_type, bytes(body))


# One fresh seed per run (TX_SEED repeats one), shared by both byte orders.
FRESH_SEED = int(os.environ.get("TX_SEED", random.randrange(1 << 30)))


def seeds(known):
    """The seeds a randomised test runs: every seed that once found a fault, then the fresh
    one. A seed that finds a fault joins the test's list for good."""
    return [pytest.param(seed, id=f"seed{seed}") for seed in known] + [
        pytest.param(FRESH_SEED, id="fresh")]


def with_seed(seed, body):
    """Runs body(rng) and names the seed in any failure, so that the run can be repeated."""
    print(f"seed {seed}")
    try:
        body(random.Random(seed))
    except Exception as failure:
        pytest.fail(f"failed with seed {seed} (TX_SEED={seed} repeats it): {failure!r}")


# Seeds that found a fault in the random-element tests.
RANDOM_ELEMENT_SEEDS = []


@pytest.mark.parametrize("seed", seeds(RANDOM_ELEMENT_SEEDS))
@pytest.mark.parametrize("order", ORDERS, ids=["lsb", "msb"])
def test_random_elements(server, order, seed):
    with_seed(seed, lambda rng: random_elements(server, order, seed, rng))


def run_bad_flos(server, x, seed, count, elements_of):
    """Runs count immediate flos, each of the elements elements_of() gives: every error they
    raise is a FloError, and the server neither fails nor resets."""
    space = make_space(x)
    for flo_id in range(1, count + 1):
        elements = elements_of()
        x.execute_immediate(space, flo_id, b"".join(elements), count=len(elements),
                            notify=False)
        if flo_id % 25 == 0:
            for error in x.errors_until_sync():
                assert x.error(error)[0] == x.first_error + xc.ERR_FLO, (seed, error)
    x.sync()
    x.close()
    XieClient(server.display, "<").close()
    assert "XieReset" not in server.log()


def random_elements(server, order, seed, rng):
    x = XieClient(server.display, order)

    def elements_of():
        elements = [random_element(rng, x) for _ in range(rng.randint(1, 4))]
        if rng.random() < 0.5:
            elements.insert(0, photo(x))
        return elements
    run_bad_flos(server, x, seed, 300, elements_of)


@pytest.mark.parametrize("order", ORDERS, ids=["lsb", "msb"])
def test_drawables_and_gcs(server, order):
    """ImportDrawable and ExportDrawable against a pixmap, a GC and an unmapped window made by
    an ordinary client."""
    conn = xcffib.connect(display=server.name)
    screen = conn.get_setup().roots[0]
    depth = screen.root_depth
    pixmap, gc, window = conn.generate_id(), conn.generate_id(), conn.generate_id()
    conn.core.CreatePixmap(depth, pixmap, screen.root, 16, 8)
    conn.core.CreateGC(gc, pixmap, 0, [])
    conn.core.CreateWindow(depth, window, screen.root, 0, 0, 10, 10, 0,
                           xp.WindowClass.InputOutput, screen.root_visual, 0, [])
    conn.core.GetInputFocus().reply()
    x = XieClient(server.display, order)
    full = 1 << depth

    def deep_photo():
        return x.import_client_photo(1, (16, 0, 0), (8, 0, 0), (full, 0, 0),
                                     params=x.decode_uncompressed_single(stride=32))

    # A source of the drawable's depth passes every check and runs.
    errors, _, _ = run(x, [deep_photo(), x.export_drawable(1, pixmap, gc)])
    assert errors == []
    # The same again takes the cached pair.
    errors, _, _ = run(x, [deep_photo(), x.export_drawable(1, pixmap, gc)])
    assert errors == []
    expect_error(x, [photo(x, 16), x.export_drawable(1, pixmap, gc)], xc.FLO_MATCH, 2, 33)
    expect_error(x, [deep_photo(), x.export_drawable(1, pixmap, gc + 99)], xc.FLO_GC, 2, 33,
                 x.value_detail(gc + 99))
    expect_error(x, [deep_photo(), x.export_drawable(1, pixmap + 99, gc)], xc.FLO_DRAWABLE, 2,
                 33, x.value_detail(pixmap + 99))
    expect_error(x, [photo(x), x.export_drawable(1, pixmap, gc, plane=True)], xc.FLO_MATCH, 2,
                 34)
    errors, _, _ = run(x, [photo(x, 2), x.export_drawable(1, pixmap, gc, plane=True)])
    assert errors == []
    # Imports: the pixmap is readable (and runs), the unmapped window is not.
    errors, _, _ = run(x, [x.import_drawable(pixmap, width=16, height=8),
                           x.export_drawable(1, pixmap, gc)])
    assert errors == []
    expect_error(x, [x.import_drawable(window), export(x, 1)], xc.FLO_DRAWABLE, 1, 4,
                 x.value_detail(window))
    expect_error(x, [x.import_drawable(pixmap, y=1, height=8), export(x, 1)], xc.FLO_VALUE, 1,
                 4, x.value_detail(8))
    x.close()
    conn.disconnect()


# Seeds that found a fault in the mutated flos; each runs on every run.
MUTATED_FLO_SEEDS = [
    728932548,  # a flo that held the server for 9 s (flows now stop at their bounds)
]


@pytest.mark.parametrize("seed", seeds(MUTATED_FLO_SEEDS))
@pytest.mark.parametrize("order", ORDERS, ids=["lsb", "msb"])
def test_mutated_flos(server, order, seed):
    """Flos of the cases above with random bytes changed after their headers, so that the
    changes reach the preps and technique checks: each ends in a flo error or in success."""
    with_seed(seed, lambda rng: mutated_flos(server, order, seed, rng))


def mutated_flos(server, order, seed, rng):
    x = XieClient(server.display, order)
    root = x.info["screens"][0]["root"]
    templates = [case[1](x) for case in CASES] + [
        [photo3(x), x.import_client_lut(length=(4096, 0, 0)), x.point(1, 2), export(x, 3)],
        [photo(x), x.unconstrain(1), x.constrain(2, technique=2, params=x.clip_scale()),
         export(x, 3)],
        [photo3(x, 256), x.convert_to_rgb(1, 2, x.cie_to_rgb(white=2,
                                                             white_params=x.white_lab_shift())),
         export3(x, 2)],
        [photo(x), x.geometry(1, 4, 4, technique=10, params=x.geometry_gaussian()),
         export(x, 2)],
        [photo(x), x.convolve(1, [0.5] * 9, technique=2, params=x.convolve_constant()),
         export(x, 2)],
        [x.import_drawable(root, width=4, height=4), x.export_client_photo(
            1, technique=10, params=x.encode_jpeg(q=b"\1" * 64, ac=b"\2" * 16))],
        [photo(x), photo(x), x.paste_up(16, 8, [(1, 0, 0), (2, 8, 0)]), export(x, 3)],
    ]

    def elements_of():
        elements = [bytearray(e) for e in rng.choice(templates)]
        for _ in range(rng.randint(1, 4)):
            element = rng.choice(elements)
            if len(element) > 4:
                at = rng.randrange(4, len(element))
                element[at] = rng.choice((0, 1, 2, 3, 0xFF, rng.getrandbits(8)))
        return elements
    run_bad_flos(server, x, seed, 400, elements_of)


def test_stored_flo_runs_again_after_its_resource_went(server):
    """A stored flo keeps no reference between runs: the second run, after the LUT was
    destroyed, finds no LUT and releases nothing twice."""
    x = XieClient(server.display, ">")
    base = x.info["rid_base"]
    lut, flo_id = base + 0x500, base + 0x501
    x.resource(xc.CREATE_LUT, lut)
    elements = [x.import_lut(lut), x.export_client_lut(1)]
    x.create_photoflo(flo_id, b"".join(elements), count=2)
    assert x.errors_until_sync() == []
    for expected in (xc.FLO_ACCESS, xc.FLO_ACCESS, None):
        if expected is None:
            x.resource(xc.DESTROY_LUT, lut)
            expected = xc.FLO_LUT
        x.send(xc.EXECUTE_PHOTOFLO, x.pack("IB3x", flo_id, 0))
        errors = x.errors_until_sync()
        assert [x.flo_error(e)["code"] for e in errors] == [expected]
    # ModifyPhotoflo replaces the export's parameters; the next run checks the new ones.
    other = flo_id + 1
    x.create_photoflo(other, x.import_client_lut() + x.export_client_lut(1), count=2)
    codes = []
    for export_element in (x.export_client_lut(1), x.export_client_lut(1, notify=4)):
        x.send(xc.MODIFY_PHOTOFLO, x.pack("IHH", other, 2, 1) + export_element)
        x.send(xc.EXECUTE_PHOTOFLO, x.pack("IB3x", other, 0))
        errors = x.errors_until_sync()
        codes += [x.flo_error(e)["code"] for e in errors]
        if not errors:
            # The table goes through and is taken, which ends the run.
            x.put_client_data(0, other, 1, bytes(256), final=True)
            reply = x.get_client_data(0, other, 2, 1024)
            assert (reply[1], x.unpack("I", reply, 8)[0]) == (1, 256)
    assert codes == [xc.FLO_VALUE]
    error = x.flo_error(x.answer(xc.MODIFY_PHOTOFLO, x.pack("IHH", other, 2, 1)
                                 + x.export_client_lut(2)))
    assert (error["code"], error["phototag"]) == (xc.FLO_SOURCE, 2)
    x.close()
    XieClient(server.display, "<").close()
    assert "XieReset" not in server.log()
