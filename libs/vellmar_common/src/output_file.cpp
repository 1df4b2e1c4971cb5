#include "vellmar/common/output_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace vellmar {
namespace {

constexpr std::size_t kBufferSize = std::size_t{64} << 10;
// As many symbolic links in a row as the kernel itself follows before giving up with ELOOP.
constexpr int kMaxLinks = 40;
constexpr int kNameAttempts = 100;

// While a temporary file has a name, the signals that ask a program to stop wait until the name
// is gone again, so that an interrupt never leaves one behind. Only the calling thread is
// covered; the programs write their files after their worker threads have finished.
class InterruptsHeld {
 public:
  InterruptsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
      sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t previous_;
};

std::filesystem::path directory_of(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// /proc holds links to open files (/dev/stdout leads to /proc/self/fd/1) that are no names of
// those files: what they reach is written straight through.
bool in_proc(const std::filesystem::path& path) {
  std::error_code error;
  const auto dir = std::filesystem::canonical(directory_of(path), error);
  if (error) return false;
  const std::string text = dir.string();
  return text == "/proc" || text.starts_with("/proc/");
}

// Where the output goes: a file to replace (or create), or something to write straight through.
struct Target {
  std::filesystem::path path;
  bool replace = true;
  std::optional<mode_t> kept_mode;  // permission bits of the file replaced
};

std::expected<Target, int> find_target(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0) {
      if (errno == ENOENT) return Target{.path = current, .replace = true, .kept_mode = {}};
      return std::unexpected(errno);
    }
    if (S_ISREG(status.st_mode)) {
      return Target{.path = current, .replace = true, .kept_mode = status.st_mode & 07777};
    }
    if (!S_ISLNK(status.st_mode) || in_proc(current)) {
      return Target{.path = path, .replace = false, .kept_mode = {}};
    }
    std::error_code error;
    const std::filesystem::path link = std::filesystem::read_symlink(current, error);
    if (error) return std::unexpected(error.value());
    current = link.is_absolute() ? link : directory_of(current) / link;
  }
  return std::unexpected(ELOOP);
}

std::filesystem::path temporary_name(const std::filesystem::path& target, int attempt) {
  const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
  return directory_of(target) / fmt::format(".{}.{}-{}-{:x}.tmp", target.filename().string(),
                                            ::getpid(), attempt, tick & 0xFFFFFF);
}

// The output on its way to its target. A new file is written without a name where the file
// system allows (nothing is left behind however the process ends) and named only to be renamed
// over the target; elsewhere it is named from the start, with interrupts held meanwhile.
class PendingFile {
 public:
  // Opens the new file; error() says whether that failed.
  PendingFile(Target target, mode_t new_file_mode) : target_(std::move(target)) {
    error_ = target_.replace ? create(new_file_mode) : open_straight(new_file_mode);
    if (error_ == 0 && target_.kept_mode && ::fchmod(fd_, *target_.kept_mode) != 0) error_ = errno;
  }
  ~PendingFile() { discard(); }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  int error() const { return error_; }
  int fd() const { return fd_; }

  // Puts the complete file in the target's place; 0 or the error that kept it from there.
  int commit() {
    if (!target_.replace) return close_file();
    const InterruptsHeld held;
    const int error = put_in_place();
    if (error != 0) discard();
    return error;
  }

 private:
  int open_straight(mode_t mode) {
    fd_ = ::open(target_.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    return fd_ < 0 ? errno : 0;
  }

  int create(mode_t mode) {
    fd_ = ::open(directory_of(target_.path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    // The unnamed file gets its name through /proc; without /proc it could never get one.
    if (fd_ >= 0 && ::access("/proc/self/fd", X_OK) == 0) return 0;
    if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    close_file();
    held_.emplace();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::filesystem::path name = temporary_name(target_.path, attempt);
      fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd_ >= 0) {
        named_ = name;
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  int put_in_place() {
    if (named_.empty()) {
      if (const int error = link_name(); error != 0) return error;
    }
    if (const int error = close_file(); error != 0) return error;
    if (::rename(named_.c_str(), target_.path.c_str()) != 0) return errno;
    named_.clear();
    return 0;
  }

  int link_name() {
    const std::string self = fmt::format("/proc/self/fd/{}", fd_);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::filesystem::path name = temporary_name(target_.path, attempt);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        named_ = name;
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  int close_file() {
    if (fd_ < 0) return 0;
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0 ? 0 : errno;
  }

  void discard() {
    close_file();
    if (!named_.empty()) ::unlink(named_.c_str());
    named_.clear();
  }

  Target target_;
  int fd_ = -1;
  int error_ = 0;
  std::filesystem::path named_;  // the new file's temporary name, while it has one
  // Held from the first moment a temporary name exists when the file is named from the start;
  // destroyed after `named_` is gone.
  std::optional<InterruptsHeld> held_;
};

// Finds the target, writes through `write` (which returns 0 or an error number), and puts the
// result in place.
WriteResult write_through(const std::filesystem::path& path, mode_t new_file_mode,
                          const std::function<int(int fd)>& write) {
  const auto fail = [&path](int error) {
    return std::unexpected(WriteError{.path = path, .os_error = error != 0 ? error : EIO});
  };
  const auto target = find_target(path);
  if (!target) return fail(target.error());
  PendingFile file(*target, new_file_mode);
  if (file.error() != 0) return fail(file.error());
  if (const int error = write(file.fd()); error != 0) return fail(error);
  if (const int error = file.commit(); error != 0) return fail(error);
  return {};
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

DescriptorBuffer::DescriptorBuffer(int fd) : fd_(fd), buffer_(kBufferSize) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

int DescriptorBuffer::finish() {
  drain();
  return error_;
}

bool DescriptorBuffer::drain() {
  const auto pending = static_cast<std::size_t>(pptr() - pbase());
  if (pending != 0 && error_ == 0) error_ = write_all(fd_, std::span(pbase(), pending));
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return error_ == 0;
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type ch) {
  if (!drain()) return traits_type::eof();
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  *pptr() = traits_type::to_char_type(ch);
  pbump(1);
  return ch;
}

std::streamsize DescriptorBuffer::xsputn(const char* data, std::streamsize count) {
  const auto size = static_cast<std::size_t>(count);
  if (size <= static_cast<std::size_t>(epptr() - pptr())) {
    std::copy_n(data, size, pptr());
    pbump(static_cast<int>(size));
    return count;
  }
  // Larger than the room left: what is buffered goes first, then these bytes without a copy.
  if (!drain()) return 0;
  if (size < buffer_.size()) return xsputn(data, count);
  error_ = write_all(fd_, std::span(data, size));
  return error_ == 0 ? count : 0;
}

int DescriptorBuffer::sync() {
  return drain() ? 0 : -1;
}

WriteResult write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                       mode_t new_file_mode) {
  const std::span chars(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return write_through(path, new_file_mode, [chars](int fd) { return write_all(fd, chars); });
}

WriteResult write_file(const std::filesystem::path& path, std::string_view text,
                       mode_t new_file_mode) {
  return write_through(path, new_file_mode,
                       [text](int fd) { return write_all(fd, std::span(text)); });
}

WriteResult write_file_with(const std::filesystem::path& path,
                            const std::function<void(std::ostream&)>& produce,
                            mode_t new_file_mode) {
  return write_through(path, new_file_mode, [&produce](int fd) {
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
