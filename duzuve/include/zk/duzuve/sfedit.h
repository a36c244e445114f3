#pragma once
// The link to the SoundFont editor engine: loads the engine library at run time, takes its
// "SFEditEngine" cell and has the entry fill the function table.
#include <string>

#include "zk/soundfont/sfedit_api.h"

namespace zk::duzuve {

// Where the engine's library messages (libinstpatch's GLib log) go: the program installs its log
// here before binding; nullptr drops them. Engines bound later pick up the current function.
void setEngineLog(zk::sf::SfLogFunction log);

class TSFEdit {
 public:
  // A bare file name is looked for in the program's folder, then in the installed library folder.
  explicit TSFEdit(std::string libraryName = zk::sf::kSfEditLibraryName);
  ~TSFEdit();
  TSFEdit(const TSFEdit&) = delete;
  TSFEdit& operator=(const TSFEdit&) = delete;

  // Frees a library loaded before and loads it again; true when the table was filled.
  bool Bind();
  bool bound() const { return bound_; }
  const std::string& libraryName() const { return libraryName_; }

  // The table function in slot i, cast to its signature. Only valid when bound.
  // The table itself (slots can be wrapped, for instance to watch the calls).
  zk::sf::SfAnyFunction* table() { return table_; }

  template <class F>
  F fn(int i) const {
    return reinterpret_cast<F>(table_[i]);
  }

  // Why the engine refused the last open on this thread; empty when it does not say.
  std::string openError() const;

 private:
  void release();

  void* library_ = nullptr;
  zk::sf::SfEntryFunction* entry_ = nullptr;
  zk::sf::SfAnyFunction table_[zk::sf::kSfEditTableSize] = {};
  zk::sf::SfOpenErrorFn openError_ = nullptr;
  std::string libraryName_;
  bool bound_ = false;
};

}  // namespace zk::duzuve
