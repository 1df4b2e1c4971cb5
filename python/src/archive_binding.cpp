/*
 * Exposes DAT archives to Python through pybind11. Archive holds a shared DatDatabase; every call
 * fetches it through database(), which raises ValueError once the archive is closed. Python
 * identifiers are turned into entry ids by present_id, which raises KeyError for anything absent.
 * Reads, decodes and opens run with the GIL released, and their errors become the module's
 * DatError, ReadError or image error classes. Each record type gets an Archive method and a
 * module-level read_ function that parses bytes from any contiguous buffer. Images come back as
 * numpy arrays that take over the decoder's pixel buffer.
 */
#include "archive_binding.hpp"

#include <fmt/format.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "errors.hpp"
#include "record_binding.hpp"
#include "vellmar/dat/ids.hpp"
#include "vellmar/dat/read_record.hpp"
#include "vellmar/dat/surface_image.hpp"

namespace vellmar::python {
namespace {

// The directory's keys are copied and sorted once, so iteration yields identifiers in ascending
// order whatever order the entries map holds.
std::shared_ptr<const std::vector<std::uint32_t>> sorted_ids(const dat::DatDatabase& db) {
  auto ids = std::make_shared<std::vector<std::uint32_t>>();
  ids->reserve(db.entries().size());
  for (const auto& entry : db.entries())
    ids->push_back(entry.first);
  std::sort(ids->begin(), ids->end());
  return ids;
}

// Reads a record from any object that exposes its bytes as a contiguous buffer.
template <class Record>
py::object read_from_buffer(const py::buffer& data) {
  // A zero-dimensional buffer, or a one-dimensional one whose stride equals its item size, is one
  // run of bytes. Anything strided or multi-dimensional is refused before any reading. The length
  // in bytes is item count times item size.
  const py::buffer_info info = data.request();
  if (info.ndim > 1 || (info.ndim == 1 && info.strides[0] != info.itemsize)) {
    throw py::type_error("the record's bytes must be one contiguous buffer");
  }
  const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(info.ptr),
                                            static_cast<std::size_t>(info.size * info.itemsize));
  // The lambda is invoked on the spot so the GIL is held again before the error is raised or the
  // result is cast, both of which touch Python objects. The bytes stay valid because info holds
  // the buffer view for the whole function.
  auto record = [&] {
    py::gil_scoped_release unlocked;
    return Record::unpack(bytes);
  }();
  if (!record) {
    raise_dat_error(fmt::format("cannot read {}", Record::kRecordName),
                    dat::DatError(std::move(record).error()));
  }
  return py::cast(std::move(*record));
}

// Pixels as an array of shape (height, width, 4) over the decoder's own buffer: the array owns
// the buffer from here on, and nothing is copied.
py::array image_array(dat::RgbaImage image) {
  // The pixel vector is moved to the heap, so its data pointer stays valid. release() comes only
  // after the capsule exists, so a failure while building the capsule still frees the vector.
  // Strides step width*4 bytes per row, 4 per pixel and 1 per channel: a 2-wide, 3-high image has
  // shape (3, 2, 4) and strides (8, 4, 1).
  auto pixels = std::make_unique<std::vector<std::uint8_t>>(std::move(image.pixels));
  std::uint8_t* data = pixels->data();
  py::capsule owner(pixels.get(),
                    [](void* held) { delete static_cast<std::vector<std::uint8_t>*>(held); });
  pixels.release();
  const auto height = static_cast<py::ssize_t>(image.height);
  const auto width = static_cast<py::ssize_t>(image.width);
  return py::array_t<std::uint8_t>({height, width, py::ssize_t{4}},
                                   {width * 4, py::ssize_t{4}, py::ssize_t{1}}, data, owner);
}

}  // namespace

// Closing leaves database_ empty, and the message follows Python's wording for closed files. Each
// caller holds its own reference for the length of its call, including while the GIL is released.
std::shared_ptr<const dat::DatDatabase> Archive::database() const {
  if (!database_) throw py::value_error("I/O operation on a closed archive");
  return database_;
}

// Sorted on first use and cached on the Archive. The returned reference points into that cache.
const std::vector<std::uint32_t>& Archive::ids() {
  const auto db = database();
  if (!ids_) ids_ = sorted_ids(*db);
  return *ids_;
}

// An object identifier_of cannot read raises KeyError with the object itself as the key, as a dict
// does. A readable id that the archive lacks goes to raise_missing instead.
std::uint32_t Archive::present_id(py::handle id) const {
  const auto db = database();
  const auto value = identifier_of(id);
  if (!value || !db->entries().contains(*value)) {
    if (!value) {
      PyErr_SetObject(PyExc_KeyError, id.ptr());
      throw py::error_already_set();
    }
    raise_missing(*value);
  }
  return *value;
}

// The GIL is released only around the archive read, so other Python threads run during I/O and
// decompression.
dat::DatDatabase::Bytes Archive::fetch(std::uint32_t id) const {
  const auto db = database();
  auto bytes = [&] {
    py::gil_scoped_release unlocked;
    return db->get_file(id);
  }();
  if (!bytes) raise_dat_error("cannot fetch " + dat::did_text(id), bytes.error());
  return std::move(*bytes);
}

// A failure carries its message and the underlying cause to raise_dat_error, which picks the
// Python error class.
template <class Record>
py::object Archive::record(std::uint32_t id) const {
  const auto db = database();
  auto record = [&] {
    py::gil_scoped_release unlocked;
    return dat::read_record<Record>(*db, id);
  }();
  // A fetch fails with the archive's error and raises DatError; bytes that do not read carry
  // the reader's error and raise ReadError.
  if (!record) raise_dat_error(record.error().message(), record.error().cause);
  return py::cast(std::move(*record));
}

namespace {

// Binds the record type itself, an Archive method that reads it by entry id, and a module function
// that reads it from bytes. The docstrings differ only by the record's description.
template <class Record>
void add_record_methods(py::class_<Archive>& archive, py::module_& module, const char* method,
                        const char* reader, const char* what) {
  bind_record<Record>(module);
  archive.def(
      method,
      [](const Archive& self, py::handle id) { return self.record<Record>(self.present_id(id)); },
      py::arg("id"),
      fmt::format("The {} of entry `id`. KeyError when the archive has no such entry, ReadError "
                  "when its bytes do not read as one.",
                  what)
          .c_str());
  module.def(reader, &read_from_buffer<Record>, py::arg("data"),
             fmt::format("The {} that `data` (bytes or any contiguous buffer, as Archive.get "
                         "gives them) holds. ReadError when they do not read as one.",
                         what)
                 .c_str());
}

// The pixels of an entry, or the error that says why there are none.
py::array image_or_raise(const Archive& self, std::uint32_t id, bool surface) {
  // The flag picks the surface or texture decoder. A fetch failure raises DatError, a record that
  // does not read raises ReadError, and any other kind, such as no texture or an undecodable
  // image, raises the image error class.
  const auto db = self.database();
  auto image = [&] {
    py::gil_scoped_release unlocked;
    return surface ? dat::surface_image(*db, id) : dat::texture_image(*db, id);
  }();
  if (image) return image_array(std::move(*image));
  const dat::ImageError& error = image.error();
  switch (error.kind) {
    case dat::ImageError::Kind::Fetch:
      raise_error(ErrorClass::Dat, error.to_string(), error.causes);
    case dat::ImageError::Kind::Read:
      raise_error(ErrorClass::Read, error.to_string(), error.causes);
    case dat::ImageError::Kind::NoTexture:
    case dat::ImageError::Kind::NotAnImage:
    case dat::ImageError::Kind::Decode:
      break;
  }
  raise_error(ErrorClass::Image, error.to_string(), error.causes);
}

}  // namespace

// Header and directory entry types are bound first, so the header property and entry() return
// converted Python objects.
void add_archive(py::module_& module) {
  bind_record<dat::DatHeader>(module);
  bind_record<dat::DatFileEntry>(module);

  py::class_<Archive> archive(module, "Archive", R"(An opened DAT archive (portal or cell).

Use it as a context manager, or call close(): the file is released when the archive is closed
or no longer referenced. Identifiers are ints; `len(a)` counts the entries, `id in a` tests
one, and iterating gives every identifier in ascending order.)");
  archive
      .def_property_readonly("path", [](const Archive& self) { return self.path(); },
                             "The path the archive was opened from.")
      .def_property_readonly("closed", &Archive::closed)
      .def("close", &Archive::close, "Releases the file; later use raises ValueError.")
      .def("__enter__", [](py::object self) { return self; })
      .def(
          "__exit__",
          [](Archive& self, const py::args&) {
            // Returning false lets an exception raised inside the with-block propagate after the
            // archive is closed.
            self.close();
            return false;
          })
      .def("__len__", [](const Archive& self) { return self.database()->entries().size(); })
      .def("__contains__",
           [](const Archive& self, py::handle id) {
             // Non-integers and bools answer False rather than raising, so "x in archive" works
             // for any x, as membership tests do for Python containers.
             if (!PyIndex_Check(id.ptr()) || PyBool_Check(id.ptr())) return false;
             const auto value = identifier_of(id);
             return value && self.database()->entries().contains(*value);
           })
      .def(
          "__iter__",
          [](Archive& self) {
            // keep_alive<0, 1> keeps the Archive alive as long as the iterator, because the
            // iterator walks the Archive's cached vector.
            const std::vector<std::uint32_t>& ids = self.ids();
            return py::make_iterator(ids.begin(), ids.end());
          },
          py::keep_alive<0, 1>())
      .def_property_readonly(
          "header", [](const Archive& self) { return self.database()->header(); },
          "The archive header; its fields are attributes.")
      .def(
          "entry",
          [](const Archive& self, py::handle id) {
            const std::uint32_t value = self.present_id(id);
            return self.database()->entries().at(value);
          },
          py::arg("id"), "The directory entry of `id` (offset, size, flags, ...).")
      .def(
          "get",
          [](const Archive& self, py::handle id) {
            const auto bytes = self.fetch(self.present_id(id));
            return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
          },
          py::arg("id"), "The entry's bytes, decompressed when stored compressed.")
      .def(
          "landblock_info",
          [](const Archive& self, py::handle key) {
            // The key becomes the cell archive's landblock info id (0xAABBFFFE) and then goes
            // through present_id like any other id, so an absent landblock raises KeyError.
            const std::uint32_t id = dat::landblock_info_id(landblock_key_of(key));
            return self.record<dat::LandblockInfo>(self.present_id(py::int_(id)));
          },
          py::arg("key"),
          "The landblock info of landblock `key` (0xAABB, or its text): entry 0xAABBFFFE of a "
          "cell archive.")
      .def(
          "surface_image",
          [](const Archive& self, py::handle id) {
            return image_or_raise(self, self.present_id(id), true);
          },
          py::arg("did"),
          "The pixels surface `did` shows, as vellmar-dat png writes them: a uint8 array of "
          "shape (height, width, 4), RGBA. A solid colour is one pixel.")
      .def(
          "texture_image",
          [](const Archive& self, py::handle id) {
            return image_or_raise(self, self.present_id(id), false);
          },
          py::arg("id"), "The pixels of texture `id`: a uint8 array (height, width, 4), RGBA.")
      .def("__repr__", [](const Archive& self) {
        return fmt::format("<vellmar.Archive '{}'{}>", self.path().string(),
                           self.closed() ? " (closed)" : "");
      });

  add_record_methods<dat::GfxObj>(archive, module, "gfx_obj", "read_gfx_obj", "graphics object");
  add_record_methods<dat::SetupModel>(archive, module, "setup", "read_setup", "setup");
  add_record_methods<dat::Surface>(archive, module, "surface", "read_surface", "surface");
  add_record_methods<dat::SurfaceTexture>(archive, module, "surface_texture",
                                          "read_surface_texture", "surface texture");
  add_record_methods<dat::Texture>(archive, module, "texture", "read_texture", "texture");
  add_record_methods<dat::Palette>(archive, module, "palette", "read_palette", "palette");
  add_record_methods<dat::EnvCell>(archive, module, "env_cell", "read_env_cell", "interior cell");
  // Landblock info gets no id-based Archive method here, since landblock_info above looks it up by
  // landblock key. Only its type and its buffer reader are added.
  bind_record<dat::LandblockInfo>(module);
  module.def("read_landblock_info", &read_from_buffer<dat::LandblockInfo>, py::arg("data"),
             "The landblock info that `data` holds. ReadError when it does not read as one.");

  module.def(
      "open",
      [](const std::filesystem::path& path) {
        // The file is opened without the GIL. The database is then shared, so Archive copies refer
        // to one open archive.
        auto opened = [&] {
          py::gil_scoped_release unlocked;
          return dat::DatDatabase::open(path);
        }();
        if (!opened) raise_open_error(opened.error());
        return Archive(std::make_shared<const dat::DatDatabase>(std::move(*opened)), path);
      },
      py::arg("path"), "Opens the archive at `path` (str or os.PathLike). DatError when it cannot.");
}

}  // namespace vellmar::python
