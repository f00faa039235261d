"""The pointer between X windows and the desktop, with the control socket's mouse and key verbs
only: over each edge and corner of a frame the cursor is its sizing arrow, over captions, boxes
and the desktop the arrow, also after xterm hid its pointer while the user typed; the X pointer
leaves an X window when the cursor goes onto a frame or the desktop (it is then over the root)
and enters it again when the cursor comes back; keys typed after a click on a caption never
reach the X window that the clicked frame covers. Every step's picture is saved, and named in a
failure's message."""
import xcffib
import xcffib.xproto as xp

from peer_helpers import events_so_far
from test_desktop import control, press_key, wait_for, windows
from test_desktop_mouse import Steps as SavedSteps
from test_desktop_mouse import box_point, caption_point, click, entry_of, mouse
from test_desktop_painting import desktop_server, programs, shown  # noqa: F401 (fixtures)

EM = xp.EventMask
DEADLINE = 30.0
DESKTOP_POINT = (1200, 1000)
# Virtual keys and scan codes of a line: "a", "b", Return.
LINE = [(0x41, 0x1E), (0x42, 0x30), (0x0D, 0x1C)]


class Steps(SavedSteps):
    """The saved pictures, named in an assertion's message."""

    def __repr__(self):
        return str(self)


def cursor_name(server):
    return control(server, "cursor-name")[0][0]


class Listener:
    """A scripted client's top-level that records what reaches it; with root=True it listens
    on the root instead."""

    def __init__(self, server, title=None, geometry=None, mask=0, root=False):
        self.conn = xcffib.connect(display=server.name)
        self.root = self.conn.get_setup().roots[0].root
        self.events = []
        if root:
            self.window = self.root
            self.conn.core.ChangeWindowAttributesChecked(self.root, xp.CW.EventMask,
                                                         [mask]).check()
            return
        x, y, width, height = geometry
        self.window = self.conn.generate_id()
        self.conn.core.CreateWindow(0, self.window, self.root, x, y, width, height, 0,
                                    xp.WindowClass.InputOutput, 0,
                                    xp.CW.BackPixel | xp.CW.EventMask, [0xFFFFFF, mask])
        name = title.encode()
        self.conn.core.ChangeProperty(xp.PropMode.Replace, self.window, xp.Atom.WM_NAME,
                                      xp.Atom.STRING, 8, len(name), name)
        self.conn.core.MapWindow(self.window)
        self.conn.flush()

    def collect(self):
        self.events += events_so_far(self.conn)
        return self.events

    def of(self, kind):
        return [e for e in self.collect() if isinstance(e, kind)]

    def pointer(self):
        reply = self.conn.core.QueryPointer(self.root).reply()
        return (reply.root_x, reply.root_y, reply.child)

    def close(self):
        self.conn.disconnect()


def test_frame_parts_show_their_cursors_also_after_xterm_hid_its_pointer(desktop_server,
                                                                         programs, tmp_path):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    programs.start(server, "xterm", "-geometry", "60x15+100+100", "-title", "term")
    term = shown(server, "term")[0]
    x, y, w, h = term["rect"]
    cx, cy, cw, ch = term["client"]
    inside = (cx + cw // 2, cy + ch // 2)
    click(server, inside)

    def hide_pointer_by_typing(name):
        # xterm hides its pointer while the user types in it.
        press_key(server, 0x41, 0x1E)
        hidden = wait_for(lambda: cursor_name(server) == "blank", DEADLINE)
        steps.save(name)
        assert hidden, (cursor_name(server), steps)

    hide_pointer_by_typing("typed-in-xterm")
    cases = [
        ("left-edge", (x + 1, y + h // 2), "size-we"),
        ("top-left-corner", (x + 1, y + 1), "size-nwse"),
        ("top-edge", (x + w // 2, y + 1), "size-ns"),
        ("top-right-corner", (x + w - 2, y + 1), "size-nesw"),
        ("caption", caption_point(term), "arrow"),
        ("right-edge", (x + w - 2, y + h // 2), "size-we"),
        ("bottom-left-corner", (x + 1, y + h - 2), "size-nesw"),
        ("bottom-edge", (x + w // 2, y + h - 2), "size-ns"),
        ("bottom-right-corner", (x + w - 2, y + h - 2), "size-nwse"),
        ("close-box", box_point(term, 0), "arrow"),
        ("left-edge-again", (x + 2, y + h // 2), "size-we"),
        ("desktop", DESKTOP_POINT, "arrow"),
    ]
    for name, point, expected in cases:
        mouse(server, point)
        seen = wait_for(lambda: cursor_name(server) == expected, DEADLINE)
        steps.save(name)
        assert seen, (name, point, expected, cursor_name(server), steps)
    # Back in xterm its own cursor shows again; hidden once more by typing, the pointer is the
    # arrow as soon as the cursor reaches the desktop.
    mouse(server, inside)
    own = wait_for(lambda: cursor_name(server) == "shape", DEADLINE)
    steps.save("back-in-xterm")
    assert own, (cursor_name(server), steps)
    hide_pointer_by_typing("typed-again")
    mouse(server, DESKTOP_POINT)
    seen = wait_for(lambda: cursor_name(server) == "arrow", DEADLINE)
    steps.save("desktop-after-hiding")
    assert seen, (cursor_name(server), steps)


def test_pointer_leaves_for_frames_and_the_desktop_and_enters_on_return(desktop_server,
                                                                        tmp_path):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    window = Listener(server, "crossed", (300, 300, 300, 200),
                      EM.EnterWindow | EM.LeaveWindow | EM.PointerMotion)
    # Another top-level whose frame lies over the lower right of the first one.
    cover = Listener(server, "cover", (450, 440, 200, 100))
    try:
        entry, covering = shown(server, "crossed", "cover")
        x, y, w, h = entry["rect"]
        cover_caption = caption_point(covering, 20)
        # X places the first window under that caption.
        assert 300 <= cover_caption[0] < 600 and 300 <= cover_caption[1] < 500
        route = [
            ("inside", (350, 350), xp.EnterNotifyEvent, window.window),
            ("caption", caption_point(entry), xp.LeaveNotifyEvent, 0),
            ("inside-again", (360, 360), xp.EnterNotifyEvent, window.window),
            ("left-edge", (x + 1, y + h // 2), xp.LeaveNotifyEvent, 0),
            ("inside-once-more", (370, 370), xp.EnterNotifyEvent, window.window),
            ("covering-caption", cover_caption, xp.LeaveNotifyEvent, 0),
            ("inside-after-cover", (380, 380), xp.EnterNotifyEvent, window.window),
            ("desktop", DESKTOP_POINT, xp.LeaveNotifyEvent, 0),
        ]
        for name, point, crossing, child in route:
            before = len(window.of(crossing))
            mouse(server, point)
            crossed = wait_for(lambda: len(window.of(crossing)) > before, DEADLINE)
            steps.save(name)
            kinds = [type(e).__name__ for e in window.events]
            assert crossed, (name, point, crossing.__name__, kinds, steps)
            last = window.of(crossing)[-1]
            # The root is the window's parent: the pointer goes to it and comes from it.
            assert (last.event, last.detail, last.mode) == (
                window.window, xp.NotifyDetail.Ancestor, xp.NotifyMode.Normal), (name, steps)
            assert window.pointer() == (*point, child), (name, steps)
        # From the desktop a client warps the pointer into the window: it enters it, and the
        # hand that then takes the mouse to the desktop takes the pointer out again.
        for name, crossing, child, move in [
                ("warped-inside", xp.EnterNotifyEvent, window.window,
                 lambda: window.conn.core.WarpPointer(0, window.window, 0, 0, 0, 0, 40, 40)),
                ("desktop-after-warp", xp.LeaveNotifyEvent, 0,
                 lambda: mouse(server, DESKTOP_POINT))]:
            before = len(window.of(crossing))
            move()
            window.conn.flush()
            crossed = wait_for(lambda: len(window.of(crossing)) > before, DEADLINE)
            steps.save(name)
            assert crossed, (name, [type(e).__name__ for e in window.events], steps)
            assert window.pointer()[2] == child, (name, window.pointer(), steps)
    finally:
        cover.close()
        window.close()


def test_keys_after_a_caption_click_do_not_reach_the_window_under_the_frame(desktop_server,
                                                                            programs, tmp_path):
    """term at (16,477), a second client's window at (296,397) 682x430, and termB on top of it
    at (696,577): after a click in term and one on termB's caption, a line typed does not
    appear in the window under termB's caption (with the default focus, the pointer root)."""
    server = desktop_server()
    steps = Steps(server, tmp_path)
    programs.start(server, "xterm", "-geometry", "+16+477", "-title", "term")
    shown(server, "term")
    under = Listener(server, "under", (296, 397, 682, 430),
                     EM.KeyPress | EM.KeyRelease | EM.EnterWindow | EM.LeaveWindow)
    root = Listener(server, mask=EM.KeyPress | EM.KeyRelease, root=True)
    try:
        shown(server, "under")
        programs.start(server, "xterm", "-geometry", "+696+577", "-title", "termB")
        term, term_b = shown(server, "term", "termB")
        steps.save("three-windows")
        tx, ty, tw, th = term["client"]
        click(server, (tx + 40, ty + th // 2))
        steps.save("clicked-term")
        caption = caption_point(term_b)
        # The caption lies over the window under termB, as X places the windows.
        assert 296 <= caption[0] < 296 + 682 and 397 <= caption[1] < 397 + 430
        # On its way the hand crosses the part of that window that shows.
        mouse(server, (400, 450))
        entered = wait_for(lambda: under.of(xp.EnterNotifyEvent), DEADLINE)
        steps.save("crossing-under")
        assert entered, steps
        click(server, caption)
        active = wait_for(lambda: entry_of(server, term_b["hwnd"])["active"] == "1", DEADLINE)
        steps.save("clicked-termB-caption")
        assert active, (windows(server), steps)
        for key in LINE:
            press_key(server, *key)

        def keys_seen():
            kinds = (xp.KeyPressEvent, xp.KeyReleaseEvent)
            return [e for e in under.collect() + root.collect() if isinstance(e, kinds)]

        # Every key went somewhere an X client sees (the root, where the pointer is) ...
        wait_for(lambda: len(keys_seen()) >= 2 * len(LINE), DEADLINE)
        steps.save("typed-a-line")
        presses = under.of(xp.KeyPressEvent)
        assert presses == [], ([(e.detail, e.event) for e in presses], steps)
        assert len(keys_seen()) >= 2 * len(LINE), (keys_seen(), steps)
        # ... and the window under the caption lost the pointer when it went onto the caption.
        crossings = [type(e).__name__ for e in under.collect()
                     if isinstance(e, (xp.EnterNotifyEvent, xp.LeaveNotifyEvent))]
        assert crossings[-1:] == ["LeaveNotifyEvent"], (crossings, steps)
    finally:
        root.close()
        under.close()
