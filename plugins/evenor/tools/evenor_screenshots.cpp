// Renders the Evenor page and about box into PNG files: evenor_screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <cstdio>

#include "zk/evenor/about_dlg.h"
#include "zk/evenor/page_view.h"

namespace {

// 120 beats per minute throughout, at the given resolution.
class SteadyClock : public zk::evenor::TempoClock {
 public:
  explicit SteadyClock(std::int32_t tpq) : tpq_(tpq) {}
  std::int32_t ticksToMs(std::int32_t ticks) const override { return static_cast<std::int32_t>(ticks * 500LL / tpq_); }
  std::int32_t msToTicks(std::int32_t ms) const override { return static_cast<std::int32_t>(ms * static_cast<long long>(tpq_) / 500); }
  std::int32_t ticksPerQuarter() const override { return tpq_; }

 private:
  std::int32_t tpq_;
};

bool save(QWidget& w, const QDir& dir, const char* name) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  if (!w.grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!dir.mkpath(QStringLiteral("."))) return 1;

  using namespace zk::evenor;
  SteadyClock clock(480);
  EvenorParams params;
  params.setClock(&clock);
  bool ok = true;

  EvenorPageView page;
  page.setAutoFillBackground(true);
  page.bind(&params);
  params.setSetting({6, kNotes});
  page.refreshFromFilter();
  page.show();
  ok &= save(page, dir, "evenor_page_notes.png");

  page.unitsList()->setCurrentIndex(kMilliseconds);
  ok &= save(page, dir, "evenor_page_milliseconds.png");

  CAboutDlg about;
  about.show();
  ok &= save(about, dir, "evenor_about.png");
  return ok ? 0 : 1;
}
