// The Pattern Properties window over a copy of the built library files:
// accomp_property_bar_screenshots OUTPUT_FOLDER writes pattern_properties_part.png and
// pattern_properties_bank.png.
#include <QApplication>
#include <QPainter>

#include "zk/accomp/library_ui/db_combos.h"
#include "zk/accomp/library_ui/pattern_property_bar.h"
#include "zk/db/db.h"
#include "zk/shared/dialog_font.h"
#include "zk/shots.h"
#include "library_files.h"

using namespace zk::accomp;

namespace {

// Remembers the audition source, so that the bar gets back what it set, and has no current part
// pattern or strip core to offer.
struct Host : PatternPropertyHost {
  void SetPropertyBar(CPatternPropertyBar*) override {}
  PatternStripCore* StripCore() override { return nullptr; }
  bool IsAuditionSource(int s) override { return source == s; }
  void SetAuditionSource(int s) override { source = s; }
  StyleQuery LibraryQuery() override { return {}; }
  std::optional<RhythmPattern> CurrentPartPattern() override { return std::nullopt; }
  void ReplaceCurrentPartPattern(const RhythmPattern&) override {}
  bool HasFrame() override { return true; }
  void SetCurrentPartVelocityOffset(std::int16_t) override {}
  void RestartHostPlayback() override {}
  int source = 0;
};

// The window's client area under a plain caption bar with its title.
QPixmap shot(CPatternPropertyBar& bar) {
  // The bar is shown and its events are processed first, so that it is laid out before it is
  // grabbed.
  bar.show();
  QApplication::processEvents();
  const QPixmap body = bar.grab();
  const int title = 20;
  // Leaves a border one pixel wide around caption and body. A body of 300 by 200 gives 302 by 221:
  // the caption fills rows 1 to 19, the body rows 20 to 219, and row 220 is the lower border.
  QPixmap all(body.width() + 2, body.height() + title + 1);
  all.fill(QColor(120, 120, 120));
  QPainter p(&all);
  p.fillRect(1, 1, body.width(), title - 1, QColor(0, 84, 166));
  p.setPen(Qt::white);
  p.setFont(zk::shared::TahomaFont(8, QFont::Bold));
  p.drawText(QRect(6, 1, body.width() - 8, title - 1), Qt::AlignVCenter | Qt::AlignLeft, bar.windowTitle());
  p.drawPixmap(1, title, body);
  p.end();
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zk::shots::ShotTool tool(argc, argv);
  if (!tool.ok()) return tool.rc();
  try {
    const LibraryShotFiles files("zk_props_", LibraryShotFiles::kStylesOnly);
    {
      // The bar holds on to the host by reference, so the host is declared first and destroyed
      // last.
      Host host;
      CPatternPropertyBar bar(host, nullptr);
      RhythmPattern part;
      part.LoadById(25);
      // Set after the load, so that the loaded pattern's own offset does not replace it.
      part.velocityOffset = 12;
      bar.ShowPartPattern(&part, ChartPos(2, 0));
      // Runs the fill timer's steps by hand, at most 100 of them, since no event loop is running.
      for (int i = 0; i < 100 && bar.filling(); ++i) bar.OnFillTimer();
      tool.save(shot(bar), QStringLiteral("pattern_properties_part.png"));

      RhythmPattern banked;
      banked.LoadById(74);
      // Set before the bank pattern is shown, so that IsAuditionSource(2) is already true when the
      // bar asks.
      host.source = 2;
      bar.ShowBankPattern(&banked, "Mine");
      tool.save(shot(bar), QStringLiteral("pattern_properties_bank.png"));
    }
  } catch (const zk::db::Error& e) { tool.fail(e.what()); }
  return tool.rc();
}
