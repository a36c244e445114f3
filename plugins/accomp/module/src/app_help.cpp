/*
 * Turns a help command into one ui::openHelp call on the application's help file and passes on its
 * answer; a command it does not know gives false.
 */
#include "zk/accomp/module/app_help.h"

#include "zk/ui/help.h"

namespace zk::accomp {

bool OpenAppHelp(const PluginApp& app, std::uint32_t data, std::uint32_t command) {
  switch (command) {
    case HELP_CONTEXT:
      if (data >= kFirstHelpContext && data <= kLastHelpContext)
        return ui::openHelp(app.HelpFilePath(), HelpAnchor(data));
      return ui::openHelp(app.HelpFilePath());
    case HELP_FINDER:
    case HELP_CONTENTS: return ui::openHelp(app.HelpFilePath());
    default: return false;
  }
}

}  // namespace zk::accomp
