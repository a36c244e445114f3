// Bar state and layout values from the registry: the frame restores "ToolBars" state, clamps the
// "Layout" heights and reads "MIDIThru"/"MIDIMode" without harm, and a chord block from outside
// shows at most six notes with letters in range.
//   bytes 0..1 parameters height, 2..3 chart height, 4..5 MIDIThru, 6..7 MIDIMode (int16 LE),
//   then the bar state; the same bytes are also read as a chord block.
#include <QApplication>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "frame_fixture.h"
#include "zk/accomp/ui/mini_kbd_bar.h"

namespace {

std::int16_t i16(const std::uint8_t* p) { return std::int16_t(p[0] | p[1] << 8); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static int argc = 1;
  static char name[] = "fuzz";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  (void)app;
  using namespace zk::accomp::ui;

  std::vector<std::uint8_t> block(data, data + std::min<std::size_t>(size, ChordBlock::kSize));
  block.resize(ChordBlock::kSize);
  const ChordBlock b = ChordBlock::Unpack(block);
  if (b.ShownCount() < 0 || b.ShownCount() > 6) std::abort();
  if (b.top.letter < 0 || b.top.letter > 7 || b.bass.letter < 0 || b.bass.letter > 7) std::abort();

  if (size < 8) return 0;
  test::FakeFrameCore core;
  core.paramsHeight = i16(data);
  core.chartHeight = i16(data + 2);
  core.profile.writeInt("General", "MIDIThru", i16(data + 4));
  core.profile.writeInt("General", "MIDIMode", i16(data + 6));
  core.profile.writeBinary("ToolBars", "State", std::span<const std::uint8_t>(data + 8, size - 8));
  QWidget host;
  host.resize(640, 400);
  auto* frame = new CChildFrame(&core, false, &host);
  if (!frame->Create()) std::abort();
  frame->setGeometry(host.rect());
  for (int s : frame->Splitter()->sizes())
    if (s < 0 || s > 32767) std::abort();
  const int mode = frame->KeyboardBar()->GetMidiMode();
  if (mode < 0 || mode > 2) std::abort();
  frame->KeyboardBar()->SetChord(false, b);
  if (frame->KeyboardBar()->Highlights().size() > 6) std::abort();
  delete frame;
  // What the frame left to the event loop (deferred deletes, posted calls) goes now, not never.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::sendPostedEvents();
  return 0;
}
