#!/usr/bin/env bash
# Builds the fax decoder fuzz target with clang (libFuzzer, ASan, UBSan) in a temporary folder
# and runs it for a bounded number of inputs from the seed corpus. Used by CTest as
# fuzz_fax_smoke; FAX_FUZZ_RUNS overrides the number of inputs.
source "$(dirname "$0")/smoke.sh"
smoke_compiled fax_decode_fuzz faxfuzz fax "${FAX_FUZZ_RUNS:-40000}" 8192 \
    "$root/tools/fuzz/fax_decode_fuzz.cpp" "$root"/xie/codecs/fax/*.cpp "$root"/core/codecs/*.cpp
