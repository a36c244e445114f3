#include "zk/midi/container.h"

#include <cstdlib>

namespace zk::midi {

TMIDI_Container::TMIDI_Container() : lastIt_(events_.end()), cursorIt_(events_.cend()) {}
TMIDI_Container::~TMIDI_Container() { Clear(); }

void TMIDI_Container::SetTimeSignature(std::uint8_t numerator, std::uint8_t denominatorPower) {
  numerator_ = numerator;
  denominatorPower_ = denominatorPower;
}
void TMIDI_Container::GetTimeSignature(std::uint8_t& numerator, std::uint8_t& denominatorPower) const {
  numerator = numerator_;
  denominatorPower = denominatorPower_;
}
void TMIDI_Container::SetKeySignature(std::uint8_t sharpsOrFlats, std::uint8_t minor) {
  key_ = sharpsOrFlats;
  minor_ = minor;
}
void TMIDI_Container::GetKeySignature(std::uint8_t& sharpsOrFlats, std::uint8_t& minor) const {
  sharpsOrFlats = key_;
  minor = minor_;
}

int TMIDI_Container::UsedChannelCount() const {
  int n = 0;
  for (auto u : channelUsed_) n += u ? 1 : 0;
  return n;
}

bool TMIDI_Container::IsChannelUsed(int channel) const {
  if (channel < 1 || channel > 16) return false;
  return channelUsed_[static_cast<std::size_t>(channel - 1)] != 0;
}

void TMIDI_Container::markChannel(const TMIDI_Event& e) {
  const int ch = e.GetChannel() & 0x7F;
  if (ch >= 1 && ch <= 16) channelUsed_[static_cast<std::size_t>(ch - 1)] = 1;
}

void TMIDI_Container::inserted(List::iterator it, std::int32_t index) {
  lastIt_ = it;
  lastIndex_ = index;
  lastTime_ = (*it)->GetTime();
  if (cursorIndex_ >= index) ++cursorIndex_;
}

void TMIDI_Container::AddEvent(std::unique_ptr<TMIDI_Event> event) { insert(std::move(event), false); }
void TMIDI_Container::AddEventBefore(std::unique_ptr<TMIDI_Event> event) { insert(std::move(event), true); }

// The walk starts at the last insertion: forward when the new time is not below its time, else
// backward. An element "stays before" the new event when its time is not greater (AddEvent) or
// less (AddEventBefore). Forward, the event goes before the first element that does not stay
// before it; backward, after the first element met that does (at the front when none does).
void TMIDI_Container::insert(std::unique_ptr<TMIDI_Event> event, bool before) {
  if (!event) return;
  markChannel(*event);
  const std::int32_t t = event->GetTime();
  if (events_.empty()) {
    events_.push_back(std::move(event));
    inserted(events_.begin(), 0);
    return;
  }
  auto staysBefore = [&](const List::iterator& it) { return before ? (*it)->GetTime() < t : (*it)->GetTime() <= t; };
  List::iterator it = lastIt_;
  std::int32_t idx = lastIndex_;
  if (t >= lastTime_) {
    while (it != events_.end() && staysBefore(it)) {
      ++it;
      ++idx;
    }
    inserted(events_.insert(it, std::move(event)), idx);
    return;
  }
  for (;;) {
    if (staysBefore(it)) {
      inserted(events_.insert(std::next(it), std::move(event)), idx + 1);
      return;
    }
    if (it == events_.begin()) {
      inserted(events_.insert(it, std::move(event)), 0);
      return;
    }
    --it;
    --idx;
  }
}

const TMIDI_Event* TMIDI_Container::GetEvent(int index) const {
  const int count = GetCount();
  if (index < 0 || index >= count) return nullptr;
  // Start from the nearest of the front, the back and the read cursor.
  List::const_iterator it;
  int at;
  const int fromBack = count - 1 - index;
  if (index <= fromBack) {
    it = events_.cbegin();
    at = 0;
  } else {
    it = std::prev(events_.cend());
    at = count - 1;
  }
  if (cursorIndex_ >= 0 && cursorIndex_ < count && std::abs(cursorIndex_ - index) < std::abs(at - index)) {
    it = cursorIt_;
    at = cursorIndex_;
  }
  while (at < index) {
    ++it;
    ++at;
  }
  while (at > index) {
    --it;
    --at;
  }
  cursorIt_ = it;
  cursorIndex_ = at;
  return it->get();
}

void TMIDI_Container::ResetInsertPoint() {
  lastTime_ = 0;
  lastIndex_ = 0;
  lastIt_ = events_.begin();
}

void TMIDI_Container::Clear() {
  while (!events_.empty()) events_.pop_front();
  ResetInsertPoint();
  cursorIt_ = events_.cend();
  cursorIndex_ = -1;
  channelUsed_.fill(0);
}

}  // namespace zk::midi
