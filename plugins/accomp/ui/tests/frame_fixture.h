/*
 * Stands in for the application behind a frame window, so that frame tests run without a real
 * engine. The frame calls the fake core, which answers from public fields that a test sets
 * beforehand and records actions as plain strings, MIDI words or last values for the test to read
 * afterwards. The fake pane does the same for chart commands. Parameters live in one shared set,
 * so the frame's commands and the pages built here see the same values.
 */
#pragma once
// A core for frame tests: a registry file of its own, the fixture parameters, a page list of any
// length, a chart pane that records what it is told, and a log of the core calls.
#include <QLabel>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "page_fixture.h"
#include "zk/accomp/ui/child_frame.h"
#include "zk/accomp/ui/svl_view.h"
#include "zk/reg/registry.h"

namespace zk::accomp::ui::test {

// Puts chart calls into one ordered list: real command ids as they come, and negative codes for
// the calls that carry no id, so a test can compare a mixed sequence in a single vector.
class FakeChartPane final : public IChartPane {
 public:
  explicit FakeChartPane(QWidget* parent) : widget(new QLabel(QStringLiteral("chart"), parent)) {
    // Strong focus lets the label take keyboard focus like a real chart, by click or by Tab, which
    // a plain label would not.
    widget->setFocusPolicy(Qt::StrongFocus);
    widget->setObjectName(QStringLiteral("FakeChart"));
  }
  QWidget* Widget() override { return widget; }
  void OnCommand(int id) override { commands.push_back(id); }
  bool IsReadOnly() const override { return readOnly; }
  bool HasMultiChordSelection() const override { return multi; }
  void FocusChart() override { commands.push_back(-1); }
  void FocusRhythmTrack() override { commands.push_back(-2); }
  void RecordClearChart() override { commands.push_back(-3); }
  void SetUserChord(std::int16_t value, const ChordBlock& block) override { userChords.push_back({value, block}); }
  void UpdateCommandState(int, CommandState& s) override { s.enabled = true; }

  // Belongs to its Qt parent, not to the pane. Once the frame has been destroyed this pointer must
  // not be used, while the recorded lists stay readable.
  QLabel* widget;
  std::vector<int> commands;
  std::vector<std::pair<int, ChordBlock>> userChords;
  bool readOnly = false;
  bool multi = false;
};

class FakeFrameCore final : public IFrameCore {
 public:
  // Members are built in declaration order, so dir must stay above registry and registry above
  // profile: each one uses the one before it. Destruction runs the other way, and the folder is
  // removed last.
  FakeFrameCore()
      : registry(std::filesystem::path(dir.path().toStdString()) / "registry.reg"),
        profile("Zentrik\\Test", "2", &registry) {}

  FixtureCore page;
  QTemporaryDir dir;
  reg::Registry registry;
  reg::Profile profile;
  // Runs parallel to pageIds: index i names the page whose dialog id is pageIds[i]. A test that
  // adds to one list must add to the other, because PageDialogId indexes with the same i.
  std::vector<QString> pageNames{QStringLiteral("Main"), QStringLiteral("Rhythm Library"),
                                 QStringLiteral("Arpeggiation/Voices"), QStringLiteral("Velocity"),
                                 QStringLiteral("Chart settings")};
  std::vector<std::int32_t> pageIds{171, 407, 179, 180, 182};
  // Matches none of the ids above, so a new frame starts with a stored page that does not exist
  // and has to fall back to another.
  std::int32_t pageId = 224;
  std::int16_t paramsHeight = 78, chartHeight = 50;
  bool realTime = false;
  std::vector<std::unique_ptr<FakeChartPane>> charts;
  FakeChartPane* chart = nullptr;
  bool makeChart = true;
  CChildFrame* attached = nullptr;
  std::vector<std::string> calls;
  std::vector<std::uint32_t> output;
  // Sample bytes starting with the MThd tag. Tests compare written files with them byte for byte,
  // so no track has to follow.
  std::vector<std::uint8_t> song{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0, 0xF0};
  bool renderFails = false;
  std::filesystem::path dragFile;
  std::vector<std::uint8_t> intro;
  bool mirroredThru = false;
  int mirroredMode = -1;
  bool mirroredVisible = false;
  std::vector<std::pair<QString, bool>> prompts;
  int pagesCreated = 0;

  IPageCore& PageCore() override { return page; }
  std::int32_t GetParam(std::int32_t id) override { return page.set.GetValue(id); }
  // Writes to the same set that CreatePage hands to its views through page.
  void SetParamValue(std::int32_t id, std::int32_t value) override { page.set.SetValue(id, value, true); }
  bool RealTimeMode() override { return realTime; }
  void SetRealTimeMode(bool on) override { realTime = on; }
  int HostMode() override { return 0; }
  // The action is recorded and reported as a success, since log returns true. The path is part of
  // the entry, so a test must build the same string to find it.
  bool ImportChart(const std::filesystem::path& p) override { return log("import " + p.string()); }
  bool ExportChart(const std::filesystem::path& p) override { return log("export " + p.string()); }
  bool LoadSong(const std::filesystem::path& p, std::string&) override { return log("load " + p.string()); }
  bool SaveSong(const std::filesystem::path& p) override { return log("save " + p.string()); }
  std::optional<std::vector<std::uint8_t>> RenderSongToSmf() override {
    if (renderFails) return std::nullopt;
    return song;
  }
  void ClearChartDocument() override { log("clear"); }
  void LoadUserDefaults(bool save) override { log(save ? "userdefaults save" : "userdefaults"); }
  bool SaveUserDefaults() override { return log("save userdefaults"); }
  void ResetToFactoryDefaults() override { log("factory"); }
  bool SaveFactoryDefaults() override { return log("save factory"); }
  bool SaveSessionFiles() override { return log("session"); }
  std::int16_t ParametersHeight() override { return paramsHeight; }
  std::int16_t ChartHeight() override { return chartHeight; }
  // The chart height comes first here, the parameters height second. The values are kept, so a
  // later frame on the same core starts with the rows an earlier one stored.
  void StoreSplitterRows(std::int16_t chart, std::int16_t parameters) override {
    chartHeight = chart, paramsHeight = parameters;
    log("rows");
  }
  std::int32_t CurrentPageId() override { return pageId; }
  void SetCurrentPageId(std::int32_t id) override { pageId = id; }
  int PageCount() override { return static_cast<int>(pageNames.size()); }
  QString PageName(int i) override { return pageNames[std::size_t(i)]; }
  std::int32_t PageDialogId(int i) override { return pageIds[std::size_t(i)]; }
  // Ids with a dialog template get a real parameters view, and others get a label of 300 by 90
  // that shows the id. Both belong to parent. The counter rises before the choice, so it counts
  // rebuilds of either kind.
  QWidget* CreatePage(std::int32_t id, QWidget* parent) override {
    ++pagesCreated;
    if (const DialogTemplate* t = FindPageTemplate(id)) {
      auto* v = new SvlParametersView(*t, page, parent);
      v->Create(0);
      return v;
    }
    auto* w = new QLabel(QStringLiteral("page %1").arg(id), parent);
    w->resize(300, 90);
    return w;
  }
  // The core keeps the panes it made (their labels belong to the frame), so a test may read one
  // after its frame has gone.
  IChartPane* CreateChartPane(QWidget* parent) override {
    // Clearing makeChart lets a test play a core that has no chart pane to give.
    if (!makeChart) return nullptr;
    charts.push_back(std::make_unique<FakeChartPane>(parent));
    // Points to the newest pane; earlier ones stay in charts.
    chart = charts.back().get();
    return chart;
  }
  std::vector<IFrameBar*> CreateBars(QMainWindow*) override { return {}; }
  void SetMidiChordInput(bool on) override { log(on ? "chordinput on" : "chordinput off"); }
  void ShowCurrentVoicing() override { log("voicing"); }
  void SendAuditionCommand(std::int16_t i, std::int16_t s) override {
    log("audition " + std::to_string(i) + " " + std::to_string(s));
  }
  int OutputChannel() override { return 5; }
  void OutputMidiMessage(std::uint32_t m) override { output.push_back(m); }
  void MirrorKeyboardBar(bool thru, int mode, bool visible) override {
    mirroredThru = thru, mirroredMode = mode, mirroredVisible = visible;
  }
  void ShowStatusPrompt(QWidget*, const QString& text, bool force) override { prompts.push_back({text, force}); }
  reg::Profile& Profile() override { return profile; }
  std::filesystem::path ModuleFolder() override { return dir.path().toStdString(); }
  void WinHelp(std::uint32_t data, std::uint32_t command) override {
    log("help " + std::to_string(data) + " " + std::to_string(command));
  }
  std::vector<std::uint8_t> IntroSound() override { return intro; }
  std::filesystem::path DragFilePath() override { return dragFile; }
  void ShowDragSource(const std::filesystem::path& f) override { log("drag " + f.string()); }
  void AttachFrame(CChildFrame* frame) override { attached = frame; }

  // Returns true so that a bool override can record its call and report success in one statement.
  bool log(std::string s) {
    calls.push_back(std::move(s));
    return true;
  }
  // Compares whole entries, not prefixes: "save" does not find "save factory".
  bool called(const std::string& s) const { return std::find(calls.begin(), calls.end(), s) != calls.end(); }
};

}  // namespace zk::accomp::ui::test
