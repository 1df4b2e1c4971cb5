#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vellmar/common/read_error.hpp"
#include "vellmar/dat/error.hpp"

// The library's errors as Python exceptions. Every function here raises: it sets the Python
// error and throws pybind11::error_already_set, so it must be called with the interpreter lock
// held.
namespace vellmar::python {

namespace py = pybind11;

// Creates vellmar.Error, vellmar.DatError, vellmar.ReadError and vellmar.ImageError in `module`.
void add_exceptions(py::module_& module);

// Raises vellmar.DatError, or vellmar.ReadError when the archive's error is a record that did
// not read; `context` says what was being done ("cannot read 0x01000001 as GfxObj").
[[noreturn]] void raise_dat_error(const std::string& context, const dat::DatError& error);
// Raises vellmar.DatError for an archive that could not be opened.
[[noreturn]] void raise_open_error(const dat::DatError& error);
// Raises vellmar.ReadError for a record that did not read.
[[noreturn]] void raise_read_error(const std::string& context, const ReadError& error);
// Raises the exception of that class with its message and context frames.
enum class ErrorClass { Dat, Read, Image };
[[noreturn]] void raise_error(ErrorClass kind, std::string message,
                              std::vector<std::string> frames);

// Raises KeyError for an identifier that the archive does not hold.
[[noreturn]] void raise_missing(std::uint32_t id);

// A file identifier given by the caller: any Python integer (or object with __index__). A value
// outside 32 bits is no identifier at all and gives nothing; anything else raises TypeError.
std::optional<std::uint32_t> identifier_of(py::handle value);

// A non-negative count given by the caller (`top`, `threads`): TypeError for a non-integer,
// ValueError for a negative one or one past 64 bits.
std::uint64_t count_of(py::handle value, const char* name);

// A landblock given as its 16-bit key (an int) or as the text `tarnwick --landblock` takes.
std::uint16_t landblock_key_of(py::handle value);

}  // namespace vellmar::python
