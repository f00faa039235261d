"""Selections between two scripted clients, and SendEvent."""
import time

import pytest
import xcffib
import xcffib.xproto as xp

from peer_helpers import intern, make_window


@pytest.fixture
def pair(server):
    a = xcffib.connect(display=server.name)
    b = xcffib.connect(display=server.name)
    yield a, b
    a.disconnect()
    b.disconnect()


def next_event(conn, kind, timeout=5.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        conn.flush()
        e = conn.poll_for_event()
        if e is None:
            time.sleep(0.01)
        elif isinstance(e, kind):
            return e
    raise AssertionError(f"no {kind.__name__}")


def no_event(conn, kind, wait=0.3):
    conn.core.GetInputFocus().reply()  # a round trip: everything sent before it has arrived
    deadline = time.monotonic() + wait
    while time.monotonic() < deadline:
        e = conn.poll_for_event()
        if isinstance(e, kind):
            return False
        if e is None:
            time.sleep(0.01)
    return True


def test_ownership_and_conversion(pair):
    a, b = pair
    sel = intern(a, "TX_SELECTION")
    target = intern(a, "UTF8_STRING")
    prop = intern(b, "TX_DEST")
    wa, wb = make_window(a), make_window(b)

    # No owner: the requestor is told at once that nothing was converted.
    b.core.ConvertSelection(wb, sel, target, prop, 0)
    e = next_event(b, xp.SelectionNotifyEvent)
    assert (e.requestor, e.selection, e.target, e.property) == (wb, sel, target, 0)

    a.core.SetSelectionOwnerChecked(wa, sel, 0).check()
    assert b.core.GetSelectionOwner(sel).reply().owner == wa

    b.core.ConvertSelection(wb, sel, target, prop, 0)
    b.flush()
    req = next_event(a, xp.SelectionRequestEvent)
    assert (req.owner, req.requestor, req.selection, req.target, req.property) == \
        (wa, wb, sel, target, prop)

    # The owner stores the data and answers through SendEvent.
    a.core.ChangePropertyChecked(xp.PropMode.Replace, wb, prop, target, 8, 5, b"hello").check()
    answer = xp.SelectionNotifyEvent.synthetic(req.time, wb, sel, target, prop).pack()
    a.core.SendEventChecked(False, wb, 0, answer).check()
    e = next_event(b, xp.SelectionNotifyEvent)
    assert e.property == prop
    r = b.core.GetProperty(True, wb, prop, 0, 0, 100).reply()
    assert r.value.buf() == b"hello"

    # Taking the selection over clears it at the old owner.
    b.core.SetSelectionOwnerChecked(wb, sel, 0).check()
    clear = next_event(a, xp.SelectionClearEvent)
    assert (clear.owner, clear.selection) == (wa, sel)
    assert a.core.GetSelectionOwner(sel).reply().owner == wb


def test_time_rules_and_owner_going(pair):
    a, b = pair
    sel = intern(a, "TX_TIMED")
    wa = make_window(a)
    a.core.SetSelectionOwnerChecked(wa, sel, 0).check()
    # A time before the last change changes nothing.
    a.core.SetSelectionOwnerChecked(0, sel, 1).check()
    assert a.core.GetSelectionOwner(sel).reply().owner == wa
    # Re-taking a selection one already owns sends no SelectionClear.
    a.core.SetSelectionOwnerChecked(wa, sel, 0).check()
    assert no_event(a, xp.SelectionClearEvent)
    # Destroying the owner window leaves the selection unowned.
    a.core.DestroyWindowChecked(wa).check()
    assert b.core.GetSelectionOwner(sel).reply().owner == 0
    with pytest.raises(xp.AtomError):
        b.core.GetSelectionOwner(0x7FFFFFF).reply()


def test_send_event_masks_and_propagation(pair):
    a, b = pair
    root = a.get_setup().roots[0].root
    parent = make_window(a)
    child = a.generate_id()
    a.core.CreateWindowChecked(0, child, parent, 0, 0, 5, 5, 0, xp.WindowClass.InputOutput, 0,
                               0, []).check()
    b.core.ChangeWindowAttributesChecked(parent, xp.CW.EventMask,
                                         [xp.EventMask.ButtonPress]).check()
    press = xp.ButtonPressEvent.synthetic(1, 0, root, child, 0, 0, 0, 0, 0, 0, 1).pack()
    # Propagated from the child to the parent where b selected it; sent bit set.
    a.core.SendEventChecked(True, child, xp.EventMask.ButtonPress, press).check()
    e = next_event(b, xp.ButtonPressEvent)
    assert e.event == child  # SendEvent never rewrites the event
    # Without propagation the child, where nobody selected it, gets nothing.
    a.core.SendEventChecked(False, child, xp.EventMask.ButtonPress, press).check()
    assert no_event(b, xp.ButtonPressEvent)
    # An empty mask goes to the window's owner only.
    a.core.SendEventChecked(True, parent, 0, press).check()
    assert no_event(b, xp.ButtonPressEvent)
    e = next_event(a, xp.ButtonPressEvent)
    assert e.event == child
    # A second client cannot select ButtonPress where another already has it.
    with pytest.raises(xp.AccessError):
        a.core.ChangeWindowAttributesChecked(parent, xp.CW.EventMask,
                                             [xp.EventMask.ButtonPress]).check()
    with pytest.raises(xp.ValueError):
        a.core.SendEventChecked(False, parent, 0, b"\x01" + b"\x00" * 31).check()
