#pragma once

#include <cstdint>
#include <filesystem>

#include "vellmar/dat/graphics.hpp"

// Small archives whose every drawn side, material and placement the tests know.
namespace vellmar::test {

// Portal archive:
//   0x08000001 solid colour 0xFF2040C0; 0x08000002 textured (0x05000001 -> BGRA 2 x 3 texture
//   0x06000001); 0x08000003 solid 0xFF808080 with translucency 0.25; 0x08000004 not stored.
//   0x01000001, surfaces [0x08000001, 0x08000002, 0, 0x08000003, 0x08000004] over vertices 0-4:
//     key 0: quad 0 1 2 3, positive side 1 (textured) with uv indices 0 1 0 1;
//     key 1: triangle 0 1 4, positive side 0, negative side 3 with its own uv indices;
//     key 2: triangle 0 1 2, sides 2 (surface 0) and 7 (past the list): nothing drawn;
//     key 3: triangle 1 2 3, positive side 4 (a surface not stored: drawn grey);
//     key 4: triangle 0 1 9, positive side 0: vertex 9 is not in the table.
//   0x01000002 unreadable; 0x01000003 with no polygons; 0x01000004 like 0x01000001 but its
//   sides name only 0x08000002 and 0x08000005, a second surface showing the same texture.
//   0x02000001 parts [0x01000001, 0x01000001, 0x01000002], placements 5 and 3 (see below);
//   0x02000002 part [0x01000001] and no placement.
void write_object_portal(const std::filesystem::path& path);

// The frames of 0x02000001's placements: key 3 moves part i by (i + 1, 0, 0) and turns it a
// quarter about the vertical; key 5 moves it by (0, 0, i + 1) unturned.
dat::Frame placement_frame(std::uint32_t key, std::size_t part);

// Cell archive of landblock 0x1234: outdoors 0x01000001 at (10, 20, 30), 0x02000001,
// 0x01000099 (not stored), 0x01000002 (unreadable), 0x06000001 (not a model); building
// 0x01000001; cell 0x12340100 places 0x01000001 and 0x01000003; cell 0x12340101 unreadable.
// Landblock 0x2345 has an info that places nothing.
void write_landblock_cells(const std::filesystem::path& path);

// Portal and cell archives of a crowded landblock 0x1234: setup 0x02000001 of `parts` parts, each
// the graphics object 0x01000001 above (with no placement, so they stand at its origin), placed
// `placements` times. A few bytes a placement and a part ask for placements x (parts + 1) + 1
// nodes.
void write_crowded_landblock(const std::filesystem::path& portal_path,
                             const std::filesystem::path& cell_path, std::size_t parts,
                             std::size_t placements);

}  // namespace vellmar::test
