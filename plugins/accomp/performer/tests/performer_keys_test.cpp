#include <gtest/gtest.h>

#include <map>

#include "performer_fakes.h"

namespace zk::accomp::test {
namespace {

// A performer with a six-string voicing already voiced (E major open: 1st string first).
class KeyEvents : public ::testing::Test {
 protected:
  static constexpr std::int32_t kNow = 10000;
  PerformerRig rig;
  CRhythmPerformer& p = rig.performer;

  void SetUp() override {
    rig.port.SetNow(kNow);
    SetVoicing({64, 59, 56, 52, 47, 40});
  }
  void Set(std::int32_t id, std::int32_t v) { rig.Set(id, v); }
  void SetVoicing(std::vector<std::int16_t> notes) {
    ChordVoicer& v = p.voicing;
    v.firstRun = 0;
    v.pendingRuns = 0;
    v.voiceCount = std::int16_t(notes.size());
    for (std::size_t i = 0; i < v.voices.size(); ++i) v.voices[i] = VoiceRecord{};
    for (std::size_t i = 0; i < notes.size(); ++i) v.voices[i].note = notes[i];
    v.topNote = notes.empty() ? std::int16_t(-1) : notes[0];
    v.rootNote = notes.empty() ? std::int16_t(-1) : notes.back();
  }
  // Presses a key as the recorder sets its slot, then handles the event.
  void Press(std::int16_t key, std::int16_t velocity = 100) {
    KeySlot& s = p.keyQueue[key];
    s.state = 1;
    s.velocity = velocity;
    ++s.pressCount;
    p.HandleKeyEvent(key);
  }
  void Release(std::int16_t key) {
    p.keyQueue[key].state = 0;
    p.HandleKeyEvent(key);
  }
  struct Scheduled {
    std::int32_t note, channel, velocity, delay, duration, voice;
  };
  // The started notes by voice: delay from now.
  std::map<int, Scheduled> Schedule() const {
    std::map<int, Scheduled> out;
    for (int e = 0; e < kStringNoteCount; ++e) {
      const StringNote& r = p.noteSchedule[e];
      if (r.note != -1) out[e] = {r.note, r.channel, r.velocity, r.due - rig.port.CurrentMs(), r.duration, e};
    }
    return out;
  }
  std::vector<MidiShortMsg> NoteOns() const {
    std::vector<MidiShortMsg> out;
    for (const auto& m : rig.port.Messages())
      if ((m.status & 0xF0) == 0x90) out.push_back(m);
    return out;
  }
  // Voices in the order of their due times (ties by voice).
  std::vector<int> DueOrder() const {
    std::vector<std::pair<std::int32_t, int>> v;
    for (const auto& [e, s] : Schedule()) v.emplace_back(s.delay, e);
    std::stable_sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<int> out;
    for (auto& x : v) out.push_back(x.second);
    return out;
  }
  std::vector<std::int32_t> Delays() const {
    std::vector<std::int32_t> out;
    for (const auto& [e, s] : Schedule()) out.push_back(s.delay);
    return out;
  }
};

TEST_F(KeyEvents, DownStrumRunsFromTheLowStringAndSpreadsTheStrumTime) {
  struct Case {
    std::int32_t strumTime;
    std::vector<std::int32_t> delays;  // voices 0..5
  };
  for (const Case& c : {Case{-1, {20, 16, 12, 8, 4, 0}}, Case{30, {30, 24, 18, 12, 6, 0}}}) {
    SCOPED_TRACE(c.strumTime);
    for (int e = 0; e < kStringNoteCount; ++e) p.noteSchedule[e] = StringNote{};
    p.noteSchedule.first = p.noteSchedule.last = -1;
    p.keyQueue[17] = KeySlot{};
    p.soundingStrings = 0;
    p.voicing.sounding = 0;
    rig.port.sent.clear();
    if (c.strumTime >= 0) Set(25, c.strumTime);
    Press(17);  // "NORMAL Down"
    EXPECT_EQ(Delays(), c.delays);
    EXPECT_EQ(DueOrder(), (std::vector<int>{5, 4, 3, 2, 1, 0}));
    // The 6th string sounds at once; the others wait in the schedule.
    ASSERT_EQ(NoteOns().size(), 1u);
    EXPECT_EQ(NoteOns()[0].data1, 40);
    EXPECT_EQ(p.keyQueue[17].noteCount, 6);
    EXPECT_EQ(p.soundingStrings, 6);
  }
}

TEST_F(KeyEvents, UpStrumRunsFromTheHighString) {
  Press(18);  // "NORMAL Up"
  EXPECT_EQ(DueOrder(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(Delays(), (std::vector<std::int32_t>{0, 4, 8, 12, 16, 20}));
  ASSERT_EQ(NoteOns().size(), 1u);
  EXPECT_EQ(NoteOns()[0].data1, 64);
}

TEST_F(KeyEvents, ASingleStrumNoteIsDueAtOnce) {
  SetVoicing({52});
  Set(25, 30);
  Press(17);
  ASSERT_EQ(Schedule().size(), 1u);
  EXPECT_EQ(Schedule().begin()->second.delay, 0);
  EXPECT_EQ(NoteOns().size(), 1u);
}

TEST_F(KeyEvents, DownStrumVelocitiesFollowTheVoiceBalance) {
  Set(37, 0);
  Set(38, 0);
  Press(17, 100);
  std::vector<std::int32_t> v;
  for (const auto& [e, s] : Schedule()) v.push_back(s.velocity);
  EXPECT_EQ(v, (std::vector<std::int32_t>{90, 95, 100, 90, 80, 70}));
}

TEST_F(KeyEvents, ReleaseEndsTheSoundingStringsAndDropsThePendingOnes) {
  Press(17);
  rig.port.sent.clear();
  Release(17);
  const auto msgs = rig.port.Messages();
  ASSERT_EQ(msgs.size(), 1u);  // only the 6th string had sounded
  EXPECT_EQ(msgs[0].status & 0xF0, 0x80);
  EXPECT_EQ(msgs[0].data1, 40);
  EXPECT_TRUE(Schedule().empty());
  EXPECT_EQ(p.soundingStrings, 0);
  EXPECT_EQ(p.keyQueue[17].noteCount, 0);
}

}  // namespace
}  // namespace zk::accomp::test
