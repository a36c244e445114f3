#pragma once
// A byte stream held in one binary registry value under HKEY_CURRENT_USER\Software\<keyPath>.
// The value's bytes are read into memory when the stream is made; what is written replaces them
// when the stream is flushed or destroyed. A stream that was only read writes nothing back.
#include <algorithm>
#include <string>
#include <string_view>

#include "zk/reg/registry.h"
#include "zk/shared/streams.h"

namespace zk::shared {

class CUniRegistry : public CUniStream {
 public:
  // keyPath lies below "Software" (e.g. "Zentrik\\Cyclet\\Cyclet"). registry nullptr: the user's.
  CUniRegistry(std::string_view keyPath, std::string_view valueName, reg::Registry* registry = nullptr);
  ~CUniRegistry() override;

  // Stores what was written as the value's whole data. True when there was nothing to store or
  // it was stored; false when the key could not be opened or the registry refused the write.
  bool Flush();
  // Back to the start (for reading again, or for writing a new content).
  void Rewind();

  bool keyOpen() const { return open_; }
  const MemoryFile& memory() const { return memory_; }
  std::int64_t remaining() const override {
    return static_cast<std::int64_t>(memory_.size() - std::min(memory_.position(), memory_.size()));
  }

  // "Software\<key>\<profile>" of a profile as the key path this stream takes.
  static std::string profileKeyPath(const reg::Profile& profile);

 protected:
  // Writing starts a new content: the first write (or one after a rewind) cuts what followed.
  std::int32_t doWrite(const void* buffer, std::int32_t count) override;
  std::int32_t doRead(void* buffer, std::int32_t count) override;

 private:
  reg::Registry& registry() const;

  reg::Registry* registry_;
  std::string path_;  // below HKEY_CURRENT_USER
  std::string value_;
  MemoryFile memory_;
  bool open_ = false;
  bool writing_ = false;  // a write since the last rewind: the tail after it is cut
  bool dirty_ = false;
};

}  // namespace zk::shared
