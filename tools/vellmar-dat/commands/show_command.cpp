#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/command.hpp"
#include "app/commands.hpp"
#include "commands/record_json.hpp"
#include "vellmar/common/text.hpp"
#include "vellmar/dat/ids.hpp"
#include "vellmar/dat/read_record.hpp"

namespace vellmar::dat_tool {
namespace {

using Decoded = std::expected<Json, dat::RecordError>;

// One kind of record that `show` decodes: its name on the command line, the record's own name
// and how it is read from an archive and shown.
struct RecordKind {
  std::string_view name;
  std::string_view record;
  std::function<Decoded(const dat::DatDatabase&, std::uint32_t)> decode;
};

// The kind `name` that reads record `R` and shows it with `to_json`.
template <class R>
RecordKind kind_of(std::string_view name, Json (*to_json)(const R&)) {
  return RecordKind{
      .name = name,
      .record = R::kRecordName,
      .decode = [to_json](const dat::DatDatabase& archive, std::uint32_t id) -> Decoded {
        auto record = dat::read_record<R>(archive, id);
        if (!record) return std::unexpected(std::move(record).error());
        return to_json(*record);
      }};
}

const std::vector<RecordKind>& record_kinds() {
  static const std::vector<RecordKind> kinds = {
      kind_of("gfx", gfx_obj_json),
      kind_of("setup", setup_model_json),
      kind_of("surface", surface_json),
      kind_of("surface-texture", surface_texture_json),
      kind_of("texture", texture_json),
      kind_of("palette", palette_json),
      kind_of("landblock", landblock_info_json),
      kind_of("cell", env_cell_json),
  };
  return kinds;
}

const RecordKind* find_kind(std::string_view name) {
  const auto& kinds = record_kinds();
  const auto it =
      std::find_if(kinds.begin(), kinds.end(), [name](const auto& k) { return k.name == name; });
  return it == kinds.end() ? nullptr : &*it;
}

// The kind an identifier names by itself: portal records by their top byte, cell records by
// their low 16 bits.
std::optional<std::string_view> kind_of_id(std::uint32_t id, ArchiveKind archive_kind) {
  if (archive_kind == ArchiveKind::Cell) {
    switch (dat::cell_kind(id)) {
      case dat::CellKind::LandblockInfo:
        return "landblock";
      case dat::CellKind::InteriorCell:
        return "cell";
      default:
        return std::nullopt;
    }
  }
  const std::optional<dat::PortalKind> kind = dat::portal_kind(id);
  if (!kind) return std::nullopt;
  switch (*kind) {
    case dat::PortalKind::GfxObj:
      return "gfx";
    case dat::PortalKind::SetupModel:
      return "setup";
    case dat::PortalKind::Surface:
      return "surface";
    case dat::PortalKind::Palette:
      return "palette";
    case dat::PortalKind::SurfaceTexture:
      return "surface-texture";
    case dat::PortalKind::Texture:
      return "texture";
  }
  return std::nullopt;
}

// Byte arrays longer than this many bytes are cut unless the whole record is asked for.
constexpr std::size_t kShownBytes = 64;

// Byte arrays come out as texts of lower-case hexadecimal digit pairs.
bool is_byte_array_text(const std::string& text) {
  return text.size() % 2 == 0 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The record with each long byte array cut to its first bytes and its length.
void cut_byte_arrays(Json& json) {
  if (json.is_structured()) {
    for (Json& item : json)
      cut_byte_arrays(item);
    return;
  }
  if (!json.is_string()) return;
  const std::string& text = json.get_ref<const std::string&>();
  if (text.size() <= 2 * kShownBytes || !is_byte_array_text(text)) return;
  json = fmt::format("{}\u2026 ({} bytes; --full shows all)", text.substr(0, 2 * kShownBytes),
                     text.size() / 2);
}

// A table keyed by number (vertices, polygons by their index) rather than a record's fields.
bool is_keyed_table(const Json& json) {
  return json.is_object() && !json.empty() &&
         std::all_of(json.items().begin(), json.items().end(), [](const auto& item) {
           const std::string& key = item.key();
           return !key.empty() && std::all_of(key.begin(), key.end(),
                                              [](char c) { return c >= '0' && c <= '9'; });
         });
}

// Counts, sizes and formats only: every list and keyed table becomes its length (but the
// names of a flag word's bits stay, beside it).
Json summary_of(const Json& json) {
  if (json.is_array() || is_keyed_table(json)) return json.size();
  if (!json.is_object()) return json;
  Json out = Json::object();
  for (const auto& [key, value] : json.items())
    out[key] = key.ends_with("_names") ? value : summary_of(value);
  return out;
}

std::vector<std::string> kind_names() {
  std::vector<std::string> names;
  for (const RecordKind& kind : record_kinds())
    names.emplace_back(kind.name);
  return names;
}

struct ShowOptions {
  std::filesystem::path archive;
  std::string id;
  std::optional<std::string> as;
  std::string kind = "auto";
  bool json = false;
  bool summary = false;
  bool full = false;
};

const RecordKind& chosen_kind(const ShowOptions& options, const dat::DatDatabase& archive,
                              std::uint32_t id) {
  if (options.as) return *find_kind(*options.as);
  const ArchiveKind archive_kind = resolve_kind(options.kind, archive);
  const auto name = kind_of_id(id, archive_kind);
  const RecordKind* kind = name ? find_kind(*name) : nullptr;
  if (kind == nullptr && archive_kind == ArchiveKind::Cell &&
      dat::cell_kind(id) == dat::CellKind::Terrain) {
    end_run(RunError{
        .message = fmt::format("there is no reader for terrain ({}) to show", did_text(id)),
        .causes = {fmt::format("`vellmar-dat extract {} {} -o FILE` writes its bytes",
                               display_path(options.archive), did_text(id))}});
  }
  if (kind == nullptr) {
    end_run(RunError{
        .message = fmt::format("cannot tell which record {} is in a {} archive; name it with --as",
                               did_text(id), kind_name(archive_kind)),
        .causes = {}});
  }
  return *kind;
}

void run_show(const ShowOptions& options) {
  const dat::DatDatabase archive = open_archive(options.archive);
  const std::uint32_t id = identifier_value("ID", options.id);
  const RecordKind& kind = chosen_kind(options, archive, id);
  Decoded record = kind.decode(archive, id);
  if (!record) {
    const dat::RecordError& error = record.error();
    // A missing entry is named with its archive, as every command names it.
    if (error.step == dat::RecordError::Step::Fetch)
      end_run(fetch_failure(archive, options.archive, id, error.cause));
    end_run(RunError::from(error));
  }
  if (options.summary) record = summary_of(*record);
  if (!options.full) cut_byte_arrays(*record);
  if (options.json) {
    Json json;
    json["id"] = did_text(id);
    json["kind"] = kind.name;
    json["record"] = *record;
    std::cout << json_text(json);
  } else {
    std::cout << fmt::format("{} {}\n", kind.record, did_text(id)) << json_as_text(*record);
  }
  std::cout.flush();
}

}  // namespace

void add_show_command(CLI::App& app) {
  auto options = std::make_shared<ShowOptions>();
  CLI::App* command = app.add_subcommand(
      "show", "Decode one entry with the library's reader and print every field");
  command->add_option("ARCHIVE", options->archive, "Path to a portal or cell DAT")->required();
  command->add_option("ID", options->id, "The entry's identifier (hexadecimal, 0x optional)")
      ->required()
      ->check(identifier_validator());
  command
      ->add_option("--as", options->as,
                   "The record to read the entry as; by default the identifier says it (portal: "
                   "top byte 0x01 gfx, 0x02 setup, 0x04 palette, 0x05 surface-texture, 0x06 "
                   "texture, 0x08 surface; cell: low 16 bits 0xFFFE landblock, 0x0001 to 0xFFFD "
                   "cell)")
      ->check(CLI::IsMember(kind_names()));
  add_kind_option(*command, options->kind);
  command->add_flag("--json", options->json, "Print one JSON object instead of text");
  command->add_flag("--summary", options->summary,
                    "Only counts, sizes and formats: every list and keyed table is shown as its "
                    "length");
  command->add_flag("--full", options->full,
                    "Show byte arrays whole (by default those over 64 bytes are cut, with their "
                    "length)");
  command->callback([options] { run_show(*options); });
}

}  // namespace vellmar::dat_tool
