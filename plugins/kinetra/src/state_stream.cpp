/*
 * Puts a processor's state behind two leading integers, version and build, and reads it back in
 * the same order. The size is found by running the real writer into a throwaway stream, so size
 * and content cannot drift apart.
 */
#include "zk/kinetra/state_stream.h"

namespace zk::kinetra {

shared::Settings& settings() {
  static shared::Settings s(kRegistryKey, kProfileName);
  return s;
}

bool WriteFilterState(shared::CUniStream& out, const VelocityProcessor& p) {
  StreamSink sink(out);
  sink.PutInt32(kStateVersion);
  sink.PutInt32(kStateBuild);
  p.Save(sink);
  return sink.ok();
}

std::unique_ptr<VelocityProcessor> ReadFilterState(shared::CUniStream& in) {
  StreamSource source(in);
  std::int32_t version = 0, build = 0;  // both ignored
  if (!source.GetInt32(version) || !source.GetInt32(build)) return nullptr;
  return ReadProcessor(source);
}

std::int32_t FilterStateSize(const VelocityProcessor& p) {
  shared::CUniStream counter;
  WriteFilterState(counter, p);
  return counter.bytesWritten();
}

}  // namespace zk::kinetra
