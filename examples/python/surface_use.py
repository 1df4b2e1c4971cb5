#!/usr/bin/env python3
"""Surface use across the demo world: every landblock surveyed into one table, and a bar chart
of the surfaces used most.

    scripts/run-demo                                  # makes demo-world/ and builds the module
    PYTHONPATH=build/release/python /usr/bin/python3 examples/python/surface_use.py [demo-world]

The table goes to standard output; the chart to surface-use.png. The chart needs matplotlib
(Debian: `apt-get install python3-matplotlib`); without it the table is still printed.
"""

import sys
from pathlib import Path

import vellmar


def main(world: Path) -> int:
    # Every landblock of the cell archive, counted as tarnwick counts each one, on all cores.
    surveyed = vellmar.world_survey(world / "client_portal.dat", world / "client_cell_1.dat", top=10)
    # One row per (landblock, surface): the table a pandas user would load.
    table = [
        (key, row.rank, row.did, row.poly_refs, row.category or "")
        for key, landblock in surveyed.landblocks.items()
        for row in landblock.rows
    ]
    print(f"{'landblock':>9} {'rank':>4} {'did':>10} {'poly_refs':>9} category")
    for key, rank, did, refs, category in table:
        print(f"   0x{key:04X} {rank:4} 0x{did:08X} {refs:9} {category}")

    top = surveyed.rows[:15]  # the world's ranking over every landblock
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is not installed (apt-get install python3-matplotlib): no chart",
              file=sys.stderr)
        return 0
    figure, axes = plt.subplots(figsize=(10, 5))
    axes.bar([f"0x{row.did:08X}\n{row.category or ''}" for row in top], [row.poly_refs for row in top])
    axes.set_ylabel("polygon references")
    axes.set_title(f"Surfaces used most in {len(surveyed.landblocks)} landblocks")
    axes.tick_params(axis="x", labelsize=7, rotation=90)
    figure.tight_layout()
    figure.savefig("surface-use.png", dpi=120)
    print("Wrote surface-use.png", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(Path(sys.argv[1] if len(sys.argv) > 1 else "demo-world")))
