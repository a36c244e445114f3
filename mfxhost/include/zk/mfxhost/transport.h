#pragma once
// A chain of filters on one track and the transport that drives it.
//
// Slices: playback is cut into windows of a set length in milliseconds. A slice covers the ticks
// from..thru, both included; thru is the last tick before ticksToMs(from) + sliceMs, and always
// above from: a window shorter than two ticks waits for (joins) the next, so no filter ever sees
// from = thru. The next slice starts at thru + 1. Each slice hands the filters the track's events whose
// time lies in from..thru; a filter's output goes to the next filter's input, the last one's to the
// host.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zk/bytes.h"
#include "zk/mfx/mfx.h"
#include "zk/mfxhost/queues.h"
#include "zk/mfxhost/song_maps.h"

namespace zk::mfxhost {

struct ChainFilter {
  com::ComPtr<mfx::IMfxEventFilter> filter;
  com::CLSID clsid;
  std::string name;
  // Why Connect failed, empty while it has not: such a filter is never called again (only
  // released), and the chain passes over it.
  std::string connectProblem = {};
  // A saved setting the filter refused: the refused bytes, the filter's reason and the filter's own
  // data just after (its defaults). The bytes are written back until the user changes the filter.
  struct Unloaded {
    Bytes state;
    std::string reason;
    Bytes defaults;
    bool declined;  // the user chose to keep it over a changed setting
  };
  std::optional<Unloaded> unloaded = {};
  // The filter's data when the project was last opened or saved (to tell a changed setting).
  Bytes savedState = {};
  bool usable() const { return connectProblem.empty(); }
};

class FilterChain {
 public:
  FilterChain() = default;
  ~FilterChain();
  FilterChain(const FilterChain&) = delete;
  FilterChain& operator=(const FilterChain&) = delete;
  FilterChain(FilterChain&&) = default;

  void add(ChainFilter f) { filters_.push_back(std::move(f)); }
  // Disconnects and drops the filter at index.
  void remove(std::size_t index);
  std::vector<ChainFilter>& filters() { return filters_; }
  const std::vector<ChainFilter>& filters() const { return filters_; }
  bool empty() const { return filters_.empty(); }

  // Hands every usable filter the context (each Connect gets a reference of its own to release).
  // A filter whose Connect fails is marked (connectProblem) and left out from then on.
  // Returns the first failure, S_OK when all connected.
  com::HRESULT connect(com::IUnknown* context);
  // Connects the filter at index alone (the chain is connected already); false when it refused.
  bool connectOne(std::size_t index, com::IUnknown* context);
  // Connects a filter that is on no chain yet, so that whatever guards the chain need not be held
  // through its Connect; a refusal marks it (connectProblem).
  static com::HRESULT connectFilter(ChainFilter& f, com::IUnknown* context);
  // Appends a filter connectFilter connected to the same context; a chain not connected yet
  // connects its other filters first.
  void addConnected(ChainFilter f, com::IUnknown* context);
  // "\"name\" refused to connect (...)" for every filter left out, one per line; empty for none.
  std::string connectProblems() const;
  void disconnect();
  bool connected() const { return connected_; }

  void beginPlay(std::int32_t time, EventQueue& out);
  void loopPlay(std::int32_t restart, std::int32_t stop, EventQueue& out);
  void endPlay(std::int32_t time, EventQueue& out);
  // One slice through every filter in order; with no filter the input is copied to out.
  void processEvents(std::int32_t from, std::int32_t thru, EventQueue& in, EventQueue& out);
  void processMidiInput(DataQueue& in, DataQueue& out);

 private:
  std::vector<ChainFilter> filters_;
  std::vector<std::unique_ptr<EventQueue>> scratch_;
  std::vector<std::unique_ptr<DataQueue>> dataScratch_;
  com::IUnknown* context_ = nullptr;
  bool connected_ = false;
};

struct SliceWindow {
  std::int32_t from = 0;
  std::int32_t thru = 0;
};

// Plays one track's channel events (sorted by time) through a chain.
class Transport {
 public:
  Transport(FilterChain& chain, std::shared_ptr<const SongMaps> maps);

  void setSliceMs(int ms) { sliceMs_ = ms < 1 ? 1 : ms; }
  int sliceMs() const { return sliceMs_; }
  void setMaps(std::shared_ptr<const SongMaps> maps) { maps_ = std::move(maps); }
  void setEvents(EventList events);
  const EventList& events() const { return events_; }

  // The last tick of a slice that starts at from (above from).
  std::int32_t sliceThru(std::int32_t from) const;
  // The window processNext hands out next: ending at limit at the latest, unless that would leave
  // one tick alone (then it takes it) or make a window of one tick (then it ends at from + 1).
  SliceWindow nextWindow(std::int32_t limit = INT32_MAX) const;

  void beginPlay(std::int32_t time, EventQueue& out);
  // Processes the slice that starts at the current position (ending at `limit` at the latest) and
  // moves past it.
  SliceWindow processNext(EventQueue& out, std::int32_t limit = INT32_MAX);
  // Processes a given window (from..thru) without moving the position; one of fewer than two
  // ticks is not processed.
  void processWindow(SliceWindow w, EventQueue& out);
  // Tells the filters that playback jumps back, then continues from restart.
  void loopPlay(std::int32_t restart, std::int32_t stop, EventQueue& out);
  void endPlay(EventQueue& out);
  void processMidiInput(DataQueue& in, DataQueue& out) { chain_.processMidiInput(in, out); }

  std::int32_t position() const { return position_; }
  bool playing() const { return playing_; }
  void locate(std::int32_t tick);

 private:
  FilterChain& chain_;
  std::shared_ptr<const SongMaps> maps_;
  EventList events_;
  EventQueue in_;
  std::size_t cursor_ = 0;
  std::int32_t position_ = 0;
  int sliceMs_ = 100;
  bool playing_ = false;
};

}  // namespace zk::mfxhost
