#pragma once
// Text between the engine's std::string (UTF-8) and Qt's QString.
#include <QString>
#include <string>

namespace zk::shared {

inline QString q(const std::string& s) { return QString::fromStdString(s); }
inline std::string s(const QString& t) { return t.toStdString(); }

}  // namespace zk::shared
