"""Pillow doing what xie_spatial_bench measures, on a 2048 x 2048 "L" image: for each case name
given on the command line prints "name speed", the best of five runs in megapixels of the
source per second (3x3 and 5x5 ImageFilter.Kernel, resize to 1536 with NEAREST and BILINEAR,
rotate by 30 degrees with NEAREST and BILINEAR, reduce(2))."""
import sys
import time

import numpy as np
from PIL import Image, ImageFilter

SIDE = 2048
image = Image.fromarray(np.random.default_rng(5).integers(0, 256, (SIDE, SIDE), dtype=np.uint8))
CASES = {
    "convolve3": lambda: image.filter(ImageFilter.Kernel((3, 3), [1, 2, 1, 2, 4, 2, 1, 2, 1], 16)),
    "convolve5": lambda: image.filter(ImageFilter.Kernel((5, 5), [1] * 25, 25)),
    "scale_nearest": lambda: image.resize((1536, 1536), Image.Resampling.NEAREST),
    "scale_bilinear": lambda: image.resize((1536, 1536), Image.Resampling.BILINEAR),
    "rotate_nearest": lambda: image.rotate(30, Image.Resampling.NEAREST),
    "rotate_bilinear": lambda: image.rotate(30, Image.Resampling.BILINEAR),
    "antialias_half": lambda: image.reduce(2),
}
for name in sys.argv[1:]:
    best = float("inf")
    for _ in range(5):
        start = time.perf_counter()
        CASES[name]()
        best = min(best, time.perf_counter() - start)
    print(name, f"{SIDE * SIDE / best / 1e6:.3f}")
