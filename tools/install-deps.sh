#!/usr/bin/env bash
# Installs the Debian packages the build, the server and the tests need.
# Safe to run repeatedly: it only calls apt-get when something is missing.
set -euo pipefail

packages=(
    # build
    build-essential cmake ninja-build pkg-config clang
    libgtest-dev libgmock-dev libbenchmark-dev
    # dependencies the server calls
    xtrans-dev libxfont-dev libxau-dev libxdmcp-dev libxkbfile-dev libx11-dev zlib1g-dev
    libfreetype-dev libpng-dev x11-xkb-utils xkb-data xfonts-base fonts-dejavu-core
    xfonts-75dpi xfonts-100dpi xfonts-scalable x11-common
    # real peers and scripted clients for the tests
    python3 python3-xcffib python3-xlib python3-pytest xcb-proto
    x11-utils x11-apps x11-xserver-utils xauth xdotool xterm xcolors xclip xsel
    # a toolkit's programs on the desktop: wish places its windows and dialogs as Tkinter does,
    # and Tkinter itself for the programs written with it
    tk python3-tk
    # an X window manager for the multi-window hand-over tests
    twm
    # bdftopcf compiles the test fonts the font tests write
    xfonts-utils
    # a client that draws through cairo (32 bits per pixel at depth 24)
    emacs-lucid
    # XTEST and XTestExtension1 peers: xte, xmacroplay, and the libraries C test clients use
    xautomation xmacro libxtst-dev libxext-dev
    # XKEYBOARD peers: AccessX settings and recording/replaying input
    xkbset cnee
    libjpeg-turbo-progs libjpeg62-turbo-dev
    # the fax and PackBits codec tests check their data with libtiff and netpbm
    libtiff-dev libtiff-tools netpbm
    # the XIE image transfer tests take their expected images from numpy and Pillow
    python3-numpy python3-pil
    # the Windows build check (tools/windows-check.sh): MinGW-w64's compiler and Windows headers
    g++-mingw-w64-x86-64 mingw-w64-x86-64-dev
    # the benchmarks' instruction counts (tools/bench/x11perf_noop.py --instructions)
    valgrind
)

# A real XDMCP display manager for the peer tests. Installed on its own, without recommendations
# (never an X server package) and with service starts denied: its Xservers names a local X
# server, which must never run. The tests run it with a private configuration.
install_xdm() {
    if dpkg-query -W -f='${Status}' xdm 2>/dev/null | grep -q 'install ok installed'; then
        return
    fi
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    local policy=/usr/sbin/policy-rc.d made=""
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
        $sudo chmod 755 "$policy"
        made=1
    fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends xdm
    if [ -n "$made" ]; then
        $sudo rm -f "$policy"
    fi
}
trap install_xdm EXIT

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
