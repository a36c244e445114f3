#pragma once
// The link to the SoundFont editor engine: loads the engine library at run time, takes its
// "SFEditEngine" cell and has the entry fill the function table.
#include <string>

#include "zk/soundfont/sfedit_api.h"

namespace zk::duzuve {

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

 private:
  void release();

  void* library_ = nullptr;
  zk::sf::SfEntryFunction* entry_ = nullptr;
  zk::sf::SfAnyFunction table_[zk::sf::kSfEditTableSize] = {};
  std::string libraryName_;
  bool bound_ = false;
};

}  // namespace zk::duzuve
