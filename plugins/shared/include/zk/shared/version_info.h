#pragma once
// Version information of a module. Modules here carry no version resources: the only file that
// has any is the plug-in module holding this code, and its version is the build's (fourth number
// 0), under language 0x0409 and code page 1200.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zk::shared {

// The fixed version record: 13 words in the platform's order.
struct FixedFileInfo {
  std::uint32_t signature = 0xFEEF04BD;
  std::uint32_t structVersion = 0x00010000;
  std::uint32_t fileVersionMS = 0, fileVersionLS = 0;
  std::uint32_t productVersionMS = 0, productVersionLS = 0;
  std::uint32_t fileFlagsMask = 0x3F, fileFlags = 0;
  std::uint32_t fileOS = 0x00040004;  // 32-bit Windows NT
  std::uint32_t fileType = 2;         // a library
  std::uint32_t fileSubtype = 0, fileDateMS = 0, fileDateLS = 0;
};

class CVersionInfo {
 public:
  CVersionInfo() = default;
  ~CVersionInfo() { Free(); }

  // 1 when path is this module's file, else 0 (and nothing loaded).
  int Load(const std::filesystem::path& path);
  // "FileVersion", "ProductVersion", "ProductName", "CompanyName" under the language and code page
  // given (the loaded one for 0); empty when nothing is loaded or the name is unknown.
  std::string GetString(std::string_view name, std::uint32_t languageCodePage = 0) const;
  std::string GetFileVersion() const { return GetString("FileVersion", 0); }
  bool GetFixedInfo(FixedFileInfo& out) const;
  // "%u,%u,%u,%u" of the fixed record; empty when nothing is loaded.
  std::string GetFileVersionText() const;
  std::string GetProductVersionText() const;
  void Free();

  std::uint32_t languageCodePage() const { return languageCodePage_; }

  // The file of the module that holds this code (the plug-in library, or a program linking it).
  static std::filesystem::path ModulePath();
  static std::string FormatVersion(std::uint32_t ms, std::uint32_t ls);

 private:
  bool loaded_ = false;
  std::uint32_t languageCodePage_ = 0;
  FixedFileInfo fixed_;
};

}  // namespace zk::shared
