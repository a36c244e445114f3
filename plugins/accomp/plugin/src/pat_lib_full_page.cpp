// The full pattern library page's link to the core.
#include "zk/accomp/plugin/pat_lib_full_page.h"

#include "zk/accomp/engine/accomp_core.h"
#include "zk/accomp/library_ui/pat_lib_full_form.h"
#include "zk/accomp/engine/strip_link.h"

namespace zk::accomp {

namespace {

// Lets the full pattern library form work on the core: the form reads and publishes the library
// pattern, chooses the audition source and restarts playback through this host. The factory
// function hands the host to the form and then runs the form's first update.
class CoreLibraryHost final : public PatLibFullHost {
 public:
  explicit CoreLibraryHost(CAccompCore& core) : core_(core), strip_(core) {}
  RhythmPattern GetLibraryPattern() override { return *core_.GetLibraryPattern(); }
  void SetLibraryPattern(const RhythmPattern& p) override {
    core_.SetLibraryPattern(std::make_shared<RhythmPattern>(p));
  }
  void SetAuditionSource(std::int32_t source) override { core_.SetAuditionSource(source); }
  void RestartHostPlayback() override { core_.RefreshHostPlayback(); }
  void WriteLibraryPatternSmf(CUniStream& stream) override { core_.WriteLibraryPatternSmf(stream); }
  void GetHostMeter(std::int32_t& numerator, std::int32_t& denominator) override {
    core_.GetHostMeter(numerator, denominator);
  }
  PatternStripCore* StripCore() override { return &strip_; }

 private:
  CAccompCore& core_;
  CoreStripLink strip_;
};

}  // namespace

QWidget* CreatePatLibFullForm(CAccompCore& core, QWidget* parent) {
  // The form takes ownership of the host through the unique_ptr. The host keeps only a reference
  // to the core, so the core must outlive the form.
  auto* form = new CPatLibFullForm(std::make_unique<CoreLibraryHost>(core), parent);
  form->OnInitialUpdate();
  return form;
}

}  // namespace zk::accomp
