/*
 * Registers the `info` subcommand, which prints an archive's header fields and entry statistics as
 * an aligned table or, with --json, as a JSON document. run_info opens the archive and takes its
 * kind from resolve_kind. summarize walks the directory for totals, then walks it again through
 * portal_kinds or cell_kinds, and for cell archives through landblock_count. The resulting
 * ArchiveSummary feeds both info_json and info_table. Both list header fields through
 * header_numbers, so the two outputs give the same fields in the same order.
 */
#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <map>
#include <set>
#include <string>

#include "app/command.hpp"
#include "app/commands.hpp"
#include "vellmar/common/text.hpp"
#include "vellmar/dat/ids.hpp"

namespace vellmar::dat_tool {
namespace {

struct InfoOptions {
  std::filesystem::path archive;
  std::string kind = "auto";
  bool json = false;
};

// One line of the entry count by kind: a label, the key in the JSON document, the count.
struct KindCount {
  std::string label;
  std::string key;
  std::uint64_t count = 0;
};

// Totals over one archive's directory. by_kind is in the order its lines are printed, and
// landblocks stays empty for a portal archive, so neither output shows a landblock count for one.
struct ArchiveSummary {
  ArchiveKind kind = ArchiveKind::Portal;
  std::uint64_t entries = 0;
  std::uint64_t compressed = 0;
  std::uint64_t stored_bytes = 0;
  std::vector<KindCount> by_kind;
  std::optional<std::uint64_t> landblocks;  // cell archives only
};

// Portal archives by the top byte of the identifier: the kinds the survey reads by name, the
// others by their byte.
std::vector<KindCount> portal_kinds(const dat::DatDatabase& archive) {
  // std::map keeps the top bytes sorted, so the leftover bytes are listed in ascending order after
  // the named kinds.
  std::map<std::uint8_t, std::uint64_t> by_top_byte;
  for (const auto& [id, entry] : archive.entries())
    ++by_top_byte[dat::top_byte(id)];
  // take removes a named kind's count from the map, so the later loop lists only the bytes that no
  // named kind claimed. A named kind absent from the archive still gets a line, with count 0.
  const auto take = [&by_top_byte](dat::PortalKind kind) {
    const auto it = by_top_byte.find(static_cast<std::uint8_t>(kind));
    if (it == by_top_byte.end()) return std::uint64_t{0};
    const std::uint64_t count = it->second;
    by_top_byte.erase(it);
    return count;
  };
  std::vector<KindCount> out;
  for (const dat::PortalKind kind :
       {dat::PortalKind::GfxObj, dat::PortalKind::SetupModel, dat::PortalKind::Palette,
        dat::PortalKind::SurfaceTexture, dat::PortalKind::Texture, dat::PortalKind::Surface}) {
    std::string name(portal_kind_name(kind));
    const auto top = static_cast<unsigned>(kind);
    std::string key = name;
    // JSON keys replace spaces with underscores: a kind named "a b" gets the key "a_b", while its
    // label keeps the space.
    std::replace(key.begin(), key.end(), ' ', '_');
    // The label ends in the kind's byte as two upper-case hex digits, e.g. "(0x06)" for a kind
    // whose byte is 6.
    out.push_back({fmt::format("{} (0x{:02X})", name, top), std::move(key), take(kind)});
  }
  for (const auto& [top, count] : by_top_byte)
    out.push_back(
        {fmt::format("top byte 0x{:02X}", top), fmt::format("top_byte_0x{:02X}", top), count});
  return out;
}

// Cell archives by the low 16 bits of the identifier, as the survey reads a landblock.
std::vector<KindCount> cell_kinds(const dat::DatDatabase& archive) {
  std::uint64_t infos = 0;
  std::uint64_t cells = 0;
  std::uint64_t terrain = 0;
  std::uint64_t other = 0;
  for (const auto& [id, entry] : archive.entries()) {
    switch (dat::cell_kind(id)) {
      case dat::CellKind::LandblockInfo:
        ++infos;
        break;
      case dat::CellKind::InteriorCell:
        ++cells;
        break;
      case dat::CellKind::Terrain:
        ++terrain;
        break;
      default:
        ++other;
    }
  }
  // All four lines are returned even when a count is 0. Each entry falls into exactly one branch
  // of the switch, so the four counts add up to the number of entries.
  return {{"landblock infos (0xFFFE)", "landblock_infos", infos},
          {"interior cells (0x0001-0xFFFD)", "interior_cells", cells},
          {"terrain (0xFFFF)", "terrain", terrain},
          {"other", "other", other}};
}

// The distinct landblock keys (high 16 bits) of a cell archive's identifiers.
std::uint64_t landblock_count(const dat::DatDatabase& archive) {
  // A set counts each landblock once, however many entries share its high 16 bits; for example,
  // 0xA9B40001 and 0xA9B4FFFE give one key, 0xA9B4.
  std::set<std::uint16_t> keys;
  for (const auto& [id, entry] : archive.entries())
    keys.insert(dat::landblock_of(id));
  return keys.size();
}

ArchiveSummary summarize(const dat::DatDatabase& archive, ArchiveKind kind) {
  ArchiveSummary summary;
  summary.kind = kind;
  summary.entries = archive.entries().size();
  for (const auto& [id, entry] : archive.entries()) {
    if (entry.is_compressed()) ++summary.compressed;
    // Sizes are summed into 64 bits, so the total can pass 4 GiB without wrapping.
    summary.stored_bytes += entry.size;
  }
  // Cell archives are counted by the low 16 bits of each identifier, and every other kind by the
  // top byte.
  summary.by_kind = kind == ArchiveKind::Cell ? cell_kinds(archive) : portal_kinds(archive);
  if (kind == ArchiveKind::Cell) summary.landblocks = landblock_count(archive);
  return summary;
}

std::string version_string_hex(const dat::DatHeader& header) {
  std::string out;
  // Each byte becomes two lower-case hex digits, so the text is twice as long as the field.
  for (const std::uint8_t byte : header.version_string)
    out += fmt::format("{:02x}", byte);
  return out;
}

// The header fields in stored order, as (name, value) pairs.
std::vector<std::pair<std::string_view, std::uint32_t>> header_numbers(const dat::DatHeader& h) {
  return {{"magic", h.magic},
          {"block_size", h.block_size},
          {"file_size", h.file_size},
          {"dataset", h.dataset},
          {"subset", h.subset},
          {"free_head", h.free_head},
          {"free_tail", h.free_tail},
          {"free_count", h.free_count},
          {"root_offset", h.root_offset},
          {"new_lru", h.new_lru},
          {"old_lru", h.old_lru},
          {"use_lru", h.use_lru},
          {"master_map_id", h.master_map_id},
          {"engine_version", h.engine_version},
          {"game_version", h.game_version}};
}

Json info_json(const std::filesystem::path& path, const dat::DatHeader& header,
               const ArchiveSummary& summary) {
  Json json;
  json["archive"] = display_path(path);
  json["kind"] = kind_name(summary.kind);
  Json& h = json["header"];
  for (const auto& [name, value] : header_numbers(header))
    h[std::string(name)] = value;
  h["version_string"] = version_string_hex(header);
  h["version_minor"] = header.version_minor;
  json["entries"] = summary.entries;
  json["compressed"] = summary.compressed;
  json["stored_bytes"] = summary.stored_bytes;
  // Assigned an explicit object before the counts are added, so "by_kind" is an object in the
  // document.
  Json& by_kind = json["by_kind"] = Json::object();
  for (const KindCount& kind : summary.by_kind)
    by_kind[kind.key] = kind.count;
  if (summary.landblocks) json["landblocks"] = *summary.landblocks;
  return json;
}

std::string info_table(const std::filesystem::path& path, const dat::DatHeader& header,
                       const ArchiveSummary& summary) {
  std::string out =
      fmt::format("Archive: {}\nKind: {}\n\nHeader\n", display_path(path), kind_name(summary.kind));
  for (const auto& [name, value] : header_numbers(header))
    out += fmt::format("  {:<16} {:>10}  0x{:08X}\n", name, value, value);
  out += fmt::format("  {:<16} {}\n", "version_string", version_string_hex(header));
  out += fmt::format("  {:<16} {:>10}  0x{:08X}\n", "version_minor", header.version_minor,
                     header.version_minor);
  out += fmt::format("\nEntries      {:>12}\nCompressed   {:>12}\nStored bytes {:>12}\n\nBy kind\n",
                     summary.entries, summary.compressed, summary.stored_bytes);
  for (const KindCount& kind : summary.by_kind)
    out += fmt::format("  {:<32} {:>10}\n", kind.label, kind.count);
  if (summary.landblocks) out += fmt::format("\nLandblocks   {:>12}\n", *summary.landblocks);
  return out;
}

void run_info(const InfoOptions& options) {
  const dat::DatDatabase archive = open_archive(options.archive);
  const ArchiveSummary summary = summarize(archive, resolve_kind(options.kind, archive));
  if (options.json) {
    std::cout << json_text(info_json(options.archive, archive.header(), summary));
  } else {
    std::cout << info_table(options.archive, archive.header(), summary);
  }
  std::cout.flush();
}

}  // namespace

void add_info_command(CLI::App& app) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* command = app.add_subcommand(
      "info",
      "The header, the number of entries, compressed entries, stored bytes and the "
      "entries by kind");
  command->add_option("ARCHIVE", options->archive, "Path to a portal or cell DAT")->required();
  add_kind_option(*command, options->kind);
  command->add_flag("--json", options->json, "Print a JSON document instead of a table");
  command->callback([options] { run_info(*options); });
}

}  // namespace vellmar::dat_tool
