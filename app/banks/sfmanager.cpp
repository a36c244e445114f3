/*
 * Loads the SoundFont manager library at run time and wraps its function table in checked calls.
 * Bind fetches the table; until it succeeds table_ is null and the device and bank methods give up
 * early. OpenDevice sets CurrentDevice, which the bank calls pass on, so it has to come before
 * them. The library's answer to the latest call stays in LastStatus until another call replaces
 * it.
 */
#include "sfmanager.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "zk/patchlist/patchlist.h"

namespace fs = std::filesystem;

namespace zk::app {

// The copy beside the program wins over the installed one. The error_code overload makes an
// unreadable folder count as "not there" instead of throwing.
fs::path TSFMgr::defaultLibraryPath() {
  std::vector<fs::path> candidates{zk::patchlist::programFolder() / zk::sf::kSfManLibraryName};
#ifdef ZK_INSTALLED_LIB_DIR
  candidates.push_back(fs::path(ZK_INSTALLED_LIB_DIR) / zk::sf::kSfManLibraryName);
#endif
  for (const auto& c : candidates) {
    std::error_code ec;
    if (fs::is_regular_file(c, ec)) return c;
  }
  return {};
}

// The path is taken from the argument, then libraryOverride, then the default search. A failed
// bind does not throw; callers ask bindResult().
TSFMgr::TSFMgr(fs::path library) : library_(std::move(library)) {
  if (library_.empty()) library_ = libraryOverride.empty() ? defaultLibraryPath() : libraryOverride;
  Bind();
}

// CloseDevice calls through table_, so it must run before release() unloads the library.
TSFMgr::~TSFMgr() {
  if (DeviceOpen) CloseDevice();
  release();
}

// Can be called repeatedly. The table came from the library, so the pointer is dropped before the
// code behind it is unloaded.
void TSFMgr::release() {
  table_ = nullptr;
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}

int TSFMgr::Bind() {
  release();
  bindResult_ = kFailed;
  if (library_.empty()) return bindResult_;
  // RTLD_NOW resolves the library's functions here, so a missing one fails the bind rather than a
  // later call.
  handle_ = dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) return bindResult_;
  auto entry = reinterpret_cast<zk::sf::SfmEntryFunction>(dlsym(handle_, zk::sf::kSfManEntrySymbol));
  if (!entry) {
    release();
    return bindResult_ = kNoEntry;
  }
  const zk::sf::SfmAnyFunction* table = nullptr;
  // The table is kept in a local until the entry function accepts the version, so table_ is set
  // only when bindResult_ is kOk.
  if (entry(zk::sf::kSfManVersion, &table) != 0 || !table) {
    release();
    return bindResult_ = kEntryRefused;
  }
  table_ = table;
  return bindResult_ = kOk;
}

int TSFMgr::DeviceCount() {
  if (!table_) return 0;
  std::uint16_t count = 0;
  LastStatus = fn<zk::sf::SfmCountFn>(zk::sf::kSfmDeviceCount)(&count);
  return LastStatus == 0 ? count : 0;
}

std::string TSFMgr::GetDeviceName(int i) {
  if (!table_ || i < 0) return {};
  std::uint8_t caps[zk::sf::kSfmCapsSize] = {};
  LastStatus = fn<zk::sf::SfmCapsFn>(zk::sf::kSfmDeviceCaps)(static_cast<std::uint32_t>(i), caps);
  if (LastStatus != 0) return {};
  const char* name = reinterpret_cast<const char*>(caps + zk::sf::kSfmCapsNameOffset);
  // The name may fill its whole field without a terminator; strnlen stops at the field's end.
  return std::string(name, strnlen(name, zk::sf::kSfmCapsNameLength));
}

int TSFMgr::GetDeviceNames(std::vector<std::string>& list, bool withNumbers) {
  if (!table_) return kFailed;
  const int count = DeviceCount();
  for (int i = 0; i < count; ++i) {
    std::string name = GetDeviceName(i);
    // An empty name can be a valid answer as well as a failure, so LastStatus decides. Names added
    // before the failure stay in list.
    if (LastStatus != 0) return kFailed;
    list.push_back(withNumbers ? std::to_string(i) + " " + name : name);
  }
  return kOk;
}

int TSFMgr::FindDevice(const std::string& name) {
  int found = -1;
  const int count = DeviceCount();
  for (int i = 0; i < count; ++i) {
    // GetDeviceName runs first, so the LastStatus tested belongs to device i. The loop goes on
    // after a match, which makes the last one win.
    if (GetDeviceName(i) == name && LastStatus == 0) found = i;
  }
  return found;
}

int TSFMgr::OpenDevice(int i) {
  if (!table_) return kFailed;
  // The range is checked before the open device is closed, so a bad index leaves the current
  // device in use. A failed count reads as 0 and therefore also ends here.
  if (i < 0 || i >= DeviceCount()) return kDeviceRange;
  if (DeviceOpen) CloseDevice();
  CurrentDevice = i;
  // Both fields are set before the call and stay set if it fails, so the next OpenDevice or the
  // destructor still sends a close for this index.
  DeviceOpen = true;
  LastStatus = fn<zk::sf::SfmDeviceFn>(zk::sf::kSfmOpenDevice)(static_cast<std::uint16_t>(i));
  return LastStatus == 0 ? kOk : kFailed;
}

int TSFMgr::CloseDevice() {
  if (!table_) return kFailed;
  LastStatus = fn<zk::sf::SfmDeviceFn>(zk::sf::kSfmCloseDevice)(static_cast<std::uint16_t>(CurrentDevice));
  CurrentDevice = -1;
  DeviceOpen = false;
  return LastStatus == 0 ? kOk : kFailed;
}

int TSFMgr::IsBankLoaded(int n) {
  if (!table_ || n < 0 || n > 0xFFFF) return -1;
  std::uint16_t word = static_cast<std::uint16_t>(n);
  // word carries the bank number in and the library's answer out; kSfmNoBank stands for an empty
  // bank.
  LastStatus = fn<zk::sf::SfmBankWordFn>(zk::sf::kSfmIsBankLoaded)(static_cast<std::uint16_t>(CurrentDevice), &word);
  if (LastStatus != 0 || word == zk::sf::kSfmNoBank) return -1;
  return word;
}

int TSFMgr::ClearBank(int n) {
  if (!table_) return kFailed;
  // A bank can still read as loaded after one clear, so it is asked again each round. An empty
  // bank skips the loop and gives kOk; one still loaded after 256 rounds gives kFailed.
  for (int i = 0; i < kMaxClearsPerBank && IsBankLoaded(n) == n; ++i) {
    std::uint16_t word = static_cast<std::uint16_t>(n);
    LastStatus = fn<zk::sf::SfmBankWordFn>(zk::sf::kSfmClearBank)(static_cast<std::uint16_t>(CurrentDevice), &word);
    if (LastStatus != 0) return kFailed;
  }
  return IsBankLoaded(n) == n ? kFailed : kOk;
}

int TSFMgr::ClearAllBanks(bool withBank0) {
  for (int n = withBank0 ? 0 : 1; n <= zk::sf::kSfmMaxBank; ++n) {
    if (IsBankLoaded(n) != n) continue;
    // The first bank that cannot be cleared ends the run, and the higher banks keep their
    // contents.
    if (int r = ClearBank(n); r != kOk) return r;
  }
  return kOk;
}

int TSFMgr::LoadBank(int n, const std::string& path) {
  if (!table_) {
    LastStatus = zk::sf::kSfmLoadDllFailed;  // no library: never a silent success
    return kFailed;
  }
  // An embedded null would make the library see a shorter path than the length passed with it.
  if (path.empty() || path.size() > static_cast<std::size_t>(zk::sf::kSfmMaxPath) ||
      path.find('\0') != std::string::npos) {
    LastStatus = zk::sf::kSfmPathnameInvalid;
    return kFailed;
  }
  zk::sf::SfmBankRecord bank;
  bank.bank = static_cast<std::uint16_t>(n);
  zk::sf::SfmPathRecord record;
  // The length includes the terminator: "/a/b.sf2" has 8 characters and is sent as 9. The record
  // only borrows the characters, so path must outlive the call.
  record.length = static_cast<std::uint32_t>(path.size() + 1);
  record.path = path.c_str();
  LastStatus = fn<zk::sf::SfmLoadFn>(zk::sf::kSfmLoadBank)(static_cast<std::uint16_t>(CurrentDevice), &bank, &record);
  return LastStatus == 0 ? kOk : kFailed;
}

// Status 0 must give an empty text, because TfrmSFLoad takes that as success. Pass library
// statuses, not Result codes: kDeviceRange would come out as "Unknown Error".
std::string TSFMgr::ErrorText(int status) {
  switch (status) {
    case 0: return {};
    case 105: return "Synth Invalid";
    case 106: return "Bank Index Invalid";
    case 107: return "Pathname Invalid";
    case 108: return "Format Invalid";
    case 109: return "Preset Index Invalid";
    case 111: return "Access Not Permitted";
    case 112: return "Version Invalid";
    case 113: return "Device Invalid";
    case 114: return "Support Invalid";
    case 115: return "Invalid Sound Rom";
    case 116: return "Not Static Memory";
    case 117: return "Last Invalid";
    case 201: return "Dll Busy";
    case 202: return "Device Busy";
    case 203: return "Resource Insufficient";
    case 204: return "System Memory Insufficient";
    case 205: return "Sound Memory Insufficient";
    case 206: return "Last Contention";
    case 401: return "Load Dll Failed";
    case 402: return "Get Entrypoint Fail";
    case 403: return "Device Not Found";
    case 404: return "Interface Not Supported";
    case 405: return "Last API";
    case 901: return "Undefined Error";
    default: return "Unknown Error";
  }
}

}  // namespace zk::app
