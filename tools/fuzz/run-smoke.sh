#!/usr/bin/env bash
# Builds the JPEG decoder fuzz target with clang (libFuzzer, ASan, UBSan) in a temporary
# folder and runs it for a bounded number of inputs from the seed corpus. Used by CTest as
# fuzz_jpeg_smoke; JPEG_FUZZ_RUNS overrides the number of inputs.
source "$(dirname "$0")/smoke.sh"
smoke_compiled jpeg_decode_fuzz jpegfuzz jpeg "${JPEG_FUZZ_RUNS:-40000}" 8192 \
    "$root/tools/fuzz/jpeg_decode_fuzz.cpp" "$root"/xie/codecs/jpeg/*.cpp \
    "$root/xie/protocol/xie_alloc.cpp" "$root/os/alloc.cpp" "$root/os/must_have_memory.cpp" \
    "$root/tools/fuzz/fuzz_support.cpp"
