#include <windows.h>

#include <climits>

#include "vellmar/common/text.hpp"

// Windows names files in UTF-16; the programs carry text as UTF-8. Both conversions go through
// the system's own UTF-8 code page, which replaces what cannot be converted by U+FFFD instead of
// failing, and never through the ANSI code page.
namespace vellmar {
namespace {

// Texts longer than an int can count are converted in pieces that end on whole characters.
constexpr std::size_t kPiece = 1u << 28;

std::size_t piece_end_wide(std::wstring_view text) {
  if (text.size() <= kPiece) return text.size();
  std::size_t end = kPiece;
  if (text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) --end;  // keep a surrogate pair whole
  return end;
}

std::size_t piece_end_utf8(std::string_view text) {
  if (text.size() <= kPiece) return text.size();
  std::size_t end = kPiece;
  while (end > kPiece - 4 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return end;
}

std::string utf8_from_wide(std::wstring_view text) {
  std::string out;
  while (!text.empty()) {
    const std::size_t piece = piece_end_wide(text);
    const int length = static_cast<int>(piece);
    const int needed =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(needed));
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data() + start, needed, nullptr,
                          nullptr);
    text.remove_prefix(piece);
  }
  return out;
}

std::wstring wide_from_utf8(std::string_view text) {
  std::wstring out;
  while (!text.empty()) {
    const std::size_t piece = piece_end_utf8(text);
    const int length = static_cast<int>(piece);
    const int needed = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(needed));
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data() + start, needed);
    text.remove_prefix(piece);
  }
  return out;
}

}  // namespace

std::string display_path(const std::filesystem::path& path) {
  return utf8_from_wide(path.native());
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(wide_from_utf8(text));
}

}  // namespace vellmar
