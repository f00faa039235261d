#!/usr/bin/python3
"""The server's resident memory per open font, and at the peak of `xlsfonts -lll`.

    tools/bench/font_memory.py [--server PATH] [--before OTHER_BINARY] [--library PATH]
                               [--no-fonts] [--no-listing]

For each server (--before first, when given), with Debian's font folders as its path: each of
20 named fonts (fixed, 75 and 100 dpi bitmap fonts and Type1 fonts, most of them iso10646-1)
is opened and queried (QueryFont, as `xlsfonts -lll` asks) in a server of its own, and the
growth of the server's resident memory (VmRSS) is that font's cost; then all 20 are opened in
one server and kept open. Last a fresh server runs `xlsfonts -lll` over every font to its end
(it keeps every font open until it exits), and the peak (VmHWM) above its start is printed.

The physical limit is what the font library alone holds for the same fonts, opened and
queried the same way outside the server (font_library_memory, built beside the server from
tools/bench/font_library_memory.c): printed beside each figure with the ratio.
Build the server without sanitizers (a Release build) to measure.
"""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11perf_images import ROOT, default_server, start_server, stop_server  # noqa: E402

sys.path.insert(0, os.path.join(ROOT, "tests", "peers"))
from conftest import DRAWING_SETTINGS  # noqa: E402

FONT_ROOT = "/usr/share/fonts/X11"
FOLDERS = [f"{FONT_ROOT}/{name}" for name in ("misc", "Type1", "75dpi", "100dpi")]
ITEMS = {**DRAWING_SETTINGS, 16: ",".join(FOLDERS)}

FONTS = [
    # misc: fixed cells, most of them covering much of the 16-bit range ("fixed" and "cursor"
    # are left out: the server opens them at start, as its default font and root cursor).
    "-misc-fixed-medium-r-normal--10-100-75-75-c-60-iso8859-1",
    "-misc-fixed-bold-r-normal--13-120-75-75-c-70-iso10646-1",
    "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1",
    "-misc-fixed-medium-r-normal--13-120-75-75-c-80-iso10646-1",
    "-misc-fixed-medium-r-normal--15-140-75-75-c-90-iso10646-1",
    "-misc-fixed-medium-r-normal--20-200-75-75-c-100-iso10646-1",
    "-misc-fixed-medium-r-normal-ja-13-120-75-75-c-120-iso10646-1",
    "-misc-fixed-medium-r-normal-ko-18-120-100-100-c-180-iso10646-1",
    # 75 and 100 dpi bitmap fonts.
    "-adobe-helvetica-medium-r-normal--12-120-75-75-p-67-iso8859-1",
    "-adobe-helvetica-medium-r-normal--12-120-75-75-p-67-iso10646-1",
    "-adobe-times-medium-r-normal--14-140-75-75-p-74-iso10646-1",
    "-adobe-courier-medium-r-normal--10-100-75-75-m-60-iso10646-1",
    "-adobe-helvetica-bold-r-normal--34-240-100-100-p-182-iso10646-1",
    "-b&h-lucidatypewriter-bold-r-normal-sans-20-140-100-100-m-120-iso10646-1",
    # Type1, at the size a name without one gets, and scaled.
    "-bitstream-courier 10 pitch-medium-r-normal--0-0-0-0-m-0-iso10646-1",
    "-bitstream-courier 10 pitch-bold-r-normal--0-0-0-0-m-0-iso8859-1",
    "-bitstream-bitstream charter-medium-r-normal--0-0-0-0-p-0-iso10646-1",
    "-bitstream-bitstream charter-bold-i-normal--0-0-0-0-p-0-iso10646-1",
    "-bitstream-courier 10 pitch-medium-r-normal--24-240-75-75-m-0-iso10646-1",
    "-bitstream-bitstream charter-medium-r-normal--17-120-100-100-p-0-iso8859-1",
]


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} for {pid}")


def open_and_query(conn, name):
    fid = conn.generate_id()
    conn.core.OpenFontChecked(fid, len(name), name).check()
    conn.core.QueryFont(fid).reply()


def per_font(binary):
    """The server's resident growth (kB) for each of FONTS opened and queried alone, each in a
    server of its own, and the growth of one server with all of them open."""
    import xcffib
    import xcffib.xproto  # noqa: F401

    alone = []
    for name in FONTS:
        process, display, folder = start_server(binary, ITEMS)
        try:
            conn = xcffib.connect(display=f"127.0.0.1:{display}")
            conn.core.GetInputFocus().reply()
            before = status_kb(process.pid, "VmRSS")
            open_and_query(conn, name)
            # The server gives a conversion's working memory back within a second.
            time.sleep(1.2)
            conn.core.GetInputFocus().reply()
            alone.append(status_kb(process.pid, "VmRSS") - before)
            conn.disconnect()
        finally:
            stop_server(process, folder)
    process, display, folder = start_server(binary, ITEMS)
    try:
        conn = xcffib.connect(display=f"127.0.0.1:{display}")
        conn.core.GetInputFocus().reply()
        before = status_kb(process.pid, "VmRSS")
        for name in FONTS:
            open_and_query(conn, name)
        together = status_kb(process.pid, "VmRSS") - before
        conn.disconnect()
    finally:
        stop_server(process, folder)
    return alone, together


def listing_peak(binary):
    """(resident kB at start, peak kB above it, seconds, the names listed) of xlsfonts -lll
    over every font of the path."""
    process, display, folder = start_server(binary, ITEMS)
    try:
        env = dict(os.environ, DISPLAY=f"127.0.0.1:{display}")
        subprocess.run(["xdpyinfo"], env=env, capture_output=True, timeout=60)
        start = status_kb(process.pid, "VmRSS")
        started = time.monotonic()
        done = subprocess.run(["xlsfonts", "-lll"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=3600)
        seconds = time.monotonic() - started
        if done.returncode != 0:
            raise RuntimeError(done.stderr.decode(errors="replace"))
        peak = status_kb(process.pid, "VmHWM")
        names = subprocess.run(["xlsfonts"], env=env, capture_output=True, text=True,
                               timeout=600).stdout.split("\n")
        return start, peak - start, seconds, [n for n in names if n]
    finally:
        stop_server(process, folder)


def library_figures(program, names):
    """(kB per name, total kB with all open) the font library alone holds."""
    done = subprocess.run([program, *FOLDERS, "--", "-"], input="\n".join(names) + "\n",
                          capture_output=True, text=True, timeout=3600)
    fonts = {}
    total = None
    for line in done.stdout.splitlines():
        words = line.split(" ", 2)
        if words[0] == "font":
            fonts[words[2]] = int(words[1]) / 1024
        elif words[0] == "total":
            total = int(words[1]) / 1024
    return fonts, total


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", default=default_server())
    parser.add_argument("--before", help="another server binary measured first")
    parser.add_argument("--library", help="the font_library_memory program (default: beside "
                                          "the server)")
    parser.add_argument("--no-listing", action="store_true", help="skip xlsfonts -lll")
    parser.add_argument("--no-fonts", action="store_true", help="skip the 20 named fonts")
    options = parser.parse_args()
    servers = [("before", options.before)] if options.before else []
    servers.append(("server", options.server))
    library = options.library or os.path.join(os.path.dirname(os.path.abspath(options.server)),
                                              "tools", "bench", "font_library_memory")
    have_library = os.path.exists(library)
    if not options.no_fonts:
        report_fonts(servers, library if have_library else None)
    if options.no_listing:
        return
    names = []
    for label, path in servers:
        start, peak, seconds, names = listing_peak(os.path.abspath(path))
        print(f"{label}: xlsfonts -lll over {len(names)} names: start {start / 1024:.0f} MB, "
              f"peak {peak / 1024:.0f} MB above it, {seconds:.1f} s")
    if have_library:
        _, total = library_figures(library, names)
        if total:
            print(f"font library alone, every listed font open and queried: "
                  f"{total / 1024:.0f} MB; the last server's peak is {peak / total:.2f} times "
                  f"that")


def report_fonts(servers, library):
    figures = {}
    together = {}
    for label, path in servers:
        figures[label], together[label] = per_font(os.path.abspath(path))
    per_name, _ = library_figures(library, FONTS) if library else ({}, None)

    header = f"{'font (kB resident each, alone)':64s}" + "".join(
        f"{label:>9s}" for label, _ in servers)
    print(header + f"{'library':>9s}{'ratio':>7s}")
    for i, name in enumerate(FONTS):
        line = f"{name[:64]:64s}" + "".join(f"{figures[label][i]:9d}" for label, _ in servers)
        lib = per_name.get(name)
        if lib is not None:
            line += f"{lib:9.0f}{figures[servers[-1][0]][i] / max(lib, 1):7.1f}"
        print(line)
    total_library = sum(per_name.values())
    for label, _ in servers:
        print(f"{label}: {sum(figures[label]) / len(FONTS):.0f} kB per font alone on average; "
              f"all {len(FONTS)} open in one server: {together[label]} kB "
              f"({together[label] / len(FONTS):.0f} kB each)"
              + (f", {together[label] / total_library:.2f} times the library's {total_library:.0f} kB"
                 if total_library else ""))


if __name__ == "__main__":
    main()
