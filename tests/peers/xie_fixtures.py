"""The fixtures the XIE peer tests share: a client in each byte order, one little-endian
client, and random generators seeded once per run (TX_XIE_SEED repeats a run)."""
import os
import random

import numpy as np
import pytest

from xie_client import XieClient

SEED = int(os.environ.get("TX_XIE_SEED", random.randrange(1 << 30)))


@pytest.fixture(params=["<", ">"], ids=["lsb", "msb"])
def xie(server, request):
    client = XieClient(server.display, request.param)
    yield client
    client.close()


@pytest.fixture
def lsb(server):
    client = XieClient(server.display, "<")
    yield client
    client.close()


def generator(salt):
    print("seed", SEED)
    return np.random.default_rng(SEED + salt)
