// The frame window in the plug-in: the core as the frame and the pages see it, the frame slot,
// and the factory that the property page uses.
#include "zk/accomp/plugin/frame_host.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include "zk/accomp/plugin/accomp_filter.h"
#include "zk/accomp/plugin/chart_pane.h"
#include "zk/accomp/chart_ui/chart_view.h"
#include "zk/accomp/library_ui/dnd_source.h"
#include "zk/accomp/plugin/pattern_bank_pane.h"
#include "zk/accomp/app/app.h"
#include "zk/accomp/module/app_help.h"
#include "zk/accomp/module/page_factory.h"
#include "zk/accomp/plugin/filter_page.h"
#include "zk/accomp/plugin/library_pages.h"
#include "zk/accomp/plugin/property_bar_link.h"
#include "zk/accomp/plugin/ui_events.h"
#include "zk/accomp/ui/child_frame.h"
#include "zk/accomp/ui/frame_art.h"
#include "zk/accomp/ui/svl_view.h"
#include "zk/accomp/core/streams.h"

namespace zk::accomp {

namespace {

// Core notifications and the page host's idle update become the frame's own calls.
class FrameEventBridge final : public QObject {
 public:
  // The frame is the parent, so the bridge is destroyed with it and frame_ cannot outlive its
  // target.
  FrameEventBridge(ui::CChildFrame* frame) : QObject(frame), frame_(frame) {}
  // Sees the frame's events before the frame does and consumes three kinds: the idle update, chart
  // view messages and core messages. Each also refreshes the command states, so buttons and menus
  // follow the change that was just handled.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != frame_) return false;
    if (e->type() == IdleUpdateEventType()) {
      frame_->UpdateCommandUI();
      return true;
    }
    if (e->type() == ChartMessageEvent::eventType()) {
      // From the chart view: the same messages, a chord block as a copied payload.
      auto* m = static_cast<ChartMessageEvent*>(e);
      // The chord payload comes in one of two forms, 40 packed bytes or a ChordNotesBlock, and
      // each is converted to the frame's own block. A payload of another type reaches no handler.
      if (m->message == CoreMessage::SetChordNotes) {
        if (const auto* block = std::any_cast<std::array<std::uint8_t, 40>>(&m->payload))
          frame_->HandleMessage(
              ui::FrameMessageEvent(ui::FrameMessage::SetChordNotes, m->wParam, ui::ChordBlock::Unpack(*block)));
        else if (const auto* notes = std::any_cast<ChordNotesBlock>(&m->payload))
          frame_->HandleMessage(
              ui::FrameMessageEvent(ui::FrameMessage::SetChordNotes, m->wParam, ToKeyboardBlock(*notes)));
      } else {
        // Other chart messages are wrapped as core messages and passed through this same function,
        // so one switch serves both sources. The event lives on the stack because the call
        // finishes before it goes out of scope.
        CoreMessageEvent same(m->message, m->wParam, m->lParam);
        eventFilter(watched, &same);
      }
      frame_->UpdateCommandUI();
      return true;
    }
    if (e->type() == CoreMessageEvent::eventType()) {
      auto* m = static_cast<CoreMessageEvent*>(e);
      switch (m->message()) {
        case CoreMessage::KbdNote:
          // Only the second parameter is carried over for a keyboard note; the first is sent as 0.
          frame_->HandleMessage(ui::FrameMessageEvent(ui::FrameMessage::KbdNote, 0, m->lParam()));
          break;
        case CoreMessage::KnobChanged:
          frame_->HandleMessage(ui::FrameMessageEvent(ui::FrameMessage::KnobChanged, m->wParam(), m->lParam()));
          break;
        case CoreMessage::ChangeChords:
          frame_->HandleMessage(ui::FrameMessageEvent(ui::FrameMessage::ChangeChords, m->wParam(), m->lParam()));
          break;
        case CoreMessage::ChangePatterns:
          frame_->HandleMessage(ui::FrameMessageEvent(ui::FrameMessage::ChangePatterns, m->wParam(), m->lParam()));
          break;
        case CoreMessage::Command:
          frame_->HandleMessage(ui::FrameMessageEvent(ui::FrameMessage::Command, m->wParam(), m->lParam()));
          break;
        // This message goes to the chart view alone. It is dropped when the frame has no chart
        // pane or the pane's widget is not a ChartView.
        case CoreMessage::StartStop:
          // The chart view runs its follow timer while the transport plays.
          if (ui::IChartPane* pane = frame_->ChartPane())
            if (auto* view = dynamic_cast<ChartView*>(pane->Widget()))
              view->PostToView(m->message(), m->wParam(), m->lParam());
          break;
        default:
          // Chord blocks travel only as copies, through the frame slot.
          break;
      }
      frame_->UpdateCommandUI();
      return true;
    }
    return false;
  }

 private:
  ui::CChildFrame* frame_;
};

}  // namespace

// The pages' curves over the core's guitar parameters, read when drawn.
class FrameHost::Curves final : public ui::IGuitarCurves {
 public:
  explicit Curves(CAccompCore& core) : core_(core) {}
  // Fetched for each call instead of being kept, so a parameter set replaced in the core is picked
  // up at the next drawing. The functions below use the result without a test: callers must get
  // the curves through Guitar(), which returns null while there is no set.
  const GuitarParameters* params() const { return static_cast<const CAccompCore&>(core_).GetParamSet(); }
  int StrumTime(int velocity, int notes, StrumOption option) const override {
    // The single option becomes two separate flags, one for muted and one for top; any other
    // option leaves both false.
    return params()->StrumTime(velocity, notes, 0, false, option == kMuted, option == kTop, false);
  }
  int VoiceVelocity(int voice, int count, int velocity, bool up, int kind) const override {
    return params()->VoiceVelocity(voice, count, velocity, up, kind, nullptr);
  }
  int RightHandFirstKey() const override { return params()->RightHandFirstKey(); }
  // The parameter's flag has the opposite sense, so fromTop is inverted on the way.
  int ZoneValueToKey(int value, bool fromTop) const override { return params()->ZoneValueToKey(value, !fromTop); }
  int StringZoneHighKey() const override { return params()->StringZoneHighKey(); }

 private:
  CAccompCore& core_;
};

namespace {

// attach takes over a reference without adding one, so AddRef comes first to give the pointer a
// count of its own to release. Null stays null.
com::ComPtr<CAccompFilter> counted(CAccompFilter* f) {
  if (f) f->AddRef();
  return com::ComPtr<CAccompFilter>::attach(f);
}

}  // namespace

FrameHost::FrameHost(CAccompCore& core, CAccompFilter* filter)
    : filter_(counted(filter)), core_(core), curves_(std::make_unique<Curves>(core)) {
  // The library pages are registered before this host can be asked for one.
  RegisterLibraryPages();
}

// Null tells the pages that no guitar parameters exist at the moment.
const ui::IGuitarCurves* FrameHost::Guitar() const { return curves_->params() ? curves_.get() : nullptr; }

// Defined here because destroying curves_ needs the complete Curves class, which only this file
// has.
FrameHost::~FrameHost() = default;

// Callers always get a usable set. Without one in the core they get fallback_, and what they write
// there does not reach the core, whereas SetParamValue simply does nothing in that case.
CParamSet& FrameHost::Params() {
  if (CParamSet* p = core_.GetParamSet()) return *p;
  return fallback_;
}

// Packs the three bytes with the status lowest: 0x90, 60 and 100 become 0x643C90. The message
// enters the core as live input, unlike OutputMidiMessage, which sends straight to the port.
// Without a filter it is dropped.
void FrameHost::RealTimeInput(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
  if (filter_)
    filter_->Core().PutRealTimeMessage(std::uint32_t(status) | std::uint32_t(data1) << 8 | std::uint32_t(data2) << 16);
}

void FrameHost::ShowStatusPrompt(const QString& text) {
  CMfxFilterBase::ShowStatusPrompt(frame_, text.toStdString(), false);
}

std::int32_t FrameHost::GetParam(std::int32_t id) { return core_.GetParam(id); }

void FrameHost::SetParamValue(std::int32_t id, std::int32_t value) {
  if (CParamSet* p = core_.GetParamSet()) p->SetValue(id, value, true);
}

bool FrameHost::RealTimeMode() { return core_.InternalRealTime(); }
void FrameHost::SetRealTimeMode(bool on) { core_.SetRealTimeMode(on); }
int FrameHost::HostMode() { return core_.GetPageCreateValue(); }

bool FrameHost::ImportChart(const std::filesystem::path& p) { return core_.ImportChartFile(p); }
bool FrameHost::ExportChart(const std::filesystem::path& p) { return core_.ExportChart(p); }
bool FrameHost::LoadSong(const std::filesystem::path& p, std::string& why) { return core_.LoadSong(p, why); }
bool FrameHost::SaveSong(const std::filesystem::path& p) { return core_.SaveSong(p); }

// The stream is tested as well as the result, so bytes cut short by a failed write are never
// returned as a song.
std::optional<std::vector<std::uint8_t>> FrameHost::RenderSongToSmf() {
  std::vector<std::uint8_t> bytes;
  ByteArrayStream s(bytes);
  if (!core_.RenderSongToSmf(s) || s.failed()) return std::nullopt;
  return bytes;
}

void FrameHost::ClearChartDocument() {
  if (ChartDoc* d = core_.GetDocument()) d->DeleteContents();
}

void FrameHost::LoadUserDefaults(bool save) { core_.LoadUserDefaults(save); }
bool FrameHost::SaveUserDefaults() { return core_.SaveUserDefaults(); }
void FrameHost::ResetToFactoryDefaults() { core_.ResetToFactoryDefaults(); }
bool FrameHost::SaveFactoryDefaults() { return core_.SaveFactoryDefaults(); }
bool FrameHost::SaveSessionFiles() { return core_.SaveSessionFiles(); }

// Pane 0 is the chart and pane 1 the parameters, the same order in which StoreSplitterRows takes
// them.
std::int16_t FrameHost::ParametersHeight() { return core_.Layout().panes[1]; }
std::int16_t FrameHost::ChartHeight() { return core_.Layout().panes[0]; }
void FrameHost::StoreSplitterRows(std::int16_t chart, std::int16_t parameters) {
  core_.StoreSplitterRows(chart, parameters);
}
std::int32_t FrameHost::CurrentPageId() { return core_.Layout().pageId; }
void FrameHost::SetCurrentPageId(std::int32_t id) { core_.SetPageId(id); }

int FrameHost::PageCount() { return pages_.GetPageCount(); }
QString FrameHost::PageName(int index) { return QString::fromUtf8(pages_.GetPageName(index)); }
std::int32_t FrameHost::PageDialogId(int index) { return pages_.GetPageDialogId(index); }

// The parameter page factory is asked first; only an id it does not make is looked up among the
// dialog templates. A template page also needs the core's parameter set. Null means that neither
// way can supply the page.
QWidget* FrameHost::CreatePage(std::int32_t dialogId, QWidget* parent) {
  if (QWidget* w = CreateParameterPage(dialogId, &core_)) {
    w->setParent(parent);
    return w;
  }
  const ui::DialogTemplate* t = ui::FindPageTemplate(dialogId);
  if (!t || !core_.GetParamSet()) return nullptr;
  auto* view = new ui::SvlParametersView(*t, *this, parent);
  // A context of 0 has no topic to show, so the help finder is opened instead.
  view->openHelp = [](std::uint32_t context) {
    OpenAppHelp(PluginApp::Instance(), context, context ? HELP_CONTEXT : HELP_FINDER);
  };
  view->Create(HostMode());
  return view;
}

ui::IChartPane* FrameHost::CreateChartPane(QWidget* parent) { return accomp::CreateChartPane(core_, parent, frame_); }

// The bars depend on the attached frame: before AttachFrame the list is empty. The chord bank
// comes before the pattern bank. The property window is created here too but left out of the list,
// as it is not a bar for the frame to place.
std::vector<ui::IFrameBar*> FrameHost::CreateBars(QMainWindow* /*frame*/) {
  std::vector<ui::IFrameBar*> bars;
  if (frame_) bars.push_back(CreateChordBankBar(core_, frame_));
  if (frame_) bars.push_back(CreatePatternBankBar(core_, frame_));
  // The Pattern Properties window: a hidden tool window that goes with the frame.
  if (frame_) CreatePatternPropertyBar(core_, frame_);
  return bars;
}

// The guitar performers take their own lock.
void FrameHost::SetMidiChordInput(bool on) { core_.GetPerformerPair().Guitar().SetMidiChordInput(on); }
void FrameHost::ShowCurrentVoicing() { core_.GetPerformerPair().Guitar().ShowCurrentVoicing(); }
void FrameHost::SendAuditionCommand(std::int16_t index, std::int16_t state) {
  core_.GetPerformerPair().Guitar().SendAuditionCommand(index, state);
}

// The output channel parameter: 0 the track's channel (0 here), else the channel + 1.
int FrameHost::OutputChannel() {
  const std::int32_t p = core_.GetParam(kParamOutputChannel);
  // The mask keeps the result within 0 through 15: 1 gives 0, 10 gives 9, and 17 would come round
  // to 0.
  return p == 0 ? 0 : (p - 1) & 0x0F;
}

// Sends directly through the real-time port, past the performers, on the same output port that the
// host slices use. Without a filter there is no port and the message is dropped.
void FrameHost::OutputMidiMessage(std::uint32_t message) {
  if (!filter_) return;
  filter_->RtPort().OutputMessage(UnpackShortMsg(message), filter_->GetOutputPort());
}

void FrameHost::MirrorKeyboardBar(bool thru, int mode, bool visible) { core_.MirrorKeyboardBar(thru, mode, visible); }

void FrameHost::ShowStatusPrompt(QWidget* window, const QString& text, bool force) {
  CMfxFilterBase::ShowStatusPrompt(window, text.toStdString(), force);
}

reg::Profile& FrameHost::Profile() { return PluginApp::Instance().Profile(); }
std::filesystem::path FrameHost::ModuleFolder() { return PluginApp::Instance().GetModuleFolder(); }
void FrameHost::WinHelp(std::uint32_t data, std::uint32_t command) {
  OpenAppHelp(PluginApp::Instance(), data, command);
}

std::vector<std::uint8_t> FrameHost::IntroSound() {
  const auto w = ui::IntroWave();
  return {w.begin(), w.end()};
}

std::filesystem::path FrameHost::DragFilePath() { return PluginApp::MakeTempMidiFile(); }

void FrameHost::AttachFrame(ui::CChildFrame* frame) {
  // The frame is not owned here. The host's life follows the frame's, through the handler that
  // CreateAccompFrame connects.
  frame_ = frame;
  // The drag source window: made hidden with the frame, which destroys it with itself.
  if (frame && !dragSource_) dragSource_ = new DnDSource(frame);
}

DnDSource* FrameHost::DragSource() const { return dragSource_; }

void FrameHost::ShowDragSource(const std::filesystem::path& file) {
  if (dragSource_) dragSource_->ShowForFile(file);
}

// Returns null without a core or when the frame cannot be created; the property page then shows a
// plain window instead.
QWidget* CreateAccompFrame(QWidget* parent, CAccompCore* core, bool inDialog) {
  if (!core) return nullptr;
  CAccompFilter* owner = nullptr;
  // Only a CFilterCore knows its filter. With another kind of core the host works without one, and
  // its live input and direct MIDI output do nothing.
  if (auto* fc = dynamic_cast<CFilterCore*>(core)) owner = &fc->Filter();
  auto* host = new FrameHost(*core, owner);
  auto* frame = new ui::CChildFrame(host, inDialog, parent);
  if (!frame->Create()) {
    // The frame goes before the host because it was built on it. The handler that deletes the host
    // is not connected yet at this point, so both are deleted by hand.
    delete frame;
    delete host;
    return nullptr;
  }
  // Installed only once Create has succeeded, so the bridge never forwards a message to a
  // half-built frame.
  frame->installEventFilter(new FrameEventBridge(frame));
  // The host outlives the frame and its pages: it goes, and lets go of the filter, once the frame
  // is fully gone.
  QObject::connect(frame, &QObject::destroyed, QCoreApplication::instance(),
                   [host] { QTimer::singleShot(0, QCoreApplication::instance(), [host] { delete host; }); });
  return frame;
}

}  // namespace zk::accomp
