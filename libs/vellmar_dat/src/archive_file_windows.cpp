#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "archive_file.hpp"

// The archive file on Windows. It is opened with CreateFileW, sharing reads, writes and deletion
// with other programs as a reader should, and carried as a C library descriptor over that handle
// so the reading above is the same as elsewhere. Positioned reads are ReadFile calls with an
// offset; the map is a read-only view from CreateFileMapping and MapViewOfFile.
//
// A view's pages are read from the file when first touched. Windows does not let the file be
// shortened while a view of it exists, but a read can still fail underneath (a removable drive
// pulled, a network drive gone): the access then raises EXCEPTION_IN_PAGE_ERROR. A vectored
// exception handler, added once, takes that exception when it hits the mapping that a walk on the
// same thread is reading, and resumes the thread at a landing function that jumps back to the
// walk's recovery point (__builtin_setjmp / __builtin_longjmp, which restore only the stack and
// frame; the walk holds nothing with a destructor). The exception is finished by the system
// before the jump, so nothing of its dispatch is left half done. Any other exception is passed on
// untouched.
namespace vellmar::dat::detail {
namespace {

// Windows' error codes as the C library's error numbers, which the error reports describe.
int errno_from(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

void set_errno_from_last_error() {
  errno = errno_from(::GetLastError());
}

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// One ReadFile call at `offset`; a read at or past the end of the file gives 0.
std::ptrdiff_t read_once(HANDLE file, void* buffer, std::size_t length, std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const auto asked = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
  DWORD got = 0;
  if (!::ReadFile(file, buffer, asked, &got, &at)) {
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    set_errno_from_last_error();
    return -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

struct FaultGuard {
  void* recovery[5];     // __builtin_setjmp's buffer
  std::uintptr_t begin;  // the guarded mapping
  std::uintptr_t end;
  FaultGuard* outer;
};

thread_local FaultGuard* t_fault_guard = nullptr;

[[noreturn]] void land_after_fault() {
  __builtin_longjmp(t_fault_guard->recovery, 1);
}

bool is_read_failure(DWORD code) {
  // An access violation cannot come from a read of a read-only view that lies inside it, but a
  // page that could not be brought in is reported as one by some file systems.
  return code == EXCEPTION_IN_PAGE_ERROR || code == EXCEPTION_ACCESS_VIOLATION;
}

LONG CALLBACK on_exception(EXCEPTION_POINTERS* exception) {
  const FaultGuard* const guard = t_fault_guard;
  const EXCEPTION_RECORD* const record = exception->ExceptionRecord;
  if (guard == nullptr || !is_read_failure(record->ExceptionCode) || record->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const std::uintptr_t at = record->ExceptionInformation[1];
  if (at < guard->begin || at >= guard->end) return EXCEPTION_CONTINUE_SEARCH;
  // Resume in the landing function, on the walk's stack below where it stopped, aligned as a
  // function expects on entry.
  CONTEXT* const context = exception->ContextRecord;
  context->Rsp = ((context->Rsp - 256) & ~DWORD64{15}) - 8;
  context->Rip = reinterpret_cast<DWORD64>(&land_after_fault);
  return EXCEPTION_CONTINUE_EXECUTION;
}

bool install_exception_handler() {
  static const bool installed = ::AddVectoredExceptionHandler(1, on_exception) != nullptr;
  return installed;
}

}  // namespace

std::optional<FileKind> kind_at_path(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::Directory;
  // Devices (NUL, CON, a pipe) show only once open.
  return std::nullopt;
}

int open_for_reading(const std::filesystem::path& path) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A directory refuses to open as a file; say what it is.
    const auto kind = kind_at_path(path);
    errno = kind == FileKind::Directory ? EISDIR : errno_from(error);
    return -1;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(file);
    errno = EMFILE;
  }
  return fd;
}

std::optional<FileStatus> status_of(int fd) {
  const HANDLE file = handle_of(fd);
  switch (::GetFileType(file)) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_CHAR:
      return FileStatus{.kind = FileKind::CharacterDevice, .length = 0};
    case FILE_TYPE_PIPE:
      return FileStatus{.kind = FileKind::Fifo, .length = 0};
    default:
      return FileStatus{.kind = FileKind::Other, .length = 0};
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size)) {
    set_errno_from_last_error();
    return std::nullopt;
  }
  return FileStatus{.kind = FileKind::Regular, .length = static_cast<std::uint64_t>(size.QuadPart)};
}

void close_file(int fd) {
  ::_close(fd);
}

std::ptrdiff_t read_at(int fd, void* buffer, std::size_t length, std::uint64_t offset) {
  return read_once(handle_of(fd), buffer, length, offset);
}

std::ptrdiff_t read_parts_at(int fd, iovec* parts, std::size_t count, std::uint64_t offset) {
  const HANDLE file = handle_of(fd);
  std::ptrdiff_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (parts[i].iov_len == 0) continue;
    const std::ptrdiff_t got = read_once(file, parts[i].iov_base, parts[i].iov_len, offset);
    if (got < 0) return total > 0 ? total : -1;
    total += got;
    offset += static_cast<std::uint64_t>(got);
    if (static_cast<std::size_t>(got) < parts[i].iov_len) break;
  }
  return total;
}

const std::uint8_t* map_whole_file(int fd, std::uint64_t length) {
  if (length == 0 || length > SIZE_MAX || !install_exception_handler()) return nullptr;
  const HANDLE mapping = ::CreateFileMappingW(handle_of(fd), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) return nullptr;
  // The view keeps the mapping alive on its own.
  void* const view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(length));
  ::CloseHandle(mapping);
  return static_cast<const std::uint8_t*>(view);
}

void unmap_whole_file(const std::uint8_t* map, std::uint64_t) {
  ::UnmapViewOfFile(map);
}

MappedWalk guarded_walk(const MappedChain& chain) {
  FaultGuard guard;
  guard.begin = reinterpret_cast<std::uintptr_t>(chain.file);
  guard.end = guard.begin + static_cast<std::uintptr_t>(chain.length);
  guard.outer = t_fault_guard;
  if (__builtin_setjmp(guard.recovery) != 0) {
    t_fault_guard = guard.outer;
    return MappedWalk::Fault;
  }
  t_fault_guard = &guard;
  const MappedWalk end = walk_mapped_chain(chain);
  t_fault_guard = guard.outer;
  return end;
}

}  // namespace vellmar::dat::detail
