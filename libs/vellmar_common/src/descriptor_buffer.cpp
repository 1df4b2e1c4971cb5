/*
 * Buffers stream output in 64 KiB and writes it to a descriptor through write_all. Every flushing
 * path (overflow, xsputn, sync, finish) empties the buffer through drain. After the first error,
 * drain drops what is buffered and returns false, so the stream goes bad. The class has no
 * destructor of its own, so bytes still buffered reach the descriptor only through sync or finish.
 */
#include <algorithm>

#include "vellmar/common/output_file.hpp"

namespace vellmar {
namespace {

constexpr std::size_t kBufferSize = std::size_t{64} << 10;

}  // namespace

DescriptorBuffer::DescriptorBuffer(int fd) : fd_(fd), buffer_(kBufferSize) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

int DescriptorBuffer::finish() {
  drain();
  return error_;
}

bool DescriptorBuffer::drain() {
  const auto pending = static_cast<std::size_t>(pptr() - pbase());
  // Once an error is kept, pending bytes are discarded, yet the put area is still reset, so later
  // output keeps landing in the buffer and being dropped.
  if (pending != 0 && error_ == 0) error_ = write_all(fd_, std::span(pbase(), pending));
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return error_ == 0;
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type ch) {
  if (!drain()) return traits_type::eof();
  // A flush request (eof) succeeds once the buffer is drained; not_eof tells the stream that
  // nothing failed.
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  *pptr() = traits_type::to_char_type(ch);
  pbump(1);
  return ch;
}

std::streamsize DescriptorBuffer::xsputn(const char* data, std::streamsize count) {
  const auto size = static_cast<std::size_t>(count);
  if (size <= static_cast<std::size_t>(epptr() - pptr())) {
    std::copy_n(data, size, pptr());
    pbump(static_cast<int>(size));
    return count;
  }
  // Larger than the room left: what is buffered goes first, then these bytes without a copy.
  if (!drain()) return 0;
  // The buffer is now empty with full room, so a piece smaller than it is copied on the recursive
  // call. Larger pieces go straight to the descriptor.
  if (size < buffer_.size()) return xsputn(data, count);
  // drain returned true, so error_ was 0 before this write and no earlier error is overwritten.
  error_ = write_all(fd_, std::span(data, size));
  return error_ == 0 ? count : 0;
}

int DescriptorBuffer::sync() {
  return drain() ? 0 : -1;
}

}  // namespace vellmar
