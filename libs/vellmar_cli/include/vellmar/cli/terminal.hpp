#pragma once

// The terminal or console that the programs' standard streams may lead to.
namespace vellmar::cli {

enum class StandardStream { Output, Error };

// Whether the stream goes to a terminal (a console window on Windows), where a progress line
// that redraws itself makes sense.
bool is_terminal(StandardStream stream);

// The standard streams set up for the run, and put back as they were at its end. Output is
// written as bytes: a "\n" stays "\n" on every system, so a document written to standard output
// is the same everywhere. On Windows a console shows the UTF-8 text that the programs write and
// the escape sequences of the progress line.
class StandardStreamsSetUp {
 public:
  StandardStreamsSetUp();
  ~StandardStreamsSetUp();
  StandardStreamsSetUp(const StandardStreamsSetUp&) = delete;
  StandardStreamsSetUp& operator=(const StandardStreamsSetUp&) = delete;

 private:
  // What a Windows console had before the run; elsewhere there is nothing to put back.
  [[maybe_unused]] unsigned output_code_page_ = 0;  // 0: left alone
  [[maybe_unused]] unsigned long error_console_mode_ = 0;
  [[maybe_unused]] bool error_console_mode_changed_ = false;
};

}  // namespace vellmar::cli
