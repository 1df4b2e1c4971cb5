#pragma once

#include <pybind11/pybind11.h>

// vellmar.survey and vellmar.world_survey with their result types.
namespace vellmar::python {

void add_survey(pybind11::module_& module);

}  // namespace vellmar::python
