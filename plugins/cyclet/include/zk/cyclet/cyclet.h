#pragma once
// CCyclet, the loop-pattern filter: while not bypassed it plays its pattern over and over in place
// of the track's own events, each repetition on a bar line of the host song.
//
// Threads: the host calls processing on its threads while the page changes things on the GUI
// thread. The pattern is an immutable snapshot swapped under a short lock with a generation number;
// the play cursor and loop start belong to processing, which starts over on a new generation;
// channel, port and bypass are one atomic word. What the filter tells its page is queued to the GUI
// thread and dropped when the page is gone.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zk/com/unknown.h"
#include "zk/cyclet/ids.h"
#include "zk/cyclet/pattern.h"
#include "zk/cyclet/processing.h"
#include "zk/frame/filter_base.h"
#include "zk/mfx/host_services.h"
#include "zk/shared/live_filters.h"
#include "zk/shared/streams.h"
#include "zk/shared/track_info.h"

namespace zk::cyclet {

class PageLink;

inline constexpr std::uint16_t kKeepChannel = 0xFFFF;

class CCyclet final : public frame::FilterBase, public shared::LiveFilter {
 public:
  CCyclet();

  // IMfxEventFilter
  com::HRESULT Connect(com::IUnknown* context) override;
  com::HRESULT Disconnect() override;
  com::HRESULT BeginPlay(std::int32_t time, mfx::IHostEventQueue* out) override;
  com::HRESULT EndPlay(std::int32_t time, mfx::IHostEventQueue* out) override;
  com::HRESULT ProcessEvents(std::int32_t from, std::int32_t thru, mfx::IHostEventQueue* in,
                             mfx::IHostEventQueue* out) override;
  com::HRESULT ProcessMidiInput(mfx::IHostDataQueue* in, mfx::IHostDataQueue* out) override;

  // IPersistStream
  com::HRESULT Load(com::IStream* stream) override;
  com::HRESULT Save(com::IStream* stream, com::BOOL clearDirty) override;
  com::HRESULT GetSizeMax(std::uint64_t* size) override;

  // The stored state: version 3, root and style folders, the pattern file, channel, port.
  bool WritePattern(shared::CUniStream& stream);
  // Reads a whole state into temporaries and applies it only when complete and valid.
  com::HRESULT ReadState(shared::CUniStream& stream);

  // LiveFilter
  mfx::IMfxEventFilter* hostFilter() override { return this; }
  shared::CCWTrackInfo& trackInfo() override { return trackInfo_; }
  void hostPollStep() override;

  // The pattern (never null) and its generation.
  PatternPtr pattern() const;
  std::uint64_t generation() const { return generation_.load(); }
  // Replaces the pattern; processing starts over at its first event.
  void setPattern(PatternPtr pattern);
  void SetPatternName(const std::string& name);

  bool bypass() const;
  void setBypass(bool on);
  std::uint16_t channel() const;  // 0-15, kKeepChannel
  std::uint16_t port() const;
  // Stores both (channel 0xFFFF and -1 keep each event's channel) and tells the page.
  void SetChannelPort(std::uint16_t channel, std::uint16_t port);
  bool playing() const { return playing_.load(); }

  std::string rootFolder() const;
  std::string styleFolder() const;
  void setRootFolder(const std::string& root);
  void setStyleFolder(const std::string& style);
  void SetDefaultRoot();
  // The root folder to list: the song's folder for "." with integration, else the setting
  // without a trailing separator; nullopt when there is none.
  std::optional<std::string> GetRootFolderPath();
  bool GetHostSongPath(std::string& out) const;

  // One repetition's length in host ticks, whole bars; and in bars.
  std::int32_t PatternLengthTicks(const CMidiTrack* track = nullptr);
  std::int32_t PatternLengthMeasures(const CMidiTrack* track = nullptr);

  // The pattern as a Standard MIDI File image, repeated (below 1 counts as 1). Refused with a
  // message text when the image would pass 64 MiB.
  bool PatternImage(int repetitions, std::vector<std::uint8_t>& out, std::string& error);

  // The host services, counted; null when refused or not connected.
  com::ComPtr<mfx::IHostTempoClock> tempoClock() const;
  com::ComPtr<mfx::IHostMeterService> meterService() const;
  com::ComPtr<mfx::IHostKeyService> keyService() const;
  std::int32_t hostTicksPerQuarter() const;

  const std::shared_ptr<PageLink>& pageLink() const { return pageLink_; }

 private:
  ~CCyclet() override;
  void produce(std::int32_t from, std::int32_t thru, mfx::IHostEventQueue* out);

  mfx::HostServicesHolder services_;

  mutable std::mutex patternMutex_;
  PatternPtr pattern_;
  std::atomic<std::uint64_t> generation_{1};

  // Processing's own: where it stands in the pattern generation it last saw.
  std::mutex playMutex_;
  std::uint64_t playGeneration_ = 0;
  PlayState play_;

  // channel (bits 0-15), port (16-23), bypass (24).
  std::atomic<std::uint32_t> settings_{kKeepChannel};
  std::atomic<bool> playing_{false};
  std::atomic<bool> connected_{false};

  mutable std::mutex folderMutex_;
  std::string rootFolder_;
  std::string styleFolder_;

  shared::CCWTrackInfo trackInfo_;
  std::shared_ptr<PageLink> pageLink_;
};

}  // namespace zk::cyclet
