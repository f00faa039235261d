#!/usr/bin/python3
"""The XIE pixel kernels against their limits, in one run.

    tools/bench/xie_arith_logical_ratios.py [--bench PATH] [--runs N]

Runs xie_arith_logical_bench (an optimised build: build-rel/tools/bench/xie_arith_logical_bench by default)
and reads its megapixels per second on 2048 x 2048 images; then times Pillow's ImageChops on
images of the same size and class in this process:
- each Arithmetic and Logical case against the memcpy of the same bytes measured in the same
  bench run (goal for byte Arithmetic and byte Logical: at least 0.3), the byte table cases
  also through each byte lookup path the processor has (words, gathers, permutes);
- byte Arithmetic Add and Sub of two sources against ImageChops.add and ImageChops.subtract on
  "L" images, and bit Logical And against ImageChops.logical_and on "1" images (goal: at least
  1.0, as fast as Pillow).
"""
import argparse
import json
import os
import subprocess
import sys
import time

import numpy as np
from PIL import Image, ImageChops

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SIDE = 2048
CLASS_NAMES = {1: "bit", 2: "byte", 3: "pair", 4: "quad", 16: "float"}
PATH_NAMES = {0: "words", 1: "gathers", 2: "permutes"}


def bench_rates(binary):
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_min_time=0.3"],
                         capture_output=True, text=True, check=True).stdout
    rates = {}
    for entry in json.loads(out)["benchmarks"]:
        parts = entry["name"].split("/")
        args = dict(p.split(":") for p in parts[1:])
        if "error_occurred" in entry:
            continue
        # Cases without a class argument are of byte samples.
        key = (parts[0], int(args.get("class", 2)), int(args.get("op", 0)),
               int(args.get("path", -1)))
        rates[key] = entry["MP/s"]
    return rates


def pillow_rate(operation, a, b, runs):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        operation(a, b)
        best = min(best, time.perf_counter() - start)
    return SIDE * SIDE / best / 1e6


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", default=os.path.join(ROOT, "build-rel", "tools", "bench",
                                                        "xie_arith_logical_bench"))
    parser.add_argument("--runs", type=int, default=20)
    args = parser.parse_args()
    rates = bench_rates(args.bench)

    print(f"{'case':<34}{'MP/s':>10}{'memcpy MP/s':>14}{'ratio':>8}")
    for (name, pixel_class, op, path), rate in sorted(rates.items()):
        if name == "BM_PixelMemcpy":
            continue
        limit = rates[("BM_PixelMemcpy", pixel_class, 0, -1)]
        label = f"{name[3:]} {CLASS_NAMES[pixel_class]}" + (f" op {op}" if op else "")
        if path >= 0:
            label += " " + PATH_NAMES[path]
        print(f"{label:<34}{rate:>10.0f}{limit:>14.0f}{rate / limit:>8.2f}")

    rng = np.random.default_rng(1)
    a = Image.fromarray(rng.integers(0, 256, (SIDE, SIDE), dtype=np.uint8))
    b = Image.fromarray(rng.integers(0, 256, (SIDE, SIDE), dtype=np.uint8))
    bits_a, bits_b = a.convert("1"), b.convert("1")
    print(f"\n{'against Pillow':<34}{'MP/s':>10}{'Pillow MP/s':>14}{'ratio':>8}")
    cases = [
        ("Arithmetic Add, two byte sources", ("BM_ArithmeticSources", 2, 1, -1), ImageChops.add,
         a, b),
        ("Arithmetic Sub, two byte sources", ("BM_ArithmeticSources", 2, 2, -1),
         ImageChops.subtract, a, b),
        ("Logical And, two bit sources", ("BM_LogicalSources", 1, 0, -1), ImageChops.logical_and,
         bits_a, bits_b),
    ]
    for label, key, operation, x, y in cases:
        theirs = pillow_rate(operation, x, y, args.runs)
        ours = rates[key]
        print(f"{label:<34}{ours:>10.0f}{theirs:>14.0f}{ours / theirs:>8.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
