/*
 * Converts command-line text into landblock keys and entry identifiers. landblock_key reads
 * tarnwick's hexadecimal form, while parse_identifier and parse_landblock trim spaces and pass the
 * text to parse_hex with a digit limit. parse_landblock_selection splits a comma list, reads
 * "@FILE" items through add_file, and collects every key in a LandblockSet bitmap, which gives
 * them back sorted and unique. The validators and the *_value functions wrap the same parsers, so
 * a value that passed its validator converts the same way later.
 */
#include "vellmar/cli/numbers.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include "vellmar/common/text.hpp"
#include "vellmar/dat/ids.hpp"

namespace vellmar::cli {
std::expected<std::uint16_t, survey::RunError> landblock_key(std::string_view text) {
  const auto fail = [](std::string reason) {
    return std::unexpected(survey::RunError{.message = "parse hex", .causes = {std::move(reason)}});
  };
  // Every leading "0x" is dropped first, then every leading "0X", so "0x0x1F" reads as 1F.
  while (text.starts_with("0x"))
    text.remove_prefix(2);
  while (text.starts_with("0X"))
    text.remove_prefix(2);
  if (text.empty()) return fail("cannot parse integer from empty string");
  // A sign with no digits after it fails here; one leading "+" before the digits is then accepted.
  if (text == "+" || text == "-") return fail("invalid digit found in string");
  if (text.starts_with('+')) text.remove_prefix(1);

  // Eight hex digits always fit; past that, each further digit must still fit in 32 bits.
  const bool may_overflow = text.size() > 8;
  std::uint32_t value = 0;
  for (const char c : text) {
    const int digit = hex_digit(c);
    if (digit < 0) return fail("invalid digit found in string");
    // A value above 0x0FFFFFFF would lose its top digit in value * 16. For example, "123456789"
    // reaches 0x12345678 after eight digits, so the ninth fails. "000000001" stays at 0 until its
    // last digit and passes.
    if (may_overflow && value > 0x0FFFFFFFu) return fail("number too large to fit in target type");
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  // Only the low 16 bits are kept: "0x1234ABCD" gives 0xABCD.
  return static_cast<std::uint16_t>(value & 0xFFFFu);
}

namespace {

// One for each possible 16-bit key.
constexpr std::size_t kLandblockCount = 0x10000;
// A value in a landblock file longer than this is no key or range: reading stops there, so a
// file of anything holds no more than this in memory.
constexpr std::size_t kLongestItem = 64;

std::string_view trimmed(std::string_view text) {
  // Carriage return is trimmed as well, so items in a file with CRLF line ends read the same; text
  // that is all spaces gives an empty view.
  constexpr std::string_view kSpace = " \t\r";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The landblocks chosen so far, one bit per key: ranges and repeats cost no more than that.
class LandblockSet {
 public:
  // Whole words at once: the widest range costs a thousand word writes, not 65,536 bit sets.
  void add(std::uint16_t first, std::uint16_t last) {
    // For example, add(70, 200) covers words 1 to 3: word 1 gets bits 6 to 63, word 2 gets all its
    // bits, and word 3 gets bits 0 to 8 (200 = 3 * 64 + 8). When both ends fall in one word, both
    // limits apply to it.
    const std::size_t first_word = first / kWordBits;
    const std::size_t last_word = last / kWordBits;
    for (std::size_t word = first_word; word <= last_word; ++word) {
      const std::size_t low = word == first_word ? first % kWordBits : 0;
      const std::size_t high = word == last_word ? last % kWordBits : kWordBits - 1;
      bits_[word] |= bits_from_to(low, high);
    }
  }

  std::vector<std::uint16_t> keys() const {
    std::vector<std::uint16_t> out;
    // Scanning the keys in order gives ascending output, and a key added many times is still one
    // set bit, so it comes out once.
    for (std::uint32_t key = 0; key < kLandblockCount; ++key) {
      if ((bits_[key / kWordBits] >> (key % kWordBits)) & 1u)
        out.push_back(static_cast<std::uint16_t>(key));
    }
    return out;
  }

 private:
  static constexpr std::size_t kWordBits = 64;

  // Bits `low` to `high` of a word, both included.
  static std::uint64_t bits_from_to(std::size_t low, std::size_t high) {
    const std::uint64_t up_to_high =
        high + 1 == kWordBits ? ~std::uint64_t{0} : (std::uint64_t{1} << (high + 1)) - 1;
    return up_to_high & ~((std::uint64_t{1} << low) - 1);
  }

  // 1024 words of 64 bits each, all zero at the start.
  std::array<std::uint64_t, kLandblockCount / kWordBits> bits_{};
};

// One key or "FIRST-LAST" (inclusive), already trimmed and not empty.
std::expected<void, std::string> add_key_or_range(LandblockSet& set, std::string_view item) {
  // Only the first dash splits the item. With no dash, substr(0, npos) is the whole item.
  // parse_landblock trims each side, so "0xA9B4 - 0xA9B8" also reads as a range.
  const std::size_t dash = item.find('-');
  const auto first = parse_landblock(item.substr(0, dash));
  if (!first) return std::unexpected(first.error());
  if (dash == std::string_view::npos) {
    set.add(*first, *first);
    return {};
  }
  const auto last = parse_landblock(item.substr(dash + 1));
  if (!last) return std::unexpected(last.error());
  // A reversed range is an error; it is neither swapped nor treated as empty.
  if (*first > *last) {
    return std::unexpected(
        fmt::format("'{}' is a reversed range: its first key is above its last", printable(item)));
  }
  set.add(*first, *last);
  return {};
}

std::expected<void, std::string> add_file_item(LandblockSet& set, std::string_view item,
                                               std::string_view file, std::size_t line) {
  // Blank lines and empty items between commas add nothing.
  item = trimmed(item);
  if (item.empty()) return {};
  std::expected<void, std::string> added;
  // Files do not nest: an "@" item inside a file is refused, so no file can lead back to itself.
  if (item.starts_with('@')) {
    added = std::unexpected(
        fmt::format("'{}' names a file; a landblock file holds keys and ranges only",
                    printable(item)));
  } else {
    added = add_key_or_range(set, item);
  }
  if (!added) {
    // Every error from a file is prefixed with the file's name and the 1-based line of the item.
    return std::unexpected(fmt::format("{} line {}: {}", printable(file), line, added.error()));
  }
  return {};
}

// The keys and ranges of a landblock file, read a character at a time.
std::expected<void, std::string> add_file(LandblockSet& set, std::string_view name) {
  const std::filesystem::path path = path_from_utf8(name);
  const auto cannot_read = [name](const std::string& reason) {
    return std::unexpected(
        fmt::format("cannot read the landblock file '{}': {}", printable(name), reason));
  };
  std::error_code error;
  // A directory gets its own reason. is_directory's error code is not checked, so a missing file
  // fails at the open below.
  if (std::filesystem::is_directory(path, error)) return cannot_read("it is a directory");
  std::ifstream file(path, std::ios::binary);
  if (!file) return cannot_read(std::generic_category().message(errno));

  std::string item;
  std::size_t line = 1;
  char c = 0;
  // Reading one character at a time keeps memory within kLongestItem however long a line is. Both
  // "," and "\n" end an item, but only "\n" advances the line count.
  while (file.get(c)) {
    if (c == ',' || c == '\n') {
      if (auto added = add_file_item(set, item, name, line); !added) return added;
      item.clear();
      if (c == '\n') ++line;
    } else if (item.size() < kLongestItem) {
      item += c;
    } else {
      return std::unexpected(fmt::format("{} line {}: '{}...' is no landblock key or range",
                                         printable(name), line,
                                         printable(trimmed(item).substr(0, 16))));
    }
  }
  // Reaching the end of the file is expected; only bad() means the read itself failed.
  if (file.bad()) return cannot_read(std::generic_category().message(errno));
  // The last item has no separator after it, so it is added here; an empty one is skipped.
  return add_file_item(set, item, name, line);
}

template <typename Parse>
CLI::Validator validator_of(Parse parse, std::string name) {
  return CLI::Validator(
      [parse](std::string& text) -> std::string {
        const auto parsed = parse(text);
        return parsed ? std::string() : parsed.error();
      },
      std::move(name));
}

template <typename Parse>
auto value_of(Parse parse, const std::string& option, std::string_view text) {
  auto parsed = parse(text);
  // The thrown error names the option and carries the same reason the validator reports.
  if (!parsed) throw CLI::ValidationError(option, parsed.error());
  return std::move(*parsed);
}

}  // namespace

std::expected<std::uint32_t, std::string> parse_identifier(std::string_view text) {
  // Trimmed before parse_hex, which is limited to eight digits; the failure message quotes the
  // text as given.
  if (const auto id = parse_hex(trimmed(text), 8)) return *id;
  return std::unexpected(
      fmt::format("'{}' is not an identifier (at most eight hexadecimal digits, 0x optional)",
                  printable(text)));
}

std::expected<std::uint16_t, std::string> parse_landblock(std::string_view text) {
  const std::string_view given = trimmed(text);
  // With at most four digits the value fits in 16 bits.
  if (const auto key = parse_hex(given, 4)) return static_cast<std::uint16_t>(*key);
  std::string reason = fmt::format(
      "'{}' is not a landblock key (0xAABB: at most four hexadecimal digits)", printable(given));
  // An entry's whole identifier (eight digits) given for its landblock: say which that is.
  if (const auto id = parse_hex(given, 8); id && !parse_hex(given, 7))
    reason += "; the identifier's landblock is " +
              dat::landblock_text(dat::landblock_of(*id));
  return std::unexpected(std::move(reason));
}

std::expected<std::vector<std::uint16_t>, std::string> parse_landblock_selection(
    std::string_view text) {
  LandblockSet set;
  // The last item has no comma after it, so text becomes empty and the loop ends. For example,
  // "0xA9B4,,@keys.txt" adds A9B4, skips the empty item, then reads keys.txt.
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = trimmed(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (item.empty()) continue;
    const auto added = item.starts_with('@') ? add_file(set, trimmed(item.substr(1)))
                                             : add_key_or_range(set, item);
    // The first item that fails ends the parse, and the keys gathered so far are dropped with the
    // set.
    if (!added) return std::unexpected(added.error());
  }
  // Empty when every item was empty.
  return set.keys();
}

CLI::Validator identifier_validator() {
  // The second argument is the name the parser shows for the expected form of the value.
  return validator_of(parse_identifier, "0xNNNNNNNN");
}

CLI::Validator landblock_validator() {
  return validator_of(parse_landblock, "0xAABB");
}

CLI::Validator landblock_selection_validator() {
  return validator_of(parse_landblock_selection, "0xAABB,0xAABB-0xAABB,@FILE");
}

std::uint32_t identifier_value(const std::string& option, std::string_view text) {
  return value_of(parse_identifier, option, text);
}

std::uint16_t landblock_value(const std::string& option, std::string_view text) {
  return value_of(parse_landblock, option, text);
}

std::vector<std::uint16_t> landblock_selection_value(const std::string& option,
                                                     std::string_view text) {
  return value_of(parse_landblock_selection, option, text);
}

}  // namespace vellmar::cli
