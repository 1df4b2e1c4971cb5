"""What a caller may get wrong: missing identifiers, wrong types, closed archives, bytes that are
no record. Each is a Python exception; none may bring the interpreter down."""

import random

import pytest

import vellmar


def test_error_classes():
    for cls in (vellmar.DatError, vellmar.ReadError, vellmar.ImageError):
        assert issubclass(cls, vellmar.Error) and cls.__module__ == "vellmar"
    assert issubclass(vellmar.Error, Exception)


def test_unopenable_archive(tmp_path):
    missing = tmp_path / "no-such.dat"
    with pytest.raises(vellmar.DatError) as caught:
        vellmar.open(missing)
    assert str(missing) in str(caught.value)
    assert all(isinstance(frame, str) for frame in caught.value.frames)

    not_an_archive = tmp_path / "short.dat"
    not_an_archive.write_bytes(b"\0" * 100)
    with pytest.raises(vellmar.DatError):
        vellmar.open(not_an_archive)


def test_record_that_does_not_read(portal):
    # A surface's bytes are no graphics object: the error names the entry, the record and
    # where in the record reading stopped.
    with pytest.raises(vellmar.ReadError) as caught:
        portal.gfx_obj(0x0800008F)
    assert str(caught.value).startswith("cannot read 0x0800008F as GfxObj: ")
    assert caught.value.frames and all(isinstance(f, str) for f in caught.value.frames)
    with pytest.raises(vellmar.ReadError) as from_bytes:
        vellmar.read_gfx_obj(portal.get(0x0800008F))
    assert from_bytes.value.frames == caught.value.frames


@pytest.mark.parametrize(
    "call,error",
    [
        (lambda a: a.get(0x01FFFFFF), KeyError),
        (lambda a: a.gfx_obj(0x01FFFFFF), KeyError),
        (lambda a: a.entry(-1), KeyError),
        (lambda a: a.surface(2**70), KeyError),
        (lambda a: a.surface_image(0x08FFFFFF), KeyError),
        (lambda a: a.landblock_info(0xA9B4), KeyError),  # a portal archive has no landblocks
        (lambda a: a.get("0x01000001"), TypeError),
        (lambda a: a.get(1.0), TypeError),
        (lambda a: a.get(None), TypeError),
        (lambda a: a.landblock_info(0x10000), ValueError),
        (lambda a: a.landblock_info("0xZZ"), ValueError),
        (lambda a: vellmar.read_surface(12), TypeError),
        (lambda a: vellmar.read_surface("text"), TypeError),
        (lambda a: vellmar.open(5), TypeError),
    ],
)
def test_wrong_arguments(portal, call, error):
    with pytest.raises(error):
        call(portal)
    assert "x" not in portal and 1.5 not in portal and -1 not in portal


def test_missing_identifier_is_the_key(portal):
    with pytest.raises(KeyError) as caught:
        portal.get(0x01FFFFFF)
    assert caught.value.args == (0x01FFFFFF,)


@pytest.mark.parametrize(
    "reader,identifier",
    [
        ("read_gfx_obj", 0x01000001),
        ("read_setup", 0x02000001),
        ("read_surface", 0x0800008F),
        ("read_surface_texture", 0x05000070),
        ("read_texture", 0x06000004),
        ("read_palette", 0x04000001),
        ("read_env_cell", 0xA9B40100),
        ("read_landblock_info", 0xA9B4FFFE),
    ],
)
def test_hostile_bytes_raise_or_read(portal, cell, reader, identifier):
    archive = cell if identifier >> 24 == 0xA9 else portal
    data = archive.get(identifier)
    read = getattr(vellmar, reader)
    generator = random.Random(identifier)
    candidates = [data[:n] for n in range(0, min(len(data), 300), 7)]
    for _ in range(40):  # the real entry with a few bytes changed
        changed = bytearray(data)
        for _ in range(4):
            changed[generator.randrange(len(changed))] = generator.randrange(256)
        candidates.append(bytes(changed))
    candidates += [bytes(generator.randrange(256) for _ in range(64)) for _ in range(20)]
    for candidate in candidates:
        try:
            read(candidate)
        except vellmar.ReadError as error:
            assert str(error)


def test_undecodable_texture(portal):
    sixteen_bit = next(i for i in portal if i >> 24 == 0x06 and portal.texture(i).format == "RGB565")
    with pytest.raises(vellmar.ImageError, match=f"0x{sixteen_bit:08X}"):
        portal.texture_image(sixteen_bit)


@pytest.mark.parametrize(
    "arguments,error",
    [
        ({"landblock": "0xZZ"}, ValueError),
        ({"landblock": 0x10000}, ValueError),
        ({"landblock": -1}, ValueError),
        ({"landblock": 1.5}, TypeError),
        ({"top": -1}, ValueError),
        ({"top": "50"}, TypeError),
        ({"portal_dat": 3}, TypeError),
        ({"cell_dat": "no-such.dat"}, vellmar.DatError),
    ],
)
def test_wrong_survey_arguments(world, arguments, error):
    given = {"portal_dat": world[0], "cell_dat": world[1], "landblock": 0xA9B4, **arguments}
    with pytest.raises(error):
        vellmar.survey(**given)


@pytest.mark.parametrize(
    "arguments,error",
    [
        ({"landblocks": "0xA9B4,zz"}, ValueError),
        ({"landblocks": [0xA9B4, None]}, TypeError),
        ({"landblocks": 7}, TypeError),
        ({"threads": 0}, ValueError),
        ({"threads": 1.0}, TypeError),
    ],
)
def test_wrong_world_survey_arguments(world, arguments, error):
    with pytest.raises(error):
        vellmar.world_survey(world[0], world[1], **arguments)


@pytest.mark.parametrize("landblocks", [b"0xA9B4", bytearray(b"\xa9\xb4"), memoryview(b"0xA9B4")])
def test_bytes_are_no_landblock_selection(world, landblocks):
    # Iterated, they would select the keys of their byte values.
    with pytest.raises(TypeError, match=f"not {type(landblocks).__name__}$"):
        vellmar.world_survey(world[0], world[1], landblocks=landblocks)


@pytest.mark.parametrize("threads", [-1, 0, 4097, -(2**70), 2**70])
def test_thread_counts_out_of_range_are_named_against_their_range(world, threads):
    with pytest.raises(ValueError, match=r"^threads must be between 1 and 4096$"):
        vellmar.world_survey(world[0], world[1], threads=threads)
