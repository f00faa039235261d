"""ConvertToIndex on an 8-bit PseudoColor display, in both byte orders: the pixels query back to
the reduced colours with one cell per distinct colour (gray, the colour table and the colour
cache), the colour list takes the cells, a full colormap gives the fill pixel and a ColorAlloc
event, the defaulted technique takes the nearest cells, a colormap freed while the flo waits
stops it with FloColormap, a colour list destroyed meanwhile gives its cells back at the end, and
an element without a colour list is refused before it runs."""
import numpy as np
import pytest
import xcffib.xproto as xp

import xie_client as xc

from test_xie_point_constrain import depth_of, export_photo, get_all, import_photo, pack, unpack
from xie_client import XieClient
from xie_fixtures import palette  # noqa: F401 (fixtures)

FLO_ID = 7
ORDERS = ["<", ">"]


def pseudo_colormap(conn):
    """A new 8-bit PseudoColor colormap with every cell free."""
    screen = conn.get_setup().roots[0]
    for depth in screen.allowed_depths:
        for visual in depth.visuals:
            if visual._class == xp.VisualClass.PseudoColor and depth.depth == 8:
                cmap = conn.generate_id()
                conn.core.CreateColormapChecked(xp.ColormapAlloc._None, cmap, screen.root,
                                                visual.visual_id).check()
                return cmap
    # The palette fixture starts the server on an 8-bit display: a missing visual is a
    # fault of the server, not a reason to skip.
    pytest.fail("the 8-bit display offers no 8-bit PseudoColor visual")


def resolved(components):
    """Colour components as the 8-bit display keeps them."""
    kept = components.astype(np.int64) & 0xFF00
    return np.where(kept == 0xFF00, 0xFFFF, kept)


def query_colors(conn, cmap, pixels):
    reply = conn.core.QueryColors(cmap, len(pixels), [int(p) for p in pixels]).reply()
    return np.array([(c.red, c.green, c.blue) for c in reply.colors], np.int64)


def color_list(x, offset=0x500):
    rid = x.info["rid_base"] + offset
    x.resource(xc.CREATE_COLOR_LIST, rid)
    return rid


def query_color_list(x, rid):
    reply = x.answer(xc.QUERY_COLOR_LIST, x.pack("I", rid))
    assert reply[0] == 1, reply
    length, colormap = x.unpack("II", reply, 4)
    return colormap, list(x.unpack(f"{length}I", reply, 32))


def color_alloc_events(x):
    """(colormap, technique, data) of each ColorAlloc event received."""
    events = []
    for event in x.events:
        if event[0] & 0x7F == x.first_event + xc.EVN_COLOR_ALLOC:
            events.append(x.unpack("IHxxI", event, 20))
    x.events.clear()
    return events


class ToIndexFlo:
    """ImportClientPhoto -> ConvertToIndex -> ExportClientPhoto of bytes."""

    def __init__(self, x, images, levels, cmap, clist, technique=2, params=None, notify=1):
        self.x = x
        self.images = images
        self.levels = levels
        self.space = x.info["rid_base"] + 0x40 + FLO_ID
        if params is None:
            params = x.alloc_all(0) if technique else b""
        self.elements = [import_photo(x, images, levels),
                         x.convert_to_index(1, cmap, clist, technique, params, notify),
                         export_photo(x, 2, (256,))]
        self.data = [pack(i, depth_of(v)) for i, v in zip(images, levels)]

    def start(self):
        self.x.resource(xc.CREATE_PHOTOSPACE, self.space)
        self.x.execute_immediate(self.space, FLO_ID, b"".join(self.elements),
                                 count=len(self.elements), notify=True)

    def put(self, band, data, final):
        self.x.put_client_data(self.space, FLO_ID, 1, data, final=final, band=band)

    def put_half(self, final):
        """Band 0's first half of the data, or with final its second half."""
        data = self.data[0]
        if final:
            self.put(0, data[len(data) // 2:], True)
        else:
            self.put(0, data[:len(data) // 2], False)

    def finish(self):
        """The output pixels, after every band's data has been sent."""
        x = self.x
        errors = x.errors_until_sync()
        assert not errors, [x.flo_error(e) for e in errors]
        height, width = self.images[0].shape
        out = unpack(get_all(x, self.space, FLO_ID, 3), width, height, 8)
        x.sync()
        return out

    def close(self):
        self.x.resource(xc.DESTROY_PHOTOSPACE, self.space)
        self.x.sync()

    def run(self):
        self.start()
        for band, data in enumerate(self.data):
            self.put(band, data, True)
        out = self.finish()
        self.close()
        return out


def one_cell_per_colour(out, keys):
    """Each distinct key has one pixel and distinct keys have distinct pixels."""
    pairs = set(zip(keys.ravel().tolist(), out.ravel().tolist()))
    assert len(pairs) == len({k for k, _ in pairs}) == len({p for _, p in pairs})


@pytest.mark.parametrize("order", ORDERS, ids=["lsb", "msb"])
def test_gray_levels_take_one_cell_each(palette, order):
    srv, conn = palette
    cmap = pseudo_colormap(conn)
    x = XieClient(srv.display, order)
    clist = color_list(x)
    rng = np.random.default_rng(5)
    chosen = np.array([0, 255, 1, 128, 77, 200, 3, 254, 17, 90], np.uint8)
    image = chosen[rng.integers(0, len(chosen), (9, 21))]
    out = ToIndexFlo(x, [image], (256,), cmap, clist).run()
    assert not color_alloc_events(x)  # nothing failed
    one_cell_per_colour(out, image)
    colours = query_colors(conn, cmap, out.ravel())
    expected = resolved(257 * image.ravel().astype(np.int64))
    for channel in range(3):
        assert np.array_equal(colours[:, channel], expected), channel
    # The colour list holds exactly the cells, in pixel order.
    listed_map, cells = query_color_list(x, clist)
    assert listed_map == cmap
    assert cells == sorted(set(out.ravel().tolist()))
    # Purging the list gives the cells back: the map has all 256 free again.
    x.resource(xc.PURGE_COLOR_LIST, clist)
    x.sync()
    assert query_color_list(x, clist)[1] == []
    reply = conn.core.AllocColorCells(False, cmap, 256, 0).reply()
    assert len(reply.pixels) == 256
    x.close()


@pytest.mark.parametrize("levels", [16, 32], ids=["table-12-bits", "cache-15-bits"])
def test_rgb_pixels_query_back_to_the_reduced_colours(palette, levels):
    srv, conn = palette
    cmap = pseudo_colormap(conn)
    x = XieClient(srv.display, "<")
    clist = color_list(x)
    rng = np.random.default_rng(levels)
    palette_rgb = rng.integers(0, levels, (40, 3))
    palette_rgb[0] = [levels - 1] * 3
    palette_rgb[1] = [0, 0, 0]
    which = rng.integers(0, len(palette_rgb), (11, 17))
    bands = [palette_rgb[which, b].astype(np.uint8) for b in range(3)]
    out = ToIndexFlo(x, bands, (levels,) * 3, cmap, clist).run()
    one_cell_per_colour(out, which)
    scale = np.float32(65535.0) / np.float32(levels - 1)
    colours = query_colors(conn, cmap, out.ravel())
    for b in range(3):
        expected = np.trunc(scale * bands[b].ravel().astype(np.float32)).astype(np.int64)
        assert np.array_equal(colours[:, b], resolved(expected)), b
    assert query_color_list(x, clist)[1] == sorted(set(out.ravel().tolist()))
    x.close()


def distinct_in_raster_order(image):
    seen = []
    for v in image.ravel().tolist():
        if v not in seen:
            seen.append(v)
    return seen


@pytest.mark.parametrize("order", ORDERS, ids=["lsb", "msb"])
def test_full_map_gives_the_fill_pixel_and_color_alloc(palette, order):
    srv, conn = palette
    cmap = pseudo_colormap(conn)
    # Another client holds all but six cells.
    held = conn.core.AllocColorCells(False, cmap, 250, 0).reply().pixels
    x = XieClient(srv.display, order)
    clist = color_list(x)
    rng = np.random.default_rng(9)
    chosen = np.array([10, 20, 30, 40, 50, 60, 70, 80, 90, 100], np.uint8)
    image = chosen[rng.integers(0, len(chosen), (6, 19))]
    fill = 0xAB
    out = ToIndexFlo(x, [image], (256,), cmap, clist, params=x.alloc_all(fill)).run()
    first = distinct_in_raster_order(image)
    got_cell = set(first[:6])
    for v in chosen.tolist():
        pixels = set(out[image == v].tolist())
        if v in got_cell:
            assert len(pixels) == 1 and fill not in pixels and not pixels & set(held), v
        else:
            assert pixels <= {fill}, v
    # Data: the cells allocated, without the substitution half since an allocation failed.
    assert color_alloc_events(x) == [(cmap, 2, 6)]
    assert len(query_color_list(x, clist)[1]) == 6
    # Without notify no event.
    x.resource(xc.PURGE_COLOR_LIST, clist)
    ToIndexFlo(x, [image], (256,), cmap, clist, params=x.alloc_all(fill), notify=0).run()
    assert color_alloc_events(x) == []
    x.close()


def test_defaulted_technique_takes_the_nearest_cells(palette):
    srv, conn = palette
    cmap = pseudo_colormap(conn)
    # Read-only cells fill the map: 16 grays, and 240 colours far from every gray.
    grays = {}
    for k in range(16):
        grays[conn.core.AllocColor(cmap, 4369 * k, 4369 * k, 4369 * k).reply().pixel] = k
    for i in range(240):
        conn.core.AllocColor(cmap, 65535, 0, 257 * i).reply()
    x = XieClient(srv.display, ">")
    clist = color_list(x)
    rng = np.random.default_rng(3)
    chosen = np.array([0, 17, 3, 5, 40, 250, 255, 100, 103, 30], np.uint8)
    image = chosen[rng.integers(0, len(chosen), (8, 15))]
    image[0, :2] = [3, 0]  # 0's cell is first a substitute for 3
    out = ToIndexFlo(x, [image], (256,), cmap, clist, technique=0).run()
    # Every level took the gray cell nearest to it.
    colours = query_colors(conn, cmap, out.ravel())
    nearest = resolved(np.rint(image.ravel().astype(np.float64) / 17).astype(np.int64) * 4369)
    for channel in range(3):
        assert np.array_equal(colours[:, channel], nearest), channel
    # Exact colours are allocations; the others substitute a cell, or reuse one already held.
    held, exact, subs, reuses = set(), 0, 0, 0
    for v in distinct_in_raster_order(image):
        k = int(round(v / 17))
        if v % 17 == 0:
            exact += 1
        elif k in held:
            reuses += 1
        else:
            subs += 1
        held.add(k)
    assert color_alloc_events(x) == [(cmap, 0, exact + ((subs + reuses) << 16))]
    assert sorted(grays[p] for p in query_color_list(x, clist)[1]) == sorted(held)
    # A cell met both as a substitute and as an exact colour is held once: once the list and
    # the owner let go, every cell is free again.
    x.resource(xc.PURGE_COLOR_LIST, clist)
    x.sync()
    all_pixels = list(range(256))
    conn.core.FreeColorsChecked(cmap, 0, len(all_pixels), all_pixels).check()
    assert len(conn.core.AllocColorCells(False, cmap, 256, 0).reply().pixels) == 256
    x.close()


def waiting_flo(palette, byte_order, grays):
    """A new PseudoColor map, a colour list and a flo started on a 64 by 16 image of that many
    grays, half of whose data is sent: (conn, cmap, x, clist, image, flo)."""
    srv, conn = palette
    cmap = pseudo_colormap(conn)
    x = XieClient(srv.display, byte_order)
    clist = color_list(x)
    image = (np.arange(64 * 16).reshape(64, 16) % grays).astype(np.uint8)
    flo = ToIndexFlo(x, [image], (256,), cmap, clist)
    flo.start()
    flo.put_half(False)
    return conn, cmap, x, clist, image, flo


def test_map_freed_while_the_flo_waits(palette):
    conn, cmap, x, clist, image, flo = waiting_flo(palette, "<", 251)
    assert x.errors_until_sync() == []
    conn.core.FreeColormapChecked(cmap).check()
    flo.put_half(True)
    errors = [x.flo_error(e) for e in x.errors_until_sync()]
    assert [(e["code"], e["phototag"], e["type"]) for e in errors] == [(xc.FLO_COLORMAP, 2, 18)]
    assert x.unpack("I", errors[0]["detail"])[0] == cmap
    flo.close()
    # The cells went with the map; the list is empty and free for another flo.
    assert query_color_list(x, clist)[1] == []
    cmap2 = pseudo_colormap(conn)
    out = ToIndexFlo(x, [image[:2]], (256,), cmap2, clist).run()
    assert len(set(out.ravel().tolist())) == len(set(image[:2].ravel().tolist()))
    x.close()


@pytest.mark.parametrize("technique", [0, 2], ids=["defaulted", "explicit"])
def test_no_color_list_is_refused_at_prep(palette, technique):
    """The cells would have no list to go to: ALLOC-ALL refuses the element before it runs."""
    srv, conn = palette
    cmap = pseudo_colormap(conn)
    x = XieClient(srv.display, "<")
    image = np.zeros((2, 3), np.uint8)
    flo = ToIndexFlo(x, [image], (256,), cmap, 0, technique=technique)
    flo.start()
    errors = [x.flo_error(e) for e in x.errors_until_sync()]
    assert [(e["code"], e["phototag"], e["type"]) for e in errors] == \
        [(xc.FLO_TECHNIQUE, 2, 18)]
    detail = x.technique_detail(2, technique, 1 if technique else 0)
    assert errors[0]["detail"][:len(detail)] == detail
    flo.close()
    x.close()


def test_list_destroyed_while_the_flo_waits_frees_the_cells(palette):
    """The flo keeps the list until its end; then the list and its cells go."""
    conn, cmap, x, clist, _, flo = waiting_flo(palette, ">", 50)
    x.resource(xc.DESTROY_COLOR_LIST, clist)
    flo.put_half(True)
    out = flo.finish()
    flo.close()
    assert len(set(out.ravel().tolist())) == 50
    reply = x.answer(xc.QUERY_COLOR_LIST, x.pack("I", clist))
    assert reply[0] == 0 and x.xie_error(reply) == (xc.ERR_COLOR_LIST, clist)
    assert len(conn.core.AllocColorCells(False, cmap, 256, 0).reply().pixels) == 256
    x.close()
