// The application's help: opens the document in the desktop's browser (Qt), so it lives beside the
// filter base rather than in the Qt-free application library.
#include "zk/accomp/app/app.h"
#include "zk/ui/help.h"

namespace zk::accomp {

bool PluginApp::WinHelp(std::uint32_t data, std::uint32_t command) {
  switch (command) {
    case HELP_CONTEXT:
      if (data >= kFirstHelpContext && data <= kLastHelpContext) return ui::openHelp(helpFile_, HelpAnchor(data));
      return ui::openHelp(helpFile_);
    case HELP_FINDER:
    case HELP_CONTENTS: return ui::openHelp(helpFile_);
    default: return false;
  }
}

}  // namespace zk::accomp
