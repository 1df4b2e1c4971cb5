#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "vellmar/export/gltf_axes.hpp"

// A scene as glTF holds it, already in glTF's axes, and its binary file form (.glb).
namespace vellmar::exports {

// The polygon sides of one surface within one graphics object, as triangles. Each side keeps
// vertices of its own, since a corner's texture coordinates belong to its polygon.
struct GltfPrimitive {
  std::size_t material = 0;
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<float, 3>> normals;  // unit length
  std::vector<std::array<float, 2>> uvs;
  std::vector<std::uint32_t> indices;  // three per triangle
};

struct GltfMesh {
  std::string name;
  std::vector<GltfPrimitive> primitives;  // at least one
};

// The material of one surface. Its name and extras carry the surface's identifier so that a
// viewer can find every polygon of a surface.
struct GltfMaterial {
  std::uint32_t surface_id = 0;
  std::optional<std::string> category;  // as the survey names it, when the surface has pixels
  std::array<float, 4> base_colour{1, 1, 1, 1};  // linear RGBA
  std::optional<std::size_t> image;              // the base colour texture, in the scene's images
  bool blend = false;                            // drawn see-through by base_colour's alpha
};

struct GltfNode {
  std::string name;
  GltfTransform transform;
  std::optional<std::size_t> mesh;
  std::vector<std::size_t> children;
};

struct GltfScene {
  std::vector<GltfMesh> meshes;
  std::vector<GltfMaterial> materials;
  std::vector<std::vector<std::uint8_t>> images;  // PNG files, each drawn by its own texture
  std::vector<GltfNode> nodes;
  std::vector<std::size_t> roots;  // the scene's top nodes
};

// The bytes a primitive's vertices and indices, or an image, take in a .glb file's binary chunk.
std::uint64_t binary_bytes(const GltfPrimitive& primitive);
std::uint64_t binary_bytes(const std::vector<std::uint8_t>& image);

// The scene as a glTF 2.0 binary file: the JSON chunk, then one binary chunk holding every
// vertex, index and image (left out when there is nothing to hold). A scene too large for the
// format's 32-bit lengths is the reason why instead.
std::expected<std::vector<std::uint8_t>, std::string> encode_glb(const GltfScene& scene);

}  // namespace vellmar::exports
