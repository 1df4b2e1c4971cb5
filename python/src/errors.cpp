/*
 * Builds the package's exception classes once at import and turns library failures into raised
 * Python exceptions that carry a message and a `frames` list of texts. It also checks values that
 * Python callers pass as identifiers, counts and landblock keys. add_exceptions must run before
 * any raise function, because raise_error reads the class pointers it fills in.
 */
#include "errors.hpp"

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "vellmar/survey/cli.hpp"

namespace vellmar::python {
namespace {

// The exception classes, made once when the module is imported and kept for its lifetime.
PyObject* g_error = nullptr;
PyObject* g_dat_error = nullptr;
PyObject* g_read_error = nullptr;
PyObject* g_image_error = nullptr;

// The class is named "vellmar.<name>" and gets a class-level `frames` of an empty tuple, which
// each raised instance later shadows with its own list.
PyObject* new_exception(py::module_& module, const char* name, const char* doc, PyObject* base) {
  const std::string qualified = std::string("vellmar.") + name;
  PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, nullptr);
  if (type == nullptr) throw py::error_already_set();
  // A context frame list on the class too, so that an exception made by hand has one.
  if (PyObject_SetAttrString(type, "frames", py::tuple().ptr()) != 0) throw py::error_already_set();
  module.add_object(name, py::handle(type));  // the module keeps a reference
  return type;
}

// Texts from the library may hold bytes of the data or of a path that are not UTF-8.
py::str text_of(const std::string& text) {
  // The "replace" handler puts U+FFFD in place of each byte run that is not UTF-8, so a message
  // never fails to decode.
  PyObject* decoded =
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (decoded == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(decoded);
}

std::string frame_text(const ContextFrame& frame) {
  return fmt::format("{} ({}:{})", frame.message, frame.file, frame.line);
}

std::string joined(const std::string& context, const std::string& cause) {
  // joined("", "eof") gives "eof"; joined("cannot read X", "eof") gives "cannot read X: eof".
  return context.empty() ? cause : context + ": " + cause;
}

}  // namespace

void add_exceptions(py::module_& module) {
  g_error = new_exception(module, "Error",
                          "Base class of the library's errors. `frames` lists the context "
                          "frames of the error report as text, innermost first.",
                          PyExc_Exception);
  g_dat_error = new_exception(module, "DatError",
                              "An archive could not be opened or an entry could not be fetched.",
                              g_error);
  g_read_error = new_exception(module, "ReadError",
                               "An entry's bytes do not read as the record asked for.", g_error);
  g_image_error = new_exception(module, "ImageError",
                                "A surface or texture gives no pixels: no texture to show, or a "
                                "pixel format the decoder does not read.",
                                g_error);
}

void raise_error(ErrorClass kind, std::string message, std::vector<std::string> frames) {
  // Every kind other than Read and Image, that is Dat, picks DatError.
  PyObject* type = kind == ErrorClass::Read    ? g_read_error
                   : kind == ErrorClass::Image ? g_image_error
                                               : g_dat_error;
  py::list frame_list;
  for (const std::string& frame : frames)
    frame_list.append(text_of(frame));
  // The instance is made by calling the class, and its own `frames` is then set, so handlers see
  // this error's frames rather than the class default.
  py::object exception = py::reinterpret_borrow<py::object>(type)(text_of(message));
  if (PyObject_SetAttrString(exception.ptr(), "frames", frame_list.ptr()) != 0) {
    throw py::error_already_set();
  }
  // The exception instance is set as the pending error; error_already_set captures it, and
  // pybind11 raises it again in Python once the C++ stack unwinds.
  PyErr_SetObject(type, exception.ptr());
  throw py::error_already_set();
}

namespace {

// `kind` lets a failed archive open report a read failure under DatError while keeping the read
// error's cause and frames.
[[noreturn]] void raise_read_error_as(ErrorClass kind, const std::string& context, const ReadError& error) {
  std::vector<std::string> frames;
  for (const ContextFrame& frame : error.frames())
    frames.push_back(frame_text(frame));
  raise_error(kind, joined(context, error.cause_text()), std::move(frames));
}

}  // namespace

void raise_read_error(const std::string& context, const ReadError& error) {
  raise_read_error_as(ErrorClass::Read, context, error);
}

void raise_dat_error(const std::string& context, const dat::DatError& error) {
  // A DatError that wraps a failed binary read becomes ReadError; raise_read_error never returns,
  // so the next line handles only the other DatErrors.
  if (const auto* read = error.get_if<dat::DatError::BinRead>()) raise_read_error(context, read->error);
  raise_error(ErrorClass::Dat, joined(context, error.to_string()), error.causes());
}

void raise_open_error(const dat::DatError& error) {
  // A header or directory that does not read makes the file no archive: still a DatError.
  if (const auto* read = error.get_if<dat::DatError::BinRead>()) {
    raise_read_error_as(ErrorClass::Dat, "not a readable archive", read->error);
  }
  raise_error(ErrorClass::Dat, error.to_string(), error.causes());
}

void raise_missing(std::uint32_t id) {
  // The key is the integer identifier itself, as a failed dict lookup gives.
  PyErr_SetObject(PyExc_KeyError, py::int_(id).ptr());
  throw py::error_already_set();
}

std::optional<std::uint32_t> identifier_of(py::handle value) {
  // bool is tested separately because it subclasses int and has __index__, so True would otherwise
  // read as identifier 1.
  if (!PyIndex_Check(value.ptr()) || PyBool_Check(value.ptr())) {
    throw py::type_error(fmt::format("an identifier is an int, not {}",
                                     py::str(py::type::handle_of(value).attr("__name__"))
                                         .cast<std::string>()));
  }
  const py::int_ number = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  // A null result means __index__ raised, and that Python error is passed on.
  if (!number) throw py::error_already_set();
  const unsigned long long id = PyLong_AsUnsignedLongLong(number.ptr());
  // The function returns all ones with an error set for negative or overflowing values;
  // PyErr_Occurred separates this from a genuine 2**64-1, which the 32-bit check below then
  // rejects.
  if (id == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) {
    PyErr_Clear();  // negative or past 64 bits: no identifier
    return std::nullopt;
  }
  // For example, 0xFFFFFFFF passes and 0x100000000 gives nothing.
  if (id > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(id);
}

std::uint64_t count_of(py::handle value, const char* name) {
  if (!PyIndex_Check(value.ptr()) || PyBool_Check(value.ptr())) {
    throw py::type_error(fmt::format("{} is an int, not {}", name,
                                     py::str(py::type::handle_of(value).attr("__name__"))
                                         .cast<std::string>()));
  }
  const py::int_ number = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  if (!number) throw py::error_already_set();
  const unsigned long long count = PyLong_AsUnsignedLongLong(number.ptr());
  // Unlike identifier_of, a count takes all 64 bits, and a value out of range raises ValueError
  // instead of giving nothing.
  if (count == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) {
    PyErr_Clear();
    throw py::value_error(fmt::format("{} must be between 0 and 2**64 - 1", name));
  }
  return count;
}

std::uint16_t landblock_key_of(py::handle value) {
  if (PyUnicode_Check(value.ptr())) {
    // Text is parsed by survey::landblock_key; its message and causes are joined with ": " into
    // one ValueError.
    const auto key = survey::landblock_key(value.cast<std::string>());
    if (!key) {
      std::string message = key.error().message;
      for (const std::string& cause : key.error().causes)
        message += ": " + cause;
      throw py::value_error(message);
    }
    return *key;
  }
  if (!PyIndex_Check(value.ptr()) || PyBool_Check(value.ptr())) {
    throw py::type_error(fmt::format("a landblock is an int key (0xAABB) or its text, not {}",
                                     py::str(py::type::handle_of(value).attr("__name__"))
                                         .cast<std::string>()));
  }
  // Negative or too-wide values come back empty from identifier_of and raise the same ValueError
  // as those above 0xFFFF, so 0xA9B4 passes while 0x10000 and -1 both raise.
  const auto key = identifier_of(value);
  if (!key || *key > 0xFFFF) throw py::value_error("a landblock key is between 0 and 0xFFFF");
  return static_cast<std::uint16_t>(*key);
}

}  // namespace vellmar::python
