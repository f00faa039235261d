"""The Win32s paths against the NT ones: a server that reports Win32s 3.10 and finds the thunk
library's double draws through it (long lists of rectangles, spans and points in one call, thin
lines as batches of 16-bit points) and moves images in pieces below 64 KB, and shows the same
pictures as a server on Windows NT; the double records each command."""
import xcffib
import xcffib.xproto as xp

from test_calibration import DEFAULTS, PERF_ITEMS
from test_optional_libraries import control
from test_protocol_pixels import top_level
from test_request_checks import R, image_pixels, make_gc


def image_pixel(x, y):
    return x * 0x010305 + y * 0x0B0200 & 0xFFFFFF


def draw(conn, wid):
    """60 filled rectangles, 60 points, a polygon (spans), 60 tiled rectangles, 150 thin
    slanted segments and a 300 x 90 image (more than 64 KB of rows), read back in one GetImage;
    both move in pieces under Win32s."""
    gc = make_gc(conn, wid, xp.GC.Foreground, [0x33AA55])
    conn.core.PolyFillRectangle(wid, gc, 60, [R(i % 10 * 17 + 2, i // 10 * 13 + 3, 11, 7)
                                              for i in range(60)])
    conn.core.PolyPoint(xp.CoordMode.Origin, wid, gc, 60,
                        [xp.POINT.synthetic(i * 7 % 170 + 1, i * 5 % 61 + 90) for i in range(60)])
    conn.core.FillPoly(wid, gc, xp.PolyShape.Complex, xp.CoordMode.Origin, 5,
                       [xp.POINT.synthetic(x, y) for x, y in
                        [(10, 160), (150, 170), (60, 230), (170, 235), (20, 215)]])
    tile = conn.generate_id()
    conn.core.CreatePixmap(24, tile, wid, 5, 3)
    paint = make_gc(conn, tile, xp.GC.Foreground, [0xC03020])
    conn.core.PolyFillRectangle(tile, paint, 1, [R(0, 0, 5, 3)])
    conn.core.ChangeGC(paint, xp.GC.Foreground, [0x2040F0])
    conn.core.PolyFillRectangle(tile, paint, 1, [R(1, 0, 2, 2)])
    tiled = make_gc(conn, wid, xp.GC.FillStyle | xp.GC.Tile | xp.GC.TileStippleOriginX,
                    [xp.FillStyle.Tiled, tile, 3])
    conn.core.PolyFillRectangle(wid, tiled, 60, [R(i % 10 * 17 + 190, i // 10 * 13 + 3, 13, 9)
                                                 for i in range(60)])
    conn.core.PolySegment(wid, gc, 150, [xp.SEGMENT.synthetic(
        i % 30 * 12, i // 30 * 9 + 250, i % 30 * 12 + 9, i // 30 * 9 + 256) for i in range(150)])
    setup = conn.get_setup()
    order = "big" if setup.image_byte_order == xp.ImageOrder.MSBFirst else "little"
    fmt = next(f for f in setup.pixmap_formats if f.depth == 24)
    size = fmt.bits_per_pixel // 8
    pad = fmt.scanline_pad // 8
    stride = (300 * size + pad - 1) // pad * pad
    image = b"".join(b"".join(image_pixel(x, y).to_bytes(size, order) for x in range(300))
                     .ljust(stride, b"\0") for y in range(90))
    conn.core.PutImageChecked(xp.ImageFormat.ZPixmap, wid, gc, 300, 90, 30, 300, 0, 24,
                              len(image), image).check()
    return image_pixels(conn, wid, 0, 0, 360, 430)


def test_win32s_pictures_equal_the_nt_ones(server_factory):
    pictures = {}
    for run in ("2:5.0.2195", "0:3.10"):
        # The calibration's stored settings (thin lines through GDI, batched), points by
        # PatBlt rather than as lines.
        srv = server_factory({**{item: DEFAULTS[item] for item in PERF_ITEMS}, 98: 1})
        srv.env["TESSELLAN_LIBRARIES"] = "radizu32"
        srv.env["TESSELLAN_WINDOWS_VERSION"] = run
        srv.start()
        conn = xcffib.connect(display=srv.name)
        wid = top_level(conn, 20, 20, 360, 430, 0x000000)
        pictures[run] = draw(conn, wid)
        conn.disconnect()
        calls = control(srv, "library-calls", "radizu32")
        if run.startswith("0:"):
            for line in ("PatBltRects 60", "PatBltPoints 60", "TileRects 60"):
                assert line in calls, calls
            # 150 segments of two lines each: 204 lines fill a batch of 408 16-bit points.
            assert calls[-2:] == ["PolyPolyline 204", "PolyPolyline 96"], calls
        else:
            assert calls == []
        srv.stop()
    assert pictures["2:5.0.2195"] == pictures["0:3.10"]
    # The image shows as sent.
    assert [row[30:330] for row in pictures["0:3.10"][300:390]] == \
        [[image_pixel(x, y) for x in range(300)] for y in range(90)]
