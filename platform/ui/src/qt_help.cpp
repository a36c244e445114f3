/*
 * Passes a help request to the installed sink or, without one, hands a file URL to the desktop,
 * with any anchor as its fragment.
 */
#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "zk/ui/help.h"

namespace zk::ui {

bool openHelp(const std::filesystem::path& file, const std::string& anchor) {
  if (HelpSink* s = helpSink()) return s->open(file, anchor);
  QUrl url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
  if (!anchor.empty()) url.setFragment(QString::fromStdString(anchor));
  return QDesktopServices::openUrl(url);
}

}  // namespace zk::ui
