/*
 * Forks a child and points its standard input at /dev/null. Its output goes to capture files in a
 * temporary directory, or where the options say. The child then applies the remaining options and
 * execs the program. wait reaps the child and reads the captures back. The destructor kills and
 * reaps a child that was never waited for, and the capture directory lasts as long as the object.
 */
#include "run_process.hpp"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "temp_dir.hpp"

namespace vellmar::test {
namespace {

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void redirect(const std::filesystem::path& path, int target_fd, int flags) {
  const int fd = ::open(path.c_str(), flags, 0644);
  // Every setup failure in the child exits with 127, the same status as a failed execv.
  if (fd < 0 || ::dup2(fd, target_fd) < 0) ::_exit(127);
  ::close(fd);
}

// The write end of a pipe that nobody reads any more.
int pipe_without_reader() {
  int ends[2];
  if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
  ::close(ends[0]);
  return ends[1];
}

}  // namespace

bool drop_root() {
  constexpr uid_t kNobody = 65534;
  if (::geteuid() != 0) return true;
  // Groups and gid are dropped before the uid, because once the uid is no longer root the process
  // may not change them.
  return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

struct RunningProcess::Capture {
  TempDir dir;
  std::filesystem::path out = dir / "stdout";
  std::filesystem::path err = dir / "stderr";
};

RunningProcess::RunningProcess(const std::filesystem::path& program,
                               const std::vector<std::string>& args, const ProcessOptions& options)
    : capture_(std::make_unique<Capture>()) {
  std::vector<std::string> argv_storage;
  argv_storage.push_back(program.string());
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_storage)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  // This is created before fork, so the child inherits the write end. The parent closes its copy
  // afterwards, leaving the child with the only one.
  const int reader_gone = options.stdout_reader_gone ? pipe_without_reader() : -1;
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    redirect("/dev/null", STDIN_FILENO, O_RDONLY);
    if (reader_gone >= 0) {
      if (::dup2(reader_gone, STDOUT_FILENO) < 0) ::_exit(127);
    } else if (!options.stdout_path.empty()) {
      // There is no O_CREAT here, so stdout_path must already exist, as /dev/full does.
      redirect(options.stdout_path, STDOUT_FILENO,
               O_WRONLY | (options.stdout_append ? O_APPEND : 0));
    } else {
      redirect(capture_->out, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    }
    redirect(capture_->err, STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    ::signal(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    if (options.file_size_limit != 0) {
      const rlimit limit{.rlim_cur = options.file_size_limit, .rlim_max = options.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    }
    if (options.as_nobody && !drop_root()) ::_exit(127);
    // chdir comes after the drop to nobody, so that user must be able to enter working_dir. execv
    // does no PATH search, so `program` must be a path.
    if (!options.working_dir.empty() && ::chdir(options.working_dir.c_str()) != 0) ::_exit(127);
    ::execv(argv_storage[0].c_str(), argv.data());
    ::_exit(127);
  }
  if (reader_gone >= 0) ::close(reader_gone);
}

RunningProcess::~RunningProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    wait();
  }
}

void RunningProcess::send_signal(int signal) const {
  if (pid_ > 0) ::kill(pid_, signal);
}

ProcessResult RunningProcess::wait() {
  int status = 0;
  // Retries when a signal interrupts the wait. pid_ is cleared afterwards, so the destructor does
  // not kill or wait again.
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  pid_ = -1;
  ProcessResult result;
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.out = slurp(capture_->out);
  result.err = slurp(capture_->err);
  return result;
}

ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args,
                          const std::filesystem::path& working_dir) {
  ProcessOptions options;
  options.working_dir = working_dir;
  return run_process(program, args, options);
}

ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const ProcessOptions& options) {
  return RunningProcess(program, args, options).wait();
}

// "a\nb\n" gives {"a","b"} with no empty last line. "a\n\nb" keeps the empty middle line, and an
// empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace vellmar::test
