#pragma once
// What the parameter pages need of the accompaniment core and its guitar parameters, and the
// display slots through which the performer reaches page widgets from any thread.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <map>
#include <mutex>

#include "zk/accomp/core/param_sets.h"

class QWidget;

namespace zk::accomp::ui {

// The guitar parameters' computations the pages draw (the core's guitar parameters implement it).
class IGuitarCurves {
 public:
  virtual ~IGuitarCurves() = default;
  enum StrumOption { kNormal = 0, kTop = 1, kMuted = 2 };
  // Strum time in ms of an n-note chord at a velocity.
  virtual int StrumTime(int velocity, int notes, StrumOption option) const = 0;
  // Output velocity of one voice of a chord of count voices.
  virtual int VoiceVelocity(int voice, int count, int velocity, bool up, int kind) const = 0;
  virtual int RightHandFirstKey() const = 0;
  // A zone value as a key: zero counting from the lowest keyboard octave, or (fromTop) from the
  // octave above the highest key.
  virtual int ZoneValueToKey(int value, bool fromTop) const = 0;
  virtual int StringZoneHighKey() const = 0;
};

// Display slots of the core: one per LED (four strums, six 'string' notes, six plucks), the
// string-state display and the key-zone view.
enum DisplaySlot : int {
  kSlotStrumSlow = 0,
  kSlotStrumNormal,
  kSlotStrumMuted,
  kSlotStrumTop,
  kSlotString0,                    // six
  kSlotPluck0 = kSlotString0 + 6,  // six
  kSlotStringDisplay = kSlotPluck0 + 6,
  kSlotKeyZone,
  kSlotCount
};

class VeloLedButton;
class StringStateDisplay;
class KeyZoneView;

// Slots filled and cleared on the GUI thread under a lock; the performer's notifications are
// posted with copied values to this object and looked up on the GUI thread, so a widget that is
// gone by then is simply not found.
class DisplaySlots : public QObject {
  Q_OBJECT
 public:
  explicit DisplaySlots(QObject* parent = nullptr) : QObject(parent) {}
  void Register(int slot, QWidget* w);
  // Clears the slot when it still holds w.
  void Unregister(int slot, QWidget* w);
  QWidget* At(int slot) const;

  // Any thread. The strum notification (kinds 0 normal, 1 muted, 2 slow, 3 'string' note,
  // 4 pluck, 5 top) at a time in ms.
  void PostStrum(int kind, bool up, bool on, int level, int stringIndex, std::uint32_t timeMs);
  // Any thread: a note for the key-zone view (status | data1 << 8 | data2 << 16).
  void PostKeyboardNote(std::uint32_t wParam, std::uint32_t message);

  // GUI thread: what a posted strum does.
  void DeliverStrum(int kind, bool up, bool on, int level, int stringIndex, std::uint32_t timeMs);

 private:
  mutable std::mutex mutex_;
  QPointer<QWidget> slots_[kSlotCount];
};

// The core as the pages see it.
class IPageCore {
 public:
  virtual ~IPageCore() = default;
  virtual CParamSet& Params() = 0;
  virtual const IGuitarCurves* Guitar() const = 0;  // may be null
  virtual DisplaySlots* Displays() = 0;             // may be null
  // A short message into the real-time input, as if played.
  virtual void RealTimeInput(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) = 0;
  virtual void ShowStatusPrompt(const QString&) {}
};

}  // namespace zk::accomp::ui
