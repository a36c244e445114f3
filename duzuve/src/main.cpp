// duzuve: builds patch lists from a SoundFont bank.
#include <QApplication>
#include <QtGlobal>

#include "zk/duzuve/main_form.h"
#include "zk/duzuve/sfedit.h"
#include "zk/ui/qt_messages.h"

namespace {

// The engine's library messages join the program's own log.
void engineLog(int severity, const char* text) {
  if (severity >= zk::sf::kSfLogWarning) qWarning("SoundFont engine: %s", text);
  else qInfo("SoundFont engine: %s", text);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zk::duzuve::setEngineLog(&engineLog);
  QApplication::setApplicationName(QStringLiteral("duzuve"));
  QApplication::setApplicationDisplayName(QStringLiteral("Bank Patch List Maker"));
  zk::ui::QtMessageSink sink;
  zk::ui::ScopedMessageSink scoped(sink);
  zk::duzuve::TfrmMain form(QApplication::arguments());
  sink.setParent(&form);
  form.show();
  return app.exec();
}
