#pragma once
// The display tick on the GUI thread: a 50 ms timer in the application's thread, made while any
// filter's display context runs. Without a QCoreApplication no tick runs.
namespace zk::kinetra {

inline constexpr int kDisplayTickMs = 50;

// Hands the display contexts the maker of the GUI tick (once per process; later calls do nothing).
void InstallGuiTickSource();

}  // namespace zk::kinetra
