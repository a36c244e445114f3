// The built-in synthesizer over FluidSynth.
#include "zk/mm/synth.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "zk/bytes.h"
#include "zk/files.h"

namespace zk::mm {

namespace {

constexpr const char* kDefaultGmFont = "/usr/share/sounds/sf2/default-GM.sf2";

// FluidSynth reports through a process-wide log; keep its last error for our own messages.
std::mutex g_logMutex;
// Holds just the newest message of level FLUID_ERR or more severe, under g_logMutex.
// takeFluidError empties it.
std::string g_lastFluidError;

void fluidLog(int level, const char* message, void*) {
  // FluidSynth's levels grow from FLUID_PANIC = 0 over FLUID_ERR = 1 towards debug, so <= keeps
  // panics and errors and drops the rest.
  if (level <= FLUID_ERR && message) {
    std::lock_guard lock(g_logMutex);
    g_lastFluidError = message;
  }
}

void quietFluidLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
      fluid_set_log_function(level, fluidLog, nullptr);
    }
  });
}

// Taking the text also clears it. A caller takes once before a load to drop an older error and
// once after it, so the reason it shows belongs to that load.
std::string takeFluidError() {
  std::lock_guard lock(g_logMutex);
  std::string e;
  e.swap(g_lastFluidError);
  return e;
}

const char* envValue(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

// Unpacks a MIDI message with the status in the lowest byte: 0x643C90 is status 0x90 (note on,
// channel 0), note 0x3C = 60, velocity 0x64 = 100. The live and the offline synthesizer both go
// through here, so a render reacts to messages as playback does.
void applyMessage(fluid_synth_t* synth, std::uint32_t message) {
  const int status = message & 0xFF;
  const int d1 = (message >> 8) & 0x7F;
  const int d2 = (message >> 16) & 0x7F;
  const int ch = status & 0x0F;
  switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth, ch, d1); break;
    case 0x90:
      // In MIDI a note-on with velocity 0 means note-off.
      if (d2 == 0) fluid_synth_noteoff(synth, ch, d1);
      else fluid_synth_noteon(synth, ch, d1, d2);
      break;
    case 0xA0: fluid_synth_key_pressure(synth, ch, d1, d2); break;
    case 0xB0: fluid_synth_cc(synth, ch, d1, d2); break;
    case 0xC0: fluid_synth_program_change(synth, ch, d1); break;
    case 0xD0: fluid_synth_channel_pressure(synth, ch, d1); break;
    // The bend has 14 bits, low seven first: d1 = 0 and d2 = 64 give 8192, the centre position.
    case 0xE0: fluid_synth_pitch_bend(synth, ch, d1 | (d2 << 7)); break;
    default: break;  // system messages are not played
  }
}

// What renderToWav needs to load the same fonts again. The id belongs to the live synthesizer
// only; the offline one hands out its own.
struct LoadedFont {
  int id;
  std::string path;
  int bankOffset;
};

}  // namespace

// The mutex guards every other field. It is not recursive, so the methods ending in Locked expect
// the caller to hold it already. A non-null synth is what counts as started.
struct BuiltinSynth::Impl {
  mutable std::mutex mutex;
  std::string soundFontSetting;
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_audio_driver_t* driver = nullptr;
  SynthOutput output = SynthOutput::Closed;
  int gmFont = -1;
  std::vector<LoadedFont> fonts;  // every SoundFont loaded, the General MIDI one first
  // Texts wait here until a caller of start passes a list; start(nullptr) leaves them for a later
  // call.
  std::vector<std::string> pendingNotices;
  std::string gmError;  // why the General MIDI font is not loaded; empty when it is

  // The driver goes first because its thread draws sound from the synthesizer, and the settings go
  // last because both were built on them. The pointers are nulled, so a second call deletes
  // nothing. soundFontSetting stays for the next start.
  void closeLocked() {
    if (driver) delete_fluid_audio_driver(driver);
    if (synth) delete_fluid_synth(synth);
    if (settings) delete_fluid_settings(settings);
    driver = nullptr;
    synth = nullptr;
    settings = nullptr;
    output = SynthOutput::Closed;
    gmFont = -1;
    gmError.clear();
    fonts.clear();
    pendingNotices.clear();  // about the synthesizer just closed
  }

  // The environment wins over the setting, and the setting over the default path.
  std::string fontPathLocked() const {
    if (const char* env = envValue("ZK_SOUNDFONT")) return env;
    if (!soundFontSetting.empty()) return soundFontSetting;
    return kDefaultGmFont;
  }
};

BuiltinSynth::BuiltinSynth() : impl_(new Impl) {}

BuiltinSynth::~BuiltinSynth() {
  // shutdown locks the mutex inside impl_, so it has to run before the delete.
  shutdown();
  delete impl_;
}

BuiltinSynth& BuiltinSynth::instance() {
  static BuiltinSynth synth;
  return synth;
}

std::string BuiltinSynth::defaultSoundFontPath() { return kDefaultGmFont; }

// Only remembers the path. A running synthesizer keeps its font; the new path counts when start
// next creates one.
void BuiltinSynth::setSoundFontPath(const std::string& path) {
  std::lock_guard lock(impl_->mutex);
  impl_->soundFontSetting = path;
}

std::string BuiltinSynth::soundFontPath() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->fontPathLocked();
}

// Returns false only when FluidSynth's settings or synthesizer cannot be created. A missing font
// or audio device still counts as started and is told through notices, and a repeated call just
// hands over the notices still waiting.
bool BuiltinSynth::start(std::vector<std::string>* notices) {
  std::lock_guard lock(impl_->mutex);
  Impl& d = *impl_;
  auto hand = [&] {
    if (notices) {
      notices->insert(notices->end(), d.pendingNotices.begin(), d.pendingNotices.end());
      d.pendingNotices.clear();
    }
  };
  if (d.synth) {
    hand();
    return true;
  }
  quietFluidLog();
  d.settings = new_fluid_settings();
  if (!d.settings) return false;
  // Set before the synthesizer is created from these settings: the driver's thread renders while
  // other threads send messages.
  fluid_settings_setint(d.settings, "synth.threadsafe-api", 1);
  d.synth = new_fluid_synth(d.settings);
  if (!d.synth) {
    delete_fluid_settings(d.settings);
    d.settings = nullptr;
    return false;
  }

  const std::string path = d.fontPathLocked();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    // Kept in gmError besides the notice, so that renderToWav can still give the reason after the
    // notice was handed over.
    d.gmError = "The General MIDI SoundFont \"" + path + "\" of the built-in synthesizer was not found";
    d.pendingNotices.push_back(d.gmError + "; it plays no sound until a SoundFont is loaded.");
  } else {
    takeFluidError();
    const int id = fluid_synth_sfload(d.synth, path.c_str(), 1);
    if (id == FLUID_FAILED) {
      const std::string why = takeFluidError();
      d.gmError = "The General MIDI SoundFont \"" + path + "\" of the built-in synthesizer could not be loaded" +
                  (why.empty() ? std::string() : ": " + why);
      d.pendingNotices.push_back(d.gmError + (why.empty() ? "." : ""));
    } else {
      d.gmFont = id;
      d.fonts.push_back({id, path, 0});
    }
  }

  const char* noAudio = envValue("ZK_NO_AUDIO");
  // A non-empty value other than "0" switches audio off; unset, empty and "0" leave it on.
  const bool audioWanted = !(noAudio && std::string(noAudio) != "0");
  if (audioWanted) {
    d.driver = new_fluid_audio_driver(d.settings, d.synth);
    if (d.driver) d.output = SynthOutput::Audio;
  }
  if (!d.driver) {
    // Tried both when audio is switched off and when no device could be opened. The synthesizer
    // stays the same; only the driver settings change before the second attempt.
    const char* file = envValue("ZK_SYNTH_FILE");
    if (file) {
      fluid_settings_setstr(d.settings, "audio.driver", "file");
      fluid_settings_setstr(d.settings, "audio.file.name", file);
      d.driver = new_fluid_audio_driver(d.settings, d.synth);
    }
    const std::string lead =
        audioWanted ? "No audio output could be opened" : "Audio output is switched off (ZK_NO_AUDIO)";
    if (d.driver) {
      d.output = SynthOutput::File;
      d.pendingNotices.push_back(lead + "; the built-in synthesizer renders into \"" + std::string(file) + "\".");
    } else {
      // With no driver nothing draws sound, but the synthesizer exists and goes on taking
      // messages.
      d.output = SynthOutput::Discard;
      d.pendingNotices.push_back(lead + "; the built-in synthesizer plays without sound.");
    }
  }
  hand();
  return true;
}

bool BuiltinSynth::started() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->synth != nullptr;
}

SynthOutput BuiltinSynth::output() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->output;
}

bool BuiltinSynth::generalMidiLoaded() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->gmFont >= 0;
}

void BuiltinSynth::sendShortMessage(std::uint32_t message) {
  std::lock_guard lock(impl_->mutex);
  // Before start and after shutdown messages are dropped silently.
  if (impl_->synth) applyMessage(impl_->synth, message);
}

void BuiltinSynth::resetOutput() {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->synth) return;
  for (int ch = 0; ch < 16; ++ch) {
    // Controller 64 is the sustain pedal. It is released first, since notes held by it would sound
    // on after the notes-off.
    fluid_synth_cc(impl_->synth, ch, 64, 0);
    fluid_synth_all_notes_off(impl_->synth, ch);
  }
}

int BuiltinSynth::loadSoundFont(const std::string& path, int bankOffset, std::string* error) {
  // Comes before the lock because start takes the same mutex and would block on it forever.
  if (!start(nullptr)) {
    if (error) *error = "The built-in synthesizer could not be created.";
    return -1;
  }
  std::lock_guard lock(impl_->mutex);
  Impl& d = *impl_;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    if (error) *error = "The SoundFont \"" + path + "\" was not found.";
    return -1;
  }
  takeFluidError();
  // The last argument makes the channels choose their presets again, so the new font takes effect
  // at once. FluidSynth searches the font loaded last first.
  const int id = fluid_synth_sfload(d.synth, path.c_str(), 1);
  if (id == FLUID_FAILED) {
    if (error) {
      const std::string why = takeFluidError();
      *error = "The SoundFont \"" + path + "\" could not be loaded" + (why.empty() ? "." : ": " + why);
    }
    return -1;
  }
  // Shifts the font's banks: with an offset of 100 its bank 0 is reached as bank 100.
  if (bankOffset != 0) fluid_synth_set_bank_offset(d.synth, id, bankOffset);
  d.fonts.push_back({id, path, bankOffset});
  return id;
}

bool BuiltinSynth::unloadSoundFont(int id) {
  std::lock_guard lock(impl_->mutex);
  Impl& d = *impl_;
  auto it = std::find_if(d.fonts.begin(), d.fonts.end(), [id](const LoadedFont& f) { return f.id == id; });
  // Only ids recorded in fonts can be unloaded. When FluidSynth refuses, the entry stays, so the
  // list still matches what is loaded.
  if (!d.synth || it == d.fonts.end()) return false;
  if (fluid_synth_sfunload(d.synth, id, 1) == FLUID_FAILED) return false;
  d.fonts.erase(it);
  if (id == d.gmFont) d.gmFont = -1;
  return true;
}

std::vector<int> BuiltinSynth::loadedSoundFonts() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<int> ids;
  for (const auto& f : impl_->fonts) ids.push_back(f.id);
  return ids;
}

// Renders with a synthesizer of its own that has no audio driver, so live playback and its channel
// state are not touched. The live one is started first only to learn which fonts to load.
bool BuiltinSynth::renderToWav(const std::string& path, const std::vector<TimedShortMessage>& messages, int durationMs,
                               std::string* error, int sampleRate) {
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  // The bounds also keep the sizes within the 32-bit WAV fields: 600 s at 192000 Hz with 4 bytes a
  // frame is 460,800,000 bytes.
  if (durationMs < 0 || durationMs > 10 * 60 * 1000 || sampleRate < 8000 || sampleRate > 192000) {
    return fail("Invalid render length or sample rate.");
  }
  if (!start(nullptr)) return fail("The built-in synthesizer could not be created.");
  std::vector<LoadedFont> fonts;
  std::string gmError;
  {
    // Copied under the lock and used without it, so a long render does not hold up live messages.
    std::lock_guard lock(impl_->mutex);
    fonts = impl_->fonts;
    gmError = impl_->gmError;
  }
  // Without a SoundFont the render would be silence reported as done.
  if (fonts.empty())
    return fail(gmError.empty() ? "The built-in synthesizer has no SoundFont loaded; nothing can be rendered."
                                : gmError + "; nothing can be rendered.");
  quietFluidLog();
  fluid_settings_t* settings = new_fluid_settings();
  if (!settings) return fail("The offline synthesizer could not be created.");
  fluid_settings_setnum(settings, "synth.sample-rate", sampleRate);
  fluid_synth_t* synth = new_fluid_synth(settings);
  if (!synth) {
    delete_fluid_settings(settings);
    return fail("The offline synthesizer could not be created.");
  }
  // Loaded in the same order, so the same fonts take precedence.
  takeFluidError();
  for (const auto& f : fonts) {
    const int id = fluid_synth_sfload(synth, f.path.c_str(), 1);
    if (id == FLUID_FAILED) {
      const std::string why = takeFluidError();
      delete_fluid_synth(synth);
      delete_fluid_settings(settings);
      return fail("The SoundFont \"" + f.path + "\" could not be loaded for rendering" +
                  (why.empty() ? std::string(".") : ": " + why));
    }
    if (f.bankOffset != 0) fluid_synth_set_bank_offset(synth, id, f.bankOffset);
  }

  std::vector<TimedShortMessage> sorted = messages;
  // Stable, so messages with the same time keep the caller's order, such as a program change ahead
  // of the note it is meant for.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TimedShortMessage& a, const TimedShortMessage& b) { return a.ms < b.ms; });
  // 1500 ms at 44100 Hz gives 66150 frames. The product needs 64 bits: 600000 * 192000 is far
  // beyond an int.
  const std::int64_t totalFrames = std::int64_t(durationMs) * sampleRate / 1000;
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(totalFrames) * 2);
  std::int64_t done = 0;
  // Moves the render position forward only; a frame already passed renders nothing. From 0 to
  // 10000 it writes 4096, 4096 and 1808 frames. Messages past the end are capped to totalFrames
  // and add no sound.
  auto renderUntil = [&](std::int64_t frame) {
    frame = std::min(frame, totalFrames);
    while (done < frame) {
      const int n = static_cast<int>(std::min<std::int64_t>(frame - done, 4096));
      // Left starts at index 0 and right at 1, both in steps of 2, which interleaves them in one
      // buffer.
      fluid_synth_write_s16(synth, n, pcm.data() + done * 2, 0, 2, pcm.data() + done * 2, 1, 2);
      done += n;
    }
  };
  for (const auto& m : sorted) {
    // The sound up to the message's time is rendered before the message is applied. Negative times
    // count as 0.
    renderUntil(std::max<std::int64_t>(m.ms, 0) * sampleRate / 1000);
    applyMessage(synth, m.message);
  }
  renderUntil(totalFrames);
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);

  const std::uint32_t dataBytes = static_cast<std::uint32_t>(pcm.size() * 2);
  Bytes out;
  out.reserve(44 + dataBytes);
  put_text(out, "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data header make 36.
  put_u32le(out, 36 + dataBytes);
  put_text(out, "WAVE");
  put_text(out, "fmt ");
  put_u32le(out, 16);
  put_u16le(out, 1);  // PCM
  put_u16le(out, 2);  // stereo
  put_u32le(out, static_cast<std::uint32_t>(sampleRate));
  // Bytes per second: two channels of two bytes are 4 bytes a frame, which is also the block size
  // written next.
  put_u32le(out, static_cast<std::uint32_t>(sampleRate) * 4);
  put_u16le(out, 4);
  put_u16le(out, 16);
  put_text(out, "data");
  put_u32le(out, dataBytes);
  for (std::int16_t s : pcm) put_u16le(out, static_cast<std::uint16_t>(s));
  try {
    writeFileAtomic(path, out);
  } catch (const std::exception& e) { return fail(e.what()); }
  return true;
}

// Forgets the added fonts too: a later start loads only the General MIDI one.
void BuiltinSynth::shutdown() {
  std::lock_guard lock(impl_->mutex);
  impl_->closeLocked();
}

}  // namespace zk::mm
