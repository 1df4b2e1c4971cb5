#pragma once

#include "vellmar/common/byte_cursor.hpp"
#include "vellmar/common/math.hpp"

namespace vellmar::dat {

// Position and orientation of a placed thing: the one frame record of every format.
struct Frame {
  Vector3 origin;
  Quaternion orientation;

  static ReadResult<Frame> read(ByteCursor& cursor);
  bool operator==(const Frame&) const = default;
};

}  // namespace vellmar::dat
