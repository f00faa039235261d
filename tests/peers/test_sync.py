"""SYNC against xdpyinfo, xcffib.sync and a raw client of the other byte order."""
import os
import struct
import subprocess
import time

import pytest
import xcffib
import xcffib.sync as xs
import xcffib.xproto as xp

from peer_helpers import events_so_far as events, wait_for_log
from test_connection_setup import RawClient
from test_optional_libraries import control

MAX = (0x7FFFFFFF, 0xFFFFFFFF)
ALL = xs.CA.Counter | xs.CA.ValueType | xs.CA.Value | xs.CA.TestType | xs.CA.Delta


def connect(server):
    conn = xcffib.connect(display=server.name)
    sync = conn(xs.key)
    assert (sync.Initialize(3, 1).reply().major_version,) == (3,)
    return conn, sync


def value(v):
    return (v.hi, v.lo)


def wait_for_counter(sync, counter, wanted, timeout=20):
    """Polls a counter until it holds the value wanted (or until the timeout)."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            got = value(sync.QueryCounter(counter).reply().counter_value)
        except xs.CounterError:
            got = None
        if got == wanted or time.monotonic() > deadline:
            return got
        time.sleep(0.02)


def servertime(sync):
    counters = sync.ListSystemCounters().reply().counters
    assert len(counters) == 1
    assert "SERVERTIME" in str(counters[0].name.to_string())
    assert value(counters[0].resolution) == (0, 4)
    return counters[0].counter


def test_xdpyinfo_lists_servertime(server):
    done = subprocess.run(["xdpyinfo", "-ext", "SYNC"], env=server.client_env(),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    out = done.stdout.decode()
    assert done.returncode == 0, done.stderr.decode()
    assert "SYNC version 3.0" in out
    assert "SERVERTIME" in out


def test_alarms(server):
    conn, sync = connect(server)
    counter = conn.generate_id()
    sync.CreateCounterChecked(counter, (0, 0)).check()

    def alarm(start, delta, test=xs.TESTTYPE.PositiveComparison):
        aid = conn.generate_id()
        sync.CreateAlarmChecked(aid, ALL, [counter, xs.VALUETYPE.Absolute, start, test,
                                           delta]).check()
        return aid

    # 10 by 5, counter set to 22: one event with 10, next test 25.
    a = alarm((0, 10), (0, 5))
    sync.SetCounter(counter, (0, 22))
    got = events(conn)
    assert len(got) == 1 and isinstance(got[0], xs.AlarmNotifyEvent)
    assert value(got[0].alarm_value) == (0, 10) and value(got[0].counter_value) == (0, 22)
    assert got[0].state == xs.ALARMSTATE.Active
    q = sync.QueryAlarm(a).reply()
    assert value(q.trigger.wait_value) == (0, 25) and q.state == xs.ALARMSTATE.Active
    sync.DestroyAlarm(a)
    events(conn)  # the destroyed notice

    # Delta 0 on a comparison: fires once and goes inactive.
    sync.SetCounter(counter, (0, 0))
    a = alarm((0, 10), (0, 0))
    sync.SetCounter(counter, (0, 22))
    got = events(conn)
    assert [e.state for e in got] == [xs.ALARMSTATE.Inactive]
    sync.DestroyAlarm(a)
    events(conn)

    # A step past the largest value: inactive, the value kept.
    sync.SetCounter(counter, (0, 0))
    a = alarm((0x7FFFFFFF, 0xFFFFFFF0), (0, 0x20))
    sync.SetCounter(counter, MAX)
    got = events(conn)
    assert len(got) == 1 and got[0].state == xs.ALARMSTATE.Inactive
    assert value(got[0].alarm_value) == (0x7FFFFFFF, 0xFFFFFFF0)

    # Its counter destroyed: inactive, no counter.
    sync.DestroyCounter(counter)
    got = events(conn)
    assert [e.state for e in got] == [xs.ALARMSTATE.Inactive]
    assert sync.QueryAlarm(a).reply().trigger.counter == 0
    conn.disconnect()


def test_change_counter_past_64_bits(server):
    conn, sync = connect(server)
    counter = conn.generate_id()
    sync.CreateCounterChecked(counter, MAX).check()
    with pytest.raises(xp.BadValue) as error:
        sync.ChangeCounterChecked(counter, (3, 0)).check()
    assert error.value.bad_value == 3
    assert value(sync.QueryCounter(counter).reply().counter_value) == MAX
    with pytest.raises(xp.BadAccess):
        sync.SetCounterChecked(servertime(sync), (0, 1)).check()
    conn.disconnect()


def test_await_with_one_counter_destroyed(server):
    owner, osync = connect(server)
    waiter, wsync = connect(server)
    first, second, marker = owner.generate_id(), owner.generate_id(), owner.generate_id()
    for counter in (first, second, marker):
        osync.CreateCounterChecked(counter, (0, 0)).check()
    # Packed here: xcffib's trigger puts the test type before the wait value.
    conditions = [struct.pack("=IIiIIiI", c, xs.VALUETYPE.Absolute, 0, 100,
                              xs.TESTTYPE.PositiveComparison, 0, 0) for c in (first, second)]
    # The marker, set in the same write just before the Await, tells that the server has
    # reached the Await.
    wsync.SetCounter(marker, (0, 1))
    wsync.Await(len(conditions), conditions)
    waiter.flush()
    assert wait_for_counter(osync, marker, (0, 1)) == (0, 1)
    osync.DestroyCounterChecked(second).check()
    got = events(waiter)  # served again: the round trip returns
    assert len(got) == 1 and isinstance(got[0], xs.CounterNotifyEvent)
    assert got[0].counter == second and got[0].destroyed == 1 and got[0].count == 0
    owner.disconnect()
    waiter.disconnect()


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def test_servertime_alarm_fires_once_without_busy_waiting(server):
    conn, sync = connect(server)
    pid = server.process.pid

    def idle_cost():
        """Server CPU seconds over one second, once the wait loop has stopped polling (it
        polls for a second after any activity, then blocks)."""
        time.sleep(1.2)
        before = cpu_seconds(pid)
        time.sleep(1.0)
        return cpu_seconds(pid) - before

    now = sync.QueryCounter(servertime(sync)).reply().counter_value
    aid = conn.generate_id()
    start = time.monotonic()
    sync.CreateAlarmChecked(aid, ALL, [servertime(sync), xs.VALUETYPE.Relative, (0, 3000),
                                       xs.TESTTYPE.PositiveComparison, (0, 0)]).check()
    # Waiting for the alarm: the wait sleeps until it is due.
    assert idle_cost() < 0.2
    event = conn.wait_for_event()
    elapsed = time.monotonic() - start
    assert isinstance(event, xs.AlarmNotifyEvent) and event.alarm == aid
    assert event.state == xs.ALARMSTATE.Inactive
    assert 2.8 < elapsed < 5
    assert event.alarm_value.lo - now.lo >= 3000
    # Fired once; nothing waits any more, so no zero time-outs follow.
    assert idle_cost() < 0.2
    assert events(conn) == []
    conn.disconnect()


def test_servertime_across_the_tick_wrap(server_factory):
    server = server_factory()
    # Ten minutes before the wrap: however slow the start, the first answer comes before it.
    now_ms = int(time.monotonic() * 1000)
    server.env["TESSELLAN_TICK_OFFSET"] = str((2**32 - 600000 - now_ms) % 2**32)
    server.start()
    conn, sync = connect(server)
    counter = servertime(sync)
    first = sync.QueryCounter(counter).reply().counter_value
    assert first.hi == 0 and first.lo > 2**32 - 600000
    # The clock moved to a second past the wrap, from where the first answer says it is.
    control(server, "clock", "advance", 2**32 - first.lo + 1000)
    later = sync.QueryCounter(counter).reply().counter_value
    assert later.hi == 1 and 1000 <= later.lo < 1000 + 600000
    conn.disconnect()


def test_priorities(server):
    conn, sync = connect(server)
    other, osync = connect(server)
    sync.SetPriorityChecked(0, 7).check()
    assert sync.GetPriority(0).reply().priority == 7
    # Another client's priority through one of its resources.
    counter = other.generate_id()
    osync.CreateCounterChecked(counter, (0, 0)).check()
    sync.SetPriorityChecked(counter, -2).check()
    assert osync.GetPriority(0).reply().priority == -2
    with pytest.raises(xp.BadMatch):
        sync.GetPriority(counter + 99).reply()
    conn.disconnect()
    other.disconnect()


def test_other_byte_order_events(server):
    raw = RawClient(server.display, ">")
    block = raw.setup()
    base = block["rid_base"]
    conn = xcffib.connect(display=server.name)
    ext = conn.core.QueryExtension(4, "SYNC").reply()
    major, event_base = ext.major_opcode, ext.first_event
    counter, alarm = base | 1, base | 2

    def request(minor, *words, fmt=None):
        data = struct.pack(">" + (fmt or "I" * len(words)), *words)
        raw.request(major, data, detail=minor)

    request(2, counter, 0, 5)                                       # CreateCounter
    request(8, alarm, ALL, counter, 0, 0, 10, 2, 0, 3, fmt="IIIIiIIiI")  # CreateAlarm
    request(3, counter, 0, 12)                                      # SetCounter
    head, _ = raw.receive()
    kind, sub, seq, aid, chi, clo, ahi, alo, stamp, state = struct.unpack_from(
        ">BBHIiIiIIB", head)
    assert (kind, sub, seq, aid, chi, clo, ahi, alo, state) == (
        event_base + 1, 1, 3, alarm, 0, 12, 0, 10, 0)
    # Await (counter >= 20); the other client sets it to 25 once the marker counter, created
    # just before the Await, shows that the server has reached it.
    marker = base | 3
    request(2, marker, 0, 1)                                        # CreateCounter
    request(7, counter, 0, 0, 20, 2, 0, 0)
    conn_sync = conn(xs.key)
    conn_sync.Initialize(3, 1).reply()
    assert wait_for_counter(conn_sync, marker, (0, 1)) == (0, 1)
    conn_sync.SetCounterChecked(counter, (0, 25)).check()
    head, _ = raw.receive()
    if head[0] == event_base + 1:  # the alarm fires too (test 16 ≤ 25)
        head, _ = raw.receive()
    kind, sub, seq, cid, whi, wlo, chi, clo, stamp, count, destroyed = struct.unpack_from(
        ">BBHIiIiIIHB", head)
    assert (kind, sub, seq, cid, wlo, clo, count, destroyed) == (
        event_base, 0, 5, counter, 20, 25, 0, 0)
    raw.close()
    conn.disconnect()


def test_other_byte_order_replies(server):
    raw = RawClient(server.display, ">")
    block = raw.setup()
    conn = xcffib.connect(display=server.name)
    major = conn.core.QueryExtension(4, "SYNC").reply().major_opcode
    raw.request(major, struct.pack(">BB2x", 9, 9), detail=0)          # Initialize
    reply, _ = raw.receive()
    assert reply[8:10] == b"\x03\x00"
    raw.request(major, detail=1)                                     # ListSystemCounters
    reply, data = raw.receive()
    assert struct.unpack_from(">II", reply, 4) == (6, 1)  # one 24-byte entry
    counter, res_hi, res_lo, name_length = struct.unpack_from(">IiIH", data)
    assert (res_hi, res_lo, name_length) == (0, 4, 10) and data[14:24] == b"SERVERTIME"
    raw.request(major, struct.pack(">I", counter), detail=5)          # QueryCounter
    reply, _ = raw.receive()
    hi, lo = struct.unpack_from(">iI", reply, 8)
    assert hi == 0 and lo > 0
    # QueryAlarm of a relative alarm: absolute, with the computed test value.
    own = block["rid_base"] | 1
    alarm = block["rid_base"] | 2
    raw.request(major, struct.pack(">IiI", own, 0, 40), detail=2)     # CreateCounter
    raw.request(major, struct.pack(">IIIIiI", alarm, 1 | 2 | 4, own, 1, 0, 2), detail=8)
    raw.request(major, struct.pack(">I", alarm), detail=10)           # QueryAlarm
    reply, data = raw.receive()
    fields = struct.unpack_from(">IIIiIIiIBB", reply + data, 4)
    assert fields == (2, own, 0, 0, 42, 2, 0, 1, 1, 0)
    raw.close()
    conn.disconnect()


def test_next_generation_starts_sync_again(server_factory):
    server = server_factory().start("-audit", "2")
    conn, sync = connect(server)
    counter = conn.generate_id()
    sync.CreateCounterChecked(counter, (0, 1)).check()
    conn.disconnect()  # the last client: the server resets
    wait_for_log(server, "client 1 disconnected")
    conn, sync = connect(server)
    servertime(sync)
    with pytest.raises(xs.CounterError):
        sync.QueryCounter(counter).reply()
    conn.disconnect()
    # Through the second reset too: the next client is served.
    conn, sync = connect(server)
    servertime(sync)
    conn.disconnect()
