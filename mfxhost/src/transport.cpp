/*
 * Plays a song's events through a chain of filters, one slice of ticks at a time. Transport turns
 * a slice length in milliseconds into a tick window through the tempo map, collects the events
 * inside it and hands them to FilterChain, which feeds each usable filter the output of the one
 * before. The position then moves past the window, so the next slice takes up where this one
 * ended. beginPlay() sets the position the slices start from, so it comes first, and endPlay()
 * reports where they stopped.
 */
#include "zk/mfxhost/transport.h"

#include <algorithm>
#include <cstdio>

namespace zk::mfxhost {

FilterChain::~FilterChain() { disconnect(); }

namespace {
std::string hresultText(com::HRESULT h) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(h));
  return buf;
}

}  // namespace

// A failure marks the filter left out.
com::HRESULT FilterChain::connectFilter(ChainFilter& f, com::IUnknown* context) {
  if (context) context->AddRef();  // the filter releases this one
  com::HRESULT h = f.filter->Connect(context);
  if (com::FAILED(h)) f.connectProblem = "refused to connect (" + hresultText(h) + ")";
  return h;
}

// f is added after connect() and gets no Connect call here, so it must arrive connected; adding it
// first would connect it twice.
void FilterChain::addConnected(ChainFilter f, com::IUnknown* context) {
  if (!connected_) connect(context);
  filters_.push_back(std::move(f));
}

void FilterChain::remove(std::size_t index) {
  if (index >= filters_.size()) return;
  if (connected_ && filters_[index].usable()) filters_[index].filter->Disconnect();
  filters_.erase(filters_.begin() + static_cast<std::ptrdiff_t>(index));
}

// Goes on past a filter that refuses and returns the first failure. connected_ is set even then,
// so that disconnect() reaches the filters that did connect.
com::HRESULT FilterChain::connect(com::IUnknown* context) {
  disconnect();
  com::HRESULT result = com::S_OK;
  for (auto& f : filters_) {
    if (!f.usable()) continue;
    com::HRESULT h = connectFilter(f, context);
    if (com::FAILED(h) && com::SUCCEEDED(result)) result = h;
  }
  connected_ = true;
  return result;
}

// Leaves connected_ as it is; only a connected chain will disconnect this filter later.
bool FilterChain::connectOne(std::size_t index, com::IUnknown* context) {
  if (index >= filters_.size() || !filters_[index].usable()) return false;
  return com::SUCCEEDED(connectFilter(filters_[index], context));
}

std::string FilterChain::connectProblems() const {
  std::string text;
  for (const auto& f : filters_)
    if (!f.usable()) text += (text.empty() ? "\"" : "\n\"") + f.name + "\" " + f.connectProblem + ".";
  return text;
}

void FilterChain::disconnect() {
  if (!connected_) return;
  for (auto& f : filters_)
    if (f.usable()) f.filter->Disconnect();
  connected_ = false;
}

// Each filter writes straight to out here and in loopPlay() and endPlay(); what one adds does not
// pass through those after it.
void FilterChain::beginPlay(std::int32_t time, EventQueue& out) {
  for (auto& f : filters_)
    if (f.usable()) f.filter->BeginPlay(time, &out);
}

void FilterChain::loopPlay(std::int32_t restart, std::int32_t stop, EventQueue& out) {
  for (auto& f : filters_)
    if (f.usable()) f.filter->LoopPlay(restart, stop, &out);
}

void FilterChain::endPlay(std::int32_t time, EventQueue& out) {
  for (auto& f : filters_)
    if (f.usable()) f.filter->EndPlay(time, &out);
}

namespace {

// Runs in through every usable filter in order, each one's output the next one's input, the last
// writing to out; with none, in is copied to out. items gives a queue's records.
template <class Queue, class Items, class Call>
void runChain(const std::vector<ChainFilter>& filters, std::vector<std::unique_ptr<Queue>>& scratch, Queue& in,
              Queue& out, Items items, Call call) {
  std::size_t usable = 0;
  for (const auto& f : filters) usable += f.usable();
  if (usable == 0) {
    auto& src = items(in);
    items(out).insert(items(out).end(), src.begin(), src.end());
    return;
  }
  while (scratch.size() + 1 < usable) scratch.push_back(std::make_unique<Queue>());
  Queue* source = &in;
  std::size_t k = 0;
  for (const auto& f : filters) {
    if (!f.usable()) continue;
    // With three usable filters the path is in, scratch[0], scratch[1], out.
    Queue* target = k + 1 == usable ? &out : scratch[k].get();
    // Scratch queues are kept between calls, so old events would run again without this. out is
    // not cleared: results are added to what the caller has there.
    if (target != &out) target->clear();
    call(*f.filter.get(), source, target);
    source = target;
    ++k;
  }
}

}  // namespace

void FilterChain::processEvents(std::int32_t from, std::int32_t thru, EventQueue& in, EventQueue& out) {
  runChain(
      filters_, scratch_, in, out, [](EventQueue& q) -> EventList& { return q.events(); },
      [&](mfx::IMfxEventFilter& f, EventQueue* source, EventQueue* target) {
        f.ProcessEvents(from, thru, source, target);
      });
}

void FilterChain::processMidiInput(DataQueue& in, DataQueue& out) {
  runChain(
      filters_, dataScratch_, in, out, [](DataQueue & q) -> auto& { return q.records(); },
      [](mfx::IMfxEventFilter& f, DataQueue* source, DataQueue* target) { f.ProcessMidiInput(source, target); });
}

// A null maps is replaced by default maps, so maps_ can be read without a check.
Transport::Transport(FilterChain& chain, std::shared_ptr<const SongMaps> maps)
    : chain_(chain), maps_(maps ? std::move(maps) : std::make_shared<const SongMaps>()) {}

void Transport::setEvents(EventList events) {
  events_ = std::move(events);
  if (!std::is_sorted(events_.begin(), events_.end(),
                      [](const mfx::MfxEvent& a, const mfx::MfxEvent& b) { return a.time < b.time; }))
    std::stable_sort(events_.begin(), events_.end(),
                     [](const mfx::MfxEvent& a, const mfx::MfxEvent& b) { return a.time < b.time; });
  // The cursor is an index into the old list and has to be found again.
  locate(position_);
}

std::int32_t Transport::sliceThru(std::int32_t from) const {
  const TempoMap& t = maps_->tempo;
  std::int64_t endUs = t.ticksToUs(from) + std::int64_t(sliceMs_) * 1000;
  // next is where the following slice starts. At 192 ticks per quarter, 500000 us and 13 ms, from
  // 0 gives 13000 * 192 / 500000 = 4, so this slice is ticks 0 to 3.
  std::int32_t next = t.msToTicks(static_cast<std::int32_t>(std::min<std::int64_t>(endUs / 1000, INT32_MAX)));
  // msToTicks rounds down; a slice spans at least two ticks (a shorter window joins the next).
  std::int64_t thru = std::max(std::int64_t(next) - 1, std::int64_t(from) + 1);
  return static_cast<std::int32_t>(std::min<std::int64_t>(thru, INT32_MAX));
}

SliceWindow Transport::nextWindow(std::int32_t limit) const {
  const std::int64_t from = position_;
  std::int64_t thru = std::min<std::int64_t>(sliceThru(position_), limit);
  // A lone tick left before the limit goes with this slice; and never a slice of one tick, even
  // when the limit leaves no room (then it passes the limit by one).
  if (limit > thru && limit - thru < 2) thru = limit;
  // With limit 100, a window from 96 to 99 has been stretched to 100, while one starting at 100
  // ends at 101.
  thru = std::max(thru, from + 1);
  return SliceWindow{position_, static_cast<std::int32_t>(std::min<std::int64_t>(thru, INT32_MAX))};
}

void Transport::locate(std::int32_t tick) {
  position_ = tick;
  cursor_ =
      static_cast<std::size_t>(std::lower_bound(events_.begin(), events_.end(), tick,
                                                [](const mfx::MfxEvent& e, std::int32_t t) { return e.time < t; }) -
                               events_.begin());
}

void Transport::beginPlay(std::int32_t time, EventQueue& out) {
  locate(time);
  playing_ = true;
  chain_.beginPlay(time, out);
}

// Searches for its events itself and leaves position_ and cursor_ alone, so a window can be run
// out of turn without moving playback.
void Transport::processWindow(SliceWindow w, EventQueue& out) {
  if (w.thru <= w.from) return;  // no filter is handed a window of one tick
  in_.clear();
  auto first = std::lower_bound(events_.begin(), events_.end(), w.from,
                                [](const mfx::MfxEvent& e, std::int32_t t) { return e.time < t; });
  for (auto it = first; it != events_.end() && it->time <= w.thru; ++it) in_.events().push_back(*it);
  chain_.processEvents(w.from, w.thru, in_, out);
}

// Both ends of the window belong to it. The cursor carries on from the last slice instead of
// searching again, and events before the window are skipped.
SliceWindow Transport::processNext(EventQueue& out, std::int32_t limit) {
  SliceWindow w = nextWindow(limit);
  in_.clear();
  while (cursor_ < events_.size() && events_[cursor_].time < w.from) ++cursor_;
  while (cursor_ < events_.size() && events_[cursor_].time <= w.thru) in_.events().push_back(events_[cursor_++]);
  chain_.processEvents(w.from, w.thru, in_, out);
  position_ = w.thru == INT32_MAX ? INT32_MAX : w.thru + 1;  // the last slice ends the song's time
  return w;
}

void Transport::loopPlay(std::int32_t restart, std::int32_t stop, EventQueue& out) {
  chain_.loopPlay(restart, stop, out);
  locate(restart);
}

// position_ is the first tick not yet processed, so that is the time the filters are given.
void Transport::endPlay(EventQueue& out) {
  chain_.endPlay(position_, out);
  playing_ = false;
}

}  // namespace zk::mfxhost
