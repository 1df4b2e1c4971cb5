#include "vellmar/common/output_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace vellmar {
namespace {

// As many symbolic links in a row as the kernel itself follows before giving up with ELOOP.
constexpr int kMaxLinks = 40;
constexpr int kNameAttempts = 100;

// The signals that stop a program from outside while it writes (a closed terminal, Ctrl-C, kill,
// a file grown past `ulimit -f`) and whose default action ends it.
constexpr std::array kStopSignals = {SIGHUP, SIGINT, SIGTERM, SIGXFSZ};

sigset_t stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : kStopSignals)
    sigaddset(&signals, signal);
  return signals;
}

// Held for the few system calls that create or remove a temporary name together with its record
// below, so that a signal never finds the two apart. Only the calling thread is covered.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
    const sigset_t held = stop_signals();
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// The temporary names that exist right now. A signal handler reaches nothing but static storage
// and lock-free atomics, so this is state of the whole process; a few slots serve writes in
// several threads at once, and a write that finds none free goes on without this cover.
enum SlotState : int { kSlotFree, kSlotClaimed, kSlotNamed };

struct NameSlot {
  std::atomic<int> state{kSlotFree};
  int dir_fd = -1;
  std::array<char, NAME_MAX + 1> name{};
};

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slots");

std::array<NameSlot, 8> pending_names;

NameSlot* claim_name_slot(int dir_fd) {
  for (NameSlot& slot : pending_names) {
    int expected = kSlotFree;
    if (slot.state.compare_exchange_strong(expected, kSlotClaimed)) {
      slot.dir_fd = dir_fd;
      return &slot;
    }
  }
  return nullptr;
}

extern "C" void remove_pending_names_and_stop(int signal) {
  for (NameSlot& slot : pending_names) {
    if (slot.state.load() == kSlotNamed) ::unlinkat(slot.dir_fd, slot.name.data(), 0);
  }
  // The action went back to the default on entry; the signal, raised again, is taken as this
  // handler returns and ends the process as it would have ended without the write.
  ::raise(signal);
}

// While a temporary name may exist, the stop signals whose action is the default one remove it
// first. A handler that the program set up itself, or an ignored signal, is left alone.
class StopSignalsCovered {
 public:
  StopSignalsCovered() {
    for (std::size_t i = 0; i < kStopSignals.size(); ++i)
      installed_[i] = install(kStopSignals[i]);
  }
  ~StopSignalsCovered() {
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
      if (installed_[i]) restore_default(kStopSignals[i]);
    }
  }
  StopSignalsCovered(const StopSignalsCovered&) = delete;
  StopSignalsCovered& operator=(const StopSignalsCovered&) = delete;

 private:
  static bool install(int signal) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
        current.sa_handler != SIG_DFL) {
      return false;
    }
    struct sigaction cover {};
    cover.sa_handler = remove_pending_names_and_stop;
    cover.sa_mask = stop_signals();
    cover.sa_flags = SA_RESETHAND | SA_RESTART;
    return ::sigaction(signal, &cover, nullptr) == 0;
  }

  // Unless the program has meanwhile chosen an action of its own.
  static void restore_default(int signal) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) return;
    if ((current.sa_flags & SA_SIGINFO) != 0 ||
        current.sa_handler != remove_pending_names_and_stop) {
      return;
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(signal, &fallback, nullptr);
  }

  std::array<bool, kStopSignals.size()> installed_{};
};

std::filesystem::path directory_of(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// /proc holds links to open files (/dev/stdout leads to /proc/self/fd/1) that are no names of
// those files: what they reach is written as it is.
bool in_proc(const std::filesystem::path& path) {
  std::error_code error;
  const auto dir = std::filesystem::canonical(directory_of(path), error);
  if (error) return false;
  const std::string text = dir.string();
  return text == "/proc" || text.starts_with("/proc/");
}

// The descriptor of this process that a path such as /proc/self/fd/1 or /dev/fd/1 names. Opened
// again through such a path, a file would get a new file position and lose O_APPEND.
std::optional<int> own_descriptor(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  int fd = -1;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), fd);
  if (name.empty() || error != std::errc{} || end != name.data() + name.size() || fd < 0 ||
      (name.size() > 1 && name.front() == '0')) {
    return std::nullopt;
  }
  std::error_code failed;
  const std::string table = std::filesystem::canonical(directory_of(path), failed).string();
  if (failed) return std::nullopt;
  const std::string process = fmt::format("/proc/{}/", ::getpid());
  const bool own =
      table == process + "fd" || (table.starts_with(process + "task/") && table.ends_with("/fd"));
  return own ? std::optional(fd) : std::nullopt;
}

// Where the output goes: a file to replace (or create), or something to write as it is.
struct Target {
  std::filesystem::path path;
  bool replace = true;
  std::optional<mode_t> kept_mode;  // permission bits that the new file takes over
  std::uint64_t other_links = 0;    // names of the replaced file besides this one
  int own_fd = -1;                  // the descriptor of this process that the path names
};

Target new_file_at(const std::filesystem::path& path) {
  return Target{.path = path, .replace = true, .kept_mode = {}, .other_links = 0, .own_fd = -1};
}

Target replaced_file(const std::filesystem::path& path, const struct stat& status) {
  return Target{.path = path,
                .replace = true,
                .kept_mode = status.st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID},
                .other_links = status.st_nlink - 1,
                .own_fd = -1};
}

Target written_as_it_is(const std::filesystem::path& path, int own_fd = -1) {
  return Target{
      .path = path, .replace = false, .kept_mode = {}, .other_links = 0, .own_fd = own_fd};
}

std::expected<Target, int> find_target(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    if (const auto fd = own_descriptor(current)) {
      if (::fcntl(*fd, F_GETFD) < 0) return std::unexpected(EBADF);
      return written_as_it_is(path, *fd);
    }
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0) {
      if (errno == ENOENT) return new_file_at(current);
      return std::unexpected(errno);
    }
    if (S_ISREG(status.st_mode)) {
      // Renaming over a file needs only the directory's permission; the file's own says
      // whether it may be changed at all.
      if (::faccessat(AT_FDCWD, current.c_str(), W_OK, AT_EACCESS) != 0) {
        return std::unexpected(errno);
      }
      return replaced_file(current, status);
    }
    if (!S_ISLNK(status.st_mode) || in_proc(current)) return written_as_it_is(path);
    std::error_code error;
    const std::filesystem::path link = std::filesystem::read_symlink(current, error);
    if (error) return std::unexpected(error.value());
    current = link.is_absolute() ? link : directory_of(current) / link;
  }
  return std::unexpected(ELOOP);
}

// A name beside the target that no other file has; the target's own name is shortened where the
// whole would be longer than a directory entry may be.
std::string temporary_name(const std::filesystem::path& target, int attempt) {
  const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::string suffix = fmt::format(".{}-{}-{:x}.tmp", ::getpid(), attempt, tick & 0xFFFFFF);
  const std::string name = target.filename().string();
  return fmt::format(".{}{}", std::string_view(name).substr(0, NAME_MAX - 1 - suffix.size()), suffix);
}

// The output on its way to its target. A new file is written without a name where the file
// system allows (nothing is left behind however the process ends) and named only to be renamed
// over the target; elsewhere it is named from the start, and a stop signal removes that name.
class PendingFile {
 public:
  // Opens the new file; error() says whether that failed.
  PendingFile(Target target, mode_t new_file_mode, detail::NewFile new_file)
      : target_(std::move(target)) {
    error_ = target_.replace ? create(new_file_mode, new_file) : open_as_it_is();
    if (error_ == 0 && target_.kept_mode && ::fchmod(fd_, *target_.kept_mode) != 0) error_ = errno;
  }
  ~PendingFile() {
    discard();
    if (slot_ != nullptr) slot_->state.store(kSlotFree);
    covered_.reset();
    if (dir_fd_ >= 0) ::close(dir_fd_);
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  int error() const { return error_; }
  int fd() const { return fd_; }

  // Puts the complete file in the target's place; 0 or the error that kept it from there.
  int commit() {
    if (!target_.replace) return close_file();
    const int error = put_in_place();
    if (error != 0) discard();
    return error;
  }

 private:
  int open_as_it_is() {
    if (target_.own_fd >= 0) {
      fd_ = ::fcntl(target_.own_fd, F_DUPFD_CLOEXEC, 0);
      return fd_ < 0 ? errno : 0;
    }
    fd_ = ::open(target_.path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) return errno;
    // A regular file here is another process's open file, reached through /proc: added to, as
    // nothing that it holds is ours to overwrite.
    struct stat status {};
    if (::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode) &&
        ::fcntl(fd_, F_SETFL, O_APPEND) != 0) {
      return errno;
    }
    return 0;
  }

  int create(mode_t mode, detail::NewFile new_file) {
    dir_fd_ = ::open(directory_of(target_.path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd_ < 0) return errno;
    if (new_file == detail::NewFile::unnamed_where_possible) {
      fd_ = ::openat(dir_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
      // The unnamed file gets its name through /proc; without /proc it could never get one.
      if (fd_ >= 0 && ::access("/proc/self/fd", X_OK) == 0) return 0;
      if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
      close_file();
    }
    return give_name([this, mode](const std::string& name) {
      fd_ = ::openat(dir_fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      return fd_ < 0 ? errno : 0;
    });
  }

  // Gives the new file a temporary name by `make`, which creates the name it is given and
  // returns 0 or an error number (EEXIST: another name is tried).
  int give_name(const std::function<int(const std::string&)>& make) {
    slot_ = claim_name_slot(dir_fd_);
    covered_.emplace();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::string name = temporary_name(target_.path, attempt);
      const StopSignalsHeld held;
      const int error = make(name);
      if (error == 0) {
        record_name(name);
        return 0;
      }
      if (error != EEXIST) return error;
    }
    return EEXIST;
  }

  void record_name(const std::string& name) {
    name_ = name;
    if (slot_ == nullptr) return;
    std::copy_n(name.c_str(), name.size() + 1, slot_->name.begin());
    slot_->state.store(kSlotNamed);
  }

  void forget_name() {
    name_.clear();
    if (slot_ != nullptr) slot_->state.store(kSlotClaimed);
  }

  int put_in_place() {
    if (name_.empty()) {
      const std::string self = fmt::format("/proc/self/fd/{}", fd_);
      const int error = give_name([this, &self](const std::string& name) {
        return ::linkat(AT_FDCWD, self.c_str(), dir_fd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0
                   ? 0
                   : errno;
      });
      if (error != 0) return error;
    }
    if (const int error = close_file(); error != 0) return error;
    const StopSignalsHeld held;
    if (::renameat(dir_fd_, name_.c_str(), dir_fd_, target_.path.filename().c_str()) != 0) {
      return errno;
    }
    forget_name();
    return 0;
  }

  int close_file() {
    if (fd_ < 0) return 0;
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0 ? 0 : errno;
  }

  void discard() {
    close_file();
    if (name_.empty()) return;
    const StopSignalsHeld held;
    ::unlinkat(dir_fd_, name_.c_str(), 0);
    forget_name();
  }

  Target target_;
  int dir_fd_ = -1;  // the target's directory, where the temporary name lives
  int fd_ = -1;
  int error_ = 0;
  std::string name_;  // the new file's temporary name, while it has one
  NameSlot* slot_ = nullptr;
  // Taken with the first temporary name; given back after the last one is gone.
  std::optional<StopSignalsCovered> covered_;
};

// Finds the target, writes through `write` (which returns 0 or an error number), and puts the
// result in place.
WriteResult write_through(const std::filesystem::path& path, mode_t new_file_mode,
                          detail::NewFile new_file, const std::function<int(int fd)>& write) {
  const auto fail = [&path](int error) {
    return std::unexpected(WriteError{.path = path, .os_error = error != 0 ? error : EIO});
  };
  const auto target = find_target(path);
  if (!target) return fail(target.error());
  PendingFile file(*target, new_file_mode, new_file);
  if (file.error() != 0) return fail(file.error());
  if (const int error = write(file.fd()); error != 0) return fail(error);
  if (const int error = file.commit(); error != 0) return fail(error);
  return Written{.other_links = target->other_links};
}

}  // namespace

std::string WriteError::reason() const {
  return std::strerror(os_error);
}

int write_all(int fd, std::span<const char> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return 0;
}

WriteResult write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                       mode_t new_file_mode) {
  const std::span chars(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return write_through(path, new_file_mode, detail::NewFile::unnamed_where_possible,
                       [chars](int fd) { return write_all(fd, chars); });
}

WriteResult write_file(const std::filesystem::path& path, std::string_view text,
                       mode_t new_file_mode) {
  return write_through(path, new_file_mode, detail::NewFile::unnamed_where_possible,
                       [text](int fd) { return write_all(fd, std::span(text)); });
}

WriteResult write_file_with(const std::filesystem::path& path,
                            const std::function<void(std::ostream&)>& produce,
                            mode_t new_file_mode) {
  return detail::write_file_with(path, produce, new_file_mode,
                                 detail::NewFile::unnamed_where_possible);
}

WriteResult detail::write_file_with(const std::filesystem::path& path,
                                    const std::function<void(std::ostream&)>& produce,
                                    mode_t new_file_mode, NewFile new_file) {
  return write_through(path, new_file_mode, new_file, [&produce](int fd) {
    DescriptorBuffer buffer(fd);
    std::ostream out(&buffer);
    produce(out);
    out.flush();
    const int error = buffer.finish();
    // A stream made bad by something other than the descriptor still holds no whole document.
    if (error == 0 && !out) return EIO;
    return error;
  });
}

}  // namespace vellmar
