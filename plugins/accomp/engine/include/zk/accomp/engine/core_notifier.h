#pragma once
// The messages the core and its parts post to the windows, and the windows' receiver of them.
#include <cstdint>

namespace zk::accomp {

// The messages the core and its parts post to the windows.
enum class CoreMessage : std::int32_t {
  EditArrows,
  SetChordNotes,
  CloseEdit,
  SetUserChord,
  SetChordCursor,
  KnobChanged,
  ChangeChords,
  ChangePatterns,
  ChartEnable,
  KbdNote,
  MidiChord,
  SetMenu,
  Command,
  WantBlank,
  StartStop,
  SetBbCursor,
};

// Post only: the receiver gets a copy of the payload on its own thread later.
class CoreNotifier {
 public:
  virtual ~CoreNotifier() = default;
  virtual void Post(CoreMessage message, std::int64_t wParam, std::int64_t lParam) = 0;
};

}  // namespace zk::accomp
