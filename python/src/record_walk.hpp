#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "vellmar/dat/record_fields.hpp"

// Walking the records' field lists by the types of their values: what a value holds, and how
// Python names its type.
namespace vellmar::python {

namespace fields = dat::fields;

using fields::Held;
using fields::IsByteArray;
using fields::IsMap;
using fields::IsOptional;
using fields::IsUnorderedMap;
using fields::IsVariant;

template <class T>
using FieldValue = std::remove_cvref_t<T>;

// The Python annotation of a field's value, for the type stub.
template <class T>
std::string python_type() {
  if constexpr (fields::Described<T>) {
    return std::string(fields::Fields<T>::name);
  } else if constexpr (fields::Wrapped<T>) {
    return python_type<FieldValue<decltype(fields::Wrapper<T>::of(std::declval<const T&>()))>>();
  } else if constexpr (IsVariant<T>::value) {
    return [&]<class... Ts>(std::type_identity<std::variant<Ts...>>) {
      std::string out;
      ((out += (out.empty() ? "" : " | ") + python_type<Ts>()), ...);
      return out;
    }(std::type_identity<T>{});
  } else if constexpr (IsOptional<T>::value) {
    return python_type<typename Held<T>::type>() + " | None";
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    return "str";
  } else if constexpr (std::is_floating_point_v<T>) {
    return "float";
  } else if constexpr (std::is_integral_v<T>) {
    return "int";
  } else if constexpr (IsByteArray<T>::value) {
    return "bytes";
  } else if constexpr (IsMap<T>::value) {
    return "dict[int, " + python_type<typename T::value_type::second_type>() + "]";
  } else {
    return "list[" + python_type<FieldValue<decltype(*std::declval<const T&>().begin())>>() + "]";
  }
}

// Calls `visit.template operator()<Record>()` for every record type that a value of type T
// holds, directly or inside lists, tables, optionals and variants.
template <class T, class Visit>
void for_each_held_record(Visit& visit) {
  if constexpr (fields::Described<T>) {
    visit.template operator()<T>();
  } else if constexpr (fields::Wrapped<T>) {
    for_each_held_record<FieldValue<decltype(fields::Wrapper<T>::of(std::declval<const T&>()))>>(
        visit);
  } else if constexpr (IsVariant<T>::value) {
    [&]<class... Ts>(std::type_identity<std::variant<Ts...>>) {
      (for_each_held_record<Ts>(visit), ...);
    }(std::type_identity<T>{});
  } else if constexpr (IsOptional<T>::value) {
    for_each_held_record<typename Held<T>::type>(visit);
  } else if constexpr (IsMap<T>::value) {
    for_each_held_record<typename T::value_type::second_type>(visit);
  } else if constexpr (std::is_same_v<T, std::string_view> || std::is_arithmetic_v<T> ||
                       IsByteArray<T>::value) {
    // Plain values hold no record.
  } else {
    for_each_held_record<FieldValue<decltype(*std::declval<const T&>().begin())>>(visit);
  }
}

// Calls `visit.template operator()<Field>()` for every record type that `Record`'s fields hold.
template <fields::Described Record, class Visit>
void for_each_field_record(Visit& visit) {
  fields::for_each_field<Record>([&](const auto& field) {
    using Value = FieldValue<decltype(field.of(std::declval<const Record&>()))>;
    for_each_held_record<Value>(visit);
  });
}

}  // namespace vellmar::python
