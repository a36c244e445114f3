#pragma once
// The built-in General MIDI synthesizer: one FluidSynth instance per process, living in the shared
// library libzk_synth.so so that every module of a program (the MIDI output devices, the SoundFont
// manager) plays through and loads banks into the same synthesizer.
#include <cstdint>
#include <string>
#include <vector>

namespace zk::mm {

enum class SynthOutput {
  Closed,   // not started yet
  Audio,    // the audio system, through FluidSynth's own choice of driver
  File,     // FluidSynth's file renderer, in real time, into the file named by ZK_SYNTH_FILE
  Discard,  // no audio output: messages are accepted, the sound goes nowhere
};

// A short MIDI message at a time in milliseconds, for offline rendering.
struct TimedShortMessage {
  std::int64_t ms = 0;
  std::uint32_t message = 0;  // status | data1 << 8 | data2 << 16
};

class BuiltinSynth {
 public:
  // The process-wide instance (created on first use, started by start()).
  static BuiltinSynth& instance();

  // The General MIDI SoundFont loaded when the synthesizer starts: $ZK_SOUNDFONT when set, else
  // the path given to setSoundFontPath(), else /usr/share/sounds/sf2/default-GM.sf2.
  static std::string defaultSoundFontPath();
  void setSoundFontPath(const std::string& path);
  std::string soundFontPath() const;

  // Starts the synthesizer once (later calls return at once). Audio goes to the audio system
  // unless ZK_NO_AUDIO=1 or no driver opens; then to the file renderer when ZK_SYNTH_FILE names a
  // file, else nowhere. Returns false only when FluidSynth itself cannot be created. `notices`
  // receives what the user should be told (no audio output, a missing SoundFont), each once.
  bool start(std::vector<std::string>* notices = nullptr);
  bool started() const;
  SynthOutput output() const;
  bool generalMidiLoaded() const;

  void sendShortMessage(std::uint32_t message);
  // Every note off, sustain released, on every channel.
  void resetOutput();

  // Loads a SoundFont whose banks appear shifted by bankOffset; returns its id, or -1 with the reason.
  int loadSoundFont(const std::string& path, int bankOffset, std::string* error = nullptr);
  bool unloadSoundFont(int id);
  std::vector<int> loadedSoundFonts() const;

  // Renders the messages offline through a synthesizer set up like this one (same SoundFonts and
  // bank offsets) into a 16-bit stereo WAV file of durationMs. For tests and previews.
  bool renderToWav(const std::string& path, const std::vector<TimedShortMessage>& messages, int durationMs,
                   std::string* error = nullptr, int sampleRate = 44100);

  // Stops the audio output and frees the synthesizer (also done at process exit).
  void shutdown();

  BuiltinSynth(const BuiltinSynth&) = delete;
  BuiltinSynth& operator=(const BuiltinSynth&) = delete;
  ~BuiltinSynth();

 private:
  BuiltinSynth();
  struct Impl;
  Impl* impl_;
};

}  // namespace zk::mm
