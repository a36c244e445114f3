#pragma once
// The filter's stored state: int32 1, int32 780, then the processor's record; and the registry
// values it keeps under "Zentrik\Kinetra CW\1.1".
#include <memory>

#include "zk/kinetra/processor.h"
#include "zk/shared/settings.h"
#include "zk/shared/streams.h"

namespace zk::kinetra {

inline constexpr std::int32_t kStateVersion = 1;
inline constexpr std::int32_t kStateBuild = 780;
inline constexpr const char* kRegistryKey = "Zentrik\\Kinetra CW";
inline constexpr const char* kProfileName = "1.1";
inline constexpr const char* kLastValue = "Last";

// The module's settings: profile kRegistryKey, kProfileName.
shared::Settings& settings();

// Int32 words through a byte stream.
class StreamSink : public RecordSink {
 public:
  explicit StreamSink(shared::CUniStream& s) : s_(s) {}
  void PutInt32(std::int32_t v) override { ok_ = shared::writeInt32(s_, v) && ok_; }
  bool ok() const { return ok_; }

 private:
  shared::CUniStream& s_;
  bool ok_ = true;
};
class StreamSource : public RecordSource {
 public:
  explicit StreamSource(shared::CUniStream& s) : s_(s) {}
  bool GetInt32(std::int32_t& v) override { return shared::readInt32(s_, v); }

 private:
  shared::CUniStream& s_;
};

// False when a byte could not be written.
bool WriteFilterState(shared::CUniStream& out, const VelocityProcessor& p);
// Null for a state cut short or of an unknown type.
std::unique_ptr<VelocityProcessor> ReadFilterState(shared::CUniStream& in);
// The bytes WriteFilterState writes.
std::int32_t FilterStateSize(const VelocityProcessor& p);

}  // namespace zk::kinetra
