/*
 * Entry point of the `_core` extension module: it adds the exception classes, then the archive and
 * survey bindings, then marks every class in it as belonging to `vellmar`.
 */
#include <pybind11/pybind11.h>

#include "archive_binding.hpp"
#include "errors.hpp"
#include "survey_binding.hpp"

PYBIND11_MODULE(_core, module) {
  module.doc() = "The vellmar library: DAT archives, their records, their pixels and the survey.";
  vellmar::python::add_exceptions(module);
  vellmar::python::add_archive(module);
  vellmar::python::add_survey(module);
  // Classes show as vellmar.X, where users find them.
  for (const auto item : module.attr("__dict__").cast<pybind11::dict>()) {
    if (PyType_Check(item.second.ptr())) item.second.attr("__module__") = "vellmar";
  }
}
