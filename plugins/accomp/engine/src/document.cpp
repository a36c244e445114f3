// The document stream, the last-state and defaults files, the song and chart files and the
// layout profile.
#include <cstdio>
#include <optional>

#include "zk/accomp/engine/accomp_core.h"
#include "zk/accomp/engine/core_notice.h"
#include "zk/accomp/engine/plain_chart.h"
#include "zk/accomp/engine/chord_song.h"

namespace zk::accomp {

namespace {

constexpr std::int32_t kDocumentMask = 259;
constexpr std::int32_t kFactoryMask = 15;
constexpr std::int32_t kUserMask = 271;
constexpr std::int32_t kKnobsMask = 257;
constexpr std::int32_t kGlobalsMask = 6;
constexpr std::int32_t kMaxStreamBytes = 64 << 20;

// The order matches layout_.panes and the defaults table in LoadLayoutProfile, so the three must
// change together.
const char* const kPaneKeys[9] = {"Chart-all",      "Parameters-all",      "Add parameters-all",
                                  "Chart-param",    "Parameters-chart",    "Add parameters-chart",
                                  "Chart-addparam", "Parameters-addparam", "Add parameters-param"};
const char* const kSwitchKeys[3] = {"Enable chart", "Enable parameters", "Enable add parameters"};
const std::int32_t kSwitchDefaults[3] = {-1, -1, 0};

// The whole rest of a stream, up to a limit; false when it is longer.
bool readAll(CUniStream& s, std::vector<std::uint8_t>& out) {
  // A read shorter than the buffer counts as the end of the stream. Exactly 64 MiB is 1024 full
  // blocks and passes, because the next read returns nothing; one byte more makes the result
  // false.
  std::uint8_t buf[65536];
  for (;;) {
    const std::int32_t n = s.Read(buf, sizeof buf);
    if (n <= 0) return true;
    out.insert(out.end(), buf, buf + n);
    if (out.size() > std::size_t(kMaxStreamBytes)) return false;
    if (n < std::int32_t(sizeof buf)) return true;
  }
}

// opened lets the caller tell a file that could not be opened from one that opened but was too
// large or came up short. The size is checked before the buffer is allocated.
bool readFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out, bool& opened) {
  opened = false;
  try {
    Archive ar(path, Archive::Mode::Load);
    opened = true;
    if (ar.fileSize() > std::uint64_t(kMaxStreamBytes)) return false;
    out.resize(static_cast<std::size_t>(ar.fileSize()));
    return ar.Read(out.data(), out.size()) == out.size();
  } catch (const std::exception&) { return false; }
}

template <typename F>
bool writeFile(const std::filesystem::path& path, F&& body) {
  try {
    Archive ar(path, Archive::Mode::Store);
    CUniArchive s(&ar);
    body(static_cast<CUniStream&>(s));
    // Closing inside the try block lets an exception raised on close turn into a false result
    // instead of escaping.
    ar.Close();
    return true;
  } catch (const std::exception&) { return false; }
}

}  // namespace

// Holds everything read from a document until the whole stream has passed its checks, so a damaged
// one leaves the live state alone. The optionals stay unset when the stream's version predates
// them: rhythmSource comes with 15, songPatterns with 16 and realTime with 17.
struct CAccompCore::DocumentImage {
  std::int32_t version = 0;
  bool hasDocument = false;
  std::vector<std::uint8_t> params;
  std::unique_ptr<SongChart> chart;
  LayoutValues layout;
  bool hasRest = false;  // version 14 and above
  RhythmPattern libraryPattern;
  std::optional<std::int32_t> rhythmSource;
  std::optional<std::vector<RhythmPattern>> songPatterns;
  std::optional<bool> realTime;
};

std::filesystem::path CAccompCore::DataFile(const char* name) const {
  return PluginApp::Instance().UserDataFolder() / name;
}

void CAccompCore::SaveDocument(CUniStream& s, bool mark) {
  // Until the parameters exist, a document that was loaded early is written back byte for byte, so
  // saving before Connect does not lose it.
  if (!params_ && !pendingDocument_.empty()) {
    s.Write(pendingDocument_.data(), static_cast<std::int32_t>(pendingDocument_.size()));
    return;
  }
  // From here on the order and width of each field must match what ParseDocument reads; the
  // constant 0 and 1 values fill places that it reads and drops.
  s << kDocumentVersion << kDocumentBuild << static_cast<std::int16_t>(document_ ? 1 : 0);
  if (params_) params_->Write(s, kDocumentMask);
  if (document_) {
    document_->Chart().Save(s);
    s << std::int32_t{0};
  }
  for (std::int16_t v : layout_.panes) s << v;
  s << layout_.treeWidth;
  for (std::uint8_t v : layout_.switches) s << static_cast<std::int16_t>(v ? 1 : 0);
  s << layout_.pageId << std::int32_t{1};
  GetLibraryPattern()->Write(s);
  s << std::int32_t{1};
  // The pattern block is written even without a document, because ParseDocument expects one in
  // every version from 14 up.
  if (document_) {
    document_->Chart().SavePatterns(s);
  } else {
    PlainChart().SavePatterns(s);
  }
  // The leading 0 is the length of a list of 32-bit values that the reader skips.
  s << std::int32_t{0} << RhythmSource() << static_cast<std::int32_t>(songPatterns_.size());
  for (const auto& p : songPatterns_) p.Write(s);
  s << std::int32_t{intRealTime_ ? 1 : 0};
  // The size must precede the extra block, so SaveExtra first runs into a stream used just for its
  // byte count. It has to write the same number of bytes both times.
  shared::CUniStream counter;
  SaveExtra(counter);
  s << static_cast<std::int32_t>(GetExtraId()) << counter.bytesWritten();
  SaveExtra(s);
  // Only a marked save moves the saved counts. SaveSong passes false, so writing a song file does
  // not make the current state count as saved.
  if (mark) {
    if (params_) paramsSavedCount_ = params_->GetChangeCount();
    if (document_) docSavedCount_ = document_->ChangeCount();
  }
}

// Reads a stream into im without changing the live parameters or chart, and puts the reason for a
// refusal in why. Returns of the form "why = text, false" use the comma operator: the text is
// assigned, then false is returned. resolve is passed on to the pattern readers.
bool CAccompCore::ParseDocument(CUniStream& in, DocumentImage& im, bool resolve, std::string& why) {
  std::vector<std::uint8_t> bytes;
  if (!readAll(in, bytes)) return why = "it is larger than the plug-in reads", false;
  ByteArrayStream s(bytes);
  const auto cut = [&] { return why = "it breaks off", false; };
  s >> im.version;
  if (s.failed()) return cut();
  // A version of -1 is accepted as a document with no content, and ApplyDocument then changes
  // nothing.
  if (im.version == -1) return true;
  // Version 9 and everything from 14 up are accepted; 10 to 13 are refused. LoadDocument
  // recognises this message by its first word, so that word must stay the same in both places.
  if (!(im.version == 9 || im.version >= 14)) {
    char text[128];
    std::snprintf(text, sizeof text, "Unsupported document version (vers = %d), contacted developers", im.version);
    why = text;
    return false;
  }
  std::int32_t build = 0;
  std::int16_t hasDoc = 0;
  s >> build >> hasDoc;
  if (s.failed()) return cut();
  im.hasDocument = hasDoc != 0;
  {
    // The block is checked on a scratch set; only its bytes are kept.
    const std::size_t start = s.position();
    // Reading the block into the scratch set also moves the stream to the block's end, which is
    // how its length is found. The live set's registry is used when there is one.
    GuitarParameters scratch(params_ ? params_->Registry() : CParamRegistry::Instance(), nullptr, nullptr);
    if (!scratch.Read(s, kDocumentMask)) return why = "its parameter block is damaged", false;
    im.params.assign(bytes.begin() + std::ptrdiff_t(start), bytes.begin() + std::ptrdiff_t(s.position()));
  }
  if (im.hasDocument) {
    // The chart is created through the live document or its factory where possible, so that it is
    // of the kind the document can take over later.
    im.chart = CreateEmptyChart();
    if (!im.chart->Load(s)) {
      const std::string refusal = im.chart->LoadRefusal();
      return why = refusal.empty() ? "its chord chart is damaged" : "its chord chart cannot be shown: " + refusal,
             false;
    }
    std::int32_t dropped = 0;
    s >> dropped;
  }
  for (auto& v : im.layout.panes) s >> v;
  s >> im.layout.treeWidth;
  for (auto& v : im.layout.switches) {
    std::int16_t x = 0;
    s >> x;
    v = x != 0 ? 1 : 0;
  }
  s >> im.layout.pageId;
  if (im.layout.pageId == 407) im.layout.pageId = kEmptyPageId;
  if (s.failed()) return cut();
  // Version 9 ends after the layout. hasRest stays false, so ApplyDocument leaves the library
  // pattern, song patterns, rhythm source and real-time mode as they are.
  if (im.version == 9) return true;

  im.hasRest = true;
  std::int32_t dropped = 0;
  s >> dropped;
  // A false result alone is tolerated; the document is refused only if the stream itself has
  // failed. The song patterns below are treated the same way.
  if (!im.libraryPattern.Read(s, nullptr, nullptr, nullptr, resolve) && s.failed())
    return why = "its library pattern is damaged", false;
  s >> dropped;
  if (s.failed()) return cut();
  // The pattern block is present even when the document has no chart, so an empty chart is made to
  // receive it. As a result, ApplyDocument hands a chart to the live document for each version
  // from 14 up, but for version 9 only if one was stored.
  if (!im.chart) im.chart = CreateEmptyChart();
  if (!im.chart->LoadPatterns(s, resolve)) return why = "its chart patterns are damaged", false;
  std::int32_t n = 0;
  s >> n;
  if (s.failed()) return cut();
  // Each entry needs at least 4 bytes, so with 40 bytes left a count above 10 is refused. The
  // 64-bit product matters: 1073741824 * 4 would not fit in 32 bits.
  if (n < 0 || std::int64_t{n} * 4 > s.remaining()) return why = "a count is out of range", false;
  for (std::int32_t i = 0; i < n; ++i) s >> dropped;
  if (im.version >= 15) {
    std::int32_t source = 0;
    s >> source;
    im.rhythmSource = source;
  }
  if (im.version >= 16) {
    s >> n;
    if (s.failed()) return cut();
    // The same bound keeps a damaged count from sizing a huge pattern list.
    if (n < 0 || std::int64_t{n} * 4 > s.remaining()) return why = "a count is out of range", false;
    std::vector<RhythmPattern> list(static_cast<std::size_t>(n));
    for (auto& p : list) {
      p.Read(s, nullptr, nullptr, nullptr, resolve);
      if (s.failed()) return why = "its song patterns are damaged", false;
    }
    im.songPatterns = std::move(list);
  }
  if (im.version >= 17) {
    std::int32_t rt = 0;
    s >> rt;
    im.realTime = rt != 0;
  }
  if (im.version >= 18) {
    std::int32_t id = 0, size = 0;
    s >> id >> size;
    if (s.failed()) return cut();
    if (size < 0 || std::int64_t{size} > s.remaining()) return why = "its extra block is damaged", false;
    // A block of ours is empty; any other is passed over by its size.
    std::vector<std::uint8_t> skip(static_cast<std::size_t>(size));
    if (size > 0 && !ReadExact(s, skip.data(), size)) return cut();
    // Trailing bytes are an error only in the current version; in others they are ignored.
    if (im.version == kDocumentVersion && s.remaining() > 0) return why = "bytes follow its end", false;
  }
  if (s.failed()) return cut();
  return true;
}

// Prefers the live document's own chart type, then that of a temporary document from the factory,
// and falls back to a plain ChordSongChart.
std::unique_ptr<SongChart> CAccompCore::CreateEmptyChart() const {
  if (document_) return document_->Chart().CreateEmpty();
  std::unique_ptr<ChartDoc> doc = chartDocFactory_ ? chartDocFactory_() : nullptr;
  if (doc) return doc->Chart().CreateEmpty();
  return std::make_unique<ChordSongChart>(nullptr);
}

// Moves a fully parsed image into the live state. The image is used up, since its song patterns
// are moved out.
void CAccompCore::ApplyDocument(DocumentImage& im) {
  if (im.version == -1) return;
  if (params_ && !im.params.empty()) {
    ByteArrayStream ps(im.params);
    params_->Read(ps, kDocumentMask);
    paramsSavedCount_ = params_->GetChangeCount();
    // The file count for Globals.vqk is brought level as well, so loading a document does not by
    // itself cause that file to be rewritten. The count for LastKnobs.vqk is left alone, so the
    // loaded knobs reach it at the next SaveSessionFiles if the change count moved.
    persistentFileCount_ = params_->GetPersistentChangeCount();
  }
  if (document_ && im.chart) {
    document_->Chart().TakeContents(*im.chart, !im.hasRest);
    docSavedCount_ = document_->ChangeCount();
  }
  layout_ = im.layout;
  if (!im.hasRest) return;
  SetLibraryPattern(std::make_shared<RhythmPattern>(im.libraryPattern));
  // Cleared even when the image has no list, so that a version 14 or 15 document does not keep the
  // previous document's patterns.
  songPatterns_.clear();
  if (im.rhythmSource) SetRhythmSource(*im.rhythmSource);
  if (im.songPatterns) songPatterns_ = std::move(*im.songPatterns);
  if (im.realTime) SetRealTimeMode(*im.realTime);
}

bool CAccompCore::loadDocument(CUniStream& s, std::string& why) {
  why.clear();
  DocumentImage image;
  if (params_) {
    if (!ParseDocument(s, image, true, why)) return false;
    ApplyDocument(image);
    return true;
  }
  // Checked whole now; kept until Connect makes the parameters and the document and looks the
  // library patterns up.
  std::vector<std::uint8_t> bytes;
  if (!readAll(s, bytes)) return why = "it is larger than the plug-in reads", false;
  ByteArrayStream check(bytes);
  if (!ParseDocument(check, image, false, why)) return false;
  // Stored only after the check succeeds, so a refused stream leaves an earlier pending document
  // in place.
  pendingDocument_ = std::move(bytes);
  return true;
}

bool CAccompCore::LoadDocument(CUniStream& s) {
  std::string why;
  if (loadDocument(s, why)) return true;
  // The unsupported-version text is a complete sentence and is shown as it stands; the other
  // reasons are fragments that need the surrounding words.
  showMessage(why.rfind("Unsupported", 0) == 0 ? why
                                               : "The stored " + std::string(kAppName) + " state cannot be read: " +
                                                     why + ". The filter keeps its settings.");
  return false;
}

// An empty path clears the chart but returns false, while an empty file clears it and returns
// true. A file that cannot be read or parsed leaves the chart unchanged, because parsing happens
// on a scratch chart.
bool CAccompCore::ImportChart(const std::filesystem::path& path) {
  if (path.empty()) {
    if (document_) document_->DeleteContents();
    return false;
  }
  if (!document_) return false;
  std::vector<std::uint8_t> bytes;
  bool opened = false;
  if (!readFile(path, bytes, opened)) return false;
  if (bytes.empty()) {
    document_->DeleteContents();
    return true;
  }
  std::unique_ptr<SongChart> scratch = readChart(bytes);
  if (!scratch) return false;
  document_->Chart().TakeContents(*scratch, false);
  document_->Touch();
  return true;
}

// Stricter than ImportChart: an empty path or file is refused and clears nothing.
bool CAccompCore::ImportChartFile(const std::filesystem::path& path) {
  if (!document_ || path.empty()) return false;
  std::vector<std::uint8_t> bytes;
  bool opened = false;
  if (!readFile(path, bytes, opened) || bytes.empty()) return false;
  std::unique_ptr<SongChart> scratch = readChart(bytes);
  if (!scratch) return false;
  document_->ReplaceChart(*scratch);
  document_->Touch();
  return true;
}

// Needs document_ to be set, which both callers check first. The chart comes before its patterns,
// in the order ExportChart writes them.
std::unique_ptr<SongChart> CAccompCore::readChart(std::vector<std::uint8_t>& bytes) const {
  auto scratch = document_->Chart().CreateEmpty();
  ByteArrayStream s(bytes);
  if (!scratch->Load(s) || !scratch->LoadPatterns(s)) return nullptr;
  return scratch;
}

bool CAccompCore::ExportChart(const std::filesystem::path& path) {
  if (!document_ || path.empty()) return false;
  SongChart& chart = document_->Chart();
  return writeFile(path, [&](CUniStream& s) {
    chart.Save(s);
    chart.SavePatterns(s);
  });
}

// An empty file counts as success here and loads nothing, whereas the overload with a reason
// refuses it.
bool CAccompCore::LoadSong(const std::filesystem::path& path) {
  if (path.empty()) return false;
  std::vector<std::uint8_t> bytes;
  bool opened = false;
  if (!readFile(path, bytes, opened)) return false;
  if (!bytes.empty()) {
    ByteArrayStream s(bytes);
    std::string why;
    if (!loadDocument(s, why)) return false;
  }
  // Touch follows the load because ApplyDocument sets docSavedCount_ to the count at that moment,
  // which would absorb any change counted earlier.
  if (document_) document_->Touch();
  return true;
}

bool CAccompCore::LoadSong(const std::filesystem::path& path, std::string& why) {
  why.clear();
  std::vector<std::uint8_t> bytes;
  bool opened = false;
  if (path.empty() || !readFile(path, bytes, opened))
    return why = opened ? "it cannot be read" : "it does not open", false;
  if (bytes.empty()) return why = "it is empty", false;
  ByteArrayStream s(bytes);
  if (!loadDocument(s, why)) return false;
  if (document_) document_->Touch();
  return true;
}

bool CAccompCore::SaveSong(const std::filesystem::path& path) {
  if (path.empty()) return false;
  return writeFile(path, [&](CUniStream& s) { SaveDocument(s, false); });
}

bool CAccompCore::SaveFactoryDefaults() {
  return params_ && params_->SaveParamFile(DataFile("Defaults.vqk"), kFactoryMask);
}

void CAccompCore::LoadFactoryDefaults() {
  if (!params_) return;
  // These values are zeroed before the file is read, so they end at 0 unless the file sets them.
  // Ids without a descriptor are skipped.
  for (std::int32_t id : {10, 9, 62, 69}) {
    if (params_->GetDescriptor(id)) params_->SetValue(id, 0, false);
  }
  params_->LoadParamFile(DataFile("Defaults.vqk"), kFactoryMask);
}

bool CAccompCore::SaveUserDefaults() {
  return params_ && params_->SaveParamFile(DataFile("UserDefaults.vqk"), kUserMask);
}

void CAccompCore::LoadUserDefaults(bool save) {
  if (!params_) return;
  params_->LoadParamFile(DataFile("UserDefaults.vqk"), kUserMask);
  if (save) SaveSessionFiles();
}

void CAccompCore::ResetToFactoryDefaults() {
  if (!params_) return;
  params_->ResetAll();
  SaveSessionFiles();
}

void CAccompCore::LoadSessionFiles() {
  if (params_) {
    params_->LoadParamFile(DataFile("LastKnobs.vqk"), kKnobsMask);
    params_->LoadParamFile(DataFile("Globals.vqk"), kGlobalsMask);
    // The counts are taken after both files are loaded, so the loading itself is not seen as a
    // change to be saved.
    paramsKnobsFileCount_ = params_->GetChangeCount();
    persistentFileCount_ = params_->GetPersistentChangeCount();
  }
  if (document_) {
    const auto chartFile = DataFile("LastChart.vqc");
    std::error_code ec;
    if (std::filesystem::exists(chartFile, ec)) ImportChart(chartFile);
    docChartFileCount_ = document_->ChangeCount();
  }
  LoadLayoutProfile();
}

// Writes only the files whose change count differs from the one at their last load or save. With a
// count of 12 against a stored 9, the file is written and 12 is stored; if writing fails, 9 stays
// and the next call tries again. One failure does not stop the other files, but it makes the
// result false.
bool CAccompCore::SaveSessionFiles() {
  bool ok = PluginApp::Instance().SavePresetsIfChanged();
  if (params_) {
    const std::int32_t changes = params_->GetChangeCount();
    if (changes != paramsKnobsFileCount_) {
      if (params_->SaveParamFile(DataFile("LastKnobs.vqk"), kKnobsMask)) paramsKnobsFileCount_ = changes;
      else ok = false;
    }
    const std::int32_t persistent = params_->GetPersistentChangeCount();
    if (persistent != persistentFileCount_) {
      if (params_->SaveParamFile(DataFile("Globals.vqk"), kGlobalsMask)) persistentFileCount_ = persistent;
      else ok = false;
    }
  }
  if (document_) {
    const std::int32_t changes = document_->ChangeCount();
    if (changes != docChartFileCount_) {
      if (ExportChart(DataFile("LastChart.vqc"))) docChartFileCount_ = changes;
      else ok = false;
    }
  }
  SaveLayoutProfile();
  return ok;
}

// Globals.vqk and the layout profile are kept. The error code form of remove does not throw for a
// missing file.
void CAccompCore::DeleteSessionFiles() {
  std::error_code ec;
  std::filesystem::remove(DataFile("LastKnobs.vqk"), ec);
  std::filesystem::remove(DataFile("LastChart.vqc"), ec);
}

void CAccompCore::LoadLayoutProfile() {
  SettingsStore* st = SettingsStore::Instance();
  if (!st) return;
  const std::int16_t defaults[9] = {50, 78, 200, 250, 78, 270, 250, 78, 270};
  for (int i = 0; i < 9; ++i)
    layout_.panes[std::size_t(i)] = static_cast<std::int16_t>(st->GetProfileInt("Layout", kPaneKeys[i], defaults[i]));
  layout_.treeWidth = static_cast<std::int16_t>(st->GetProfileInt("Layout", "TreeView", 120));
  // Any nonzero value means on, so the default of -1 becomes 1 in memory.
  for (int i = 0; i < 3; ++i)
    layout_.switches[std::size_t(i)] = st->GetProfileInt("Layout", kSwitchKeys[i], kSwitchDefaults[i]) != 0 ? 1 : 0;
  // The page is not kept in the profile; only a document carries it.
  layout_.pageId = kEmptyPageId;
}

void CAccompCore::SaveLayoutProfile() {
  SettingsStore* st = SettingsStore::Instance();
  if (!st) return;
  for (int i = 0; i < 9; ++i) st->WriteProfileInt("Layout", kPaneKeys[i], layout_.panes[std::size_t(i)]);
  st->WriteProfileInt("Layout", "TreeView", layout_.treeWidth);
  for (int i = 0; i < 3; ++i) st->WriteProfileInt("Layout", kSwitchKeys[i], layout_.switches[std::size_t(i)]);
}

}  // namespace zk::accomp
