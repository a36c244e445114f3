// Linked into every test program under ThreadSanitizer: these references make the program itself
// load Qt, so Qt stays loaded while plug-ins that bring it are loaded and unloaded. The runtime
// aborts when a library named in a called_from_lib: suppression is unloaded.
#include <QGuiApplication>
#include <QWidget>

extern const QMetaObject* const zkTsanHeldQt[] = {&QObject::staticMetaObject, &QGuiApplication::staticMetaObject,
                                                  &QWidget::staticMetaObject};
