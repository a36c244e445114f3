#pragma once
// The compact rhythm library page as the core sees it (the page implements it).
namespace zk::accomp {

// What the core calls on the page when its audition source changes (GUI thread).
class LibraryFormLink {
 public:
  virtual ~LibraryFormLink() = default;
  virtual void RefreshStripState() = 0;
};

}  // namespace zk::accomp
