// The full pattern library page over a copy of the built library files, a style chosen and one
// of its patterns playing in the strip: accomp_pat_lib_full_screenshots OUTPUT_FOLDER writes
// pattern_library_browser.png.
#include <QApplication>
#include <QComboBox>
#include <QTreeWidget>
#include <functional>

#include "zk/accomp/library_ui/pat_lib_full_form.h"
#include "zk/db/db.h"
#include "zk/shots.h"
#include "library_files.h"

using namespace zk::accomp;

namespace {

// Keeps the library pattern in memory in place of a host, and always answers 4/4. The playback
// calls do nothing, so no sound or transport is needed.
struct StandIn : PatLibFullHost {
  RhythmPattern library;
  RhythmPattern GetLibraryPattern() override { return library; }
  void SetLibraryPattern(const RhythmPattern& p) override { library = p; }
  void SetAuditionSource(std::int32_t) override {}
  void RestartHostPlayback() override {}
  void WriteLibraryPatternSmf(CUniStream& s) override { library.notes.WriteSmfWithMeter(s, 4, 4, 120); }
  void GetHostMeter(std::int32_t& n, std::int32_t& d) override { n = 4, d = 4; }
};

// Searches depth first for an entry with a style id above 0 whose text begins with name: "Waltz"
// finds "Waltz Slow" but not "Jazz Waltz". A group heading with such a text is not returned, but
// its children are searched.
QTreeWidgetItem* findStyle(QTreeWidgetItem* item, const std::string& name) {
  if (const StyleTreeItem* d = StyleTreeCtrl::ItemData(item);
      d && d->styleId > 0 && item->text(0).toStdString().rfind(name, 0) == 0)
    return item;
  for (int i = 0; i < item->childCount(); ++i)
    if (QTreeWidgetItem* f = findStyle(item->child(i), name)) return f;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zk::shots::ShotTool tool(argc, argv);
  if (!tool.ok()) return tool.rc();
  {
    const LibraryShotFiles files("zk_pat_lib_full_shots_", LibraryShotFiles::kWithUserBanks);
    {
      auto host = std::make_unique<StandIn>();
      const std::int32_t attributes[] = {0, 4}, choices[] = {AnyValue, AnyValue};
      // Has to be set before the form is made, because the form takes the host over and this
      // pointer is null afterwards.
      host->library.query.SetGrouping("", 2, 1, attributes, choices, 2, false);
      CPatLibFullForm form(std::move(host));
      form.OnInitialUpdate();
      // No event loop runs here, so the fill timer's steps are called by hand. The limit of 1000
      // ends the loop even if the filling never finishes.
      for (int guard = 0; form.IsFilling() && guard < 1000; ++guard) form.OnFillTimer();
      QTreeWidgetItem* style = nullptr;
      for (int i = 0; i < form.stylesTree()->topLevelItemCount() && !style; ++i)
        style = findStyle(form.stylesTree()->topLevelItem(i), "Waltz");
      if (style) {
        form.stylesTree()->setCurrentItem(style);
        form.stylesTree()->scrollToItem(style);
      }
      // Choosing a style can start another filling, which must be through before the pattern list
      // is read.
      for (int guard = 0; form.IsFilling() && guard < 1000; ++guard) form.OnFillTimer();
      // Index 1 is the second pattern; a list with fewer than two has no such item and keeps its
      // selection.
      if (QTreeWidgetItem* p = form.patternList()->topLevelItem(1)) form.patternList()->setCurrentItem(p);
      tool.show(form, QStringLiteral("pattern_library_browser.png"));
    }
  }
  return tool.rc();
}
