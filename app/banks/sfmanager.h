#pragma once
// TSFMgr: the link to the SoundFont manager library, loaded at run time. Result codes of its own
// (never kept in LastStatus): kOk, kFailed (a manager call failed, its status is in LastStatus,
// or the library cannot be loaded), kNoEntry, kEntryRefused, kDeviceRange.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zk/soundfont/sfman_api.h"

namespace zk::app {

class TSFMgr {
 public:
  enum Result : int { kOk = 0, kFailed = 1, kNoEntry = 500, kEntryRefused = 501, kDeviceRange = 502 };
  // The most times one bank is cleared before giving up on it.
  static constexpr int kMaxClearsPerBank = 256;

  // The library beside the program, else in the installed library folder (empty when neither).
  static std::filesystem::path defaultLibraryPath();
  // Tests and programs may point the manager elsewhere; empty: defaultLibraryPath().
  static inline std::filesystem::path libraryOverride;

  explicit TSFMgr(std::filesystem::path library = {});
  ~TSFMgr();
  TSFMgr(const TSFMgr&) = delete;
  TSFMgr& operator=(const TSFMgr&) = delete;

  int Bind();
  int bindResult() const { return bindResult_; }

  int DeviceCount();  // 0 when the call fails
  int GetDeviceNames(std::vector<std::string>& list, bool withNumbers);
  std::string GetDeviceName(int i);
  // The last device of that name; -1 when none has it.
  int FindDevice(const std::string& name);
  int OpenDevice(int i);
  int CloseDevice();
  // n when bank n holds a SoundFont, else -1.
  int IsBankLoaded(int n);
  // Clears bank n until it reads as empty (at most kMaxClearsPerBank times).
  int ClearBank(int n);
  int ClearAllBanks(bool withBank0);
  int LoadBank(int n, const std::string& path);

  std::string ErrorText() const { return ErrorText(LastStatus); }
  static std::string ErrorText(int status);

  int CurrentDevice = -1;
  bool DeviceOpen = false;
  int LastStatus = 0;

 private:
  template <class F>
  F fn(int i) const {
    return reinterpret_cast<F>(table_[i]);
  }
  void release();

  std::filesystem::path library_;
  void* handle_ = nullptr;
  const zk::sf::SfmAnyFunction* table_ = nullptr;
  int bindResult_ = kFailed;
};

}  // namespace zk::app
