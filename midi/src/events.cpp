/*
 * Turns event objects into the bytes they have in a track of a Standard MIDI File. The writing
 * methods build the bytes, hand them to TMIDI_Out_File::WriteEventBytes and return Size(), which
 * the file writer adds to the track length, so Size() must equal the number of bytes written. The
 * delta time before an event is the file writer's task.
 */
#include "zk/midi/events.h"

#include "zk/bytes.h"
#include "zk/midi/out_file.h"
#include "zk/midi/status.h"

namespace zk::midi {

namespace {
std::string decimal(int v) { return std::to_string(v); }
}  // namespace

TMIDI_Event::TMIDI_Event(std::int32_t time, std::int32_t duration, std::uint8_t channel, std::uint8_t command,
                         std::uint8_t data1, std::uint8_t data2)
    : Time(time), Duration(duration), Channel(channel), Command(command), Data1(data1), Data2(data2) {}

// Channels count from 1 here, but from 0 in the low half of a status byte: command 0xC0 on channel
// 3 gives 0xC2.
std::uint8_t TMIDI_Event::GetStatus() const { return static_cast<std::uint8_t>(Command + Channel - 1); }
std::uint8_t TMIDI_Event::GetData1() const { return Data1; }
std::uint8_t TMIDI_Event::GetData2() const { return Data2; }
std::string TMIDI_Event::StatusText() const { return decimal(GetStatus()); }
std::string TMIDI_Event::Data1Text() const { return decimal(Data1); }
std::string TMIDI_Event::Data2Text() const { return decimal(Data2); }
std::string TMIDI_Event::DataText() const { return {}; }

std::uint16_t TNote_On::Write_Event(TMIDI_Out_File& out) const {
  const std::uint8_t b[3] = {GetStatus(), Data1, Data2};
  out.WriteEventBytes(b);
  return Size();
}

std::uint16_t TNote_Off::Write_Event(TMIDI_Out_File& out) const {
  const std::uint8_t b[3] = {GetStatus(), Data1, Data2};
  out.WriteEventBytes(b);
  return Size();
}

TController::TController(std::int32_t time, std::int32_t duration, std::uint8_t channel, std::uint8_t controller,
                         std::uint8_t value)
    : TMIDI_Event(time, duration, channel, status::kControlChange, controller, value) {}

std::uint16_t TController::Write_Event(TMIDI_Out_File& out) const {
  const std::uint8_t b[3] = {GetStatus(), Data1, Data2};
  out.WriteEventBytes(b);
  return Size();
}

std::uint16_t TPatch::Write_Event(TMIDI_Out_File& out) const {
  // This message carries a single data byte, so Data2 is left out.
  const std::uint8_t b[2] = {GetStatus(), Data1};
  out.WriteEventBytes(b);
  return Size();
}

TMeta_Event::TMeta_Event(std::int32_t time, std::uint8_t channel, std::uint8_t metaType)
    : TMIDI_Event(time, 0, channel, metaType, 0, 0) {}

std::uint16_t TMeta_Event::Write_Event(TMIDI_Out_File&) const { return 0; }

TMeta_Text_Event::TMeta_Text_Event(std::int32_t time, std::uint8_t channel, std::uint8_t metaType, std::string text)
    : TMeta_Event(time, channel, metaType), Text(std::move(text)) {
  // The limit counts bytes, not characters.
  if (Text.size() > kMaxText) Text.resize(kMaxText);
}

std::string TMeta_Text_Event::Data1Text() const { return decimal(GetData1()); }
std::string TMeta_Text_Event::Data2Text() const { return decimal(GetData2()); }

std::uint16_t TMeta_Text_Event::Size() const {
  const auto n = static_cast<std::uint32_t>(Text.size());
  // The 2 stands for the 0xFF byte and the type. A text of 200 bytes needs two length bytes, so
  // the size is 200 + 2 + 2 = 204.
  return static_cast<std::uint16_t>(n + 2 + zk::varlen_size(n));
}

std::uint16_t TMeta_Text_Event::Write_Event(TMIDI_Out_File& out) const {
  Bytes b;
  b.reserve(Text.size() + 4);
  b.push_back(status::kMeta);
  b.push_back(Command);
  zk::put_varlen(b, static_cast<std::uint32_t>(Text.size()));
  zk::put_text(b, Text);
  out.WriteEventBytes(b);
  return Size();
}

}  // namespace zk::midi
