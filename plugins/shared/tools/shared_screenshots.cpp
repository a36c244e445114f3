// Renders the warning box of the shared plug-in library into PNG files: shared_screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QDialog>
#include <filesystem>
#include <memory>

#include "zk/files.h"
#include "zk/reg/registry.h"
#include "zk/shared/warning_dlg.h"
#include "zk/shots.h"
#include "zk/ui/messages.h"
#include "zk/ui/qt_messages.h"

namespace {

// Draws each box the seam is asked to show, as it would appear, and answers OK.
class ShotSink : public zk::ui::MessageSink {
 public:
  // Keeps the name pointer without copying the text, so the string must outlive the sink; main
  // passes literals.
  ShotSink(zk::shots::ShotTool& tool, const char* name) : tool_(tool), name_(name) {}
  zk::ui::Answer show(const zk::ui::Message& m) override {
    bool checked = false;
    return showChecked(m, checked);
  }
  zk::ui::Answer showChecked(const zk::ui::Message& m, bool& checked) override {
    // Shown without a modal loop, so the call returns with no user to press a button.
    std::unique_ptr<QDialog> dlg(zk::ui::createCheckBoxDialog(m));
    dlg->show();
    // Lets the pending layout and paint events run before the picture is taken.
    QApplication::processEvents();
    ok = tool_.save(*dlg, QString::fromLatin1(name_));
    // Hands back the tick the message came with, or false when it has no check box.
    checked = m.checkBox && m.checkBox->checked;
    return zk::ui::Answer::Ok;
  }
  // Stays false when no box was asked for or the save failed; main reports both alike.
  bool ok = false;

 private:
  zk::shots::ShotTool& tool_;
  const char* name_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zk::shots::ShotTool tool(argc, argv);
  if (!tool.ok()) return tool.rc();
  const auto regFile = zk::makePrivateTempFile("shared-shots", ".reg");
  {
    zk::reg::Registry reg(regFile);
    zk::reg::Profile profile("Zentrik\\Cyclet", "Cyclet", &reg);
    for (auto [key, name] : {std::pair{"Example", "warning_box.png"}, std::pair{"", "warning_box_no_check.png"}}) {
      ShotSink sink(tool, name);
      // Must be in place before DoModal, and is destroyed before the sink it refers to.
      zk::ui::ScopedMessageSink scoped(sink);
      zk::shared::CWarningDlg dlg(
          "This is a warning as the plug-ins show it. Tick the box below and it will not be shown again.", key, profile,
          "Zentrik Cyclet");
      dlg.DoModal();
      if (!sink.ok) tool.fail(QStringLiteral("no box for ") + QString::fromLatin1(name));
    }
  }
  std::filesystem::remove(regFile);
  return tool.rc();
}
