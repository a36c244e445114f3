// Renders the warning box of the shared plug-in library into PNG files: shared_screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "zk/files.h"
#include "zk/reg/registry.h"
#include "zk/shared/warning_dlg.h"
#include "zk/ui/messages.h"
#include "zk/ui/qt_messages.h"

namespace {

// Draws each box the seam is asked to show, as it would appear, and answers OK.
class ShotSink : public zk::ui::MessageSink {
 public:
  ShotSink(QDir dir, const char* name) : dir_(std::move(dir)), name_(name) {}
  zk::ui::Answer show(const zk::ui::Message& m) override {
    bool checked = false;
    return showChecked(m, checked);
  }
  zk::ui::Answer showChecked(const zk::ui::Message& m, bool& checked) override {
    std::unique_ptr<QDialog> dlg(zk::ui::createCheckBoxDialog(m));
    dlg->show();
    QApplication::processEvents();
    const QString path = dir_.filePath(QString::fromLatin1(name_));
    ok = dlg->grab().save(path);
    if (!ok) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    checked = m.checkBox && m.checkBox->checked;
    return zk::ui::Answer::Ok;
  }
  bool ok = false;

 private:
  QDir dir_;
  const char* name_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: shared_screenshots OUTPUT_FOLDER\n");
    return 2;
  }
  QDir dir(QString::fromLocal8Bit(argv[1]));
  dir.mkpath(QStringLiteral("."));
  const auto regFile = zk::makePrivateTempFile("shared-shots", ".reg");
  bool ok = true;
  {
    zk::reg::Registry reg(regFile);
    zk::reg::Profile profile("Zentrik\\Cyclet", "Cyclet", &reg);
    for (auto [key, name] : {std::pair{"Example", "warning_box.png"}, std::pair{"", "warning_box_no_check.png"}}) {
      ShotSink sink(dir, name);
      zk::ui::ScopedMessageSink scoped(sink);
      zk::shared::CWarningDlg dlg(
          "This is a warning as the plug-ins show it. Tick the box below and it will not be shown again.", key, profile,
          "Zentrik Cyclet");
      dlg.DoModal();
      ok = ok && sink.ok;
    }
  }
  std::filesystem::remove(regFile);
  return ok ? 0 : 1;
}
