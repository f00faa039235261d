"""Window event sequences through scripted clients: creation, mapping, configuration with and
without a window manager, reparenting, circulation, destruction, save sets and exposures."""
import pytest
import xcffib.xproto as xp

from peer_helpers import events_so_far

EM = xp.EventMask
CW = xp.CW
CONFIG = xp.ConfigWindow


@pytest.fixture
def server(server_factory):
    """A server in single-window mode: the X window rules alone decide the events, with no
    Windows frames of top-levels covering their neighbours."""
    return server_factory({1: 1}).start()


def root_of(conn):
    return conn.get_setup().roots[0].root


def sync(conn):
    conn.core.GetInputFocus().reply()


def events(conn, *acting):
    """Every event the connection has received so far, after round trips of the connections
    whose requests must have been run first."""
    for other in acting:
        sync(other)
    return events_so_far(conn)


def create(conn, parent, x, y, w, h, border=0, mask=0, values=()):
    wid = conn.generate_id()
    conn.core.CreateWindowChecked(0, wid, parent, x, y, w, h, border, xp.WindowClass.InputOutput,
                                  0, mask, list(values)).check()
    return wid


def select(conn, window, mask):
    conn.core.ChangeWindowAttributesChecked(window, CW.EventMask, [mask]).check()


def geometry(conn, window):
    g = conn.core.GetGeometry(window).reply()
    return g.x, g.y, g.width, g.height, g.border_width


def map_state(conn, window):
    return conn.core.GetWindowAttributes(window).reply().map_state


def test_create_and_map(connect):
    wm, app = connect(), connect()
    root = root_of(wm)
    select(wm, root, EM.SubstructureNotify)
    w = create(app, root, 10, 20, 30, 40, 2, CW.EventMask, [EM.Exposure | EM.StructureNotify])
    app.core.MapWindow(w)
    seen = events(wm, app)
    assert [type(e) for e in seen] == [xp.CreateNotifyEvent, xp.MapNotifyEvent]
    created = seen[0]
    assert (created.parent, created.window, created.x, created.y, created.width, created.height,
            created.border_width) == (root, w, 10, 20, 30, 40, 2)
    assert seen[1].event == root and seen[1].window == w
    own = events(app)
    assert [type(e) for e in own] == [xp.MapNotifyEvent, xp.ExposeEvent]
    expose = own[1]
    assert (expose.window, expose.x, expose.y, expose.width, expose.height, expose.count) == \
        (w, 0, 0, 30, 40, 0)
    assert map_state(app, w) == xp.MapState.Viewable


def test_configure_without_manager(connect):
    app, watcher = connect(), connect()
    root = root_of(app)
    below = create(app, root, 0, 0, 10, 10)
    w = create(app, root, 5, 5, 20, 20)
    app.core.MapWindow(below)
    app.core.MapWindow(w)
    sync(app)
    select(watcher, w, EM.StructureNotify)
    app.core.ConfigureWindow(w, CONFIG.X | CONFIG.Width | CONFIG.StackMode,
                             [40, 25, xp.StackMode.Below])
    seen = events(watcher, app)
    assert len(seen) == 1 and isinstance(seen[0], xp.ConfigureNotifyEvent)
    c = seen[0]
    assert (c.window, c.x, c.y, c.width, c.height, c.above_sibling) == (w, 40, 5, 25, 20, 0)
    assert geometry(app, w) == (40, 5, 25, 20, 0)
    children = list(app.core.QueryTree(root).reply().children)  # bottom first
    assert children.index(w) < children.index(below)

    # A configure that changes nothing tells nobody.
    app.core.ConfigureWindow(w, CONFIG.X | CONFIG.Y, [40, 5])
    assert events(watcher, app) == []
    with pytest.raises(xp.ValueError):
        app.core.ConfigureWindowChecked(w, CONFIG.Width, [0]).check()


def test_configure_and_map_with_manager(connect):
    wm, app = connect(), connect()
    root = root_of(wm)
    select(wm, root, EM.SubstructureRedirect)
    w = create(app, root, 5, 5, 20, 20)
    app.core.ConfigureWindow(w, CONFIG.X | CONFIG.StackMode, [50, xp.StackMode.Above])
    app.core.MapWindow(w)
    seen = events(wm, app)
    assert [type(e) for e in seen] == [xp.ConfigureRequestEvent, xp.MapRequestEvent]
    request = seen[0]
    assert (request.parent, request.window, request.x, request.y, request.width,
            request.stack_mode, request.value_mask) == \
        (root, w, 50, 5, 20, xp.StackMode.Above, CONFIG.X | CONFIG.StackMode)
    assert geometry(app, w)[:2] == (5, 5)
    assert map_state(app, w) == xp.MapState.Unmapped
    # Only one client may redirect.
    with pytest.raises(xp.AccessError):
        select(app, root, EM.SubstructureRedirect)
    # The manager's own requests take effect.
    wm.core.ConfigureWindow(w, CONFIG.X, [50])
    wm.core.MapWindow(w)
    sync(wm)
    assert geometry(app, w)[:2] == (50, 5)
    assert map_state(app, w) == xp.MapState.Viewable


def test_reparent_and_save_set_restore(connect):
    wm, app = connect(), connect()
    root = root_of(wm)
    w = create(app, root, 10, 10, 20, 20, 1, CW.EventMask, [EM.StructureNotify])
    app.core.MapWindow(w)
    events(app)
    frame = create(wm, root, 30, 20, 40, 40, 2)
    wm.core.MapWindow(frame)
    wm.core.ChangeSaveSet(xp.SetMode.Insert, w)
    wm.core.ReparentWindow(w, frame, 4, 6)
    seen = events(app, wm)
    assert [type(e) for e in seen] == [xp.UnmapNotifyEvent, xp.ReparentNotifyEvent,
                                       xp.MapNotifyEvent]
    reparent = seen[1]
    assert (reparent.window, reparent.parent, reparent.x, reparent.y) == (w, frame, 4, 6)
    assert app.core.QueryTree(w).reply().parent == frame
    with pytest.raises(xp.MatchError):
        wm.core.ReparentWindowChecked(frame, w, 0, 0).check()

    # The manager goes away: the window returns to the root where it was on the screen.
    wm.disconnect()
    sync(app)
    tree = app.core.QueryTree(w).reply()
    assert tree.parent == root
    assert geometry(app, w) == (30 + 2 + 4, 20 + 2 + 6, 20, 20, 1)
    assert map_state(app, w) == xp.MapState.Viewable


def test_circulate_and_destroy(connect):
    app, watcher = connect(), connect()
    root = root_of(app)
    parent = create(app, root, 0, 0, 60, 60)
    low = create(app, parent, 0, 0, 20, 20)
    high = create(app, parent, 10, 10, 20, 20)
    app.core.MapSubwindows(parent)
    app.core.MapWindow(parent)
    sync(app)
    select(watcher, parent, EM.SubstructureNotify)
    app.core.CirculateWindow(xp.Circulate.RaiseLowest, parent)
    seen = events(watcher, app)
    assert len(seen) == 1 and isinstance(seen[0], xp.CirculateNotifyEvent)
    assert (seen[0].window, seen[0].place) == (low, xp.Place.OnTop)
    assert list(app.core.QueryTree(parent).reply().children) == [high, low]

    child = create(app, low, 1, 1, 5, 5)
    select(watcher, low, EM.SubstructureNotify | EM.StructureNotify)
    events(watcher)
    app.core.DestroyWindow(parent)
    destroyed = [(e.event, e.window) for e in events(watcher, app)
                 if isinstance(e, xp.DestroyNotifyEvent)]
    # Children before their parents: the child inside low first.
    assert destroyed[0] == (low, child)
    assert (low, low) in destroyed and (parent, low) in destroyed
    assert destroyed.index((low, child)) < destroyed.index((low, low))


def test_expose_after_unmapping_a_covering_window(connect):
    app, other = connect(), connect()
    root = root_of(app)
    w = create(app, root, 0, 0, 50, 40, 0, CW.BackPixel | CW.EventMask, [0, EM.Exposure])
    app.core.MapWindow(w)
    cover = create(other, root, 10, 5, 20, 10)
    other.core.MapWindow(cover)
    events(app, other)
    other.core.UnmapWindow(cover)
    exposes = [e for e in events(app, other) if isinstance(e, xp.ExposeEvent)]
    assert [(e.x, e.y, e.width, e.height, e.count) for e in exposes] == [(10, 5, 20, 10, 0)]

    # Each cover gives back just what it hid.
    left = create(other, root, 0, 0, 10, 10)
    right = create(other, root, 30, 20, 30, 30)
    other.core.MapWindow(left)
    other.core.MapWindow(right)
    events(app, other)
    other.core.UnmapWindow(left)
    other.core.UnmapWindow(right)
    exposes = [e for e in events(app, other) if isinstance(e, xp.ExposeEvent)]
    assert [(e.x, e.y, e.width, e.height, e.count) for e in exposes] == \
        [(0, 0, 10, 10, 0), (30, 20, 20, 20, 0)]


def test_background_pixmap_outlives_its_free(connect):
    """A window keeps its background pixmap after the client frees it, while other pixmaps come
    and go: clearing the window still paints the pixmap's contents."""
    c = connect()
    screen = c.get_setup().roots[0]
    depth = screen.root_depth
    pixmap = c.generate_id()
    c.core.CreatePixmap(depth, pixmap, screen.root, 4, 4)
    gc = c.generate_id()
    c.core.CreateGC(gc, pixmap, xp.GC.Foreground, [0x00C08040])
    c.core.PolyFillRectangle(pixmap, gc, 1, [xp.RECTANGLE.synthetic(0, 0, 4, 4)])
    window = create(c, root_of(c), 10, 10, 40, 30, mask=CW.BackPixmap, values=[pixmap])
    c.core.FreePixmap(pixmap)
    for _ in range(3):
        other = c.generate_id()
        c.core.CreatePixmap(depth, other, screen.root, 8, 8)
        c.core.FreePixmap(other)
    c.core.MapWindow(window)
    c.core.ClearArea(False, window, 0, 0, 0, 0)
    image = c.core.GetImage(xp.ImageFormat.ZPixmap, window, 5, 5, 1, 1, 0xFFFFFF).reply()
    setup = c.get_setup()
    order = "little" if setup.image_byte_order == xp.ImageOrder.LSBFirst else "big"
    size = next(f.bits_per_pixel for f in setup.pixmap_formats if f.depth == depth) // 8
    assert int.from_bytes(bytes(image.data[:size]), order) & 0xFFFFFF == 0x00C08040
    c.core.FreeGC(gc)
    c.core.DestroyWindow(window)
    sync(c)
