/*
 * Registers `extract`, whose callback opens the archive, fetches the entry named by a hexadecimal
 * ID and writes its bytes to a file or to standard output.
 */
#include <iostream>
#include <string>

#include "command.hpp"
#include "commands.hpp"

namespace vellmar::dat_tool {
namespace {

struct ExtractOptions {
  std::filesystem::path archive;
  std::string id;
  std::filesystem::path output;
};

void run_extract(const ExtractOptions& options) {
  const dat::DatDatabase archive = open_archive(options.archive);
  // hex_value is given text that hex_validator has already accepted (at most 8 hex digits).
  const auto bytes = fetch_entry(archive, options.archive, hex_value(options.id));
  // "-" means standard output: the raw bytes are written there unchanged, and the stream is
  // flushed before returning.
  if (options.output == "-") {
    std::cout.write(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<std::streamsize>(bytes.size()));
    std::cout.flush();
    return;
  }
  write_output_file(options.output, bytes);
}

}  // namespace

void add_extract_command(CLI::App& app) {
  // Shared so that the callback still holds the options once this function returns.
  auto options = std::make_shared<ExtractOptions>();
  CLI::App* command = app.add_subcommand(
      "extract",
      "Write an entry's bytes to a file; an entry the archive stores compressed comes out "
      "decompressed");
  command->add_option("ARCHIVE", options->archive, "Path to a portal or cell DAT")->required();
  command->add_option("ID", options->id, "The entry's identifier (hexadecimal, 0x optional)")
      ->required()
      ->check(hex_validator("ID", 8));
  command->add_option("-o,--output", options->output, "The file to write; - for standard output")
      ->required();
  command->callback([options] { run_extract(*options); });
}

}  // namespace vellmar::dat_tool
