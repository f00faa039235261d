"""Pillow's Image.blend of two 2048 x 2048 "L" images: prints the best speed of ten runs in
megapixels per second, for xie_pixel_bench to set XIE's Blend against."""
import time

import numpy as np
from PIL import Image

SIDE = 2048
generator = np.random.default_rng(3)
first = Image.fromarray(generator.integers(0, 256, (SIDE, SIDE), dtype=np.uint8))
second = Image.fromarray(generator.integers(0, 256, (SIDE, SIDE), dtype=np.uint8))
best = float("inf")
for _ in range(10):
    start = time.perf_counter()
    Image.blend(first, second, 0.3)
    best = min(best, time.perf_counter() - start)
print(f"{SIDE * SIDE / best / 1e6:.3f}")
