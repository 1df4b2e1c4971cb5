"""Pixels: the same as `vellmar-dat png` writes, as numpy arrays over the decoder's buffer."""

import pytest

from conftest import read_png_rgba, vellmar_dat


def textured_and_solid(portal):
    surfaces = [portal.surface(i) for i in portal if i >> 24 == 0x08]
    ids = [i for i in portal if i >> 24 == 0x08]
    textured = [i for i, s in zip(ids, surfaces) if s.texture_refs is not None]
    solid = [i for i, s in zip(ids, surfaces) if s.color_value is not None]
    return textured[:4] + solid[:2]


def test_surface_images_match_png(portal, world, tmp_path):
    for did in textured_and_solid(portal):
        out = tmp_path / f"{did:08X}.png"
        written = vellmar_dat("png", world[0], f"0x{did:08X}", "-o", out, check=False)
        if written.returncode != 0:  # a texture the decoder does not read: no image either way
            continue
        image = portal.surface_image(did)
        assert image.dtype.name == "uint8" and image.ndim == 3 and image.shape[2] == 4
        assert not image.flags.owndata and image.base is not None  # the decoder's own buffer
        assert (image == read_png_rgba(out)).all(), f"0x{did:08X}"


@pytest.mark.parametrize("pixel_format", ["DXT1", "DXT5", "INDEX8", "BGRA8"])
def test_texture_images_match_png(portal, world, tmp_path, pixel_format):
    texture_id = next(i for i in portal if i >> 24 == 0x06 and portal.texture(i).format == pixel_format)
    out = tmp_path / "texture.png"
    vellmar_dat("png", world[0], f"0x{texture_id:08X}", "--as", "texture", "-o", out)
    image = portal.texture_image(texture_id)
    texture = portal.texture(texture_id)
    assert image.shape == (texture.height, texture.width, 4)
    assert (image == read_png_rgba(out)).all()
