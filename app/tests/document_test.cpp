// The document model without any window: named operations and change notifications.
#include <gtest/gtest.h>

#include <vector>

#include "document.h"
#include "zk/midi/container.h"

using zk::app::Document;
using Change = zk::app::Document::Change;

namespace {

// Collects the notifications of one document in arrival order. The callback holds a pointer to
// this object, so it has to stay at its address while registered. It does not unregister by
// itself; id is there for a later unobserve.
struct Heard {
  std::vector<Change> changes;
  int id = 0;
  explicit Heard(Document& d) {
    id = d.observe([this](Change c) { changes.push_back(c); });
  }
};

}  // namespace

TEST(TonalithDocument, OperationsNotifyWhatChanged) {
  Document d;
  Heard heard(d);
  d.settingsEdited();
  EXPECT_FALSE(d.projectSaved());
  EXPECT_FALSE(d.settingsSaved());
  d.setProjectSaved(true);
  d.pictureEdited();
  EXPECT_TRUE(d.projectSaved());
  EXPECT_FALSE(d.settingsSaved());
  d.addBank({"/b/One.bank", {"0:127=Piano"}});
  d.setBankCtrl(32);
  d.setUserInfo("Ada", "2026", "Ada Co");
  // One entry for each of the six calls, in call order; the first three all concern the saved
  // flags.
  EXPECT_EQ(heard.changes, (std::vector<Change>{Change::Saved, Change::Saved, Change::Saved, Change::Banks,
                                                Change::BankOptions, Change::User}));
  EXPECT_TRUE(d.hasBank("/b/One.bank"));
  d.removeBank(5);  // no such bank: nothing happens
  EXPECT_EQ(d.banks().size(), 1u);

  // A row or the global settings set to what they hold already are no change.
  heard.changes.clear();
  zk::app::TrackState t = d.track(3);
  d.setTrack(3, t);
  t.eMap = "1*2";
  d.setTrack(3, t);
  d.setTrack(3, t);
  zk::app::CompositionControls c = d.controls();
  c.tempo = 90;
  d.setControls(c);
  d.setControls(c);
  // Only two of the five set calls differ from what is stored: the second setTrack, with the new
  // eMap, and the first setControls, with tempo 90.
  EXPECT_EQ(heard.changes, (std::vector<Change>{Change::Tracks, Change::Controls}));
  EXPECT_EQ(d.track(3).eMap, "1*2");
  EXPECT_EQ(d.track(4).eMap, "");
  EXPECT_EQ(d.controls().tempo, 90);

  // The count change below happens after unregistering, so the list stays at two entries while -2
  // is stored as 0.
  d.unobserve(heard.id);
  d.setActiveTrackCount(-2);
  EXPECT_EQ(d.activeTrackCount(), 0);
  EXPECT_EQ(heard.changes.size(), 2u);
}

TEST(TonalithDocument, RecentProjectsNewestFirstAtMostFive) {
  Document d;
  d.setRecentFiles({"/a", "", "/b", "/c", "/d", "/e", "/f"});
  // The empty name is skipped before counting, so "/e" is the fifth entry and "/f" falls off.
  EXPECT_EQ(d.recentFiles(), (std::vector<std::string>{"/a", "/b", "/c", "/d", "/e"}));
  d.addRecentFile("/c");
  d.addRecentFile("/new");
  // "/c" moves to the front without leaving a duplicate; "/new" then makes six entries and pushes
  // out "/e".
  EXPECT_EQ(d.recentFiles(), (std::vector<std::string>{"/new", "/c", "/a", "/b", "/d"}));
}

TEST(TonalithDocument, CompositionIsMadeOnDemandAndDropped) {
  Document d;
  EXPECT_EQ(d.composition(), nullptr);
  zk::midi::TMIDI_Container& c = d.ensureComposition();
  // A second call returns the same object, so a reference from the first one still refers to the
  // current composition until dropComposition.
  EXPECT_EQ(&d.ensureComposition(), &c);
  d.dropComposition();
  EXPECT_EQ(d.composition(), nullptr);
}
