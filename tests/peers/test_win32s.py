"""The Win32s paths against the NT ones: a server that reports Win32s 3.10 and finds the thunk
library's double draws through it (long lists of rectangles, spans and points in one call) and
shows the same pictures as a server on Windows NT; the double records each command."""
import xcffib
import xcffib.xproto as xp

from test_optional_libraries import control
from test_protocol_pixels import top_level
from test_request_checks import R, image_pixels, make_gc


def draw(conn, wid):
    """60 filled rectangles, 60 points, a polygon (spans) and 60 tiled rectangles."""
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
    return image_pixels(conn, wid, 0, 0, 360, 250)


def test_win32s_pictures_equal_the_nt_ones(server_factory):
    pictures = {}
    for run in ("2:5.0.2195", "0:3.10"):
        srv = server_factory()
        srv.env["TESSELLAN_LIBRARIES"] = "radizu32"
        srv.env["TESSELLAN_WINDOWS_VERSION"] = run
        srv.start()
        conn = xcffib.connect(display=srv.name)
        wid = top_level(conn, 20, 20, 360, 250, 0x000000)
        pictures[run] = draw(conn, wid)
        conn.disconnect()
        calls = control(srv, "library-calls", "radizu32")
        if run.startswith("0:"):
            for line in ("PatBltRects 60", "PatBltPoints 60", "TileRects 60"):
                assert line in calls, calls
        else:
            assert calls == []
        srv.stop()
    assert pictures["2:5.0.2195"] == pictures["0:3.10"]
