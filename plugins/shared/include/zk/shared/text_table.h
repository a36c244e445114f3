#pragma once
// A plug-in's own table of texts, looked up by number.
#include <span>
#include <string>

namespace zk::shared {

struct TextEntry {
  int id;
  const char* text;
};
using TextTable = std::span<const TextEntry>;

// The text of id, empty when the table has none.
inline std::string loadText(TextTable table, int id) {
  for (const TextEntry& e : table)
    if (e.id == id) return e.text ? e.text : "";
  return {};
}

}  // namespace zk::shared
