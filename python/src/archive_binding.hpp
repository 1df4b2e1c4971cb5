#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "vellmar/dat/dat_database.hpp"

// vellmar.open, vellmar.Archive and the record readers.
namespace vellmar::python {

namespace py = pybind11;

// An opened archive as Python holds it. The database is shared: work that runs without the
// interpreter lock holds its own reference, so closing the archive meanwhile (from another
// thread) only drops this one and the file stays open until that work is done.
class Archive {
 public:
  Archive(std::shared_ptr<const dat::DatDatabase> database, std::filesystem::path path)
      : database_(std::move(database)), path_(std::move(path)) {}

  // The open database; ValueError once closed.
  std::shared_ptr<const dat::DatDatabase> database() const;
  const std::filesystem::path& path() const { return path_; }
  bool closed() const { return !database_; }
  void close() { database_.reset(); }

  // Every identifier, ascending; sorted once, on first use.
  const std::vector<std::uint32_t>& ids();
  // The identifier `id` names when the archive holds it; KeyError otherwise, TypeError when
  // `id` is no integer.
  std::uint32_t present_id(py::handle id) const;
  // The entry's bytes as get_file gives them; DatError when they cannot be had.
  dat::DatDatabase::Bytes fetch(std::uint32_t id) const;
  // The entry read as `Record`, as a Python object; DatError or ReadError when it cannot be.
  template <class Record>
  py::object record(std::uint32_t id) const;

 private:
  std::shared_ptr<const dat::DatDatabase> database_;
  std::filesystem::path path_;
  std::shared_ptr<const std::vector<std::uint32_t>> ids_;
};

void add_archive(py::module_& module);

}  // namespace vellmar::python
