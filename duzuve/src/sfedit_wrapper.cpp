/*
 * Loads the engine library at run time and fills the function table that the dump calls through.
 * Bind looks for the file, opens it and calls its entry function; if a step fails, the object
 * stays unbound.
 */
#include <dlfcn.h>

#include <atomic>
#include <filesystem>

#include "zk/duzuve/sfedit.h"
#include "zk/patchlist/patchlist.h"

namespace fs = std::filesystem;

namespace zk::duzuve {
namespace {
// Handed to the engine in Bind, so a function set later reaches only engines bound after that.
std::atomic<zk::sf::SfLogFunction> gEngineLog{nullptr};
}  // namespace

TSFEdit::TSFEdit(std::string libraryName)
    : libraryName_(libraryName.empty() ? std::string(zk::sf::kSfEditLibraryName) : std::move(libraryName)) {
  Bind();
}

TSFEdit::~TSFEdit() { release(); }

void TSFEdit::release() {
  // The pointers lead into the library, so they are cleared before it is closed.
  bound_ = false;
  entry_ = nullptr;
  openError_ = nullptr;
  if (library_) dlclose(library_);
  library_ = nullptr;
}

bool TSFEdit::Bind() {
  release();
  std::vector<fs::path> candidates;
  // A name with a slash is the sole candidate. Other names are tried in fixed folders, without the
  // system's library search.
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
  // The symbol is a variable holding the function's address, hence the double check and
  // dereference.
  entry_ = static_cast<zk::sf::SfEntryFunction*>(dlsym(library_, zk::sf::kSfEditEntrySymbol));
  if (!entry_ || !*entry_ || (*entry_)(zk::sf::kSfEditVersion, table_) != 0) {
    release();
    return false;
  }
  openError_ = reinterpret_cast<zk::sf::SfOpenErrorFn>(dlsym(library_, zk::sf::kSfEditOpenErrorSymbol));
  if (auto setLog = reinterpret_cast<zk::sf::SfSetLogFn>(dlsym(library_, zk::sf::kSfEditSetLogSymbol)))
    setLog(gEngineLog.load());
  bound_ = true;
  return true;
}

std::string TSFEdit::openError() const {
  const char* text = bound_ && openError_ ? openError_() : nullptr;
  return text ? std::string(text) : std::string();
}

void setEngineLog(zk::sf::SfLogFunction log) { gEngineLog.store(log); }

}  // namespace zk::duzuve
