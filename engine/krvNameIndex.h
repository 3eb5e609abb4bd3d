// The entries of one directory by exact long name: an open-addressing table
// of pointers to the entries, whose own names are the keys, so that it
// holds no copy of a name and costs about 12 bytes an entry (a node-based
// map costs four times that).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace engine {

template <class Entry>
class TNameIndex {
 public:
  // The entry of exactly that name; null when there is none.
  Entry* Find(std::u16string_view name) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = Home(name);; i = Next(i)) {
      Entry* entry = slots_[i];
      if (!entry) return nullptr;
      if (entry->LongName == name) return entry;
    }
  }

  // Adds an entry whose name the index does not hold yet.
  void Add(Entry* entry) {
    if ((count_ + 1) * 4 > slots_.size() * 3) Grow();
    Place(entry);
    ++count_;
  }

 private:
  size_t Home(std::u16string_view name) const { return std::hash<std::u16string_view>{}(name) & (slots_.size() - 1); }
  size_t Next(size_t i) const { return (i + 1) & (slots_.size() - 1); }

  void Place(Entry* entry) {
    size_t i = Home(entry->LongName);
    while (slots_[i]) i = Next(i);
    slots_[i] = entry;
  }

  void Grow() {
    std::vector<Entry*> old(slots_.empty() ? 8 : slots_.size() * 2, nullptr);
    old.swap(slots_);
    for (Entry* entry : old) {
      if (entry) Place(entry);
    }
  }

  std::vector<Entry*> slots_;  // a power of two of them, at most three quarters used
  size_t count_ = 0;
};

}  // namespace engine
