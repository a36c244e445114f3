#pragma once
// What the accompaniment frame window needs of its core, of the chart pane and of the other bars,
// and the 40-byte chord block that the keyboard bar, the frame and the chart view pass around.
#include <QString>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zk/accomp/voicing/note_name.h"
#include "zk/accomp/ui/page_core.h"
#include "zk/accomp/ui/svl_view.h"

class QWidget;
class QMainWindow;
class QDockWidget;

namespace zk::reg {
class Profile;
}

namespace zk::accomp::ui {

// The chord block: int16 count, int16 notes[6], 2 spare bytes, then the top and the bass note
// names (int32 accidental, int32 letter, int16 octave, two flag bytes each), little-endian.
struct ChordBlock {
  static constexpr std::size_t kSize = 40;
  std::int16_t count = 0;
  std::array<std::int16_t, 6> notes{};
  NoteName top{};
  NoteName bass{};
  std::array<std::uint8_t, 4> flags{};  // the note names' flag bytes, kept as they came

  std::array<std::uint8_t, kSize> Pack() const;
  // Reads a block from outside: a count outside 0..6 is clamped, a letter outside 0..7 is no note.
  static ChordBlock Unpack(std::span<const std::uint8_t> bytes);
  // The notes a display may show (count clamped to 0..6).
  int ShownCount() const { return count < 0 ? 0 : count > 6 ? 6 : count; }
};

// The chart editor's view as the frame drives it.
class IChartPane : public IChartCommandTarget {
 public:
  virtual QWidget* Widget() = 0;
  // A command of the chart's range (40000..40100) or an edit command; the view has the focus first.
  virtual void OnCommand(int id) = 0;
  virtual bool IsReadOnly() const = 0;
  // A range of chords is selected (Shift+click or Select All).
  virtual bool HasMultiChordSelection() const = 0;
  virtual void FocusChart() = 0;
  virtual void FocusRhythmTrack() = 0;
  // Clear Chart's undo record over the view's chart, the part selection cleared.
  virtual void RecordClearChart() = 0;
  virtual void SetUserChord(std::int16_t value, const ChordBlock& block) = 0;
};

// A dockable bar made by another part (chord bank bar, pattern bank bar).
class IFrameBar {
 public:
  virtual ~IFrameBar() = default;
  virtual QDockWidget* Dock() = 0;
  virtual void OnCommand(int id) = 0;
  virtual void UpdateCommandState(int id, CommandState& state) = 0;
  // After a notification (SVCW_CHANGE_CHORDS, SVCW_CHANGE_PATTERNS) while visible.
  virtual void Refresh() = 0;
  // Right-clicking the bar opens the bars menu.
  virtual bool OffersBarMenu() const = 0;
};

// The core as the frame sees it. GUI thread, except where marked.
class CChildFrame;

class IFrameCore {
 public:
  virtual ~IFrameCore() = default;

  virtual IPageCore& PageCore() = 0;
  virtual std::int32_t GetParam(std::int32_t id) = 0;
  virtual void SetParamValue(std::int32_t id, std::int32_t value) = 0;
  virtual bool RealTimeMode() = 0;
  virtual void SetRealTimeMode(bool on) = 0;
  virtual int HostMode() = 0;

  // Files: false when the core reported a failure.
  virtual bool ImportChart(const std::filesystem::path& path) = 0;
  virtual bool ExportChart(const std::filesystem::path& path) = 0;
  // False with the reason the song was not read.
  virtual bool LoadSong(const std::filesystem::path& path, std::string& why) = 0;
  virtual bool SaveSong(const std::filesystem::path& path) = 0;
  // The song as a Standard MIDI File in memory; nullopt when rendering failed.
  virtual std::optional<std::vector<std::uint8_t>> RenderSongToSmf() = 0;
  virtual void ClearChartDocument() = 0;

  virtual void LoadUserDefaults(bool save) = 0;
  virtual bool SaveUserDefaults() = 0;
  virtual void ResetToFactoryDefaults() = 0;
  virtual bool SaveFactoryDefaults() = 0;
  virtual bool SaveSessionFiles() = 0;

  // Splitter heights and the current page.
  virtual std::int16_t ParametersHeight() = 0;
  virtual std::int16_t ChartHeight() = 0;
  virtual void StoreSplitterRows(std::int16_t chart, std::int16_t parameters) = 0;
  virtual std::int32_t CurrentPageId() = 0;
  virtual void SetCurrentPageId(std::int32_t id) = 0;

  // The page list.
  virtual int PageCount() = 0;
  virtual QString PageName(int index) = 0;
  virtual std::int32_t PageDialogId(int index) = 0;
  // The page widget of a dialog id (a SvlParametersView for parameter pages); null when none.
  virtual QWidget* CreatePage(std::int32_t dialogId, QWidget* parent) = 0;
  // The chart pane in the splitter's lower row; null leaves a placeholder.
  virtual IChartPane* CreateChartPane(QWidget* parent) = 0;
  // Bars of other parts, in creation order.
  virtual std::vector<IFrameBar*> CreateBars(QMainWindow* frame) = 0;

  // The performer pair.
  virtual void SetMidiChordInput(bool on) = 0;
  virtual void ShowCurrentVoicing() = 0;
  virtual void SendAuditionCommand(std::int16_t index, std::int16_t state) = 0;
  virtual int OutputChannel() = 0;
  // A short message sent at once (status | data1 << 8 | data2 << 16).
  virtual void OutputMidiMessage(std::uint32_t message) = 0;

  // What the performer reads of the keyboard bar from its own thread: the core keeps copies.
  virtual void MirrorKeyboardBar(bool midiThru, int midiMode, bool visible) = 0;

  virtual void ShowStatusPrompt(QWidget* window, const QString& text, bool force) = 0;
  virtual reg::Profile& Profile() = 0;
  virtual std::filesystem::path ModuleFolder() = 0;
  virtual void WinHelp(std::uint32_t data, std::uint32_t command) = 0;
  // The "Intro" sound (a RIFF wave); empty when there is none.
  virtual std::vector<std::uint8_t> IntroSound() = 0;
  // A new drag-and-drop file of its own in the private temporary folder; empty when none.
  virtual std::filesystem::path DragFilePath() = 0;
  // Shows the drag-source window for a written file (nothing until the drag source exists).
  virtual void ShowDragSource(const std::filesystem::path& file) { (void)file; }

  // The core's frame slot: set at creation, cleared (null) under the core's lock before the frame
  // goes. Notifications from other threads reach the frame only through it.
  virtual void AttachFrame(CChildFrame* frame) = 0;
};

// The messages the core posts to its frame.
enum class FrameMessage : int { SetChordNotes, KbdNote, KnobChanged, ChangeChords, ChangePatterns, Command };

}  // namespace zk::accomp::ui
