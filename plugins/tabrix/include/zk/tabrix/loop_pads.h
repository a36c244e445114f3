#pragma once
// Quick pads: up to ten loops kept in the filter, each the bytes of a loop-form state stream and,
// when those bytes read as a loop, the loop made ready to play (patterns read), so a switch on the
// playback thread only swaps values in.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zk/shared/streams.h"

namespace zk::tabrix {

// A loop read whole with its pattern files loaded; immutable once made.
struct PreparedLoop;

class LoopPadStore {
 public:
  struct Entry {
    std::uint32_t pad = 0;
    std::string data;                          // a loop-form state stream
    std::shared_ptr<const PreparedLoop> loop;  // null when data do not read as a loop
    friend bool operator==(const Entry& a, const Entry& b) { return a.pad == b.pad && a.data == b.data; }
  };

  // The pad's entry, made at the end of the list when missing, now holding data and loop.
  void Store(std::uint32_t pad, std::string data, std::shared_ptr<const PreparedLoop> loop);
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
};

}  // namespace zk::tabrix
