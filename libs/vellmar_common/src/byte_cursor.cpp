/*
 * Gives a failed field its "While parsing field" frame and clears the fresh-failure flag, so this
 * reader adds only one frame per failure.
 */
#include "vellmar/common/byte_cursor.hpp"

#include <fmt/format.h>

namespace vellmar {

void RecordReader::add_field_frame(std::string_view field, const std::source_location& where) {
  error_->add_frame(fmt::format("While parsing field '{}' in {}", field, record_name_), where);
  fresh_failure_ = false;
}

}  // namespace vellmar
