#!/usr/bin/env bash
# The Windows build check.
#
# Compiles every translation unit of core/, os/, drawing/, windows/, fonts/, extensions/,
# xkb/, lbx/ and xie/ against the MinGW-w64 Windows headers (syntax only: no code is
# generated or linked), so that nothing above platform/ uses an interface Windows lacks: a
# POSIX header (<unistd.h>, <arpa/inet.h>...), a POSIX call, or a Windows call whose signature
# differs from ours. platform/ and tests/ are not compiled: they are Linux code.
#
# Run it:         bash tools/windows-check.sh
#                 (tools/run-tests.sh runs it first, so CI fails when it fails)
# Build folder:   $TX_WINDOWS_CHECK_BUILD (default build-windows-check), parallel jobs
#                 $TX_JOBS (default 4). Every failing file is reported, not only the first.
# After a merge:  re-run it. Each error names the file and line:
#   - "POSIX header <x.h>: ..."   the code includes a header Windows has no: use the Windows
#                                 way (Win32 or the C run-time: _stat, GetFileAttributesA,
#                                 Winsock's inet_addr...) and let platform/ give that on Linux.
#   - "not declared in this scope" / "implicit declaration": a call Windows has no, or a
#                                 Windows call missing from platform/include (add it there
#                                 with the real signature) or called with our own types.
#   - a conversion or argument error at a Windows call: platform/include disagrees with the
#                                 real declaration; ours is wrong, fix it there.
# The same script then compares platform/include with the MinGW-w64 headers: every constant's
# value, every type's size and signedness, every structure's members and offsets and every
# function's parameter and result types (tools/windows-check/compare_api.py). A line such as
# "static assertion failed: constant FIONBIO" names what differs: ours is wrong, fix it.
# Both parts compile for Windows NT 5.0 (_WIN32_WINNT 0x0500), the platform's identity.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${TX_WINDOWS_CHECK_BUILD:-build-windows-check}
jobs=${TX_JOBS:-4}

if ! command -v x86_64-w64-mingw32-g++ >/dev/null; then
    echo "windows-check: x86_64-w64-mingw32-g++ missing (tools/install-deps.sh installs it)" >&2
    exit 1
fi

cmake -S tools/windows-check -B "$build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" >/dev/null
status=0
if ! cmake --build "$build" -j "$jobs" -- -k 0; then
    echo "windows-check: FAILED: code above platform/ does not build for Windows" >&2
    status=1
else
    echo "windows-check: every source above platform/ builds against the Windows headers"
fi
if ! /usr/bin/python3 tools/windows-check/compare_api.py . "$build/compare-api"; then
    status=1
fi
exit $status
