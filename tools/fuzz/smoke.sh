# What the fuzz smoke scripts (run-*smoke.sh) share; they source it. Each run works in a
# temporary folder, removed at the end, on a copy of its seed corpus (the fuzzer writes new
# inputs into its corpus folder).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# smoke_workspace PREFIX CORPUS: makes $work with corpus/ holding tools/fuzz/corpus/CORPUS.
smoke_workspace() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    mkdir "$work/corpus"
    cp "$root"/tools/fuzz/corpus/"$2"/* "$work/corpus/"
}

# smoke_compiled NAME PREFIX CORPUS RUNS MAX_LEN SOURCE...: compiles one fuzz target from its
# sources with clang (libFuzzer, ASan, UBSan) into the workspace and runs it for a bounded
# number of inputs.
smoke_compiled() {
    local name=$1 prefix=$2 corpus=$3 runs=$4 max_len=$5
    shift 5
    smoke_workspace "$prefix" "$corpus"
    # The core headers take the protocol's constants from the generated "wire/xproto_constants.h".
    mkdir -p "$work/generated/wire"
    /usr/bin/python3 "$root/tools/wire_layouts.py" --constants \
        "$work/generated/wire/xproto_constants.h" /usr/share/xcb/xproto.xml \
        "$work/generated/wire/xproto.h"
    clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
        -I"$root" -I"$root/platform/include" -I"$work/generated" "$@" -o "$work/$name"
    "$work/$name" -runs="$runs" -max_len="$max_len" -timeout=20 -max_total_time=35 \
        -print_final_stats=1 "$work/corpus"
}

# smoke_built TARGET PREFIX CORPUS RUNS: builds the CMake fuzz target with clang in the fuzz
# build folder (TX_FUZZ_BUILD, kept between runs, so only what changed is compiled again) and
# runs it for a bounded number of inputs; with TX_FUZZ_BUILD_ONLY set (to anything) it only
# builds (tools/run-tests.sh).
smoke_built() {
    local target=$1 prefix=$2 corpus=$3 runs=$4
    local build=${TX_FUZZ_BUILD:-$root/build-fuzz}
    # -O1 and line tables only, as fuzz targets are usually built: the build takes far less
    # time and a finding still names its lines. Warnings are errors here too: this is the one
    # clang build of the server's sources that CI makes, so clang's warnings fail it. Only the
    # compilers' own output shows (a warning or an error), not ninja's progress.
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
        -DTX_SANITIZE=ON -DTX_FUZZ=ON -DTX_WERROR=ON >/dev/null
    cmake --build "$build" --target "$target" -j "${TX_FUZZ_JOBS:-4}" -- --quiet
    if [ -n "${TX_FUZZ_BUILD_ONLY:-}" ]; then
        exit 0
    fi
    smoke_workspace "$prefix" "$corpus"
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1} \
    "$build/$target" -runs="$runs" -max_len=4096 -timeout=20 -max_total_time=60 \
        -print_final_stats=1 "$work/corpus"
}
