#pragma once
// Quick pads: up to ten loops kept in the filter, each the bytes of a loop-form state stream.
// Switching saves the playing loop into the pad being left and loads the pad being selected.
#include <cstdint>
#include <string>
#include <vector>

#include "zk/shared/streams.h"

namespace zk::tabrix {

class ITabrix;

class LoopPadStore {
 public:
  struct Entry {
    std::uint32_t pad = 0;
    std::string data;  // a loop-form state stream
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  void SetOwner(ITabrix* owner) { owner_ = owner; }

  // The owner's loop into the pad's entry (made at the end of the list when missing).
  void SavePad(std::uint32_t pad);
  // The pad's loop into the owner; nothing for a pad without an entry.
  void LoadPad(std::uint32_t pad, bool restart);
  Entry* Find(std::uint32_t pad);
  const Entry* Find(std::uint32_t pad) const;
  Entry& Append(std::uint32_t pad);

  // The record: version 1, count, then per entry pad index, data length and data.
  bool Write(shared::CUniStream& s) const;

  const std::vector<Entry>& entries() const { return entries_; }
  void assign(std::vector<Entry> entries) { entries_ = std::move(entries); }
  void clear() { entries_.clear(); }

 private:
  std::vector<Entry> entries_;
  ITabrix* owner_ = nullptr;
};

}  // namespace zk::tabrix
