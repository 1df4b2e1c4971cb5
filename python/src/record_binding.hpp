#pragma once

#include <fmt/format.h>
#include <pybind11/operators.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "record_walk.hpp"
#include "vellmar/dat/record_fields.hpp"

// The records as Python classes, made from their field lists: one read-only attribute per field,
// named as the list names it. Attribute values are made on access; a record held inside another
// is handed out as a view that keeps its owner alive, never copied.
namespace vellmar::python {

namespace py = pybind11;
namespace fields = dat::fields;

// `value` as a Python object; records inside it refer into `owner`, which they keep alive.
template <class T>
py::object to_python(const T& value, py::handle owner) {
  if constexpr (fields::Described<T>) {
    return py::cast(&value, py::return_value_policy::reference_internal, owner);
  } else if constexpr (fields::Wrapped<T>) {
    return to_python(fields::Wrapper<T>::of(value), owner);
  } else if constexpr (IsVariant<T>::value) {
    return std::visit([owner](const auto& held) { return to_python(held, owner); }, value);
  } else if constexpr (IsOptional<T>::value) {
    return value ? to_python(*value, owner) : py::object(py::none());
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    return py::str(value.data(), value.size());
  } else if constexpr (std::is_floating_point_v<T>) {
    return py::float_(static_cast<double>(value));
  } else if constexpr (std::is_integral_v<T>) {
    return py::int_(value);
  } else if constexpr (IsByteArray<T>::value) {
    return py::bytes(reinterpret_cast<const char*>(value.data()), value.size());
  } else if constexpr (IsMap<T>::value) {
    py::dict out;
    const auto put = [&](const auto& map) {
      for (const auto& [key, item] : map)
        out[py::int_(key)] = to_python(item, owner);
    };
    // Maps that keep no order are handed out in ascending key order, as keyed tables are.
    if constexpr (IsUnorderedMap<T>::value) {
      // The sorted copy lives only here: its values must not be records handed out as views.
      static_assert(std::is_arithmetic_v<typename T::mapped_type>);
      put(std::map(value.begin(), value.end()));
    } else {
      put(value);
    }
    return out;
  } else {
    py::list out;
    for (const auto& item : value)
      out.append(to_python(item, owner));
    return out;
  }
}

// A short text of a value for __repr__: records nested deeper than one level and the contents
// of lists are left out, so that the text stays one readable line for any record.
template <class T>
std::string repr_text(const T& value, fields::Shown shown, int depth);

template <fields::Described Record>
std::string record_repr(const Record& record, int depth) {
  if (depth > 1) return std::string(fields::Fields<Record>::name) + "(...)";
  std::string out = std::string(fields::Fields<Record>::name) + "(";
  bool first = true;
  fields::for_each_field<Record>([&](const auto& field) {
    out += first ? "" : ", ";
    first = false;
    out += std::string(field.name) + "=" + repr_text(field.of(record), field.shown, depth + 1);
  });
  return out + ")";
}

template <class T>
std::string repr_text(const T& value, fields::Shown shown, int depth) {
  if constexpr (fields::Described<T>) {
    return record_repr(value, depth);
  } else if constexpr (fields::Wrapped<T>) {
    return repr_text(fields::Wrapper<T>::of(value), shown, depth);
  } else if constexpr (IsVariant<T>::value) {
    return std::visit([&](const auto& held) { return repr_text(held, shown, depth); }, value);
  } else if constexpr (IsOptional<T>::value) {
    return value ? repr_text(*value, shown, depth) : "None";
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    return fmt::format("'{}'", value);
  } else if constexpr (std::is_floating_point_v<T>) {
    return fmt::format("{}", value);
  } else if constexpr (std::is_integral_v<T>) {
    switch (shown) {
      case fields::Shown::Id:
      case fields::Shown::Colour:
        return fmt::format("0x{:08X}", static_cast<std::uint64_t>(value));
      case fields::Shown::Hex4:
        return fmt::format("0x{:04X}", static_cast<std::uint64_t>(value));
      case fields::Shown::Bits:
        return fmt::format("0x{:0{}X}", static_cast<std::uint64_t>(value), 2 * sizeof(T));
      case fields::Shown::Number:
        break;
    }
    return fmt::format("{}", value);
  } else if constexpr (IsByteArray<T>::value) {
    return fmt::format("<{} bytes>", value.size());
  } else if constexpr (IsMap<T>::value) {
    return fmt::format("{{{} items}}", value.size());
  } else {
    return fmt::format("[{} items]", std::size(value));
  }
}

// Registers `Record` as a Python class in `module`, and every record it holds that is not yet
// registered. Equality compares whole records, as the C++ records compare.
template <fields::Described Record>
void bind_record(py::module_& module) {
  if (py::detail::get_type_info(typeid(Record)) != nullptr) return;
  py::class_<Record> cls(module, fields::Fields<Record>::name.data(),
                         "A decoded record; its attributes are its fields in stored order.");
  fields::for_each_field<Record>([&](const auto& field) {
    cls.def_property_readonly(field.name.data(), [field](py::object self) {
      return to_python(field.of(self.cast<const Record&>()), self);
    });
  });
  cls.def(py::self == py::self);
  cls.def("__repr__", [](const Record& record) { return record_repr(record, 0); });
  auto bind_held = [&module]<class Held>() { bind_record<Held>(module); };
  for_each_field_record<Record>(bind_held);
}

}  // namespace vellmar::python
