/*
 * Presents one binary value under the current user's Software key as a stream. The constructor
 * creates the key and loads the value into memory; reads and writes then touch only that memory.
 * Flush, which the destructor also calls, stores it back if something was written.
 */
#include "zk/shared/registry_stream.h"

namespace zk::shared {

namespace {
constexpr std::string_view kSoftware = "Software\\";
}

CUniRegistry::CUniRegistry(std::string_view keyPath, std::string_view valueName, reg::Registry* registry)
    : registry_(registry), path_(std::string(kSoftware) + std::string(keyPath)), value_(valueName) {
  open_ = !keyPath.empty() && this->registry().createKey(reg::Root::CurrentUser, path_) == reg::Status::Ok;
  if (!open_) return;
  if (auto v = this->registry().getBinary(reg::Root::CurrentUser, path_, value_); v && !v->empty()) {
    memory_ = MemoryFile(std::move(*v));
  }
}

CUniRegistry::~CUniRegistry() { Flush(); }

reg::Registry& CUniRegistry::registry() const { return registry_ ? *registry_ : reg::Registry::instance(); }

std::int32_t CUniRegistry::doWrite(const void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  if (!writing_) {
    // The first write after opening or Rewind cuts off everything behind the position, so a
    // shorter new value leaves no tail of the old one.
    memory_.truncate(memory_.position());
    writing_ = true;
  }
  memory_.write(buffer, static_cast<std::size_t>(count));
  dirty_ = true;
  return count;
}

std::int32_t CUniRegistry::doRead(void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  return static_cast<std::int32_t>(memory_.read(buffer, static_cast<std::size_t>(count)));
}

void CUniRegistry::Rewind() {
  memory_.seek(0);
  writing_ = false;
}

bool CUniRegistry::Flush() {
  if (!dirty_) return true;
  if (!open_) return false;
  // On failure dirty_ stays set, so a later Flush tries again. The destructor has nobody to report
  // to, so call Flush to learn the result.
  if (registry().setBinary(reg::Root::CurrentUser, path_, value_, memory_.data()) != reg::Status::Ok) return false;
  dirty_ = false;
  return true;
}

std::string CUniRegistry::profileKeyPath(const reg::Profile& profile) {
  std::string p = profile.keyPath();
  // The constructor puts this prefix in front again, so the result can be passed to it directly.
  if (p.size() >= kSoftware.size() && p.compare(0, kSoftware.size(), kSoftware) == 0) p.erase(0, kSoftware.size());
  return p;
}

}  // namespace zk::shared
