// duzuve: builds patch lists from a SoundFont bank.
#include <QApplication>

#include "zk/duzuve/main_form.h"
#include "zk/ui/qt_messages.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("duzuve"));
  QApplication::setApplicationDisplayName(QStringLiteral("Bank Patch List Maker"));
  zk::ui::QtMessageSink sink;
  zk::ui::ScopedMessageSink scoped(sink);
  zk::duzuve::TfrmMain form(QApplication::arguments());
  sink.setParent(&form);
  form.show();
  return app.exec();
}
