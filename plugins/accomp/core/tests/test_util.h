/*
 * Gives each test object its own uniquely named directory for files and registries.
 */
#pragma once
// A private temporary folder removed with the fixture.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "zk/files.h"

namespace zk::accomp::test {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (privateTempDir() / "accomp-XXXXXX").string();
    // mkdtemp fills in the X's in place, hence the writable string.
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempDir() {
    // The error_code overload reports failures without throwing from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace zk::accomp::test
