// Feeds arbitrary bytes to the MIDI file reader (plain, and through the RIFF walker when the input
// starts like a RIFF file), then walks the loaded song with a position and a playing iterator.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <span>
#include <vector>

#include "zk/files.h"
#include "zk/midi/midi_data.h"
#include "zk/midi/position.h"
#include "zk/midi/track_outputs.h"

namespace {

// One TMidiData is loaded from memory, checked and walked; input that starts with RIFF is then
// also written to a temporary file and loaded by name into the same object. walk() runs check()
// before it moves anything, then drives a position and an iterator whose output goes to
// NullOutputs, which keeps one next-event index per track and merely adds up what it is sent. A
// std::exception ends that load or walk quietly, while a broken track rule traps.
class NullOutputs : public zk::midi::ITrackOutputs {
 public:
  // The index list is sized once here and the song is held by reference, so the song must outlive
  // this object and keep its track count.
  explicit NullOutputs(const zk::midi::TMidiData& d) : data_(d), next_(static_cast<std::size_t>(d.TrackCount()), 0) {}
  void Rewind() override { std::fill(next_.begin(), next_.end(), 0); }
  void SendPatches() override {}
  int OutputCount() const override { return data_.TrackCount(); }
  const zk::midi::TMidiTrackStream* OutputTrack(int i) const override { return data_.GetTrack(i); }
  std::int32_t NextEvent(int i) const override { return next_[static_cast<std::size_t>(i)]; }
  void SetNextEvent(int i, std::int32_t n) override { next_[static_cast<std::size_t>(i)] = n; }
  void OutputShortMsg(int, std::uint8_t s, std::uint8_t a, std::uint8_t b) override { sum_ += s + a + b; }
  void EventSent(zk::midi::TMidiIterator&, int, const zk::midi::TEventData& e) override { sum_ += e.Time; }

 private:
  const zk::midi::TMidiData& data_;
  std::vector<std::int32_t> next_;
  std::uint64_t sum_ = 0;
};

// What every loaded track must hold, whatever the input: times in order, an end of track, note
// partners that point back at each other.
void check(const zk::midi::TMidiData& d) {
  for (int i = 0; i < d.TrackCount(); ++i) {
    const zk::midi::TMidiTrackStream& t = *d.GetTrack(i);
    bool end = false;
    for (int k = 0; k < t.EventCount(); ++k) {
      const zk::midi::TEventData& e = *t.GetEvent(k);
      // Equal times pass: 10, 10, 12 is in order, 10, 9 traps.
      if (k > 0 && t.GetEvent(k - 1)->Time > e.Time) __builtin_trap();
      if (e.Time > 0x7FFFFFFF) __builtin_trap();
      if (e.MetaType() == 0x2F) end = true;
      if (e.Partner && e.Partner->Partner != &e) __builtin_trap();
    }
    // A track without events traps here too, since the flag is never set.
    if (!end) __builtin_trap();
  }
}

void walk(const zk::midi::TMidiData& d) {
  check(d);
  zk::midi::TMidiPosition p;
  p.SetMidiData(&d);
  const std::int32_t end = p.GetEndTick();
  p.GetEndTime();
  p.SeekTime(123456);
  p.SetBarBeatTick(7, 3, 11);
  p.SeekTick(end);
  // Asked for whatever TrackCount() says, so a song with fewer than three tracks gets indexes past
  // its last one.
  for (const auto& t : {0, 1, 2}) (void)d.GetTrack(t);
  zk::midi::TMidiIterator it;
  NullOutputs out(d);
  it.SetMidiData(&d);
  it.SetTrackOutputs(&out);
  // At most eight steps, 8 * 997 = 7976 in all, so a long song can't make the run long.
  for (int i = 0; i < 8 && !it.AtEnd(); ++i) it.Advance(997);
  it.SetPosition(end + 1);
  it.SetBarBeatTick(0, 0, 0);
  for (int i = 0; i < d.TrackCount(); ++i) (void)d.GetTrack(i)->GetTrackName();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zk::midi::TMidiData d;
  try {
    d.LoadFromBuffer(std::span<const std::uint8_t>(data, size));
    walk(d);
  } catch (const std::exception&) {}
  if (size >= 4 && std::memcmp(data, "RIFF", 4) == 0) {
    static const std::filesystem::path path = zk::makePrivateTempFile("midi_fuzz_", ".rmi");
    {
      // The inner block closes the stream, so the bytes are on file before LoadFile() opens the
      // path; trunc drops what a longer earlier input left.
      std::ofstream f(path, std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
      d.SetFileName(path);
      d.LoadFile();
      walk(d);
    } catch (const std::exception&) {}
  }
  return 0;
}
