/*
 * Reads back the .glb files the exporter writes and turns their contents into plain values for
 * tests. read_glb checks the binary framing, parses the JSON chunk and keeps the binary chunk's
 * data. The accessor and image helpers resolve offsets through bufferViews into that data.
 * sides_per_surface walks the default scene's node tree, counts how often each mesh is placed, and
 * derives side counts from each primitive's vertex and triangle counts. Framing problems are
 * reported as non-fatal test failures, and reading goes on with whatever was parsed.
 */
#include "gltf_support.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

namespace vellmar::test {
namespace {

// Reads four bytes in host order; the caller must keep at + 4 within the buffer.
std::uint32_t u32_at(const Bytes& bytes, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

// The bytes an accessor covers, with the count of its components.
struct AccessorBytes {
  const std::uint8_t* data = nullptr;
  std::size_t components = 0;
  int component_type = 0;
};

// Every component is taken as 4 bytes, tightly packed. A VEC3 accessor of count 6 gives 18
// components, so its view must be 72 bytes long with no stride. Any type other than SCALAR, VEC2
// or VEC3 is taken to have width 4. The checks do not stop the test, so the pointer is returned
// even when they fail.
AccessorBytes accessor_bytes(const Glb& glb, std::size_t index) {
  const Json& accessor = glb.json.at("accessors").at(index);
  const Json& view = glb.json.at("bufferViews").at(accessor.at("bufferView").get<std::size_t>());
  const std::string type = accessor.at("type");
  const std::size_t width = type == "SCALAR" ? 1 : type == "VEC2" ? 2 : type == "VEC3" ? 3 : 4;
  const std::size_t components = accessor.at("count").get<std::size_t>() * width;
  const std::size_t offset = view.value("byteOffset", std::size_t{0});
  EXPECT_FALSE(view.contains("byteStride"));
  EXPECT_EQ(view.at("byteLength").get<std::size_t>(), components * 4);
  EXPECT_LE(offset + components * 4, glb.binary.size());
  return {glb.binary.data() + offset, components, accessor.at("componentType").get<int>()};
}

// Adds the mesh instances below `node` (the node included) to `instances`.
void count_instances(const Json& nodes, std::size_t node,
                     std::map<std::size_t, std::uint64_t>& instances) {
  // A node reached by more than one path is counted once per path, matching how often the scene
  // draws its mesh.
  const Json& json = nodes.at(node);
  if (json.contains("mesh")) ++instances[json.at("mesh").get<std::size_t>()];
  for (const Json& child : json.value("children", Json::array()))
    count_instances(nodes, child.get<std::size_t>(), instances);
}

}  // namespace

Glb read_glb(const std::filesystem::path& path) {
  const Bytes bytes = read_bytes(path);
  Glb glb;
  // Twenty bytes is the 12-byte file header plus the JSON chunk's 8-byte header, the least needed
  // to read the JSON length.
  if (bytes.size() < 20) {
    ADD_FAILURE() << path << " is too short for a .glb: " << bytes.size() << " bytes";
    return glb;
  }
  EXPECT_EQ(u32_at(bytes, 0), 0x46546C67u) << "magic";
  EXPECT_EQ(u32_at(bytes, 4), 2u) << "version";
  EXPECT_EQ(u32_at(bytes, 8), bytes.size()) << "total length";
  const std::uint32_t json_length = u32_at(bytes, 12);
  EXPECT_EQ(u32_at(bytes, 16), 0x4E4F534Au) << "first chunk type";
  EXPECT_EQ(json_length % 4, 0u);
  // Stops before parsing when the JSON length would run past the end of the file.
  if (20 + std::size_t{json_length} > bytes.size()) {
    ADD_FAILURE() << "the JSON chunk runs past the file";
    return glb;
  }
  glb.json = Json::parse(bytes.begin() + 20, bytes.begin() + 20 + json_length);
  const std::size_t binary_at = 20 + std::size_t{json_length};
  // A file that ends right after the JSON chunk has no binary chunk, so binary is left empty.
  if (binary_at == bytes.size()) return glb;
  EXPECT_GE(bytes.size(), binary_at + 8);
  const std::uint32_t binary_length = u32_at(bytes, binary_at);
  EXPECT_EQ(u32_at(bytes, binary_at + 4), 0x004E4942u) << "second chunk type";
  EXPECT_EQ(binary_length % 4, 0u);
  EXPECT_EQ(binary_at + 8 + binary_length, bytes.size());
  // Only the chunk's payload is kept, after its 8-byte header, because bufferView byteOffsets
  // count from there.
  glb.binary.assign(bytes.begin() + static_cast<std::ptrdiff_t>(binary_at + 8), bytes.end());
  return glb;
}

std::vector<float> float_values(const Glb& glb, std::size_t accessor) {
  const AccessorBytes bytes = accessor_bytes(glb, accessor);
  // 5126 is glTF's FLOAT component type; index_values expects 5125, UNSIGNED_INT.
  EXPECT_EQ(bytes.component_type, 5126);
  std::vector<float> values(bytes.components);
  std::memcpy(values.data(), bytes.data, values.size() * 4);
  return values;
}

std::vector<std::uint32_t> index_values(const Glb& glb, std::size_t accessor) {
  const AccessorBytes bytes = accessor_bytes(glb, accessor);
  EXPECT_EQ(bytes.component_type, 5125);
  std::vector<std::uint32_t> values(bytes.components);
  std::memcpy(values.data(), bytes.data, values.size() * 4);
  return values;
}

Bytes image_bytes(const Glb& glb, std::size_t image) {
  const Json& view = glb.json.at("bufferViews")
                         .at(glb.json.at("images").at(image).at("bufferView").get<std::size_t>());
  // A view without byteOffset starts at the beginning of the binary chunk.
  const auto offset = view.value("byteOffset", std::ptrdiff_t{0});
  return Bytes(glb.binary.begin() + offset,
               glb.binary.begin() + offset + view.at("byteLength").get<std::ptrdiff_t>());
}

RgbaPixels decode_png(const Bytes& png) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  RgbaPixels decoded;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
    ADD_FAILURE() << "not a PNG: " << image.message;
    return decoded;
  }
  // The format is set between begin and finish so that libpng converts any stored format to 8-bit
  // RGBA. A row stride of 0 in finish then means packed rows of width × 4 bytes.
  image.format = PNG_FORMAT_RGBA;
  decoded.width = image.width;
  decoded.height = image.height;
  decoded.pixels.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr) == 0)
    ADD_FAILURE() << "the PNG does not decode: " << image.message;
  png_image_free(&image);
  return decoded;
}

std::map<std::string, std::uint64_t> sides_per_surface(const Glb& glb) {
  std::map<std::size_t, std::uint64_t> instances;
  // Only the nodes of the scene named by "scene" are counted, so meshes that no scene node places
  // count zero.
  const Json& scene = glb.json.at("scenes").at(glb.json.at("scene").get<std::size_t>());
  for (const Json& root : scene.value("nodes", Json::array()))
    count_instances(glb.json.at("nodes"), root.get<std::size_t>(), instances);
  std::map<std::string, std::uint64_t> sides;
  for (const auto& [mesh, times] : instances) {
    for (const Json& primitive : glb.json.at("meshes").at(mesh).at("primitives")) {
      const auto& accessors = glb.json.at("accessors");
      const auto vertices =
          accessors.at(primitive.at("attributes").at("POSITION").get<std::size_t>())
              .at("count")
              .get<std::uint64_t>();
      const auto triangles = accessors.at(primitive.at("indices").get<std::size_t>())
                                 .at("count")
                                 .get<std::uint64_t>() /
                             3;
      const Json& material =
          glb.json.at("materials").at(primitive.at("material").get<std::size_t>());
      // Each side adds two to vertices minus triangles. A quad side and a triangle side give 7
      // vertices and 3 triangles, so (7 − 3) / 2 = 2 sides, multiplied by the mesh's placement
      // count.
      EXPECT_EQ((vertices - triangles) % 2, 0u);
      sides[material.at("extras").at("did").get<std::string>()] +=
          (vertices - triangles) / 2 * times;
    }
  }
  return sides;
}

void expect_valid_gltf(const std::filesystem::path& path) {
  // Both paths come from build-time macros, so the test fails rather than skips when node is
  // absent.
  const std::filesystem::path node = VELLMAR_NODE_PATH;
  ASSERT_TRUE(std::filesystem::exists(node))
      << "node is needed to run the glTF validator (scripts/install-deps installs it)";
  const std::filesystem::path script = std::filesystem::path(VELLMAR_WEB_DIR) / "validate-gltf.mjs";
  const ProcessResult result = run_process(node, {script.string(), path.string()});
  EXPECT_EQ(result.exit_status, 0)
      << "the glTF validator on " << path << ":\n"
      << result.out << result.err << "(scripts/install-web-deps installs the validator)";
}

}  // namespace vellmar::test
