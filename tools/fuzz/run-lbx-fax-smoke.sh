#!/usr/bin/env bash
# Builds the LBX bitmap-method decoder fuzz target with clang (libFuzzer, ASan, UBSan) in a
# temporary folder and runs it for a bounded number of inputs from the seed corpus. Used by
# CTest as fuzz_lbx_fax_smoke; LBX_FAX_FUZZ_RUNS overrides the number of inputs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${LBX_FAX_FUZZ_RUNS:-40000}
work=$(mktemp -d "${TMPDIR:-/tmp}/lbxfaxfuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I"$root" -I"$root/platform/include" \
    "$root/tools/fuzz/lbx_fax_fuzz.cpp" "$root/lbx/fax.cpp" "$root"/core/codecs/*.cpp \
    -o "$work/lbx_fax_fuzz"

# The fuzzer writes new inputs into its corpus folder: give it a copy of the seeds.
mkdir "$work/corpus"
cp "$root"/tools/fuzz/corpus/lbx_fax/* "$work/corpus/"
"$work/lbx_fax_fuzz" -runs="$runs" -max_len=4096 -timeout=20 -max_total_time=35 \
    -print_final_stats=1 "$work/corpus"
