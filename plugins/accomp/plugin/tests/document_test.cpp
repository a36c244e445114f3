// The document stream: the golden version-18 stream, older and newer versions, refused streams
// that leave the state alone, and the extra block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>

#include "test_util.h"
#include "zk/accomp/engine/accomp_core.h"
#include "zk/accomp/engine/core_notice.h"
#include "zk/accomp/engine/core_options.h"
#include "zk/files.h"
#include "zk/ui/messages.h"

using namespace zk;
using namespace zk::accomp;
namespace fs = std::filesystem;

namespace {

const fs::path kShipped = fs::path(ZK_BINARY_DIR) / "bin" / "SvlCWLite";
const fs::path kGolden = fs::path(ZK_ACCOMP_TEST_DATA) / "document_v18.svl";

std::vector<std::uint8_t> saved(CAccompCore& core) {
  std::vector<std::uint8_t> b;
  ByteArrayStream s(b);
  core.SaveDocument(s, false);
  return b;
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::int32_t v) {
  for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = static_cast<std::uint8_t>(std::uint32_t(v) >> (8 * i));
}

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib = tmp.path() / "lib";
    fs::create_directories(lib);
    fs::copy(kShipped, lib / "SvlCWLite", fs::copy_options::recursive);
    registry = std::make_unique<reg::Registry>(tmp.path() / "registry.reg");
    AppPaths p;
    p.libraryDir = lib;
    p.dataHome = tmp.path() / "data";
    p.registry = registry.get();
    app = std::make_unique<PluginApp>(p);
    ASSERT_TRUE(core.Connect(nullptr, nullptr));
    core.SetRhythmSource(2);
    // The library pattern's temporary id is part of the stream.
    RhythmPattern::ResetTemporaryCounterForTest();
    core.SetLibraryPattern(std::make_shared<RhythmPattern>());
  }
  void TearDown() override { core.Close(); }
  // The core's warnings go to `shown`.
  CoreOptions options() {
    CoreOptions o;
    o.messageBox = [this](const std::string& t) { shown.push_back(t); };
    return o;
  }
  bool load(std::vector<std::uint8_t> b) {
    ByteArrayStream s(b);
    return core.LoadDocument(s);
  }

  test::TempDir tmp;
  fs::path lib;
  std::unique_ptr<reg::Registry> registry;
  ui::RecordingMessageSink messages;
  ui::ScopedMessageSink scoped{messages};
  std::unique_ptr<PluginApp> app;
  std::vector<std::string> shown;
  CAccompCore core{options()};
};

TEST_F(DocumentTest, GoldenVersion18RoundTrips) {
  const auto now = saved(core);
  if (std::getenv("ZK_UPDATE_GOLDEN")) writeFileAtomic(kGolden, now);
  const auto golden = readFile(kGolden);
  ASSERT_EQ(now, golden);
  EXPECT_EQ(now[0], 18);
  core.SetRhythmSource(0);
  ASSERT_TRUE(load(golden));
  EXPECT_EQ(core.RhythmSource(), 2);
  // Everything but the library pattern's temporary id comes back byte for byte.
  const auto again = saved(core);
  ASSERT_EQ(again.size(), golden.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < again.size(); ++i) differing += again[i] != golden[i];
  EXPECT_LE(differing, 4u);
}

TEST_F(DocumentTest, VersionsAndRefusals) {
  const auto golden = readFile(kGolden);
  ASSERT_FALSE(golden.empty());
  // A version above 18 reads as 18.
  auto v19 = golden;
  put32(v19, 0, 19);
  core.SetRhythmSource(0);
  EXPECT_TRUE(load(v19));
  EXPECT_EQ(core.RhythmSource(), 2);
  // Versions 10 to 13 are refused with the box; the state stays.
  core.SetRhythmSource(1);
  const auto before = saved(core);
  auto v12 = golden;
  put32(v12, 0, 12);
  EXPECT_FALSE(load(v12));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Unsupported document version (vers = 12), contacted developers");
  EXPECT_EQ(saved(core), before);
  // A cut stream is refused whole.
  for (std::size_t cut : {std::size_t(6), golden.size() / 2, golden.size() - 1}) {
    EXPECT_FALSE(load(std::vector<std::uint8_t>(golden.begin(), golden.begin() + std::ptrdiff_t(cut)))) << cut;
    EXPECT_EQ(saved(core), before) << cut;
  }
}

// Where the layout block's page id sits in a stream of ours.
std::size_t pageIdOffset(const std::vector<std::uint8_t>& b) {
  const std::vector<std::uint8_t> layout = {50, 0,  78, 0,  200, 0,   250, 0, 78, 0, 14, 1, 250,
                                            0,  78, 0,  14, 1,   120, 0,   1, 0,  1, 0,  0, 0};
  auto it = std::search(b.begin(), b.end(), layout.begin(), layout.end());
  return it == b.end() ? 0 : static_cast<std::size_t>(it - b.begin()) + layout.size();
}

TEST_F(DocumentTest, OlderVersionsReadWhatTheyHold) {
  const auto golden = readFile(kGolden);
  const std::size_t page = pageIdOffset(golden);
  ASSERT_GT(page, 0u);
  auto marked = std::make_shared<RhythmPattern>();
  marked->velocityOffset = 7;

  // Version 9 ends after the layout: the library pattern and the rhythm source stay.
  auto v9 = std::vector<std::uint8_t>(golden.begin(), golden.begin() + std::ptrdiff_t(page + 4));
  put32(v9, 0, 9);
  put32(v9, page, 300);
  core.SetLibraryPattern(marked);
  core.SetRhythmSource(1);
  ASSERT_TRUE(load(v9));
  EXPECT_EQ(core.Layout().pageId, 300);
  EXPECT_EQ(core.GetLibraryPattern()->velocityOffset, 7);
  EXPECT_EQ(core.RhythmSource(), 1);

  // Version 14 has no rhythm source and nothing after the dropped list.
  auto v14 = std::vector<std::uint8_t>(golden.begin(), golden.end() - 20);
  put32(v14, 0, 14);
  ASSERT_TRUE(load(v14));
  EXPECT_EQ(core.RhythmSource(), 1);
  EXPECT_EQ(core.GetLibraryPattern()->velocityOffset, 0);  // read from the stream

  // The library page's old id comes back as the empty page.
  auto v407 = golden;
  put32(v407, page, 407);
  ASSERT_TRUE(load(v407));
  EXPECT_EQ(core.Layout().pageId, 224);
  EXPECT_EQ(core.RhythmSource(), 2);
}

TEST_F(DocumentTest, ForeignExtraBlockIsSkippedBySize) {
  auto b = readFile(kGolden);
  ASSERT_GE(b.size(), 8u);
  put32(b, b.size() - 8, 0x12345678);
  put32(b, b.size() - 4, 3);
  b.insert(b.end(), {1, 2, 3});
  core.SetRhythmSource(0);
  EXPECT_TRUE(load(b));
  EXPECT_EQ(core.RhythmSource(), 2);
  // A size beyond the stream is refused.
  put32(b, b.size() - 7, 1000);
  core.SetRhythmSource(1);
  EXPECT_FALSE(load(b));
  EXPECT_EQ(core.RhythmSource(), 1);
}

TEST_F(DocumentTest, ChartFilesAndSessionFiles) {
  EXPECT_FALSE(core.ImportChart({}));
  const fs::path empty = tmp.path() / "empty.cht";
  writeFileAtomic(empty, std::vector<std::uint8_t>{});
  EXPECT_TRUE(core.ImportChart(empty));
  EXPECT_FALSE(core.ImportChart(tmp.path() / "missing.cht"));
  const fs::path chart = tmp.path() / "a.cht";
  ASSERT_TRUE(core.ExportChart(chart));
  EXPECT_TRUE(core.ImportChart(chart));
  const fs::path folder = app->UserDataFolder();
  ASSERT_TRUE(core.SaveSessionFiles());
  EXPECT_TRUE(fs::exists(folder / "LastChart.vqc"));
  const auto t = fs::last_write_time(folder / "LastChart.vqc");
  ASSERT_TRUE(core.SaveSessionFiles());
  EXPECT_EQ(fs::last_write_time(folder / "LastChart.vqc"), t);
  core.Close();
  EXPECT_FALSE(fs::exists(folder / "LastChart.vqc"));
  EXPECT_FALSE(fs::exists(folder / "LastKnobs.vqk"));
  ASSERT_TRUE(core.Connect(nullptr, nullptr));
}

// Damaged states: cut short, bytes changed, bytes after the end. Before and after Connect the
// same answer; a refused one says why once and leaves the state alone.
TEST_F(DocumentTest, DamagedStatesAreRefusedAloud) {
  const auto golden = readFile(kGolden);
  ASSERT_FALSE(golden.empty());
  std::mt19937 rng(53);
  int refused = 0;
  for (int i = 0; i < 250; ++i) {
    auto bad = golden;
    switch (i % 3) {
      case 0: bad.resize(rng() % golden.size()); break;
      case 1:
        for (int k = 0; k < 4; ++k) bad[rng() % bad.size()] = static_cast<std::uint8_t>(rng());
        break;
      default: bad.insert(bad.end(), 1 + rng() % 16, static_cast<std::uint8_t>(rng())); break;
    }
    SCOPED_TRACE(i);
    shown.clear();
    CAccompCore fresh{options()};
    ByteArrayStream before(bad);
    const bool ok = fresh.LoadDocument(before);
    EXPECT_EQ(shown.size(), ok ? 0u : 1u);
    if (i % 3 != 1) { EXPECT_FALSE(ok); }
    refused += !ok;

    shown.clear();
    const auto state = saved(core);
    ByteArrayStream after(bad);
    EXPECT_EQ(core.LoadDocument(after), ok);
    EXPECT_EQ(shown.size(), ok ? 0u : 1u);
    if (!ok) { EXPECT_EQ(saved(core), state); }
  }
  EXPECT_GE(refused, 167);
}

std::vector<std::function<void()>> g_posted;

// Without a test box a core message waits for the window thread; the same cause met by several
// tracks before it is shown is told once, and a later one is told again.
TEST_F(DocumentTest, CoreMessagesAreQueuedOncePerCause) {
  SetCoreMessagePoster([](std::function<void()>& task) {
    g_posted.push_back(std::move(task));
    return true;
  });
  auto v12 = readFile(kGolden);
  put32(v12, 0, 12);
  for (int track = 0; track < 3; ++track) {
    CAccompCore c;
    ByteArrayStream s(v12);
    EXPECT_FALSE(c.LoadDocument(s));
  }
  EXPECT_TRUE(messages.texts().empty());
  ASSERT_EQ(g_posted.size(), 1u);
  g_posted[0]();
  EXPECT_EQ(messages.texts(),
            std::vector<std::string>{"Unsupported document version (vers = 12), contacted developers"});
  CAccompCore later;
  ByteArrayStream s(v12);
  EXPECT_FALSE(later.LoadDocument(s));
  EXPECT_EQ(g_posted.size(), 2u);
  g_posted[1]();
  EXPECT_EQ(messages.texts().size(), 2u);
  SetCoreMessagePoster(nullptr);
  g_posted.clear();
}

}  // namespace
