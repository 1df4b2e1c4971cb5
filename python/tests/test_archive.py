"""Opening archives and reading their entries, checked against what vellmar-dat reports."""

import gc
import shutil
import subprocess
import sys
import textwrap

import pytest

import vellmar
from conftest import vellmar_dat, vellmar_dat_json


@pytest.mark.parametrize("which", [0, 1], ids=["portal", "cell"])
def test_directory_matches_ls(world, which, request):
    path = world[which]
    listed = vellmar_dat_json("ls", path)
    with vellmar.open(path) as archive:
        assert len(archive) == len(listed)
        ids = list(archive)
        assert ids == sorted(int(item["id"], 16) for item in listed)
        for item in listed:
            entry = archive.entry(int(item["id"], 16))
            assert (entry.id, entry.offset, entry.size, entry.bit_flags) == (
                int(item["id"], 16),
                item["offset"],
                item["size"],
                item["flags"],
            )
            assert entry.id in archive
        header = archive.header
        assert header.block_size == (1024 if which == 0 else 256)
        assert header.file_size == path.stat().st_size


def test_get_matches_extract(portal, world, tmp_path):
    compressed = [i for i in portal if portal.entry(i).bit_flags & 1][:3]
    plain = [i for i in portal if not portal.entry(i).bit_flags & 1][:3]
    assert compressed and plain
    for identifier in compressed + plain:
        out = tmp_path / f"{identifier:08X}.bin"
        vellmar_dat("extract", world[0], f"0x{identifier:08X}", "-o", out)
        assert portal.get(identifier) == out.read_bytes()


def test_context_manager_closes(world):
    with vellmar.open(str(world[0])) as archive:
        first = next(iter(archive))
        assert not archive.closed
    assert archive.closed
    for use in (len, list, lambda a: a.get(first), lambda a: a.header, lambda a: first in a):
        with pytest.raises(ValueError, match="closed"):
            use(archive)
    archive.close()  # closing twice is harmless


def test_iteration_outlives_close_and_views_outlive_records(world):
    archive = vellmar.open(world[0])
    ids = iter(archive)
    first = next(ids)
    gfx = archive.gfx_obj(0x01000001)
    archive.close()
    assert next(ids) > first  # the identifiers were taken when iteration began
    vertices = gfx.vertex_array.vertices
    center = gfx.center
    del gfx
    gc.collect()
    assert len(vertices) > 0 and all(v.num_uvs == len(v.uvs) for v in vertices.values())
    assert isinstance(center.z, float)


def test_archive_cut_short_under_faulthandler_raises(world, tmp_path):
    """faulthandler, enabled after the module is loaded, takes the bus error of a read from an
    archive cut short under its map, puts the previous handler back and raises the signal again:
    the fetch still ends in DatError and the interpreter goes on. Run apart, so that a crash
    fails this test instead of ending the test run."""
    path = tmp_path / "portal.dat"
    shutil.copyfile(world[0], path)
    script = textwrap.dedent(
        """
        import faulthandler, os, sys
        import vellmar

        archive = vellmar.open(sys.argv[1])
        last = max(archive, key=lambda i: archive.entry(i).offset)
        faulthandler.enable()
        os.truncate(sys.argv[1], 4096)
        try:
            archive.get(last)
        except vellmar.DatError as error:
            print("DatError:", error)
        print("still running")
        """
    )
    result = subprocess.run(
        [sys.executable, "-c", script, str(path)], capture_output=True, text=True, timeout=300
    )
    assert result.returncode == 0, result.stderr
    assert "failed to fill whole buffer" in result.stdout, result.stdout
    assert result.stdout.endswith("still running\n")
