/*
 * Turns a GltfScene into one .glb file. GlbWriter builds the glTF JSON from the scene's nodes,
 * meshes, materials and images. As it goes, it hands each vertex list and PNG to BinaryChunk,
 * which keeps only a span and an offset for each, and it appends the matching buffer views and
 * accessors to its own arrays. write() therefore calls meshes() and images() before it moves those
 * arrays into the JSON. glb_bytes then lays out the header and both chunks, copying the scene's
 * bytes once, so the scene must stay alive and unchanged until then.
 */
#include <algorithm>
#include <bit>
#include <cstring>
#include <expected>
#include <string>
#include <limits>
#include <span>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vellmar/export/gltf_scene.hpp"
#include "vellmar/dat/ids.hpp"

namespace vellmar::exports {

using Json = nlohmann::ordered_json;
using dat::did_text;
namespace {

static_assert(std::endian::native == std::endian::little,
              "glTF's binary data is little-endian and is copied as the machine holds it");

// Numbers glTF gives its enumerations.
constexpr int kFloat = 5126;
constexpr int kUnsignedInt = 5125;
constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;
constexpr int kNearest = 9728;
constexpr int kRepeat = 10497;

constexpr std::uint32_t kGlbMagic = 0x46546C67;  // "glTF"
constexpr std::uint32_t kGlbVersion = 2;
constexpr std::uint32_t kJsonChunk = 0x4E4F534A;  // "JSON"
constexpr std::uint32_t kBinChunk = 0x004E4942;   // "BIN\0"

// Rounds up to a multiple of four by adding 3 and clearing the low two bits: 5 becomes 8, 8 stays
// 8 and 0 stays 0.
std::size_t padded(std::size_t size) {
  return (size + 3) & ~std::size_t{3};
}

// The bytes a list takes as a buffer view of its own.
template <class T>
std::uint64_t view_bytes(const std::vector<T>& values) {
  // Equals what add_view advances the chunk by for the same list, so sums of these predict
  // BinaryChunk::size(). For example, 7 indices of four bytes take 28 bytes.
  return padded(values.size() * sizeof(T));
}

// The binary chunk as a list of pieces of the scene, with the buffer views that name them. The
// pieces are copied only once, into the file's bytes: a landblock's chunk runs to hundreds of
// megabytes.
class BinaryChunk {
 public:
  // Each add_view appends to `views`, so a view's index is its position there, and the array must
  // outlive the chunk.
  explicit BinaryChunk(Json& views) : views_(views) {}

  // Adds `bytes` as a buffer view of its own and returns the view's index. Views start on
  // four-byte boundaries, as glTF's accessors require.
  std::size_t add_view(std::span<const std::uint8_t> bytes, std::optional<int> target) {
    // byteLength is the unpadded size, while the next offset starts after padding. Adding 6 bytes
    // and then 4 places the second view at offset 8.
    Json view = {{"buffer", 0}, {"byteOffset", size_}, {"byteLength", bytes.size()}};
    if (target) view["target"] = *target;
    // Only the span is stored: the vector behind it must neither change nor move until copy_to
    // runs.
    pieces_.push_back({size_, bytes});
    size_ = padded(size_ + bytes.size());
    views_.push_back(std::move(view));
    return views_.size() - 1;
  }
  // The values' bytes as the machine holds them, which is glTF's order.
  template <class T>
  std::size_t add_values(const std::vector<T>& values, int target) {
    // as_bytes gives std::byte, which is reinterpreted to the uint8_t span that add_view takes.
    const std::span<const std::byte> bytes = std::as_bytes(std::span(values));
    return add_view({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, target);
  }

  // The padded total of all views; zero until a view is added, which write() uses to leave out the
  // buffer.
  std::size_t size() const { return size_; }
  // Copies every piece to its place in `out`, which holds size() zero bytes.
  void copy_to(std::span<std::uint8_t> out) const {
    // Pieces never overlap, since each offset lies at or past the padded end of the one before.
    for (const auto& [offset, bytes] : pieces_)
      std::memcpy(out.data() + offset, bytes.data(), bytes.size());
  }

 private:
  Json& views_;
  std::vector<std::pair<std::size_t, std::span<const std::uint8_t>>> pieces_;
  std::size_t size_ = 0;
};

// The bounds glTF requires of every position accessor.
std::pair<Json, Json> position_bounds(const std::vector<std::array<float, 3>>& positions) {
  // Each axis is bounded on its own: points (1,5,0) and (3,2,0) give min (1,2,0) and max (3,5,0).
  std::array<float, 3> low{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::max()};
  std::array<float, 3> high{-low[0], -low[1], -low[2]};
  for (const auto& p : positions) {
    for (std::size_t axis = 0; axis < 3; ++axis) {
      low[axis] = std::min(low[axis], p[axis]);
      high[axis] = std::max(high[axis], p[axis]);
    }
  }
  return {Json(low), Json(high)};
}

// Writes least significant byte first, as GLB requires: 2 becomes 02 00 00 00.
void put_u32(std::uint8_t* out, std::uint32_t value) {
  for (int byte = 0; byte < 4; ++byte)
    out[byte] = static_cast<std::uint8_t>(value >> (8 * byte));
}

class GlbWriter {
 public:
  explicit GlbWriter(const GltfScene& scene) : scene_(scene) {}

  // Callable only on an rvalue, because it moves accessors_ and views_ out, so a writer produces
  // one file.
  std::expected<std::vector<std::uint8_t>, std::string> write() && {
    Json gltf;
    gltf["asset"] = {{"version", "2.0"}, {"generator", "vellmar-dat"}};
    gltf["scene"] = 0;
    Json scene_json = Json::object();
    // A scene without roots still gets a scene, an empty object.
    if (!scene_.roots.empty()) scene_json["nodes"] = scene_.roots;
    gltf["scenes"] = Json::array({scene_json});
    if (!scene_.nodes.empty()) gltf["nodes"] = nodes();
    if (!scene_.meshes.empty()) gltf["meshes"] = meshes();
    if (!scene_.materials.empty()) gltf["materials"] = materials();
    if (!scene_.images.empty()) {
      gltf["images"] = images();
      gltf["textures"] = textures();
      // One sampler, index 0, which every texture made by textures() names.
      gltf["samplers"] = Json::array({{{"magFilter", kNearest},
                                       {"minFilter", kNearest},
                                       {"wrapS", kRepeat},
                                       {"wrapT", kRepeat}}});
    }
    if (!accessors_.empty()) gltf["accessors"] = std::move(accessors_);
    // The buffer and its views are written only when some mesh or image put bytes in the chunk.
    if (binary_.size() > 0) {
      gltf["bufferViews"] = std::move(views_);
      gltf["buffers"] = Json::array({{{"byteLength", binary_.size()}}});
    }
    // Every name and text here is ASCII, so dumping cannot meet invalid UTF-8.
    return glb_bytes(gltf.dump());
  }

 private:
  Json nodes() const {
    Json nodes = Json::array();
    for (const GltfNode& node : scene_.nodes) {
      Json json = {{"name", node.name}};
      // Omitted when zero or, for rotation, the identity quaternion; these are glTF's defaults.
      if (node.transform.translation != std::array<float, 3>{})
        json["translation"] = node.transform.translation;
      if (node.transform.rotation != std::array<float, 4>{0, 0, 0, 1})
        json["rotation"] = node.transform.rotation;
      if (node.mesh) json["mesh"] = *node.mesh;
      if (!node.children.empty()) json["children"] = node.children;
      nodes.push_back(std::move(json));
    }
    return nodes;
  }

  Json meshes() {
    Json meshes = Json::array();
    for (const GltfMesh& mesh : scene_.meshes) {
      Json primitives = Json::array();
      for (const GltfPrimitive& primitive : mesh.primitives)
        primitives.push_back(primitive_json(primitive));
      meshes.push_back({{"name", mesh.name}, {"primitives", std::move(primitives)}});
    }
    return meshes;
  }

  Json primitive_json(const GltfPrimitive& primitive) {
    // Only POSITION carries min and max, computed from the same list that is then added.
    const auto [low, high] = position_bounds(primitive.positions);
    // A braced list is evaluated left to right, so each primitive's views follow in the order
    // positions, normals, uvs, then indices.
    Json attributes = {{"POSITION", accessor(binary_.add_values(primitive.positions, kArrayBuffer),
                                             primitive.positions.size(), "VEC3", kFloat,
                                             {{"min", low}, {"max", high}})},
                       {"NORMAL", accessor(binary_.add_values(primitive.normals, kArrayBuffer),
                                           primitive.normals.size(), "VEC3", kFloat)},
                       {"TEXCOORD_0", accessor(binary_.add_values(primitive.uvs, kArrayBuffer),
                                               primitive.uvs.size(), "VEC2", kFloat)}};
    return {{"attributes", std::move(attributes)},
            {"indices", accessor(binary_.add_values(primitive.indices, kElementArrayBuffer),
                                 primitive.indices.size(), "SCALAR", kUnsignedInt)},
            {"material", primitive.material}};
  }

  // Records `count` elements, not bytes; `extra` is merged over the base keys, and the accessor's
  // index is returned.
  std::size_t accessor(std::size_t view, std::size_t count, const char* type, int component,
                       Json extra = Json::object()) {
    Json json = {
        {"bufferView", view}, {"componentType", component}, {"count", count}, {"type", type}};
    json.update(extra);
    accessors_.push_back(std::move(json));
    return accessors_.size() - 1;
  }

  Json materials() const {
    Json materials = Json::array();
    for (const GltfMaterial& material : scene_.materials) {
      // Metallic 0 and roughness 1 are fixed for every material; only the colour and texture vary.
      Json pbr = {{"baseColorFactor", material.base_colour},
                  {"metallicFactor", 0.0},
                  {"roughnessFactor", 1.0}};
      // Texture i draws image i.
      if (material.image) pbr["baseColorTexture"] = {{"index", *material.image}};
      // The surface's did_text serves as both the material's name and the extras' "did".
      Json extras = {{"did", did_text(material.surface_id)}};
      if (material.category) extras["category"] = *material.category;
      Json json = {{"name", did_text(material.surface_id)},
                   {"pbrMetallicRoughness", std::move(pbr)}};
      // Without "alphaMode", glTF treats the material as opaque.
      if (material.blend) json["alphaMode"] = "BLEND";
      json["extras"] = std::move(extras);
      materials.push_back(std::move(json));
    }
    return materials;
  }

  // Runs after meshes() in write(), so image views follow all mesh data; they take no target.
  Json images() {
    Json images = Json::array();
    for (const std::vector<std::uint8_t>& png : scene_.images) {
      images.push_back(
          {{"bufferView", binary_.add_view(png, std::nullopt)}, {"mimeType", "image/png"}});
    }
    return images;
  }

  Json textures() const {
    Json textures = Json::array();
    // Texture i takes image i, one for one, all with sampler 0.
    for (std::size_t image = 0; image < scene_.images.size(); ++image)
      textures.push_back({{"sampler", 0}, {"source", image}});
    return textures;
  }

  // Header, then each chunk padded to four bytes: the JSON with spaces, the binary with zeros.
  // The header's length fields hold 32 bits: a larger scene cannot be one .glb file, and writing
  // it with the lengths cut would give a file that every reader misreads.
  std::expected<std::vector<std::uint8_t>, std::string> glb_bytes(const std::string& json) const {
    // Padded for the chunk length, with spaces filled in below: 13 bytes of JSON make a 16-byte
    // chunk.
    const std::size_t json_size = padded(json.size());
    const std::size_t binary_size = binary_.size();
    // A 12-byte header, then each chunk with its own 8-byte header; the binary chunk is left out
    // when empty. 100 bytes of JSON and 40 of binary give 168.
    const std::size_t total = 12 + 8 + json_size + (binary_size == 0 ? 0 : 8 + binary_size);
    if (total > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(fmt::format(
          "the scene needs {} bytes, more than a .glb file can hold (4 GiB)", total));
    }
    // Zero-filled, so the padding between and after binary pieces is zeros.
    std::vector<std::uint8_t> out(total, 0);
    put_u32(&out[0], kGlbMagic);
    put_u32(&out[4], kGlbVersion);
    put_u32(&out[8], static_cast<std::uint32_t>(total));
    put_u32(&out[12], static_cast<std::uint32_t>(json_size));
    put_u32(&out[16], kJsonChunk);
    std::memcpy(&out[20], json.data(), json.size());
    std::memset(&out[20 + json.size()], ' ', json_size - json.size());
    if (binary_size > 0) {
      const std::size_t chunk = 20 + json_size;
      put_u32(&out[chunk], static_cast<std::uint32_t>(binary_size));
      put_u32(&out[chunk + 4], kBinChunk);
      // The binary chunk's data starts 8 bytes after its header begins, at 28 + json_size.
      binary_.copy_to(std::span(out).subspan(chunk + 8, binary_size));
    }
    return out;
  }

  // The scene's vectors are read through spans until glb_bytes copies them, so the scene must
  // outlive the writer.
  const GltfScene& scene_;
  Json views_ = Json::array();
  Json accessors_ = Json::array();
  // Declared after views_, which is therefore constructed before this member takes a reference to
  // it.
  BinaryChunk binary_{views_};
};

}  // namespace

// The bytes primitive_json adds to the binary chunk for this primitive, padding included.
std::uint64_t binary_bytes(const GltfPrimitive& primitive) {
  return view_bytes(primitive.positions) + view_bytes(primitive.normals) +
         view_bytes(primitive.uvs) + view_bytes(primitive.indices);
}

std::uint64_t binary_bytes(const std::vector<std::uint8_t>& image) {
  return padded(image.size());
}

// A temporary, so write()'s rvalue qualifier is met.
std::expected<std::vector<std::uint8_t>, std::string> encode_glb(const GltfScene& scene) {
  return GlbWriter(scene).write();
}

}  // namespace vellmar::exports
