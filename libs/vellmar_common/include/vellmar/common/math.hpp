/*
 * Plain geometric values that archives store. Each has a static read that takes the value from a
 * ByteCursor or gives a ReadError, and each has memberwise equality.
 */
#pragma once

#include "vellmar/common/byte_cursor.hpp"

namespace vellmar {

struct Vector3 {
  float x = 0;
  float y = 0;
  float z = 0;

  static ReadResult<Vector3> read(ByteCursor& cursor);
  // Defaulted equality compares floats exactly: 0 equals -0, and a vector holding a NaN never
  // equals itself.
  bool operator==(const Vector3&) const = default;
};

// The scalar part `w` is stored first.
struct Quaternion {
  float w = 0;
  float x = 0;
  float y = 0;
  float z = 0;

  static ReadResult<Quaternion> read(ByteCursor& cursor);
  bool operator==(const Quaternion&) const = default;
};

struct Plane {
  Vector3 normal;
  float d = 0;

  static ReadResult<Plane> read(ByteCursor& cursor);
  bool operator==(const Plane&) const = default;
};

struct Sphere {
  Vector3 center;
  float radius = 0;

  static ReadResult<Sphere> read(ByteCursor& cursor);
  bool operator==(const Sphere&) const = default;
};

}  // namespace vellmar
