#include "vellmar/dat/graphics.hpp"

namespace vellmar::dat {

ReadResult<Frame> Frame::read(ByteCursor& cursor) {
  return cursor.record<Frame>("Frame", [](RecordReader& r) {
    return Frame{.origin = r.field("origin", Vector3::read),
                 .orientation = r.field("orientation", Quaternion::read)};
  });
}

}  // namespace vellmar::dat
