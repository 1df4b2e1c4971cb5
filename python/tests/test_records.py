"""Records: every attribute is the field `vellmar-dat show --json` prints, with the same value;
the readers that take bytes give the same records as the archive's."""

import math

import numpy as np
import pytest

import vellmar
from conftest import vellmar_dat_json

# (archive, identifier, Archive method, `show --as` kind, class)
CASES = [
    ("portal", 0x01000001, "gfx_obj", "gfx", "GfxObj"),
    ("portal", 0x01000002, "gfx_obj", "gfx", "GfxObj"),
    ("portal", 0x02000001, "setup", "setup", "SetupModel"),
    ("portal", 0x0800008F, "surface", "surface", "Surface"),
    ("portal", 0x08000001, "surface", "surface", "Surface"),
    ("portal", 0x05000070, "surface_texture", "surface-texture", "SurfaceTexture"),
    ("portal", 0x06000001, "texture", "texture", "Texture"),
    ("portal", 0x04000001, "palette", "palette", "Palette"),
    ("cell", 0xA9B4FFFE, "landblock_info", "landblock", "LandblockInfo"),
    ("cell", 0xA9B40100, "env_cell", "cell", "EnvCell"),
]


def assert_same(value, shown, where):
    """`value` (from Python) against `shown` (from show --json), member by member."""
    if isinstance(shown, dict):
        if isinstance(value, dict):
            # Keyed tables: decimal keys, or identifiers where the keys are identifiers.
            hex_keys = any(key.startswith("0x") for key in shown)
            assert [f"0x{k:08X}" if hex_keys else str(k) for k in value] == list(shown), where
            for (key, item), shown_item in zip(value.items(), shown.values()):
                assert_same(item, shown_item, f"{where}[{key}]")
            return
        names = [name for name in dir(type(value)) if isinstance(getattr(type(value), name), property)]
        present = {name for name in names if getattr(value, name) is not None}
        assert present == set(shown), where
        for name, shown_item in shown.items():
            assert_same(getattr(value, name), shown_item, f"{where}.{name}")
    elif isinstance(shown, list):
        assert len(value) == len(shown), where
        for i, (item, shown_item) in enumerate(zip(value, shown)):
            assert_same(item, shown_item, f"{where}[{i}]")
    elif isinstance(value, bytes):
        assert value.hex() == shown, where
    elif isinstance(shown, str) and shown.startswith("0x"):
        assert value == int(shown, 16), where
    elif isinstance(value, float):
        if shown == "NaN":
            assert math.isnan(value), where
        else:  # the shortest decimal of the float, or "Infinity"/"-Infinity"
            assert np.float32(value) == np.float32(float(shown)), where
    else:
        assert value == shown, where


@pytest.mark.parametrize("archive_name,identifier,method,kind,class_name", CASES,
                         ids=[f"{c[2]}-{c[1]:08X}" for c in CASES])
def test_record_matches_show_json(request, world, archive_name, identifier, method, kind,
                                  class_name):
    archive = request.getfixturevalue(archive_name)
    path = world[0] if archive_name == "portal" else world[1]
    # --full: show cuts long byte arrays for people; the attributes hold every byte.
    shown = vellmar_dat_json("show", path, f"0x{identifier:08X}", "--as", kind,
                             "--full")["record"]
    key = identifier >> 16 if method == "landblock_info" else identifier
    record = getattr(archive, method)(key)
    assert isinstance(record, getattr(vellmar, class_name))
    assert_same(record, shown, method)
    data = archive.get(identifier)
    reader = getattr(vellmar, "read_" + method)
    assert reader(data) == record
    assert reader(memoryview(bytearray(data))) == record
    assert repr(record).startswith(type(record).__name__ + "(")


def test_trees_show_their_node_kinds(portal):
    kinds = set()
    for identifier in [i for i in portal if i >> 24 == 0x01][:40]:
        gfx = portal.gfx_obj(identifier)
        stack = [tree for tree in (gfx.first_bsp, gfx.second_bsp) if tree is not None]
        while stack:
            node = stack.pop()
            kinds.add(type(node).__name__)
            assert len(node.node_type) == 4
            if not isinstance(node, vellmar.BspLeaf):
                stack.extend(child for child in (node.pos_node, node.neg_node) if child is not None)
    assert {"BspLeaf", "InternalNode"} <= kinds
