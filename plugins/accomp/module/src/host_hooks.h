#pragma once
#include <QObject>
#include <memory>

namespace zk::accomp {

// The key filter that lives beside the host poll while a filter is connected.
std::unique_ptr<QObject> MakeHostKeyFilter();

}  // namespace zk::accomp
