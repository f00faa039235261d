#!/usr/bin/env bash
# Builds the LBX bitmap-method decoder fuzz target with clang (libFuzzer, ASan, UBSan) in a
# temporary folder and runs it for a bounded number of inputs from the seed corpus. Used by
# CTest as fuzz_lbx_fax_smoke; LBX_FAX_FUZZ_RUNS overrides the number of inputs.
source "$(dirname "$0")/smoke.sh"
smoke_compiled lbx_fax_fuzz lbxfaxfuzz lbx_fax "${LBX_FAX_FUZZ_RUNS:-40000}" 4096 \
    "$root/tools/fuzz/lbx_fax_fuzz.cpp" "$root/lbx/fax.cpp" "$root"/core/codecs/*.cpp
