// What the Windows build does differently from the others: names in UTF-16, files replaced with
// ReplaceFileW, a file kept open by another program, and a mapped view whose read fails.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "archive_file.hpp"
#include "files.hpp"
#include "temp_dir.hpp"
#include "vellmar/common/output_file.hpp"
#include "vellmar/common/text.hpp"
#include "vellmar/dat/dat_database.hpp"
#include "vellmar/dat_write/archive_builder.hpp"

namespace vellmar {
namespace {

const std::string kUserFolder = "Zo\xC3\xAB's games";  // "Zoë's games", as UTF-8

TEST(WindowsPaths, Utf8TextAndWindowsNamesConvertBothWays) {
  struct Case {
    std::string utf8;
    std::wstring wide;
  };
  const std::vector<Case> cases = {
      {"plain.dat", L"plain.dat"},
      {kUserFolder, L"Zo\u00EB's games"},
      {"C:\\Games\\\xE6\x97\xA5\xE6\x9C\xAC\\client_portal.dat",
       L"C:\\Games\\\u65E5\u672C\\client_portal.dat"},
      {"\xF0\x9F\x8E\xAE", L"\U0001F3AE"},  // outside the Basic Multilingual Plane
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_from_utf8(c.utf8).native(), c.wide) << c.utf8;
    EXPECT_EQ(display_path(std::filesystem::path(c.wide)), c.utf8) << c.utf8;
  }
  // A lone surrogate cannot be UTF-8: it is shown as U+FFFD rather than failing.
  EXPECT_EQ(display_path(std::filesystem::path(std::wstring(1, wchar_t{0xD800}))), "\xEF\xBF\xBD");
}

TEST(WindowsOutputFile, ReplacesAFileUnderANonAsciiNameAndLeavesNothingElse) {
  const test::TempDir dir;
  const std::filesystem::path folder = dir.path() / path_from_utf8(kUserFolder);
  std::filesystem::create_directory(folder);
  const std::filesystem::path target = folder / path_from_utf8("r\xC3\xA9sultat.json");
  ASSERT_TRUE(write_file(target, std::string_view("first\n")).has_value());
  ASSERT_TRUE(write_file(target, std::string_view("second\nline\n")).has_value());
  EXPECT_EQ(test::read_text(target), "second\nline\n");  // line feeds as written
  std::vector<std::filesystem::path> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::filesystem::path>{target.filename()});
}

TEST(WindowsOutputFile, AFileOpenInAnotherProgramIsAClearErrorAndKeepsItsBytes) {
  const test::TempDir dir;
  const std::filesystem::path target = dir / "open elsewhere.json";
  ASSERT_TRUE(write_file(target, std::string_view("kept")).has_value());
  // As an editor or a spreadsheet holds a file: shared for reading, not for deletion.
  const HANDLE held = ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const WriteResult written = write_file(target, std::string_view("new"));
  ::CloseHandle(held);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().reason(),
            "the file is open in another program, which keeps it from being replaced");
  EXPECT_EQ(test::read_text(target), "kept");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    left.push_back(display_path(entry.path().filename()));
  EXPECT_EQ(left, std::vector<std::string>{"open elsewhere.json"});
}

TEST(WindowsArchive, OpensUnderANonAsciiNameWithAndWithoutTheView) {
  const test::TempDir dir;
  const std::filesystem::path archive = dir.path() / path_from_utf8(kUserFolder + ".dat");
  dat_write::ArchiveBuilder builder;
  const std::vector<std::uint8_t> entry(3000, 0x5A);
  builder.add(0x01000001, entry);
  ASSERT_TRUE(builder.write(archive).has_value());
  for (const auto method :
       {dat::DatDatabase::ReadMethod::MemoryMap, dat::DatDatabase::ReadMethod::PositionedReads}) {
    auto opened = dat::DatDatabase::open(archive, {.read_method = method});
    ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
    EXPECT_EQ(opened->is_memory_mapped(), method == dat::DatDatabase::ReadMethod::MemoryMap);
    const auto bytes = opened->get_file(0x01000001);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, entry);
  }
}

// A view whose pages cannot be read (here: pages that may not be read at all, as a failed
// network drive's pages fault) ends the walk as a failed read, not the process.
TEST(WindowsArchive, AViewThatCannotBeReadEndsTheWalkNotTheProcess) {
  constexpr std::size_t kLength = 1 << 16;
  void* const pages = ::VirtualAlloc(nullptr, kLength, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
  ASSERT_NE(pages, nullptr);
  std::vector<std::uint8_t> out(100);
  const dat::detail::MappedChain chain{.file = static_cast<const std::uint8_t*>(pages),
                                       .length = kLength,
                                       .fd = -1,
                                       .block_size = 1024,
                                       .offset = 2048,
                                       .out = out.data(),
                                       .size = static_cast<std::uint32_t>(out.size())};
  for (int round = 0; round < 3; ++round)  // the guard is ready again after each fault
    EXPECT_EQ(dat::detail::guarded_walk(chain), dat::detail::MappedWalk::Fault);
  ::VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace
}  // namespace vellmar
