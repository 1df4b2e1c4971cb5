/*
 * Decodes the geometric value types from a byte cursor, each as a named record whose fields are
 * read one after another through RecordReader. Plane and Sphere read a nested Vector3 as one of
 * their fields. The fields in a braced initializer are evaluated left to right, so the order
 * written here is the order of the bytes.
 */
#include "vellmar/common/math.hpp"

namespace vellmar {

ReadResult<Vector3> Vector3::read(ByteCursor& cursor) {
  return cursor.record<Vector3>("Vector3", [](RecordReader& r) {
    return Vector3{.x = r.field("x", &ByteCursor::read_f32),
                   .y = r.field("y", &ByteCursor::read_f32),
                   .z = r.field("z", &ByteCursor::read_f32)};
  });
}

ReadResult<Quaternion> Quaternion::read(ByteCursor& cursor) {
  return cursor.record<Quaternion>("Quaternion", [](RecordReader& r) {
    // w comes before x, y and z, so the stored layout puts the scalar part first.
    return Quaternion{.w = r.field("w", &ByteCursor::read_f32),
                      .x = r.field("x", &ByteCursor::read_f32),
                      .y = r.field("y", &ByteCursor::read_f32),
                      .z = r.field("z", &ByteCursor::read_f32)};
  });
}

ReadResult<Plane> Plane::read(ByteCursor& cursor) {
  return cursor.record<Plane>("Plane", [](RecordReader& r) {
    return Plane{.normal = r.field("normal", Vector3::read),
                 .d = r.field("d", &ByteCursor::read_f32)};
  });
}

ReadResult<Sphere> Sphere::read(ByteCursor& cursor) {
  return cursor.record<Sphere>("Sphere", [](RecordReader& r) {
    return Sphere{.center = r.field("center", Vector3::read),
                  .radius = r.field("radius", &ByteCursor::read_f32)};
  });
}

}  // namespace vellmar
