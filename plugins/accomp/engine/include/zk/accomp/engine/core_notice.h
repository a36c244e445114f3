#pragma once
// The core's warnings to the user.
#include <functional>
#include <string>

namespace zk::accomp {

// A warning of the core to the user through the message seam (zk::ui), handed to the poster to
// run on the window thread; a text already waiting there (or on screen) is not queued again, so a
// cause that every track meets is told once. Without a window thread it is shown at once and
// never again in the process. A core made with a message box (tests) hands its texts to the box.
void ShowCoreMessage(const std::string& text);
// Queues a task for the window thread; false when there is none (the task is left to the caller).
using CoreMessagePoster = bool (*)(std::function<void()>& task);
void SetCoreMessagePoster(CoreMessagePoster post);
// Shows a notice once per cause as above.
void PostCoreNotice(const std::string& cause, std::function<void()> show);

}  // namespace zk::accomp
