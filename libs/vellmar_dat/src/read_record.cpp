/*
 * Builds the text of a record error: a headline naming the id and whether fetching or reading
 * failed, then the chain of underlying causes, which to_string joins with ": ".
 */
#include "vellmar/dat/read_record.hpp"

#include <fmt/format.h>

#include "vellmar/dat/ids.hpp"

namespace vellmar::dat {

std::string RecordError::message() const {
  if (step == Step::Fetch) return "cannot fetch " + did_text(id);
  return fmt::format("cannot read {} as {}", did_text(id), record);
}

std::vector<std::string> RecordError::causes() const {
  std::vector<std::string> out{cause.to_string()};
  for (std::string& inner : cause.causes())
    out.push_back(std::move(inner));
  return out;
}

std::string RecordError::to_string() const {
  std::string out = message();
  for (const std::string& inner : causes())
    out += ": " + inner;
  return out;
}

}  // namespace vellmar::dat
