#!/usr/bin/env bash
# Builds the JPEG decoder fuzz target with clang (libFuzzer, ASan, UBSan) in a temporary
# folder and runs it for a bounded number of inputs from the seed corpus. Used by CTest as
# fuzz_jpeg_smoke; JPEG_FUZZ_RUNS overrides the number of inputs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${JPEG_FUZZ_RUNS:-40000}
work=$(mktemp -d "${TMPDIR:-/tmp}/jpegfuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I"$root" -I"$root/platform/include" \
    "$root/tools/fuzz/jpeg_decode_fuzz.cpp" "$root"/xie/codecs/jpeg/*.cpp \
    "$root/xie/protocol/xie_alloc.cpp" "$root/os/alloc.cpp" "$root/os/must_have_memory.cpp" \
    "$root/tools/fuzz/fuzz_support.cpp" \
    -o "$work/jpeg_decode_fuzz"

# The fuzzer writes new inputs into its corpus folder: give it a copy of the seeds.
mkdir "$work/corpus"
cp "$root"/tools/fuzz/corpus/jpeg/* "$work/corpus/"
"$work/jpeg_decode_fuzz" -runs="$runs" -max_len=8192 -timeout=20 -max_total_time=35 \
    -print_final_stats=1 "$work/corpus"
