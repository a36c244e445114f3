#pragma once
// The frame's dockable keyboard bar: 49 keys showing the current voicing (grey keys, top and bass
// marks) and the notes being played (fading green bars), with clear, play and octave buttons, and
// the MIDI thru switch and chord-input mode the performer reads.
#include <QDockWidget>
#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "zk/accomp/ui/frame_core.h"
#include "zk/accomp/ui/page_rules.h"

class QAbstractButton;
class QMenu;

namespace zk::reg {
class Profile;
}

namespace zk::accomp::ui {

inline constexpr int kKbdKeyCount = 49;
inline constexpr int kKbdBlackKeys = 20;

// The key index (0..19 black, 20..48 white) of a note on a keyboard starting at octave * 12;
// -1 outside the 49 keys.
int KbdKeyIndex(int note, int octave);
// The rectangle of key index i with the keyboard's corner at (x0, y0).
QRect KbdKeyRect(int index, bool floating, int x0, int y0);

class KbdBarWidget;

class CMiniKBDBar final : public QDockWidget, public IKbdBarControl {
  Q_OBJECT
 public:
  // Reads "General"/"MIDIThru" and "MIDIMode" from the profile.
  explicit CMiniKBDBar(reg::Profile* profile, QWidget* parent = nullptr);
  // Writes "MIDIThru" back (the mode is not written).
  ~CMiniKBDBar() override;

  // IKbdBarControl
  void SetChordNotes(bool readOnly, const void* chordBlock) override;
  void ShowNote(std::uint32_t message) override;
  int GetMidiMode() override { return midiMode_; }
  bool IsMidiThru() override { return midiThru_ != 0; }
  bool IsBarVisible() override { return isVisible(); }
  bool Create(QWidget* parent, IKbdBarHost* host) override;

  // A chord from the frame, already copied.
  void SetChord(bool readOnly, const ChordBlock& block);

  // The bar's commands: 40140 clear, 40141 play, 40142/40143 octave, 40171..40174 MIDI options.
  void OnCommand(int id);
  CommandState CommandStateOf(int id) const;
  // Menu 140, the MIDI options, with its states; owned by the caller.
  QMenu* CreateMidiOptionsMenu(QWidget* parent);

  int Octave() const { return octave_; }
  bool ReadOnly() const { return readOnly_; }
  const std::vector<int>& Highlights() const { return highlights_; }
  const std::vector<PlayingNote>& Playing() const { return playing_; }
  int TopMark() const { return topMark_; }
  int BassMark() const { return bassMark_; }
  const ChordBlock& Block() const { return block_; }
  bool TimerRunning() const { return timer_ != 0; }
  int MidiInputState() const { return midiInputState_; }
  void SetMidiInputState(int s) { midiInputState_ = s; }
  bool Floating() const { return isFloating(); }
  QAbstractButton* ButtonOf(int id) const;
  // The pixel size of the template (floating) and of the docked bar.
  static QSize FloatingSize();
  static QSize DockedSize();

  // Called whenever the thru switch, the mode or the visibility changes.
  std::function<void(bool thru, int mode, bool visible)> mirror;
  // Fly-by prompts (first line of a command's string; an empty text restores the idle prompt).
  std::function<void(const QString& text, bool force)> statusPrompt;
  std::function<QString(int id)> promptText;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void timerEvent(QTimerEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  friend class KbdBarWidget;
  void layoutControls();
  void focusChart();
  void pushMirror();
  void startTimerIfNone();
  void killDisplayTimer();

  IKbdBarHost* host_ = nullptr;
  reg::Profile* profile_;
  bool readOnly_ = false;
  int octave_ = 3;
  ChordBlock block_;
  int midiInputState_ = 0;
  int midiThru_ = 1;
  int midiMode_ = 2;
  std::vector<int> highlights_;
  std::vector<int> drawn_;
  std::vector<PlayingNote> playing_;
  int topMark_ = -1, bassMark_ = -1, oldTopMark_ = -1, oldBassMark_ = -1;
  int timer_ = 0;
  KbdBarWidget* widget_ = nullptr;
  QAbstractButton* clear_ = nullptr;
  QAbstractButton* play_ = nullptr;
  QAbstractButton* midi_ = nullptr;
  QAbstractButton* down_ = nullptr;
  QAbstractButton* up_ = nullptr;
};

}  // namespace zk::accomp::ui
