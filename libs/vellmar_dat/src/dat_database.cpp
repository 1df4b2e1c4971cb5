#include "vellmar/dat/dat_database.hpp"

#include <unistd.h>

namespace vellmar::dat {

DatDatabase::DatDatabase(DatDatabase&& other) noexcept
    : header_(other.header_), entries_(std::move(other.entries_)), fd_(std::exchange(other.fd_, -1)) {}

DatDatabase& DatDatabase::operator=(DatDatabase&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    header_ = other.header_;
    entries_ = std::move(other.entries_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

DatDatabase::~DatDatabase() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vellmar::dat
