#pragma once
// The plug-in's user-interface texts: tool tips with their status-bar descriptions, and messages.
#include <string>
#include <utility>

#include "zk/files.h"

namespace zk::tabrix::ui::texts {

inline constexpr const char* kHelpPrompt = "For Help, press F1";
inline constexpr const char* kPageTitle = "Tabrix";
inline constexpr const char* kDeleteLoopPrompt = "Are you sure you want to delete loop\n\"%s\"?";
inline constexpr const char* kLoopCannotBeSaved = "The loop cannot be saved to \"%s\": %s";
inline constexpr const char* kLoopCannotBeWritten = "The loop cannot be written to \"%s\": %s";
inline constexpr const char* kNotALoop = "\"%s\" cannot be read as a loop.";
inline constexpr const char* kLoopNotStored = "the filter could not store the loop";
inline constexpr const char* kLoopNotRendered = "the filter could not render the loop";
inline constexpr const char* kDeleteMapPrompt = "Are you sure you want to delete drum map \"%s\"?";
inline constexpr const char* kEnterInteger = "Please enter an integer.";
inline constexpr const char* kEnterIntegerBetween = "Please enter an integer between %s and %s.";

// Each %s in order replaced by the next argument.
template <class... A>
std::string format(std::string pattern, const A&... args) {
  std::string out;
  const std::string values[] = {std::string(args)...};
  std::size_t next = 0, from = 0;
  for (std::size_t at = pattern.find("%s"); at != std::string::npos; at = pattern.find("%s", from)) {
    out += pattern.substr(from, at - from);
    out += next < sizeof...(A) ? values[next++] : std::string();
    from = at + 2;
  }
  return out + pattern.substr(from);
}

// The reason of a file error without the path it names.
std::string fileErrorReason(const FileError& e);

// The tool tip and the description of a control (both empty for a control without a text).
std::pair<std::string, std::string> toolTexts(int id);

}  // namespace zk::tabrix::ui::texts
