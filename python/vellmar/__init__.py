"""The vellmar library from Python: a game client's DAT archives, their records and pixels, and
the surface survey of tarnwick, at the speed of the C++ library underneath.

    import vellmar
    with vellmar.open("demo-world/client_portal.dat") as portal:
        surface = portal.surface(0x0800008F)
        pixels = portal.surface_image(0x0800008F)   # numpy array (height, width, 4), uint8
    rows = vellmar.survey("demo-world/client_portal.dat", "demo-world/client_cell_1.dat", 0xA9B4)
"""

from ._core import *  # noqa: F401,F403  (everything lives in the compiled module)
from . import _core

__all__ = [name for name in dir(_core) if not name.startswith("_")]
