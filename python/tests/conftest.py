"""Fixtures of the Python module's tests: the demo world, generated once per run by the built
world generator, and the built programs whose outputs the module must agree with."""

import json
import os
import struct
import subprocess
import zlib
from pathlib import Path

import numpy as np
import pytest


def _program(variable):
    path = os.environ.get(variable)
    if not path:
        pytest.fail(f"{variable} names no program: run these tests through ctest")
    return path


@pytest.fixture(scope="session")
def world(tmp_path_factory):
    """The demo world, seed 1: (portal path, cell path)."""
    out = tmp_path_factory.mktemp("demo-world")
    subprocess.run(
        [_program("VELLMAR_WORLDGEN"), "--preset", "demo", "--seed", "1", "--out", str(out)],
        check=True,
        capture_output=True,
    )
    return out / "client_portal.dat", out / "client_cell_1.dat"


@pytest.fixture(scope="session")
def portal(world):
    import vellmar

    with vellmar.open(world[0]) as archive:
        yield archive


@pytest.fixture(scope="session")
def cell(world):
    import vellmar

    with vellmar.open(world[1]) as archive:
        yield archive


def run_tool(variable, *args, check=True):
    result = subprocess.run(
        [_program(variable), *map(str, args)], capture_output=True, check=False
    )
    if check and result.returncode != 0:
        raise AssertionError(f"{args} failed: {result.stderr.decode(errors='replace')}")
    return result


def vellmar_dat(*args, check=True):
    return run_tool("VELLMAR_DAT", *args, check=check)


def vellmar_dat_json(*args):
    return json.loads(vellmar_dat(*args, "--json").stdout)


def tarnwick_json(portal_path, cell_path, landblock, tmp_path):
    out = tmp_path / f"survey-{landblock:04X}.json"
    run_tool(
        "VELLMAR_TARNWICK",
        "--portal-dat", portal_path,
        "--cell-dat", cell_path,
        "--landblock", f"0x{landblock:04X}",
        "--json", out,
    )
    return json.loads(out.read_text())


def read_png_rgba(path):
    """The pixels of an 8-bit RGBA PNG without interlacing, as vellmar-dat png writes them."""
    data = Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        kind, body = data[pos + 4 : pos + 8], data[pos + 8 : pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 6, 0)
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride = width * 4
    rows = np.zeros((height, stride), dtype=np.int32)
    previous = np.zeros(stride, dtype=np.int32)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = np.frombuffer(raw, dtype=np.uint8, count=stride, offset=start + 1).astype(np.int32)
        out = np.zeros(stride, dtype=np.int32)
        for x in range(stride):
            a = out[x - 4] if x >= 4 else 0
            b = previous[x]
            c = previous[x - 4] if x >= 4 else 0
            if kind == 0:
                predictor = 0
            elif kind == 1:
                predictor = a
            elif kind == 2:
                predictor = b
            elif kind == 3:
                predictor = (a + b) // 2
            else:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                predictor = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            out[x] = (line[x] + predictor) & 0xFF
        rows[y] = out
        previous = out
    return rows.astype(np.uint8).reshape(height, width, 4)
