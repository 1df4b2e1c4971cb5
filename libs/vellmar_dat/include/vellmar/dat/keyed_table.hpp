#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

namespace vellmar::dat {

// A table read from stored (key, value) entries: one entry per distinct key, and a key that
// repeats keeps the value stored later. The entries live sorted by key in one flat vector, so
// building a table from a stored list costs one allocation and, for the usual ascending keys,
// no sorting at all. Iterate it like a map of pairs; the order (ascending key) is incidental.
template <class Key, class Value>
class KeyedTable {
 public:
  using value_type = std::pair<Key, Value>;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  KeyedTable() = default;
  // `entries` in stored order.
  explicit KeyedTable(std::vector<value_type> entries) : entries_(std::move(entries)) {
    keep_last_of_each_key();
  }
  KeyedTable(std::initializer_list<value_type> entries)
      : KeyedTable(std::vector<value_type>(entries)) {}

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  // The value under `key`, or null.
  const Value* find(const Key& key) const {
    const auto it = lower_bound(key);
    return it != entries_.end() && it->first == key ? &it->second : nullptr;
  }
  bool contains(const Key& key) const { return find(key) != nullptr; }

  // Replaces the value under `key`, or adds it.
  void insert_or_assign(const Key& key, Value value) {
    auto it = lower_bound(key);
    if (it != entries_.end() && it->first == key) {
      it->second = std::move(value);
    } else {
      entries_.insert(it, value_type{key, std::move(value)});
    }
  }

  bool operator==(const KeyedTable&) const = default;

 private:
  typename std::vector<value_type>::iterator lower_bound(const Key& key) {
    return std::lower_bound(entries_.begin(), entries_.end(), key,
                            [](const value_type& entry, const Key& k) { return entry.first < k; });
  }
  const_iterator lower_bound(const Key& key) const {
    return std::lower_bound(entries_.begin(), entries_.end(), key,
                            [](const value_type& entry, const Key& k) { return entry.first < k; });
  }

  void keep_last_of_each_key() {
    const auto by_key = [](const value_type& a, const value_type& b) { return a.first < b.first; };
    const bool strictly_ascending =
        std::adjacent_find(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
          return !(a.first < b.first);
        }) == entries_.end();
    if (strictly_ascending) return;
    // Stable, so that among equal keys the stored order survives and the last one is kept.
    std::stable_sort(entries_.begin(), entries_.end(), by_key);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const bool superseded = i + 1 < entries_.size() && entries_[i + 1].first == entries_[i].first;
      if (superseded) continue;
      if (kept != i) entries_[kept] = std::move(entries_[i]);
      ++kept;
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
  }

  std::vector<value_type> entries_;
};

}  // namespace vellmar::dat
