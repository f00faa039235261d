#!/usr/bin/env bash
# Builds the proxy link fuzz target with clang (libFuzzer, ASan, UBSan) in its own build
# folder (kept between runs, so only what changed is compiled again) and runs it for a bounded
# number of inputs from the seed corpus. Used by CTest as fuzz_lbx_smoke;
# LBX_FUZZ_RUNS overrides the number of inputs, TX_FUZZ_BUILD the build folder;
# TX_FUZZ_BUILD_ONLY set (to anything) builds without running (tools/run-tests.sh).
source "$(dirname "$0")/smoke.sh"
smoke_built lbx_link_fuzz lbxfuzz lbx "${LBX_FUZZ_RUNS:-20000}"
