#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan, and runs every test; the
# image codecs' and elements' unit tests also run in an optimised build without sanitizers.
# Each phase prints how long it took (CI has 90 minutes, and may have only 2 cores).
# TX_TEST_JOBS: tests run side by side (default twice the cores: the tests against a server
# mostly wait for it).
set -euo pipefail
cd "$(dirname "$0")/.."
# The LBX proxy of the X distribution, a peer the real-proxy tests run when they find it:
# TX_LBXPROXY, else the shared peers' copy beside the repository. Without it those tests skip,
# and CTest counts the skip as a pass: say so here.
proxy=../shared/peers/lbxproxy/lbxproxy
if [ -z "${TX_LBXPROXY:-}" ] && [ -x "$proxy" ]; then
    TX_LBXPROXY="$(cd "$(dirname "$proxy")" && pwd)/$(basename "$proxy")"
    export TX_LBXPROXY
fi
if [ -z "${TX_LBXPROXY:-}" ]; then
    echo "run-tests: no LBX proxy (TX_LBXPROXY unset, none at $proxy): the real-proxy tests skip"
fi
# Each phase's time on the clock and the processor time its programs used (user and system,
# all cores): the second does not depend on how loaded the machine is.
phase_start=$SECONDS
phase_cpu=0
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
phase_done() {
    local cpu
    # "times" in this shell (not in a subshell): its second line is what the finished
    # programs used, as "<m>m<s>s <m>m<s>s".
    times >"$times_file"
    cpu=$(awk 'NR == 2 {
        split($1, u, /[ms]/); split($2, s, /[ms]/)
        printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2]
    }' "$times_file")
    echo "run-tests: $1 took $((SECONDS - phase_start)) s" \
         "($((cpu - phase_cpu)) s of processor time)"
    phase_start=$SECONDS
    phase_cpu=$cpu
}
bash tools/install-deps.sh
phase_done "installing packages"
# The Windows build check: code above platform/ must build against the real Windows headers.
bash tools/windows-check.sh
phase_done "the Windows build check"
build=${TX_TEST_BUILD:-build-test}
# The server library is shared here: one copy of it, not one in each of the sixty programs
# (a static build takes some 6 GB of disk).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTX_SANITIZE=ON -DTX_SHARED=ON \
      -DTX_DEBUG_ALL=${TX_DEBUG_ALL:-OFF} >/dev/null
cmake --build "$build"
phase_done "the build"
# The request-path and proxy-link fuzz targets share a clang build of their own (their CTest
# tests run them): built here, so that no compile competes with the tests' waits for their
# servers.
TX_FUZZ_BUILD="$(cd "$build" && pwd)/fuzz" TX_FUZZ_JOBS=$(nproc) TX_FUZZ_BUILD_ONLY=1 \
    bash tools/fuzz/run-request-smoke.sh
TX_FUZZ_BUILD="$(cd "$build" && pwd)/fuzz" TX_FUZZ_JOBS=$(nproc) TX_FUZZ_BUILD_ONLY=1 \
    bash tools/fuzz/run-lbx-smoke.sh
phase_done "the fuzz targets' build"
# The server ships optimised and without sanitizers, which compiles arithmetic differently:
# the unit tests of the image codecs and elements are built that way as well, in a folder of
# their own that holds only those two executables.
release=${TX_RELEASE_BUILD:-$build-release}
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTX_SANITIZE=OFF \
      -DTX_UNIT_GROUPS="xie_codecs;xie_elements" >/dev/null
cmake --build "$release" --target unit_xie_codecs unit_xie_elements
phase_done "the optimised unit tests' build"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:halt_on_error=1}
# Leaks inside third-party libraries only; each entry says why.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tools/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
ctest --test-dir "$release" --output-on-failure -j "$(nproc)" "$@" || status=$?
phase_done "the optimised unit tests"
ctest --test-dir "$build" --output-on-failure -j "${TX_TEST_JOBS:-$(($(nproc) * 2))}" "$@" ||
    status=$?
phase_done "the tests"
exit $status
