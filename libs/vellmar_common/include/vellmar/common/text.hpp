#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vellmar {

// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The text as it may be echoed to a terminal: each control character (C0, DEL, and C1 written
// in UTF-8) and each byte that is not part of valid UTF-8 is shown as "\xHH" per byte, so a
// document or a file cannot move the cursor or recolour the screen. Printable UTF-8, letters
// beyond ASCII included, is kept as it is.
std::string printable(std::string_view text);

// A path as text for messages and documents, in UTF-8: on POSIX systems the path's bytes with
// invalid UTF-8 replaced by U+FFFD, on Windows its UTF-16 name converted (a lone surrogate
// replaced by U+FFFD).
std::string display_path(const std::filesystem::path& path);

// The path that UTF-8 text names (a command-line argument, a path stored in a document). On
// POSIX systems the bytes are the name as they are; on Windows they are decoded as UTF-8, never
// through the ANSI code page, which is what std::filesystem::path would use for a std::string.
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace vellmar
