#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

namespace vellmar::dat {

// An owned list of plain values that keeps up to N of them inside itself and moves to the heap
// only past that. Geometry records hold many short lists (a triangle's three vertex ids, a
// vertex's one or two texture pairs, a tree node's few polygon ids); keeping those inline spares
// an allocation per list when a graphics object is decoded.
//
// Out of memory: the library's readers grow a list only through `resize`, which returns false
// when the room cannot be had (the reader then fails with an error value), so no library call
// ends the process or throws for want of memory. The members a caller uses to build or copy
// records (copies, `assign`, `reserve`, `push_back`) behave as std::vector's, the lists beside
// them in the same records: they throw std::bad_alloc. None of them aborts.
template <class T, std::size_t N>
class SmallList {
  static_assert(std::is_trivially_copyable_v<T>, "SmallList holds plain values");
  static_assert(N > 0);

 public:
  using value_type = T;
  using size_type = std::size_t;
  using iterator = T*;
  using const_iterator = const T*;
  using reference = T&;
  using const_reference = const T&;

  SmallList() = default;
  SmallList(std::initializer_list<T> values) { copy_from(values.begin(), values.size()); }
  SmallList(std::span<const T> values) { copy_from(values.data(), values.size()); }
  SmallList(const std::vector<T>& values) { copy_from(values.data(), values.size()); }
  SmallList(const SmallList& other) { copy_from(other.data(), other.size()); }
  SmallList(SmallList&& other) noexcept { take(other); }
  SmallList& operator=(const SmallList& other) {
    if (this != &other) copy_from(other.data(), other.size());
    return *this;
  }
  SmallList& operator=(SmallList&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~SmallList() { release(); }

  // `count` values, each value-initialised, replacing the contents. Returns false when the
  // room cannot be had.
  [[nodiscard]] bool resize(std::size_t count) {
    if (count > capacity_ && !grow(count)) return false;
    if (count > size_) std::fill(data() + size_, data() + count, T{});
    size_ = static_cast<std::uint32_t>(count);
    return true;
  }
  // `count` copies of `value`, replacing the contents.
  void assign(std::size_t count, const T& value) {
    if (!resize(count)) throw std::bad_alloc();
    std::fill(begin(), end(), value);
  }
  void reserve(std::size_t capacity) {
    if (capacity > capacity_ && !grow(capacity)) throw std::bad_alloc();
  }
  void push_back(const T& value) {
    if (size_ == capacity_ && !grow(std::max<std::size_t>(capacity_ * 2, N))) {
      throw std::bad_alloc();
    }
    data()[size_++] = value;
  }
  void clear() { size_ = 0; }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return on_heap() ? heap_ : inline_; }
  const T* data() const { return on_heap() ? heap_ : inline_; }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T& front() { return data()[0]; }
  T& back() { return data()[size_ - 1]; }
  const T& front() const { return data()[0]; }
  const T& back() const { return data()[size_ - 1]; }
  operator std::span<const T>() const { return {data(), size_}; }

  friend bool operator==(const SmallList& a, const SmallList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  bool on_heap() const { return capacity_ > N; }

  void copy_from(const T* values, std::size_t count) {
    if (count > capacity_ && !grow(count)) throw std::bad_alloc();
    if (count != 0) std::memmove(data(), values, count * sizeof(T));
    size_ = static_cast<std::uint32_t>(count);
  }

  bool grow(std::size_t capacity) {
    if (capacity > UINT32_MAX) return false;
    auto* bigger = static_cast<T*>(std::malloc(capacity * sizeof(T)));
    if (bigger == nullptr) return false;
    if (size_ != 0) std::memcpy(bigger, data(), size_ * sizeof(T));
    release();
    heap_ = bigger;
    capacity_ = static_cast<std::uint32_t>(capacity);
    return true;
  }

  void release() {
    if (on_heap()) std::free(heap_);
    capacity_ = N;
  }

  // Leaves `other` empty and inline.
  void take(SmallList& other) {
    if (other.on_heap()) {
      heap_ = other.heap_;
    } else {
      std::memcpy(inline_, other.inline_, other.size_ * sizeof(T));
    }
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.size_ = 0;
    other.capacity_ = N;
  }

  union {
    T inline_[N]{};
    T* heap_;
  };
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = N;
};

}  // namespace vellmar::dat
