// Renders the patch-list window with a loaded bank into <folder>/duzuve_main.png.
#include <QApplication>
#include <QTableWidget>
#include <filesystem>

#include "sf2_builder.h"
#include "zk/duzuve/main_form.h"
#include "zk/files.h"
#include "zk/shots.h"

// Prefers the system's General MIDI bank and falls back to a built one in a temporary file, so the
// picture's content depends on the machine. An empty temp path means nothing was created and
// nothing is deleted.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zk::shots::ShotTool tool(argc, argv);
  if (!tool.ok()) return tool.rc();
  std::filesystem::path sf2 = "/usr/share/sounds/sf2/default-GM.sf2";
  std::filesystem::path temp;
  if (!std::filesystem::exists(sf2)) {
    temp = zk::makePrivateTempFile("screenshot", ".sf2");
    zk::writeFileAtomic(temp, zk::sf::test::fixtureSf2());
    sf2 = temp;
  }
  zk::duzuve::TfrmMain form(QApplication::arguments());
  form.show();
  form.openSoundFont(QString::fromStdString(sf2.string()));
  form.grdPatch->setCurrentCell(24, 0);
  // Pending layout and paint events are handled before the picture is taken.
  QApplication::processEvents();
  tool.save(form, QStringLiteral("duzuve_main.png"));
  if (!temp.empty()) std::filesystem::remove(temp);
  return tool.rc();
}
