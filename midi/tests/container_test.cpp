/*
 * Checks where TMIDI_Container places events that arrive late or at equal times, how its index
 * access and channel table answer at their limits, and what status, texts and sizes the event
 * classes report. The ordering tests use the key number as a label: note() builds events that
 * differ in it, and keys() reads the labels back in container order, so a placement can be
 * compared as a plain list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "zk/midi/container.h"
#include "zk/midi/events.h"
#include "zk/ui/messages.h"

using namespace zk::midi;

namespace {

// Channels count from 1, while the 0x90 passed along carries no channel.
std::unique_ptr<TMIDI_Event> note(std::int32_t time, std::uint8_t key, std::uint8_t channel = 1) {
  return std::make_unique<TNote_On>(time, 4, channel, 0x90, key, 100);
}

std::vector<int> keys(const TMIDI_Container& c) {
  std::vector<int> out;
  for (int i = 0; i < c.GetCount(); ++i) out.push_back(c.GetEvent(i)->GetData1());
  return out;
}

}  // namespace

TEST(ContainerTest, EqualTimesAddEventKeepsOrderAddEventBeforeReverses) {
  TMIDI_Container c;
  c.AddEventBefore(note(0, 1));
  c.AddEventBefore(note(0, 2));
  c.AddEventBefore(note(0, 3));
  // Each event goes in front of the one added just before it, so the order comes out reversed.
  EXPECT_EQ(keys(c), (std::vector<int>{3, 2, 1}));

  TMIDI_Container d;
  d.AddEvent(note(0, 1));
  d.AddEvent(note(0, 2));
  d.AddEvent(note(0, 3));
  d.AddEventBefore(note(0, 9));  // insertion point is the last one: goes before it
  EXPECT_EQ(keys(d), (std::vector<int>{1, 2, 9, 3}));
}

TEST(ContainerTest, BackwardWalksStopAtTheFirstElementMet) {
  // The walk goes back from the insertion point to the first event that is not later than the new
  // one. AddEvent goes behind it. AddEventBefore goes in front if the times are equal and behind
  // if it is earlier. If no such event is met, the new one becomes the first.
  struct Case {
    const char* name;
    bool before;
    std::int32_t time;
    std::vector<int> expected;
  };
  // Times 0 (key 10), 10 (key 11), 20 (key 12), 30 (key 13); insertion point at the end.
  const Case cases[] = {
      {"between first and second", false, 5, {10, 99, 11, 12, 13}},
      {"between first and second, before", true, 5, {10, 99, 11, 12, 13}},
      {"equal to second", false, 10, {10, 11, 99, 12, 13}},
      {"equal to second, before", true, 10, {10, 99, 11, 12, 13}},
      {"before everything", false, -3, {99, 10, 11, 12, 13}},
      {"equal to first, before", true, 0, {99, 10, 11, 12, 13}},
      {"equal to first", false, 0, {10, 99, 11, 12, 13}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TMIDI_Container c;
    for (int i = 0; i < 4; ++i) c.AddEvent(note(i * 10, static_cast<std::uint8_t>(10 + i)));
    if (k.before) c.AddEventBefore(note(k.time, 99));
    else c.AddEvent(note(k.time, 99));
    EXPECT_EQ(keys(c), k.expected);
  }
}

TEST(ContainerTest, StaysOrderedUnderMixedInsertions) {
  // A fixed seed makes every run insert the same sequence.
  std::mt19937 rng(7);
  TMIDI_Container c;
  std::vector<int> perTrackLast(16, -1);
  for (int track = 1; track <= 16; ++track) {
    // Times only rise within a track, and each new track starts near 0 again, so the insertion
    // point has to travel back over everything added so far.
    std::int32_t t = static_cast<std::int32_t>(rng() % 20);
    for (int i = 0; i < 300; ++i) {
      t += static_cast<std::int32_t>(rng() % 5);
      auto e = note(t, static_cast<std::uint8_t>(i % 128), static_cast<std::uint8_t>(track));
      if (rng() % 3 == 0) c.AddEventBefore(std::move(e));
      else c.AddEvent(std::move(e));
      if (rng() % 50 == 0) c.ResetInsertPoint();
    }
  }
  ASSERT_EQ(c.GetCount(), 16 * 300);
  for (int i = 1; i < c.GetCount(); ++i) ASSERT_LE(c.GetEvent(i - 1)->GetTime(), c.GetEvent(i)->GetTime()) << i;
  // Random access agrees with a walk from the front.
  for (int i : {4799, 0, 2400, 2399, 17, 4000})
    EXPECT_EQ(c.GetEvent(i)->GetTime(), [&] {
      // The indices outside jump from the last to the first and into the middle, while this walk
      // asks for 0 to i in turn.
      TMIDI_Container const& cc = c;
      int k = 0;
      const TMIDI_Event* e = nullptr;
      while (k <= i) e = cc.GetEvent(k++);
      return e->GetTime();
    }());
}

TEST(ContainerTest, ChannelTableAndClear) {
  TMIDI_Container c;
  EXPECT_EQ(c.GetEvent(0), nullptr);
  c.AddEvent(note(0, 60, 1));
  c.AddEvent(note(5, 60, 10));
  c.AddEvent(note(5, 60, 16));
  EXPECT_EQ(c.UsedChannelCount(), 3);
  EXPECT_TRUE(c.IsChannelUsed(1));
  EXPECT_TRUE(c.IsChannelUsed(10));
  EXPECT_TRUE(c.IsChannelUsed(16));
  EXPECT_FALSE(c.IsChannelUsed(2));
  EXPECT_FALSE(c.IsChannelUsed(0));
  EXPECT_FALSE(c.IsChannelUsed(17));
  // 129 has the same low seven bits as 1, so a masked index would wrongly report channel 1.
  EXPECT_FALSE(c.IsChannelUsed(128 + 1));
  EXPECT_EQ(c.GetEvent(3), nullptr);
  EXPECT_EQ(c.GetEvent(-1), nullptr);
  c.Clear();
  EXPECT_EQ(c.GetCount(), 0);
  for (int ch = 0; ch <= 17; ++ch) EXPECT_FALSE(c.IsChannelUsed(ch));
  // Adding after Clear shows that no insertion point from the removed events is still in use.
  c.AddEvent(note(7, 1));
  EXPECT_EQ(c.GetCount(), 1);
}

TEST(EventsTest, StatusAndTexts) {
  TNote_On on(0, 8, 16, 0x90, 60, 100);
  // Channel 16 adds 15 to 0x90, giving 0x9F, which the text shows in decimal as 159.
  EXPECT_EQ(on.GetStatus(), 0x9F);
  EXPECT_EQ(on.StatusText(), "159");
  EXPECT_EQ(on.Data1Text(), "60");
  EXPECT_EQ(on.Data2Text(), "100");
  EXPECT_EQ(on.DataText(), "");
  TPatch p(0, -1, 1, 0xC0, 5, 0);
  EXPECT_EQ(p.GetStatus(), 0xC0);
  EXPECT_EQ(p.Size(), 2);

  TMeta_Text_Event t(0, 1, 3, "Piano");
  EXPECT_EQ(t.GetStatus(), 255);
  EXPECT_EQ(t.GetData1(), 3);
  EXPECT_EQ(t.GetData2(), 5);
  EXPECT_EQ(t.Data2Text(), "5");
  EXPECT_EQ(t.DataText(), "Piano");
  // Three bytes for FF, type and length, plus five characters.
  EXPECT_EQ(t.Size(), 8);
}

TEST(EventsTest, TextIsCutAndSizedWithItsLengthField) {
  EXPECT_EQ(TMeta_Text_Event(0, 1, 1, std::string(300, 'a')).GetText().size(), 254u);
  // The length field takes one byte up to 127 and two above: 2 + 2 + 254 = 258 here, but 2 + 1 +
  // 127 = 130 below.
  EXPECT_EQ(TMeta_Text_Event(0, 1, 1, std::string(254, 'a')).Size(), 258);
  EXPECT_EQ(TMeta_Text_Event(0, 1, 1, std::string(130, 'a')).Size(), 134);
  EXPECT_EQ(TMeta_Text_Event(0, 1, 1, std::string(127, 'a')).Size(), 130);
  EXPECT_EQ(TMeta_Text_Event(0, 1, 1, "").Size(), 3);
}

// The base event has no size of its own: only the kinds of event do.
static_assert(std::is_abstract_v<TMIDI_Event>);

TEST(EventsTest, ControllerIsItsOwnKindOfChannelMessage) {
  const TController c(5, -1, 3, 11, 90);
  // The command stays free of the channel, while the status includes it: 0xB0 + 2 for channel 3.
  EXPECT_EQ(c.GetCommand(), 0xB0);
  EXPECT_EQ(c.GetStatus(), 0xB2);
  EXPECT_EQ(c.GetData1(), 11);
  EXPECT_EQ(c.GetData2(), 90);
  EXPECT_EQ(c.Size(), 3);
}
