// Draws the strips of every factory pattern in the four looks into one sheet:
// accomp_library_screenshots OUTPUT_FOLDER (writes pattern_strips.png), and the library's dialogs
// (attribute_list_meters.png, attribute_list_banks.png, pattern_name.png).
#include <QDir>
#include <QFont>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "zk/accomp/pattern_recordsets.h"
#include "zk/accomp/library_dialogs.h"
#include "zk/accomp/pattern_strip.h"
#include "zk/accomp/rhythm_pattern.h"
#include "zk/db/db.h"

// Works in three stages. The first copies the styles database into a temporary folder and loads
// its patterns into memory; the second shows the dialogs over the copied databases and grabs their
// pictures. The folder is then removed, and the last stage paints the sheet from the loaded
// patterns alone. The exit code is 2 for a wrong argument count, 1 for a caught database error or
// a picture that cannot be saved, and 0 otherwise.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  using namespace zk::accomp;
  // The process id in the name keeps runs that overlap in time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("zk_strips_" + std::to_string(QCoreApplication::applicationPid()));
  fs::create_directories(dir);
  fs::copy_file(fs::path(ZK_BINARY_DIR) / "bin/StylesLite.db", dir / "StylesLite.db", fs::copy_options::overwrite_existing);
  std::vector<RhythmPattern> patterns;
  try {
    zk::db::Database db;
    db.open(dir / "StylesLite.db", zk::db::Database::Kind::Styles);
    CPatternsRecordSet rs(db);
    // Fixes the order of the sheet's rows: they follow the recordset, so a style's patterns stay
    // together, by number.
    rs.recordset().setSort("Styles.StyleID, Patterns.Number");
    rs.Open();
    for (; !rs.IsEOF(); rs.MoveNext()) {
      // A row without a pattern id has nothing to load and gets no line in the sheet.
      if (rs.patternIdNull) continue;
      patterns.emplace_back();
      patterns.back().LoadFromDb(rs.patternId, &rs, false);
    }
  } catch (const zk::db::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  // The dialogs over a copy of the files with a few banks.
  bool dialogsSaved = true;
  fs::copy_file(fs::path(ZK_BINARY_DIR) / "bin/UserBanksTemplate.db", dir / "UserBanks.db", fs::copy_options::overwrite_existing);
  try {
    zk::db::Database db;
    db.open(dir / "StylesLite.db", zk::db::Database::Kind::Styles);
    db.attachUser(dir / "UserBanks.db");
    // Goes into the copy made above, so the template keeps its own content.
    db.execute({"INSERT INTO Labels(LabelID, Label) VALUES (1, 'Gig'), (2, 'Rehearsal'), (3, 'Slow ones')"});
    SetLibraryDatabases(&db, nullptr);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // Events are processed between show and grab so that pending layout and paint work is done
    // first. A failed save only sets the flag, so the remaining dialogs are still pictured and the
    // folder is still removed.
    auto save = [&](QWidget& w, const char* name) {
      w.adjustSize();
      w.show();
      QApplication::processEvents();
      if (!w.grab().save(out.filePath(name))) dialogsSaved = false;
    };
    AttributeListDlg meters(0);
    meters.list()->setCurrentRow(1);
    save(meters, "attribute_list_meters.png");
    AttributeListDlg banks(7);
    banks.edit()->setText("Festival");
    save(banks, "attribute_list_banks.png");
    PatternNameDialog name("New Pattern Name");
    name.edit()->setText("Strum8");
    name.edit()->selectAll();
    save(name, "pattern_name.png");
    // The database is local to this block, so the library must let go of its pointer before the
    // block ends.
    SetLibraryDatabases(nullptr, nullptr);
  } catch (const zk::db::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::error_code ec;
  // With the error code overload a failed removal does not throw, and the result is ignored.
  fs::remove_all(dir, ec);
  if (!dialogsSaved) {
    std::fprintf(stderr, "cannot write the dialog pictures\n");
    return 1;
  }

  constexpr int kName = 260, kStrip = 256, kRow = 26, kGap = 6, kHead = 24;
  // 260 + 4 * (256 + 6) = 1308 pixels.
  const int width = kName + 4 * (kStrip + kGap);
  QImage sheet(width, kHead + static_cast<int>(patterns.size()) * kRow, QImage::Format_RGB32);
  sheet.fill(QColor(236, 236, 236));
  QPainter p(&sheet);
  QFont font = p.font();
  font.setPixelSize(12);
  p.setFont(font);
  const char* looks[] = {"active", "active, selected", "selected", "inactive"};
  // Runs parallel to the headings above: active flag first, then selected.
  const int lookFlags[][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
  p.setPen(Qt::black);
  for (int l = 0; l < 4; ++l) p.drawText(QRect(kName + l * (kStrip + kGap), 0, kStrip, kHead), Qt::AlignCenter, looks[l]);
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    auto& pattern = patterns[i];
    // The third pattern (i = 2) starts at 24 + 2 * 26 = 76.
    const int y = kHead + static_cast<int>(i) * kRow;
    p.setPen(Qt::black);
    p.drawText(QRect(4, y, kName - 8, kRow), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromStdString(pattern.GetFullName() + " " + std::to_string(pattern.notes.GetBarCount()) + "b"));
    // Each strip is 20 pixels high in its 26 pixel row, with 3 left free above and below; the
    // third look starts at x = 260 + 2 * 262 = 784.
    for (int l = 0; l < 4; ++l)
      DrawThumbnail(pattern, p, 0, pattern.length, QRect(kName + l * (kStrip + kGap), y + 3, kStrip, kRow - 6),
                    static_cast<std::int16_t>(lookFlags[l][0]), static_cast<std::int16_t>(lookFlags[l][1]));
  }
  // Ends painting on the image before it is saved.
  p.end();
  const QString out = QDir(QString::fromLocal8Bit(argv[1])).filePath("pattern_strips.png");
  if (!sheet.save(out)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
    return 1;
  }
  return 0;
}
