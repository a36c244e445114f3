/*
 * Answers version queries about the module it is built into, using build-time constants instead of
 * reading the file. Load succeeds only for that module's own path; until then the getters return
 * empty text or false, and Free brings that state back.
 */
#include "zk/shared/version_info.h"

#include <dlfcn.h>

#include <cstdio>
#include <system_error>

#include "zentrik_version.h"

namespace zk::shared {

namespace {
// Two 16-bit values in one number: 0x0409 in the high half, 1200 in the low.
constexpr std::uint32_t kLanguageCodePage = 0x0409u * 65536u + 1200u;
}

std::filesystem::path CVersionInfo::ModulePath() {
  Dl_info info{};
  // Looking up a function of this class finds the module that holds it, which may be a library and
  // not the program.
  if (::dladdr(reinterpret_cast<void*>(&CVersionInfo::ModulePath), &info) == 0 || !info.dli_fname) return {};
  std::error_code ec;
  auto p = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::filesystem::path(info.dli_fname) : p;
}

std::string CVersionInfo::FormatVersion(std::uint32_t ms, std::uint32_t ls) {
  char buf[48];
  // ms 0x00020003 and ls 0x00040000 give "2,3,4,0".
  std::snprintf(buf, sizeof buf, "%u,%u,%u,%u", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
  return buf;
}

int CVersionInfo::Load(const std::filesystem::path& path) {
  // Done first, so a failed Load leaves nothing loaded.
  Free();
  std::error_code ec;
  const auto self = ModulePath();
  // Compares the files themselves, so a link to the module matches too.
  if (path.empty() || self.empty() || !std::filesystem::equivalent(path, self, ec) || ec) return 0;
  fixed_ = FixedFileInfo{};
  fixed_.fileVersionMS = fixed_.productVersionMS = (std::uint32_t(ZK_VERSION_MAJOR) << 16) | ZK_VERSION_MINOR;
  fixed_.fileVersionLS = fixed_.productVersionLS = std::uint32_t(ZK_VERSION_PATCH) << 16;
  languageCodePage_ = kLanguageCodePage;
  loaded_ = true;
  return 1;
}

std::string CVersionInfo::GetString(std::string_view name, std::uint32_t languageCodePage) const {
  if (!loaded_) return {};
  // 0 accepts whichever language is loaded.
  if (languageCodePage != 0 && languageCodePage != languageCodePage_) return {};
  if (name == "FileVersion" || name == "ProductVersion")
    return std::to_string(ZK_VERSION_MAJOR) + "." + std::to_string(ZK_VERSION_MINOR) + "." +
           std::to_string(ZK_VERSION_PATCH) + ".0";
  if (name == "CompanyName") return "Zentrik";
  if (name == "ProductName") return ModulePath().stem().string();
  return {};
}

bool CVersionInfo::GetFixedInfo(FixedFileInfo& out) const {
  if (!loaded_) return false;
  out = fixed_;
  return true;
}

std::string CVersionInfo::GetFileVersionText() const {
  return loaded_ ? FormatVersion(fixed_.fileVersionMS, fixed_.fileVersionLS) : std::string();
}

std::string CVersionInfo::GetProductVersionText() const {
  return loaded_ ? FormatVersion(fixed_.productVersionMS, fixed_.productVersionLS) : std::string();
}

void CVersionInfo::Free() {
  loaded_ = false;
  languageCodePage_ = 0;
}

}  // namespace zk::shared
