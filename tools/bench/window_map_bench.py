#!/usr/bin/python3
"""What mapping a top-level window costs as the desktop fills, measured in one run.

    tools/bench/window_map_bench.py [--server PATH] [--seed N] [--repeats N] [--no-churn]

Starts the server (default: build-bench/tessellanx, else build/tessellanx) on a free display
in the default multi-window mode, where every X top-level is a framed window of its own, and
one client maps 50x50 top-levels at seeded random places on the screen: the time to map 100
more is taken with 0, 500 and 1,000 already mapped (the best of --repeats batches of new
windows, each batch destroyed again after it was timed). Each map is timed as a client that
waits for it sees it (a round trip after each MapWindow), and again as a burst of 100 maps
closed by one round trip. Each time is given with the server's processor time for the batch
(its threads' own counts), which other load on the machine disturbs far less than wall time.

The same batches are then timed against a server in single-window mode, where X windows are
not windows of their own: that is the floor, what the rest of the server (the X window tree
and its clip regions) costs for the same requests. The closing note gives the three times in
the default mode, the ratio of the last to the first (under 2: mapping does not grow with the
windows already there) and each time's ratio to the floor.

Then (unless --no-churn) 30 clients at once each create 20 windows and map and unmap them 60
times, in the default mode; the note gives how long that took (it is given up after 300 s).
"""
import argparse
import multiprocessing
import os
import queue
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11perf_images import default_server, start_server, stop_server  # noqa: E402

SIDE = 50
BATCH = 100
MARKS = [0, 500, 1000]          # windows already mapped when a batch is timed
CHURN_CLIENTS, CHURN_WINDOWS, CHURN_ROUNDS = 30, 20, 60
CHURN_LIMIT = 300.0             # seconds


def connect(display):
    import xcffib
    import xcffib.xproto  # noqa: F401  (the core protocol must be loaded before connecting)
    deadline = time.monotonic() + 20
    while True:
        try:
            return xcffib.connect(display=f"127.0.0.1:{display}")
        except xcffib.ConnectionException:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


def new_window(conn, screen, rng):
    import xcffib.xproto as xp
    window = conn.generate_id()
    x = rng.randrange(0, max(1, screen.width_in_pixels - SIDE))
    y = rng.randrange(0, max(1, screen.height_in_pixels - SIDE))
    conn.core.CreateWindow(screen.root_depth, window, screen.root, x, y, SIDE, SIDE, 0,
                           xp.WindowClass.InputOutput, 0, xp.CW.BackPixel,
                           [screen.white_pixel])
    return window


def server_cpu(pid):
    """Seconds of processor time the server's threads have used (nanosecond counts)."""
    total = 0
    folder = f"/proc/{pid}/task"
    for task in os.listdir(folder):
        try:
            with open(os.path.join(folder, task, "schedstat")) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # a thread that ended meanwhile
    return total / 1e9


def batch_times(binary, items, seed, repeats):
    """{mark: (seconds waited for, seconds as a burst, server processor seconds waited for,
    server processor seconds as a burst)} for BATCH more maps, one client."""
    process, display, folder = start_server(binary, items)
    try:
        conn = connect(display)
        screen = conn.get_setup().roots[0]
        rng = random.Random(seed)
        times = {}
        mapped = 0
        for mark in MARKS:
            while mapped < mark:
                conn.core.MapWindow(new_window(conn, screen, rng))
                mapped += 1
                if mapped % 50 == 0:
                    conn.core.GetInputFocus().reply()
            best = [float("inf")] * 4
            for _ in range(repeats):
                for way, sync in enumerate((True, False)):
                    windows = [new_window(conn, screen, rng) for _ in range(BATCH)]
                    conn.core.GetInputFocus().reply()
                    start = time.perf_counter()
                    cpu = server_cpu(process.pid)
                    for window in windows:
                        conn.core.MapWindow(window)
                        if sync:
                            conn.core.GetInputFocus().reply()
                    conn.core.GetInputFocus().reply()
                    best[way] = min(best[way], time.perf_counter() - start)
                    best[2 + way] = min(best[2 + way], server_cpu(process.pid) - cpu)
                    for window in windows:
                        conn.core.DestroyWindow(window)
                    conn.core.GetInputFocus().reply()
            times[mark] = tuple(best)
        conn.disconnect()
        return times
    finally:
        stop_server(process, folder, timeout=60)


def churn_client(display, index, seed, done):
    conn = connect(display)
    screen = conn.get_setup().roots[0]
    rng = random.Random(seed * 1000 + index)
    windows = [new_window(conn, screen, rng) for _ in range(CHURN_WINDOWS)]
    for _ in range(CHURN_ROUNDS):
        for window in windows:
            conn.core.MapWindow(window)
        conn.core.GetInputFocus().reply()
        for window in windows:
            conn.core.UnmapWindow(window)
        conn.core.GetInputFocus().reply()
    for window in windows:
        conn.core.DestroyWindow(window)
    conn.core.GetInputFocus().reply()
    conn.disconnect()
    done.put(index)


def churn_time(binary, seed):
    """Seconds for the 30 clients to finish, or None when they did not within CHURN_LIMIT."""
    process, display, folder = start_server(binary, {})
    workers = []
    try:
        keeper = connect(display)  # keeps the generation while clients come and go
        done = multiprocessing.Queue()
        start = time.perf_counter()
        for index in range(CHURN_CLIENTS):
            worker = multiprocessing.Process(target=churn_client,
                                             args=(display, index, seed, done))
            worker.start()
            workers.append(worker)
        for _ in range(CHURN_CLIENTS):
            left = CHURN_LIMIT - (time.perf_counter() - start)
            try:
                done.get(timeout=max(left, 0.001))
            except queue.Empty:
                return None
        elapsed = time.perf_counter() - start
        keeper.disconnect()
        return elapsed
    finally:
        for worker in workers:
            if worker.is_alive():
                worker.kill()
            worker.join(timeout=10)
        stop_server(process, folder, timeout=60)


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", default=default_server())
    parser.add_argument("--seed", type=int, default=60)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--no-churn", action="store_true")
    args = parser.parse_args(argv)
    binary = os.path.abspath(args.server)
    multi = batch_times(binary, {}, args.seed, args.repeats)
    single = batch_times(binary, {1: 1}, args.seed, args.repeats)  # item 1: single-window
    print(f"server {binary}, seed {args.seed}, best of {args.repeats}")
    for way, name in enumerate(("each map waited for", "maps in one burst")):
        print(f"{name}:")
        for mark in MARKS:
            print(f"  map {BATCH} more {SIDE}x{SIDE} top-levels at {mark:5} mapped:"
                  f" {multi[mark][way]:7.3f} s   single-window floor {single[mark][way]:7.3f} s"
                  f"   ratio to floor {multi[mark][way] / single[mark][way]:5.1f}"
                  f"   server processor {multi[mark][2 + way] * 1000:6.1f} ms"
                  f" (floor {single[mark][2 + way] * 1000:6.1f} ms)")
        ratio = multi[MARKS[-1]][way] / multi[MARKS[0]][way]
        # A burst at 0 can take less than the clock's tick of processor time.
        first_cpu = multi[MARKS[0]][2 + way]
        cpu_ratio = multi[MARKS[-1]][2 + way] / first_cpu if first_cpu > 0 else float("inf")
        floor = single[MARKS[-1]][way] / single[MARKS[0]][way]
        print(f"  at {MARKS[-1]} / at {MARKS[0]}: {ratio:.2f} (goal: under 2;"
              f" the floor's own: {floor:.2f}); server processor: {cpu_ratio:.2f}")
    if not args.no_churn:
        elapsed = churn_time(binary, args.seed)
        what = f"{elapsed:.1f} s" if elapsed is not None else f"not done in {CHURN_LIMIT:.0f} s"
        print(f"{CHURN_CLIENTS} clients x {CHURN_WINDOWS} windows mapped and unmapped"
              f" {CHURN_ROUNDS} times: {what}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
