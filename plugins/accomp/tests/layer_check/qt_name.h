#pragma once
// A window type in a header of a library that must not reach Qt.
class QWidget;
QWidget* makeWindow();
