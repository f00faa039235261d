"""The fixtures the XIE peer tests share: a client in each byte order, one little-endian
client, a server on an 8-bit PseudoColor display, and random generators seeded once per run
(TX_XIE_SEED repeats a run)."""
import os
import random

import numpy as np
import pytest
import xcffib

import xie_client as xc
from xie_client import XieClient

PALETTE_SCREEN = "1024x768x8"

SEED = int(os.environ.get("TX_XIE_SEED", random.randrange(1 << 30)))


@pytest.fixture(params=["<", ">"], ids=["lsb", "msb"])
def xie(server, request):
    client = XieClient(server.display, request.param)
    yield client
    client.close()


def with_photospace(client):
    """The client with a photospace of its own made, its id in client.space."""
    client.space = client.info["rid_base"] + 0x40
    client.resource(xc.CREATE_PHOTOSPACE, client.space)
    return client


@pytest.fixture
def lsb(server):
    client = XieClient(server.display, "<")
    yield client
    client.close()


@pytest.fixture
def palette(server_factory):
    """A server on the 8-bit display, and a core connection to it."""
    srv = server_factory()
    srv.env["TESSELLAN_SCREEN"] = PALETTE_SCREEN
    srv.start()
    conn = xcffib.connect(display=srv.name)
    yield srv, conn
    conn.disconnect()


def generator(salt):
    print("seed", SEED)
    return np.random.default_rng(SEED + salt)
