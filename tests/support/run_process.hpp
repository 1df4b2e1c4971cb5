#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vellmar::test {

struct ProcessResult {
  int exit_status = -1;  // -1 when the process did not exit normally
  int signal = 0;        // the signal that ended it, if one did
  std::string out;       // standard output
  std::string err;       // standard error
};

struct ProcessOptions {
  std::filesystem::path working_dir;  // empty: the current directory
  // Where standard output goes instead of being captured, for example /dev/full.
  std::filesystem::path stdout_path;
  // Standard output is added to the end of `stdout_path`, as after `>> path`.
  bool stdout_append = false;
  // Standard output is a pipe whose reader has already gone, as after `| head -1`.
  bool stdout_reader_gone = false;
  // The child starts with SIGPIPE ignored, as some parents leave it.
  bool ignore_sigpipe = false;
  // The size in bytes that the child's files may grow to (`ulimit -f`); 0 for no limit.
  rlim_t file_size_limit = 0;
  // Started by root, the child runs as the user nobody, whose permissions the file modes decide.
  bool as_nobody = false;
};

// A child process started with standard input from /dev/null and its output streams captured
// (unless the options send standard output elsewhere), to be signalled while it runs.
class RunningProcess {
 public:
  // `args` follow the program (argv[0] is the program path).
  RunningProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const ProcessOptions& options = {});
  ~RunningProcess();
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;

  void send_signal(int signal) const;
  // Waits for the process to end and collects what it wrote.
  ProcessResult wait();

 private:
  struct Capture;
  std::unique_ptr<Capture> capture_;
  pid_t pid_ = -1;
};

// Runs `program` with `args` (argv[0] is the program path) in `working_dir` (empty: the current
// directory), with standard input from /dev/null, and captures both output streams.
ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args,
                          const std::filesystem::path& working_dir = {});
ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const ProcessOptions& options);

// In a child about to test permissions: gives up root for the user nobody, so that file modes
// apply; does nothing for any other user. False when that fails.
bool drop_root();

// The lines of a text, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace vellmar::test
