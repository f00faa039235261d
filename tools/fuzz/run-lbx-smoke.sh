#!/usr/bin/env bash
# Builds the proxy link fuzz target with clang (libFuzzer, ASan, UBSan) in its own build
# folder (kept between runs, so only what changed is compiled again) and runs it for a bounded
# number of inputs from the seed corpus. Used by CTest as fuzz_lbx_smoke;
# LBX_FUZZ_RUNS overrides the number of inputs, TX_FUZZ_BUILD the build folder;
# TX_FUZZ_BUILD_ONLY set (to anything) builds without running (tools/run-tests.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${LBX_FUZZ_RUNS:-20000}
build=${TX_FUZZ_BUILD:-$root/build-fuzz}
# -O1 and line tables only, as fuzz targets are usually built: the build takes far less time
# and a finding still names its lines.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DTX_SANITIZE=ON -DTX_FUZZ=ON -DTX_WERROR=OFF >/dev/null
cmake --build "$build" --target lbx_link_fuzz -j "${TX_FUZZ_JOBS:-4}" >/dev/null
if [ -n "${TX_FUZZ_BUILD_ONLY:-}" ]; then
    exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/lbxfuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The fuzzer writes new inputs into its corpus folder: give it a copy of the seeds.
mkdir "$work/corpus"
cp "$root"/tools/fuzz/corpus/lbx/* "$work/corpus/"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1} \
"$build/lbx_link_fuzz" -runs="$runs" -max_len=4096 -timeout=20 -max_total_time=60 \
    -print_final_stats=1 "$work/corpus"
