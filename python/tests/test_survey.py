"""The survey from Python gives tarnwick's rows for every landblock of the demo world, and the
world survey gives vellmar-dat survey's document."""

import json
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

import vellmar
from conftest import tarnwick_json, vellmar_dat


def landblocks(cell):
    return sorted({i >> 16 for i in cell if (i & 0xFFFF) == 0xFFFE or 1 <= (i & 0xFFFF) <= 0xFFFD})


def as_json_rows(rows):
    out = []
    for row in rows:
        item = {"rank": row.rank, "did": f"0x{row.did:08X}", "polygon_refs": row.poly_refs}
        if row.category is not None:
            item["category"] = row.category
        out.append(item)
    return out


def test_every_landblock_matches_tarnwick(world, cell, tmp_path):
    keys = landblocks(cell)
    assert len(keys) > 50 and 0xA9B4 in keys
    with ThreadPoolExecutor(max_workers=2) as pool:
        expected = list(pool.map(lambda key: tarnwick_json(*world, key, tmp_path), keys))
    for key, document in zip(keys, expected):
        rows = vellmar.survey(world[0], world[1], key)
        assert as_json_rows(rows) == document["rows"], f"0x{key:04X}"


def test_survey_options(world, portal, cell):
    rows = vellmar.survey(world[0], world[1], 0xA9B4)
    # Opened archives, the text form of the key and str paths give the same rows.
    assert vellmar.survey(portal, cell, "0xA9B4") == rows
    assert vellmar.survey(str(world[0]), str(world[1]), "a9b4") == rows
    assert vellmar.survey(world[0], world[1], 0xA9B4, top=5) == rows[:5]
    bare = vellmar.survey(world[0], world[1], 0xA9B4, with_category=False)
    assert [(r.rank, r.did, r.poly_refs) for r in bare] == [(r.rank, r.did, r.poly_refs) for r in rows]
    assert all(r.category is None for r in bare) and any(r.category for r in rows)
    assert vellmar.survey(world[0], world[1], 0x0000) == []


@pytest.mark.parametrize("threads", [1, 2])
def test_world_survey_matches_vellmar_dat(world, tmp_path, threads):
    out = tmp_path / "world.json"
    vellmar_dat("survey", "--portal-dat", world[0], "--cell-dat", world[1], "--json", out)
    document = json.loads(out.read_text())
    surveyed = vellmar.world_survey(world[0], world[1], threads=threads)
    assert surveyed.distinct_surfaces == document["distinct_surfaces"]
    assert as_json_rows(surveyed.rows) == document["rows"]
    assert [f"0x{key:04X}" for key in surveyed.landblocks] == [
        item["landblock"] for item in document["landblocks"]
    ]
    for item, one in zip(document["landblocks"], surveyed.landblocks.values()):
        assert (one.distinct_surfaces, as_json_rows(one.rows)) == (
            item["distinct_surfaces"],
            item["rows"],
        )


def test_world_survey_of_chosen_landblocks(world):
    chosen = vellmar.world_survey(world[0], world[1], landblocks=[0xA9B4, "0xA6B0"], top=10)
    assert list(chosen.landblocks) == [0xA6B0, 0xA9B4]
    assert chosen.landblocks[0xA9B4].rows == vellmar.survey(world[0], world[1], 0xA9B4, top=10)
    assert vellmar.world_survey(world[0], world[1], landblocks="0xA9B4,0xA6B0", top=10).rows == chosen.rows
    # Texts are read as vellmar-dat's --landblocks reads them: ranges and spaces included.
    ranged = vellmar.world_survey(world[0], world[1], landblocks=" 0xA6B0 , 0xA9B4-0xA9B5", top=10)
    assert list(ranged.landblocks) == [0xA6B0, 0xA9B4, 0xA9B5]


def test_surveys_run_side_by_side(world):
    # Surveys release the interpreter lock: several may run at once from threads, each with
    # the result it has alone.
    alone = vellmar.survey(world[0], world[1], 0xA9B4)
    with ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda _: vellmar.survey(world[0], world[1], 0xA9B4), range(8)))
    assert all(result == alone for result in results)


def test_example_tables_every_landblock(world, cell):
    example = Path(__file__).parents[2] / "examples" / "python" / "surface_use.py"
    result = subprocess.run(
        [sys.executable, str(example), str(world[0].parent)],
        capture_output=True, text=True, check=True, cwd=world[0].parent,
    )
    listed = {line.split()[0] for line in result.stdout.splitlines()[1:]}
    assert listed == {f"0x{key:04X}" for key in landblocks(cell)}
