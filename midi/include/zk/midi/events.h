#pragma once
// MIDI event objects of a composition held in memory before it is written to a file.
#include <cstdint>
#include <string>

namespace zk::midi {

class TMIDI_Out_File;

// Base of all events. Time and Duration are in ticks; Channel is 1..16; Command is the status
// nibble (0x80, 0x90, 0xB0, 0xC0) or, for meta events, the meta type. Each kind of event says
// how it is written.
class TMIDI_Event {
 public:
  TMIDI_Event(std::int32_t time, std::int32_t duration, std::uint8_t channel, std::uint8_t command, std::uint8_t data1,
              std::uint8_t data2);
  virtual ~TMIDI_Event() = default;
  TMIDI_Event(const TMIDI_Event&) = delete;
  TMIDI_Event& operator=(const TMIDI_Event&) = delete;

  virtual std::uint8_t GetStatus() const;  // Command + Channel - 1
  virtual std::uint8_t GetData1() const;
  virtual std::uint8_t GetData2() const;
  virtual std::string StatusText() const;
  virtual std::string Data1Text() const;
  virtual std::string Data2Text() const;
  virtual std::string DataText() const;
  // Bytes the event takes in a track, delta time excluded.
  virtual std::uint16_t Size() const = 0;
  // Writes those bytes to the writer's file and returns Size().
  virtual std::uint16_t Write_Event(TMIDI_Out_File& out) const = 0;

  std::int32_t GetTime() const { return Time; }
  std::uint8_t GetChannel() const { return Channel; }
  std::int32_t GetDuration() const { return Duration; }
  std::uint8_t GetCommand() const { return Command; }

 protected:
  std::int32_t Time;
  std::int32_t Duration;
  std::uint8_t Channel;
  std::uint8_t Command;
  std::uint8_t Data1;
  std::uint8_t Data2;
};

// Note-on (Command 0x90).
class TNote_On : public TMIDI_Event {
 public:
  using TMIDI_Event::TMIDI_Event;
  std::uint16_t Size() const override { return 3; }
  std::uint16_t Write_Event(TMIDI_Out_File& out) const override;
};

class TNote_Off : public TMIDI_Event {
 public:
  using TMIDI_Event::TMIDI_Event;
  std::uint16_t Size() const override { return 3; }
  std::uint16_t Write_Event(TMIDI_Out_File& out) const override;
};

// Controller change (Command 0xB0): Data1 the controller number, Data2 its value.
class TController : public TMIDI_Event {
 public:
  TController(std::int32_t time, std::int32_t duration, std::uint8_t channel, std::uint8_t controller,
              std::uint8_t value);
  std::uint16_t Size() const override { return 3; }
  std::uint16_t Write_Event(TMIDI_Out_File& out) const override;
};

// Program change.
class TPatch : public TMIDI_Event {
 public:
  using TMIDI_Event::TMIDI_Event;
  std::uint16_t Size() const override { return 2; }
  std::uint16_t Write_Event(TMIDI_Out_File& out) const override;
};

// Meta event without data; the meta type sits in Command.
class TMeta_Event : public TMIDI_Event {
 public:
  TMeta_Event(std::int32_t time, std::uint8_t channel, std::uint8_t metaType);
  std::uint16_t Size() const override { return 0; }
  std::uint16_t Write_Event(TMIDI_Out_File& out) const override;
};

// Text meta event (1 text, 2 copyright, 3 sequence/track name, 4 instrument name).
class TMeta_Text_Event : public TMeta_Event {
 public:
  static constexpr std::size_t kMaxText = 254;
  // A text longer than kMaxText characters is cut to its first kMaxText.
  TMeta_Text_Event(std::int32_t time, std::uint8_t channel, std::uint8_t metaType, std::string text);

  std::uint8_t GetStatus() const override { return 255; }
  std::uint8_t GetData1() const override { return Command; }
  std::uint8_t GetData2() const override { return static_cast<std::uint8_t>(Text.size()); }
  std::string Data1Text() const override;
  std::string Data2Text() const override;
  std::string DataText() const override { return Text; }
  std::uint16_t Size() const override;
  std::uint16_t Write_Event(TMIDI_Out_File& out) const override;

  const std::string& GetText() const { return Text; }

 private:
  std::string Text;
};

}  // namespace zk::midi
