#pragma once
// The window layout values a document keeps.
#include <array>
#include <cstdint>

namespace zk::accomp {

// Window layout values kept in the document and the profile.
struct LayoutValues {
  std::array<std::int16_t, 9> panes{50, 78, 200, 250, 78, 270, 250, 78, 270};
  std::int16_t treeWidth = 120;
  std::array<std::uint8_t, 3> switches{1, 1, 0};
  std::int32_t pageId = 224;
};

}  // namespace zk::accomp
