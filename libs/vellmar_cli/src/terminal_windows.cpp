#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "vellmar/cli/terminal.hpp"

namespace vellmar::cli {
namespace {

HANDLE handle_of(StandardStream stream) {
  return ::GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

// A console answers GetConsoleMode; a file, a pipe or NUL do not.
bool is_terminal(StandardStream stream) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle_of(stream), &mode) != FALSE;
}

StandardStreamsSetUp::StandardStreamsSetUp() {
  // The C library would turn each "\n" into "\r\n" in text mode.
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  if (is_terminal(StandardStream::Output) || is_terminal(StandardStream::Error)) {
    const UINT previous = ::GetConsoleOutputCP();
    if (previous != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) output_code_page_ = previous;
  }
  DWORD mode = 0;
  const HANDLE error = handle_of(StandardStream::Error);
  if (::GetConsoleMode(error, &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 &&
      ::SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    error_console_mode_ = mode;
    error_console_mode_changed_ = true;
  }
}

// The console belongs to the shell that started the program too: it gets its settings back.
StandardStreamsSetUp::~StandardStreamsSetUp() {
  if (output_code_page_ != 0) ::SetConsoleOutputCP(output_code_page_);
  if (error_console_mode_changed_) {
    ::SetConsoleMode(handle_of(StandardStream::Error), error_console_mode_);
  }
}

}  // namespace vellmar::cli
