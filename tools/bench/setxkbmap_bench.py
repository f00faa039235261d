#!/usr/bin/python3
"""setxkbmap against the keymap compiler it makes the server run, in one run.

    tools/bench/setxkbmap_bench.py [--server PATH] [--runs N]

Starts the server with "+kb" on the system's XKB data (the rules file named "rules", as the
server's start-up wants), holds one client so that no reset intervenes, then times
- `setxkbmap -rules base -layout de` (alternating with us, so that each run changes the
  keymap): the client's rules lookup, GetKbdByName with load (the server writes the keymap
  source, runs xkbcomp, reads the compiled keymap and installs it) and the notifications;
- the physical limit: xkbcomp alone, compiling the same components to a compiled keymap file
  as the server runs it (source from standard input, "-xkm", the same data folder).
- setxkbmap's own part: the same command with "-print" (the rules lookup, nothing loaded).
Each is the median of the runs. The closing note gives both times and their ratio (goal:
setxkbmap within 1.2 times the compiler's time).
"""
import argparse
import os
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11perf_images import ROOT, free_display  # noqa: E402

SYSTEM_XKB = "/usr/share/X11/xkb"


def xkb_base(folder):
    """The system's component folders, and rules/rules standing for rules/base."""
    base = os.path.join(folder, "xkb")
    os.makedirs(os.path.join(base, "rules"))
    for kind in ("keycodes", "types", "compat", "symbols", "geometry"):
        os.symlink(os.path.join(SYSTEM_XKB, kind), os.path.join(base, kind))
    os.symlink(os.path.join(SYSTEM_XKB, "rules", "base"), os.path.join(base, "rules", "rules"))
    return base


def start_server(binary, folder, base):
    with open(os.path.join(folder, "qlmcfg.ini"), "w") as f:
        f.write(f"8={folder}/logfile.txt\n18=/usr/share/X11/rgb.txt\n")
    tmp = os.path.join(folder, "tmp")
    os.mkdir(tmp)
    env = dict(os.environ, TESSELLAN_USER_DIR=folder + "/", TESSELLAN_INSTALL_DIR=folder + "/",
               TESSELLAN_XKBDIR=base, TMPDIR=tmp)
    display = free_display()
    process = subprocess.Popen([binary, f":{display}", "+kb"], cwd=folder, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        try:
            held = socket.create_connection(("127.0.0.1", 6000 + display), 0.2)
            return process, display, held
        except OSError:
            time.sleep(0.1)
    process.kill()
    raise RuntimeError("the server did not start")


def held_client(sock):
    """Completes the connection set-up, so that the server counts a client."""
    sock.settimeout(60)
    sock.sendall(struct.pack("<BxHHHH2x", ord("l"), 11, 0, 0, 0))
    head = b""
    while len(head) < 8:
        head += sock.recv(8 - len(head))
    if head[0] != 1:
        raise RuntimeError("the held client was refused")
    rest = 4 * struct.unpack_from("<H", head, 6)[0]
    while rest > 0:
        rest -= len(sock.recv(min(rest, 65536)))


def timed(command, **kwargs):
    start = time.perf_counter()
    subprocess.run(command, check=True, capture_output=True, timeout=120, **kwargs)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", default=os.path.join(ROOT, "build", "tessellanx"))
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="tessellanx-bench-")
    base = xkb_base(folder)
    process, display, held = start_server(args.server, folder, base)
    try:
        held_client(held)
        env = dict(os.environ, DISPLAY=f"127.0.0.1:{display}")
        layouts = ["de", "us"]
        sources = {}
        for layout in layouts:
            sources[layout] = subprocess.run(
                ["setxkbmap", "-rules", "base", "-layout", layout, "-print"], env=env,
                check=True, capture_output=True, text=True, timeout=60).stdout
        output = os.path.join(folder, "bench.xkm")
        setxkbmap, compiler, client_only = [], [], []
        # Warm both (file cache, the server's first load) before timing.
        for layout in layouts:
            timed(["setxkbmap", "-rules", "base", "-layout", layout], env=env)
        for run in range(args.runs):
            for layout in layouts:
                setxkbmap.append(timed(["setxkbmap", "-rules", "base", "-layout", layout],
                                       env=env))
                compiler.append(timed(["xkbcomp", "-w", "0", "-R" + base, "-xkm", "-", output],
                                      input=sources[layout].encode()))
                client_only.append(timed(["setxkbmap", "-rules", "base", "-layout", layout,
                                          "-print"], env=env))
        query = subprocess.run(["setxkbmap", "-query"], env=env, check=True,
                               capture_output=True, text=True, timeout=60).stdout
        if "layout:     us" not in query:
            raise RuntimeError(f"the last layout did not hold:\n{query}")
    finally:
        held.close()
        process.terminate()
        process.wait(timeout=30)
        shutil.rmtree(folder, ignore_errors=True)
    client = statistics.median(setxkbmap)
    limit = statistics.median(compiler)
    print(f"setxkbmap -layout de/us (compile, install, notify): {client * 1000:8.1f} ms")
    print(f"xkbcomp alone on the same components:               {limit * 1000:8.1f} ms")
    alone = statistics.median(client_only)
    print(f"setxkbmap -print (its own rules lookup, no load):   {alone * 1000:8.1f} ms")
    print(f"so the server's part (GetKbdByName to the notify):  {(client - alone) * 1000:8.1f} ms"
          f" = {(client - alone) / limit:.2f} of the compiler's time")
    ratio = client / limit
    print(f"ratio: {ratio:.2f} of the compiler's time (goal: within 1.2) "
          f"[{'met' if ratio <= 1.2 else 'not met'}]")


if __name__ == "__main__":
    main()
