#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdint>

#include "archive_file.hpp"

namespace vellmar::dat::detail {
namespace {

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISFIFO(mode)) return FileKind::Fifo;
  if (S_ISSOCK(mode)) return FileKind::Socket;
  if (S_ISCHR(mode)) return FileKind::CharacterDevice;
  if (S_ISBLK(mode)) return FileKind::BlockDevice;
  return FileKind::Other;
}

// ---------------------------------------------------------------------------------------------
// Reading from the memory map, safe against a file that shrinks.
//
// The archive is mapped whole at opening. If another program truncates the file afterwards, a
// read of a page past the new end raises SIGBUS, which would end the process. A check of the
// file's size before each read (fstat) would cost a system call per fetch, the very thing the
// map is there to avoid, and still leave a window between the check and the copy. Instead
// every copy out of the map runs under a recovery point:
//
// - One SIGBUS handler for the process, installed once, the first time an archive is mapped
//   (SA_SIGINFO | SA_NODEFER, an empty mask). It keeps the handler that was there before.
// - A guarded walk sets a thread-local recovery point (sigsetjmp with savemask 0, which makes
//   no system call) and copies the chain's blocks out of the map. A SIGBUS whose faulting
//   address lies inside that walk's mapping, on that thread, jumps back to the recovery point,
//   and the walk fails as a positioned read that meets the end of the file does: "failed to
//   fill whole buffer". SA_NODEFER keeps SIGBUS unblocked while the handler runs, so leaving it
//   by siglongjmp without restoring a signal mask leaves the thread's mask as it was.
// - A handler installed later, in front of ours, may hand the fault on: by calling ours with
//   the fault's own information, or by putting ours back and raising SIGBUS again (Python's
//   faulthandler), which loses the address. The walk is recognised either way: by the address,
//   or by a signal that this process raised on the walking thread while its file is shorter
//   than its mapping (is_fault_of_walk). What the handler in front did first (faulthandler
//   prints its report) stays done.
// - Any other SIGBUS (no guard on this thread, an address outside the guarded mapping, or a
//   signal sent by kill) goes to the previous handler: the sanitizers' reporter under ASan, a
//   fuzzer's, or the default action, which ends the process as it would have without us.
// - Threads sharing one DatDatabase each have their own recovery point (the pointer is
//   thread_local; a fault is delivered to the thread that caused it), so no lock is needed.
// - The jump leaves only the guarded walk, a function whose locals are plain values and which
//   calls nothing that allocates or holds a resource, so no destructor is skipped. Under
//   AddressSanitizer, siglongjmp is intercepted and the stack it leaves is unpoisoned.
//
// A program that later replaces the SIGBUS handler without handing the fault on to ours loses
// this protection, and a file that shrinks under it then ends the process as before. The kernel
// raises SIGBUS only for pages wholly past the new end: the bytes after it in the page that
// holds it read as zeros, so a chain that ends there delivers zeros where a positioned read
// would fail. Only a file that changes while open is read differently; no check per fetch is
// made to tell (it would cost the system call the map is there to spare).

struct FaultGuard {
  sigjmp_buf recovery;
  std::uintptr_t begin;  // the guarded mapping
  std::uintptr_t end;
  FaultGuard* outer;
  const MappedChain* chain;
};

thread_local FaultGuard* t_fault_guard = nullptr;
struct sigaction g_previous_bus_action {};

// Whether a SIGBUS taken on this thread while `guard` walks comes from that walk's reads. A
// fault that the kernel delivers names its address, which must lie in the walk's mapping; a
// handler installed after ours may pass it on with that information as it came. Another may
// instead put ours back and raise the signal again (Python's faulthandler does, after it has
// printed its report): the address is lost then. The walk reads nothing but the map, and a
// mapping faults only where the file has shrunk under it, so a SIGBUS that this process
// raised while the walk ran, with the file now shorter than its mapping, is the walk's own.
bool is_fault_of_walk(const FaultGuard& guard, const siginfo_t* info) {
  if (info == nullptr) return false;
  if (info->si_code > 0) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    return at >= guard.begin && at < guard.end;
  }
  const bool raised_here =
      (info->si_code == SI_TKILL || info->si_code == SI_USER) && info->si_pid == ::getpid();
  if (!raised_here) return false;
  struct stat now {};
  return ::fstat(guard.chain->fd, &now) == 0 &&
         static_cast<std::uint64_t>(now.st_size) < guard.chain->length;
}

void on_bus_error(int signal, siginfo_t* info, void* context) {
  FaultGuard* const guard = t_fault_guard;
  if (guard != nullptr && is_fault_of_walk(*guard, info)) siglongjmp(guard->recovery, 1);
  // Not ours: as if this handler had never been installed.
  const struct sigaction& previous = g_previous_bus_action;
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    if (previous.sa_sigaction != nullptr) previous.sa_sigaction(signal, info, context);
    return;
  }
  const bool sent = info == nullptr || info->si_code <= 0;  // by kill, raise, sigqueue
  if (previous.sa_handler == SIG_IGN && sent) return;
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  // The default action (a fault cannot be ignored either): restore it and let it happen, by
  // sending the signal again or by returning to the faulting access.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(SIGBUS, &fallback, nullptr);
  if (sent) ::raise(SIGBUS);
}

bool install_bus_handler() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = &on_bus_error;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_RESTART;
    return ::sigaction(SIGBUS, &action, &g_previous_bus_action) == 0;
  }();
  return installed;
}

}  // namespace

// Runs the walk under a recovery point; a SIGBUS inside the mapping ends it as Fault.
MappedWalk guarded_walk(const MappedChain& chain) {
  FaultGuard guard;
  guard.begin = reinterpret_cast<std::uintptr_t>(chain.file);
  guard.end = guard.begin + static_cast<std::uintptr_t>(chain.length);
  guard.outer = t_fault_guard;
  guard.chain = &chain;
  if (sigsetjmp(guard.recovery, 0) != 0) {
    t_fault_guard = guard.outer;
    return MappedWalk::Fault;
  }
  t_fault_guard = &guard;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const MappedWalk end = walk_mapped_chain(*guard.chain);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_fault_guard = guard.outer;
  return end;
}

const std::uint8_t* map_whole_file(int fd, std::uint64_t length) {
  if (length == 0 || length > SIZE_MAX || !install_bus_handler()) return nullptr;
  void* at = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_SHARED, fd, 0);
  if (at == MAP_FAILED) return nullptr;
  return static_cast<const std::uint8_t*>(at);
}

void unmap_whole_file(const std::uint8_t* map, std::uint64_t length) {
  ::munmap(const_cast<std::uint8_t*>(map), static_cast<std::size_t>(length));
}

std::optional<FileKind> kind_at_path(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return kind_of(info.st_mode);
}

// O_NONBLOCK makes the opening of a FIFO return at once; it changes nothing for the regular file
// that is read afterwards.
int open_for_reading(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

std::optional<FileStatus> status_of(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return FileStatus{.kind = kind_of(info.st_mode),
                    .length = static_cast<std::uint64_t>(info.st_size)};
}

void close_file(int fd) {
  ::close(fd);
}

std::ptrdiff_t read_at(int fd, void* buffer, std::size_t length, std::uint64_t offset) {
  ssize_t got = 0;
  do {
    got = ::pread(fd, buffer, length, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return got;
}

std::ptrdiff_t read_parts_at(int fd, iovec* parts, std::size_t count, std::uint64_t offset) {
  ssize_t got = 0;
  do {
    got = ::preadv(fd, parts, static_cast<int>(count), static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return got;
}

}  // namespace vellmar::dat::detail
