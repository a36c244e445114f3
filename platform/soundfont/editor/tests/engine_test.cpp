/*
 * Drives the engine the way a host does: it loads the shared library from the directory of the
 * test binary, lets the entry function fill a table, and calls through slots cast to their
 * function types. Banks are built in memory and written to temporary files that the tests remove.
 * The tests go through a full walk, names that fill their field, refusals with their reasons, and
 * the relay of library messages. Bank slots and the log function belong to the library and not to
 * a test, so tests close the banks they open and reset the log function they set.
 */
#include <dlfcn.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "sf2_builder.h"
#include "zk/files.h"
#include "zk/soundfont/sfedit_api.h"

namespace fs = std::filesystem;
using namespace zk::sf;

namespace {

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resolving the running binary makes the lookup independent of the working directory.
    fs::path lib = fs::read_symlink("/proc/self/exe").parent_path() / kSfEditLibraryName;
    handle_ = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    auto* cell = static_cast<SfEntryFunction*>(dlsym(handle_, kSfEditEntrySymbol));
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ((*cell)(kSfEditVersion, table_), 0);
    // Another version must be refused. The valid call is then repeated to show that a refusal does
    // not spoil later use.
    EXPECT_NE((*cell)(0x20000, table_), 0);
    ASSERT_EQ((*cell)(kSfEditVersion, table_), 0);
  }
  void TearDown() override {
    // handle_ is still null when loading failed in SetUp.
    if (handle_) dlclose(handle_);
  }
  template <class F>
  F fn(int i) {
    // F must be the type that entry used for index i; the compiler cannot check this cast.
    return reinterpret_cast<F>(table_[i]);
  }

  // The caller has to remove the file.
  fs::path writeTemp(const zk::Bytes& bytes, const char* suffix = ".sf2") {
    fs::path p = zk::makePrivateTempFile("engine", suffix);
    zk::writeFileAtomic(p, bytes);
    return p;
  }

  std::string presetName(SfHandle p) {
    // The extra zero byte and the bounded scan are needed because a full-length name comes back
    // without a terminator.
    char buf[kSfNameLength + 1] = {};
    EXPECT_EQ(fn<SfNameFn>(kSfPresetName)(p, buf), 0);
    return std::string(buf, strnlen(buf, kSfNameLength));
  }

  void* handle_ = nullptr;
  SfAnyFunction table_[kSfEditTableSize] = {};
};

TEST_F(Engine, WalksPresetsZonesAndRanges) {
  fs::path path = writeTemp(test::fixtureSf2());
  SfHandle bank = 0;
  ASSERT_EQ(fn<SfOpenBankFn>(kSfOpenBank)(path.c_str(), &bank), 0);
  ASSERT_EQ(fn<SfBankFn>(kSfBeginWalk)(bank), 0);

  SfHandle p = 0;
  ASSERT_EQ(fn<SfHandleOutFn>(kSfFirstPreset)(bank, &p), 0);
  EXPECT_EQ(presetName(p), "Strings");
  // 99 differs from both expected values, so a call that left its output untouched would show.
  std::uint16_t b = 99, prog = 99;
  EXPECT_EQ(fn<SfWordFn>(kSfPresetBank)(p, &b), 0);
  EXPECT_EQ(fn<SfWordFn>(kSfPresetProgram)(p, &prog), 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(prog, 48);

  // The global zone comes first in the zone walk, then the instrument zones.
  SfHandle g = 0, z = 0, inst = 0;
  ASSERT_EQ(fn<SfHandleOutFn>(kSfGlobalZone)(p, &g), 0);
  ASSERT_EQ(fn<SfHandleOutFn>(kSfFirstZone)(p, &z), 0);
  EXPECT_EQ(g, z);
  // The global zone has no instrument to return.
  EXPECT_NE(fn<SfHandleOutFn>(kSfZoneInstrument)(z, &inst), 0);
  std::uint8_t rec[4] = {};
  ASSERT_EQ(fn<SfRecordFn>(kSfFirstGenerator)(z, rec), 0);
  // Joins the little-endian id bytes; the shift binds tighter than the OR. The zone sets this one
  // generator only, so the next call must fail.
  EXPECT_EQ(rec[0] | rec[1] << 8, 17);
  EXPECT_NE(fn<SfRecordFn>(kSfNextGenerator)(z, rec), 0);

  // The same variable can be input and output, since the handle is passed by value.
  ASSERT_EQ(fn<SfHandleOutFn>(kSfNextZone)(z, &z), 0);
  ASSERT_EQ(fn<SfHandleOutFn>(kSfZoneInstrument)(z, &inst), 0);
  char name[kSfNameLength] = {};
  ASSERT_EQ(fn<SfNameFn>(kSfInstrumentName)(inst, name), 0);
  EXPECT_STREQ(name, "Violin");
  ASSERT_EQ(fn<SfRecordFn>(kSfZoneKeyRange)(z, rec), 0);
  EXPECT_EQ(rec[0] | rec[1] << 8, kSfGenKeyRange);
  EXPECT_EQ(rec[2], 36);
  EXPECT_EQ(rec[3], 59);
  // This zone sets no velocity range, and the engine reports that as a failure.
  EXPECT_NE(fn<SfRecordFn>(kSfZoneVelRange)(z, rec), 0);

  ASSERT_EQ(fn<SfHandleOutFn>(kSfNextZone)(z, &z), 0);
  ASSERT_EQ(fn<SfRecordFn>(kSfZoneVelRange)(z, rec), 0);
  EXPECT_EQ(rec[2], 0);
  EXPECT_EQ(rec[3], 100);
  // The next preset's zones follow directly in the engine's list, so this checks that the walk
  // stops at the preset's own end.
  EXPECT_NE(fn<SfHandleOutFn>(kSfNextZone)(z, &z), 0);

  // Second preset: no global zone, a zone without a key range.
  ASSERT_EQ(fn<SfHandleOutFn>(kSfNextPreset)(p, &p), 0);
  EXPECT_NE(fn<SfHandleOutFn>(kSfGlobalZone)(p, &g), 0);
  ASSERT_EQ(fn<SfHandleOutFn>(kSfFirstZone)(p, &z), 0);
  EXPECT_NE(fn<SfRecordFn>(kSfZoneKeyRange)(z, rec), 0);

  // Renaming changes the open bank, not the file.
  auto before = zk::readFile(path);
  ASSERT_EQ(fn<SfRenameFn>(kSfRenamePreset)(bank, p, "Strings1"), 0);
  EXPECT_EQ(presetName(p), "Strings1");
  EXPECT_EQ(zk::readFile(path), before);

  // Starts at 2 because p already stands on the second preset; two more successful steps make 4.
  int count = 2;
  while (fn<SfHandleOutFn>(kSfNextPreset)(p, &p) == 0) ++count;
  EXPECT_EQ(count, 4);

  EXPECT_EQ(fn<SfBankFn>(kSfEndWalk)(bank), 0);
  EXPECT_NE(fn<SfHandleOutFn>(kSfFirstPreset)(bank, &p), 0);  // walk over: handles are gone
  EXPECT_EQ(fn<SfBankFn>(kSfCloseBank)(bank), 0);
  // The first close emptied the slot, so the same handle must now fail.
  EXPECT_NE(fn<SfBankFn>(kSfCloseBank)(bank), 0);
  fs::remove(path);
}

TEST_F(Engine, FullLengthAndEightBitNamesComeBackCut) {
  // The first preset name and the instrument name have exactly 20 characters and fill the field
  // completely; the second preset name holds bytes outside ASCII.
  std::vector<test::Sf2Preset> presets = {{"ABCDEFGHIJKLMNOPQRST", 0, 0, {test::Sf2Zone{0, {}, {}, {}}}},
                                          {"Caf\xe9 \xff", 0, 1, {test::Sf2Zone{0, {}, {}, {}}}}};
  fs::path path = writeTemp(test::buildSf2(presets, {"UVWXYZ0123456789abcd"}));
  SfHandle bank = 0, p = 0, z = 0, inst = 0;
  ASSERT_EQ(fn<SfOpenBankFn>(kSfOpenBank)(path.c_str(), &bank), 0);
  ASSERT_EQ(fn<SfBankFn>(kSfBeginWalk)(bank), 0);
  ASSERT_EQ(fn<SfHandleOutFn>(kSfFirstPreset)(bank, &p), 0);
  EXPECT_EQ(presetName(p), "ABCDEFGHIJKLMNOPQRST");
  ASSERT_EQ(fn<SfHandleOutFn>(kSfFirstZone)(p, &z), 0);
  ASSERT_EQ(fn<SfHandleOutFn>(kSfZoneInstrument)(z, &inst), 0);
  char name[kSfNameLength] = {};
  ASSERT_EQ(fn<SfNameFn>(kSfInstrumentName)(inst, name), 0);
  // Built from a fixed length because the buffer has no terminator here.
  EXPECT_EQ(std::string(name, kSfNameLength), "UVWXYZ0123456789abcd");
  ASSERT_EQ(fn<SfHandleOutFn>(kSfNextPreset)(p, &p), 0);
  std::string second = presetName(p);
  // Only the length limit and the ASCII start are fixed; the test leaves open how the high bytes
  // come back.
  EXPECT_LE(second.size(), 20u);
  EXPECT_EQ(second.substr(0, 3), "Caf");
  fn<SfBankFn>(kSfEndWalk)(bank);
  fn<SfBankFn>(kSfCloseBank)(bank);
  fs::remove(path);
}

TEST_F(Engine, RefusesWhatIsNotASoundFontBank) {
  zk::Bytes good = test::fixtureSf2();
  zk::Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  zk::Bytes wrongForm = good;
  std::memcpy(wrongForm.data() + 8, "WAVE", 4);
  // An empty file, a bare RIFF id, a bank cut in half and a RIFF form of another type.
  const zk::Bytes cases[] = {zk::Bytes{}, zk::Bytes{'R', 'I', 'F', 'F'}, truncated, wrongForm};
  for (const auto& bytes : cases) {
    fs::path path = writeTemp(bytes);
    SfHandle bank = 0;
    EXPECT_NE(fn<SfOpenBankFn>(kSfOpenBank)(path.c_str(), &bank), 0);
    fs::remove(path);
  }
  SfHandle bank = 0;
  EXPECT_NE(fn<SfOpenBankFn>(kSfOpenBank)("/nonexistent/x.sf2", &bank), 0);
  EXPECT_NE(fn<SfBankFn>(kSfBeginWalk)(0), 0);
  // This handle decodes to slot 4 with the kZone kind. No bank is open there, and the kind would
  // be wrong for this call as well.
  EXPECT_NE(fn<SfHandleOutFn>(kSfFirstPreset)(0x12345678, &bank), 0);
}

// Offset of the first occurrence of a four-letter id in a built file.
std::size_t find(const zk::Bytes& b, const char* id) {
  for (std::size_t i = 0; i + 4 <= b.size(); ++i)
    if (std::memcmp(b.data() + i, id, 4) == 0) return i;
  // A missing id fails the test, yet 0 is returned so that the caller can go on.
  ADD_FAILURE() << id;
  return 0;
}

TEST_F(Engine, ARefusedBankSaysWhy) {
  auto openError = reinterpret_cast<SfOpenErrorFn>(dlsym(handle_, kSfEditOpenErrorSymbol));
  ASSERT_NE(openError, nullptr);
  const zk::Bytes good = test::fixtureSf2();

  zk::Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  zk::Bytes compressed = good;  // version 3 in "ifil"
  // find gives the position of the chunk id; 8 more bytes skip the id and the size and reach the
  // version's first word.
  zk::store_u16le(compressed.data() + find(compressed, "ifil") + 8, 3);
  zk::Bytes compressedSample = good;  // a sample flagged compressed
  // 8 skips the chunk header and 44 reaches the type field of the first sample record.
  zk::store_u16le(compressedSample.data() + find(compressedSample, "shdr") + 8 + 44, 0x10);
  zk::Bytes longList = good;  // the sdta list claims more than the form holds
  // "sdta" is the list's type, which follows the LIST id and the size, so the chunk itself starts
  // 8 bytes earlier. The expected message names this position.
  std::size_t sdta = find(longList, "sdta") - 8;
  zk::store_u32le(longList.data() + sdta + 4, 0x10000);
  zk::Bytes badTable = good;  // a phdr size that is not a whole number of records
  std::size_t phdr = find(badTable, "phdr");
  // Taking 2 off a multiple of 38 leaves no whole number of records. The check stops at this
  // table, before the shifted bytes behind it are read as the next one.
  zk::store_u32le(badTable.data() + phdr + 4, zk::load_u32le(badTable.data() + phdr + 4) - 2);

  const struct {
    zk::Bytes bytes;
    std::string reason;
  } cases[] = {
      {{}, "the file is empty"},
      {zk::Bytes{'R', 'I', 'F'}, "the file is truncated"},
      {zk::Bytes{'n', 'o', 't', ' ', 'a', ' ', 'b', 'a', 'n', 'k'}, "it is not a RIFF \"sfbk\" file"},
      {truncated, "the file is truncated"},
      {compressed, "it is a compressed SoundFont (.sf3), which cannot be opened"},
      {compressedSample, "it is a compressed SoundFont (.sf3), which cannot be opened"},
      {longList, "damaged \"LIST\" chunk at byte " + std::to_string(sdta) + ": it runs past the end of the RIFF form"},
      {badTable, "damaged \"phdr\" chunk: a size that is not a whole number of records"},
  };
  for (const auto& c : cases) {
    fs::path path = writeTemp(c.bytes);
    SfHandle bank = 0;
    EXPECT_NE(fn<SfOpenBankFn>(kSfOpenBank)(path.c_str(), &bank), 0) << c.reason;
    // Compares only the beginning, so text after the expected reason would be accepted.
    EXPECT_EQ(std::string(openError()).substr(0, c.reason.size()), c.reason);
    fs::remove(path);
  }
  SfHandle bank = 0;
  EXPECT_NE(fn<SfOpenBankFn>(kSfOpenBank)("/nonexistent/x.sf2", &bank), 0);
  // The part in parentheses is the system's own wording for a missing file.
  EXPECT_EQ(std::string(openError()), "it cannot be opened (No such file or directory)");

  fs::path path = writeTemp(good);
  ASSERT_EQ(fn<SfOpenBankFn>(kSfOpenBank)(path.c_str(), &bank), 0);
  // A successful open must clear the reason left by the refusals before it.
  EXPECT_STREQ(openError(), "");
  fn<SfBankFn>(kSfCloseBank)(bank);
  fs::remove(path);
}

std::vector<std::string> gLogged;
void recordLog(int severity, const char* text) { gLogged.push_back(std::to_string(severity) + " " + text); }

TEST_F(Engine, LibraryMessagesGoToTheHostLogNotToStandardError) {
  auto setLog = reinterpret_cast<SfSetLogFn>(dlsym(handle_, kSfEditSetLogSymbol));
  ASSERT_NE(setLog, nullptr);
  fs::path path = writeTemp(test::fixtureSf2());
  SfHandle bank = 0;
  // The message handlers are installed on the first open that passes the file check, so a bank has
  // to be opened before the messages below are sent.
  ASSERT_EQ(fn<SfOpenBankFn>(kSfOpenBank)(path.c_str(), &bank), 0);  // the engine is set up
  fn<SfBankFn>(kSfCloseBank)(bank);
  fs::remove(path);

  gLogged.clear();
  setLog(&recordLog);
  testing::internal::CaptureStderr();
  // Sent in the default domain, so no prefix is expected, unlike the GLib-GObject message after
  // it.
  g_warning("sample %d has no data", 7);
  g_log("GLib-GObject", G_LOG_LEVEL_CRITICAL, "bad cast");
  g_message("loaded");
  std::string err = testing::internal::GetCapturedStderr();
  setLog(nullptr);
  // With no host function set, the handler still takes the message but passes it to nobody, so the
  // list below must not contain it.
  g_warning("dropped");
  EXPECT_EQ(err, "");
  EXPECT_EQ(gLogged, (std::vector<std::string>{"1 sample 7 has no data", "2 GLib-GObject: bad cast", "0 loaded"}));
}

// The relay calls the host function on the logging thread without a lock of its own, so the
// recorder has to guard its list.
std::mutex gSharedLogLock;
std::vector<std::string> gSharedLogged;
void recordLogLocked(int, const char* text) {
  std::lock_guard lock(gSharedLogLock);
  gSharedLogged.push_back(text);
}

// The relay runs on whichever thread logs: every message arrives once, and each thread's open
// error is its own last warning.
TEST_F(Engine, LibraryMessagesFromSeveralThreadsEachArriveOnce) {
  auto setLog = reinterpret_cast<SfSetLogFn>(dlsym(handle_, kSfEditSetLogSymbol));
  auto openError = reinterpret_cast<SfOpenErrorFn>(dlsym(handle_, kSfEditOpenErrorSymbol));
  ASSERT_NE(setLog, nullptr);
  ASSERT_NE(openError, nullptr);
  fs::path path = writeTemp(test::fixtureSf2());
  SfHandle bank = 0;
  ASSERT_EQ(fn<SfOpenBankFn>(kSfOpenBank)(path.c_str(), &bank), 0);  // the engine is set up
  fn<SfBankFn>(kSfCloseBank)(bank);
  fs::remove(path);

  // Each thread writes to its own Job only, and the results are read after the joins, so no lock
  // is needed.
  struct Job {
    int id = 0;
    SfOpenErrorFn openError = nullptr;
    std::string lastError;
  };
  constexpr int kThreads = 4, kMessages = 50;
  Job jobs[kThreads];
  GThread* threads[kThreads];
  gSharedLogged.clear();
  setLog(&recordLogLocked);
  for (int i = 0; i < kThreads; ++i) {
    jobs[i].id = i;
    jobs[i].openError = openError;
    threads[i] = g_thread_new(
        "log",
        [](gpointer p) -> gpointer {
          auto* job = static_cast<Job*>(p);
          for (int n = 0; n < kMessages; ++n) g_warning("thread %d message %d", job->id, n);
          // Must be asked inside the thread, because the open error is kept per thread.
          job->lastError = job->openError();
          return nullptr;
        },
        &jobs[i]);
  }
  // All threads are joined before the log function is reset; otherwise late messages would be
  // dropped and the count would fall short.
  for (GThread* t : threads) g_thread_join(t);
  setLog(nullptr);
  // 4 threads with 50 messages make 200; a lost or doubled message would change the total.
  EXPECT_EQ(gSharedLogged.size(), std::size_t(kThreads * kMessages));
  // Numbering starts at 0, so the last text of thread 2 is "thread 2 message 49". Finding another
  // thread's text here would mean the error is shared.
  for (const Job& job : jobs)
    EXPECT_EQ(job.lastError, "thread " + std::to_string(job.id) + " message " + std::to_string(kMessages - 1));
}

}  // namespace
