#include <dlfcn.h>

#include <filesystem>

#include "zk/duzuve/sfedit.h"
#include "zk/patchlist/patchlist.h"

namespace fs = std::filesystem;

namespace zk::duzuve {

TSFEdit::TSFEdit(std::string libraryName)
    : libraryName_(libraryName.empty() ? std::string(zk::sf::kSfEditLibraryName) : std::move(libraryName)) {
  Bind();
}

TSFEdit::~TSFEdit() { release(); }

void TSFEdit::release() {
  bound_ = false;
  entry_ = nullptr;
  if (library_) dlclose(library_);
  library_ = nullptr;
}

bool TSFEdit::Bind() {
  release();
  std::vector<fs::path> candidates;
  if (libraryName_.find('/') != std::string::npos) {
    candidates.emplace_back(libraryName_);
  } else {
    candidates.push_back(zk::patchlist::programFolder() / libraryName_);
#ifdef ZK_INSTALLED_LIB_DIR
    candidates.push_back(fs::path(ZK_INSTALLED_LIB_DIR) / libraryName_);
#endif
  }
  for (const auto& c : candidates) {
    std::error_code ec;
    if (!fs::is_regular_file(c, ec)) continue;
    library_ = dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_) break;
  }
  if (!library_) return false;
  entry_ = static_cast<zk::sf::SfEntryFunction*>(dlsym(library_, zk::sf::kSfEditEntrySymbol));
  if (!entry_ || !*entry_ || (*entry_)(zk::sf::kSfEditVersion, table_) != 0) {
    release();
    return false;
  }
  bound_ = true;
  return true;
}

}  // namespace zk::duzuve
