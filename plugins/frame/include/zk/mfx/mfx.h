#pragma once
// The host's MIDI-effect interface: the event record its queues carry, the live-input record, the
// filter interface every plug-in implements, and the services a filter queries from its context.
#include <array>
#include <cstddef>
#include <cstdint>

#include "zk/com/unknown.h"

namespace zk::mfx {

using com::HRESULT;
using com::IUnknown;
using com::REFIID;

enum MfxKind : std::int32_t {
  MfxNote = 0,
  MfxKeyAftertouch = 1,
  MfxController = 2,
  MfxProgramChange = 3,
  MfxChannelAftertouch = 4,
  MfxPitchWheel = 5,
};

// One host event. In memory the fields are plain; the 17-byte serialised form is written and read
// only through writeMfxEvent / readMfxEvent.
struct MfxEvent {
  std::int32_t time = 0;  // ticks
  std::uint8_t port = 0;
  std::uint8_t channel = 0;  // 0-15
  std::int32_t kind = MfxNote;
  std::uint8_t data1 = 0;            // key or controller number; patch of a program change
  std::uint8_t data2 = 0;            // velocity or value; bank-select method of a program change
  std::uint8_t releaseVelocity = 0;  // notes
  std::int32_t duration = 0;         // notes, ticks
  std::int16_t bank = 0;             // program changes
  std::int16_t wheel = 0;            // pitch wheel, 0 = centre
  friend bool operator==(const MfxEvent&, const MfxEvent&) = default;
};

// Serialised layout (packed, little-endian).
namespace mfx_layout {
inline constexpr std::size_t kSize = 17;
inline constexpr std::size_t kTime = 0;
inline constexpr std::size_t kPort = 4;
inline constexpr std::size_t kChannel = 5;
inline constexpr std::size_t kKind = 6;
inline constexpr std::size_t kData1 = 10;
inline constexpr std::size_t kData2 = 11;
inline constexpr std::size_t kReleaseVelocity = 12;
inline constexpr std::size_t kDuration = 13;
inline constexpr std::size_t kPatch = 10;
inline constexpr std::size_t kBankMethod = 11;
inline constexpr std::size_t kBank = 12;
inline constexpr std::size_t kWheel = 10;
static_assert(kTime + 4 == kPort && kPort + 1 == kChannel && kChannel + 1 == kKind && kKind + 4 == kData1);
static_assert(kData1 + 1 == kData2 && kData2 + 1 == kReleaseVelocity && kReleaseVelocity + 1 == kDuration);
static_assert(kDuration + 4 == kSize && kBank + 2 <= kSize && kWheel + 2 <= kReleaseVelocity);
}  // namespace mfx_layout

using MfxEventBytes = std::array<std::uint8_t, mfx_layout::kSize>;

// Writes the bytes the kind uses; bytes a kind does not use are zero.
void writeMfxEvent(std::uint8_t* out17, const MfxEvent& e);
MfxEventBytes toBytes(const MfxEvent& e);
// Reads the fields the kind uses; the others stay zero.
MfxEvent readMfxEvent(const std::uint8_t* in17);

// One live-input record: MIDI status at byte 4, data 1 at 5, data 2 at 6; the other bytes pass unchanged.
struct MfxInputRecord {
  std::array<std::uint8_t, 8> bytes{};
  std::uint8_t status() const { return bytes[4]; }
  std::uint8_t data1() const { return bytes[5]; }
  std::uint8_t data2() const { return bytes[6]; }
  void setStatus(std::uint8_t v) { bytes[4] = v; }
  void setData1(std::uint8_t v) { bytes[5] = v; }
  void setData2(std::uint8_t v) { bytes[6] = v; }
  friend bool operator==(const MfxInputRecord&, const MfxInputRecord&) = default;
};

inline constexpr com::IID IID_IMfxEventFilter =
    com::makeGuid(0x8D7FDE01, 0x1B1B, 0x11D2, {0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0D, 0xAF});
inline constexpr com::IID IID_IHostTempoClock =
    com::makeGuid(0xFF76F7C3, 0xF166, 0x11D1, {0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0D, 0xAF});
inline constexpr com::IID IID_IHostMeterService =
    com::makeGuid(0xFF76F7C4, 0xF166, 0x11D1, {0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0D, 0xAF});
inline constexpr com::IID IID_IHostKeyService =
    com::makeGuid(0xA489E601, 0x0247, 0x11D2, {0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0B, 0x97});
inline constexpr com::IID IID_IHostOfflineMarker =
    com::makeGuid(0x838C6961, 0x0C50, 0x11D2, {0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0D, 0xAF});
// Our own: a host that calls ProcessEvents for every slice, whatever its filters returned.
inline constexpr com::IID IID_IHostCallsEverySlice =
    com::makeGuid(0xCC722E9E, 0x72AF, 0x4B4C, {0xA8, 0x25, 0x27, 0xFD, 0x5B, 0x12, 0x04, 0x0F});
// Our own ids for the queues.
inline constexpr com::IID IID_IHostEventQueue =
    com::makeGuid(0x289944C7, 0x937F, 0x41C2, {0xAE, 0xB3, 0xE3, 0xD5, 0xA3, 0xB8, 0xF6, 0x03});
inline constexpr com::IID IID_IHostDataQueue =
    com::makeGuid(0xA7526657, 0xF6CA, 0x423E, {0x86, 0xBF, 0x93, 0xCF, 0xCA, 0x2F, 0x23, 0x58});

// Event queue: a failing GetCount ends processing, a failing GetAt skips the record.
class IHostEventQueue : public IUnknown {
 public:
  virtual HRESULT Add(const MfxEvent* event) = 0;
  virtual HRESULT GetCount(std::int32_t* count) = 0;
  virtual HRESULT GetAt(std::int32_t index, MfxEvent* event) = 0;

 protected:
  ~IHostEventQueue() = default;
};

class IHostDataQueue : public IUnknown {
 public:
  virtual HRESULT Add(const MfxInputRecord* record) = 0;
  virtual HRESULT GetCount(std::int32_t* count) = 0;
  virtual HRESULT GetAt(std::int32_t index, MfxInputRecord* record) = 0;

 protected:
  ~IHostDataQueue() = default;
};

class IMfxEventFilter : public IUnknown {
 public:
  // The filter queries its services from context, then releases context once.
  virtual HRESULT Connect(IUnknown* context) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT BeginPlay(std::int32_t time, IHostEventQueue* out) = 0;
  virtual HRESULT LoopPlay(std::int32_t restartTime, std::int32_t stopTime, IHostEventQueue* out) = 0;
  virtual HRESULT EndPlay(std::int32_t time, IHostEventQueue* out) = 0;
  virtual HRESULT ProcessEvents(std::int32_t from, std::int32_t thru, IHostEventQueue* in, IHostEventQueue* out) = 0;
  virtual HRESULT ProcessMidiInput(IHostDataQueue* in, IHostDataQueue* out) = 0;

 protected:
  ~IMfxEventFilter() = default;
};

class IHostTempoClock : public IUnknown {
 public:
  virtual std::int32_t TicksToMs(std::int32_t ticks) = 0;
  virtual std::int32_t MsToTicks(std::int32_t ms) = 0;
  virtual std::int32_t TicksPerQuarter() = 0;
  virtual std::int32_t TempoIndexAt(std::int32_t ticks) = 0;
  virtual std::int32_t TempoCount() = 0;
  // tempo in hundredths of a beat per minute; entry 0 is the tempo at the start.
  virtual HRESULT GetTempoAt(std::int32_t index, std::int32_t* startTick, std::int32_t* tempo) = 0;

 protected:
  ~IHostTempoClock() = default;
};

class IHostMeterService : public IUnknown {
 public:
  // measure and beat count from 1.
  virtual HRESULT TicksToMeasure(std::int32_t ticks, std::int32_t* measure, std::int32_t* beat, std::int32_t* tick) = 0;
  virtual std::int32_t MeasureToTicks(std::int32_t measure, std::int32_t beat, std::int32_t tick) = 0;
  // The meter entry in force at a tick: the position GetMeterAt takes.
  virtual std::int32_t MeterIndexAt(std::int32_t ticks) = 0;
  virtual std::int32_t MeterCount() = 0;
  // denominatorPower: 2 = quarter.
  virtual HRESULT GetMeterAt(std::int32_t position, std::int32_t* firstMeasure, std::int32_t* numerator,
                             std::int32_t* denominatorPower) = 0;

 protected:
  ~IHostMeterService() = default;
};

class IHostKeyService : public IUnknown {
 public:
  virtual std::int32_t KeySigIndexAt(std::int32_t ticks) = 0;
  virtual std::int32_t KeySigCount() = 0;
  // key: sharps (positive) or flats (negative).
  virtual HRESULT GetKeySigAt(std::int32_t ticks, std::int32_t* firstMeasure, std::int32_t* key) = 0;

 protected:
  ~IHostKeyService() = default;
};

// Answered by a context only during off-line processing; never called.
class IHostOfflineMarker : public IUnknown {
 protected:
  ~IHostOfflineMarker() = default;
};

// Answered by a context whose host keeps calling a filter that gave it no events; never called.
class IHostCallsEverySlice : public IUnknown {
 protected:
  ~IHostCallsEverySlice() = default;
};

}  // namespace zk::mfx
