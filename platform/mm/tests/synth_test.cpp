/*
 * Drives the built-in synthesizer through rendering to WAV files, loading and unloading
 * SoundFonts, and the messages it gives when a font or the audio output is missing. The
 * synthesizer is one shared instance, so the fixture sets the environment first and then shuts it
 * down, which makes each test begin with a fresh start. Sound is judged by wavPeak, which parses a
 * rendered file and returns its loudest sample, so notes can be told from silence without any
 * audio output.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "zk/bytes.h"
#include "zk/files.h"
#include "zk/mm/midi_out.h"
#include "zk/mm/synth.h"
#include "zk/ui/messages.h"

namespace zk::mm {
namespace {

// Peak absolute sample of a 16-bit PCM WAV file written by renderToWav; -1 when it is not one.
int wavPeak(const std::filesystem::path& path, std::uint32_t* frames = nullptr) {
  const Bytes data = readFile(path);
  ByteReader r(data);
  std::string riff, wave, fmt, dataId;
  std::uint32_t size = 0, fmtLen = 0, rate = 0, byteRate = 0, dataLen = 0;
  std::uint16_t format = 0, channels = 0, align = 0, bits = 0;
  // Read in file order as one fixed 44-byte header, so a file with another chunk between the
  // format and the data answers -1.
  if (!r.text(4, riff) || !r.u32le(size) || !r.text(4, wave) || !r.text(4, fmt) || !r.u32le(fmtLen) ||
      !r.u16le(format) || !r.u16le(channels) || !r.u32le(rate) || !r.u32le(byteRate) || !r.u16le(align) ||
      !r.u16le(bits) || !r.text(4, dataId) || !r.u32le(dataLen)) {
    return -1;
  }
  // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 plus the data. Comparing
  // dataLen with what remains catches a cut file or a header whose sizes were not filled in.
  if (riff != "RIFF" || wave != "WAVE" || dataId != "data" || format != 1 || bits != 16 || channels != 2 ||
      dataLen != r.remaining() || size != 36 + dataLen) {
    return -1;
  }
  // A frame is two channels of 2 bytes.
  if (frames) *frames = dataLen / 4;
  // An int holds 32768, the absolute value of the lowest sample, which 16 signed bits cannot.
  int peak = 0;
  std::int16_t s = 0;
  while (r.i16le(s)) peak = std::max(peak, std::abs(int(s)));
  return peak;
}

class SynthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ZK_NO_AUDIO", "1", 1);
    ::unsetenv("ZK_SOUNDFONT");
    ::unsetenv("ZK_SYNTH_FILE");
    // Drops what an earlier test left loaded, so the next start works under the environment set
    // above.
    BuiltinSynth::instance().shutdown();
    dir_ = makePrivateTempFile("zk_synth_test", "");
    // Only the unique name is wanted: the path is cleared so that a folder can be made there.
    std::filesystem::remove(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    ::unsetenv("ZK_SOUNDFONT");
    // Comes before the folder is removed, since a test may have loaded a font from it.
    BuiltinSynth::instance().shutdown();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(SynthTest, RendersAProgramChangeAndANoteIntoANonSilentWav) {
  ASSERT_TRUE(std::filesystem::exists(BuiltinSynth::defaultSoundFontPath()));
  std::vector<std::string> notices;
  ASSERT_TRUE(BuiltinSynth::instance().start(&notices));
  EXPECT_TRUE(BuiltinSynth::instance().generalMidiLoaded());
  EXPECT_EQ(BuiltinSynth::instance().output(), SynthOutput::Discard);
  ASSERT_EQ(notices.size(), 1u);  // no audio output, told once
  EXPECT_NE(notices[0].find("without sound"), std::string::npos);
  std::vector<std::string> again;
  // A start on a running synthesizer must not repeat the notice.
  BuiltinSynth::instance().start(&again);
  EXPECT_TRUE(again.empty());

  const auto wav = dir_ / "note.wav";
  const std::vector<TimedShortMessage> song = {
      {0, shortMessage(0xC0, 19)}, {10, shortMessage(0x90, 60, 110)}, {400, shortMessage(0x80, 60, 0)}};
  std::string error;
  ASSERT_TRUE(BuiltinSynth::instance().renderToWav(wav.string(), song, 600, &error)) << error;
  std::uint32_t frames = 0;
  EXPECT_GT(wavPeak(wav, &frames), 1000);
  // 600 ms at 44100 frames a second is 26460 frames: the length follows the requested duration,
  // not the last event at 400 ms.
  EXPECT_EQ(frames, 600u * 44100 / 1000);

  // Nothing played: silence.
  const auto quiet = dir_ / "quiet.wav";
  ASSERT_TRUE(BuiltinSynth::instance().renderToWav(quiet.string(), {{0, shortMessage(0xC0, 19)}}, 100, &error));
  EXPECT_LT(wavPeak(quiet), 10);  // dither only
}

TEST_F(SynthTest, SoundFontsLoadWithABankOffsetAndUnload) {
  ASSERT_TRUE(BuiltinSynth::instance().start());
  std::string error;
  EXPECT_EQ(BuiltinSynth::instance().loadSoundFont((dir_ / "missing.sf2").string(), 1, &error), -1);
  EXPECT_NE(error.find("missing.sf2"), std::string::npos);

  const int id = BuiltinSynth::instance().loadSoundFont(BuiltinSynth::defaultSoundFontPath(), 1, &error);
  ASSERT_GE(id, 0) << error;
  // The General MIDI font from start() and the one just added.
  EXPECT_EQ(BuiltinSynth::instance().loadedSoundFonts().size(), 2u);
  // Bank 1 only exists through the offset font.
  const std::vector<TimedShortMessage> song = {
      {0, shortMessage(0xB0, 0, 1)}, {0, shortMessage(0xC0, 0)}, {5, shortMessage(0x90, 64, 120)}};
  // In the song, controller 0 picks bank 1 before the program change, because a bank select takes
  // effect only with the program change after it.
  const auto wav = dir_ / "bank1.wav";
  ASSERT_TRUE(BuiltinSynth::instance().renderToWav(wav.string(), song, 300, &error)) << error;
  EXPECT_GT(wavPeak(wav), 1000);

  EXPECT_TRUE(BuiltinSynth::instance().unloadSoundFont(id));
  // The first unload used up the id; a repeat answers false and leaves the General MIDI font
  // alone.
  EXPECT_FALSE(BuiltinSynth::instance().unloadSoundFont(id));
  EXPECT_EQ(BuiltinSynth::instance().loadedSoundFonts().size(), 1u);
}

TEST_F(SynthTest, AMissingGeneralMidiFontIsNamedAndTheDeviceStillOpens) {
  const std::string missing = (dir_ / "no-such-font.sf2").string();
  ::setenv("ZK_SOUNDFONT", missing.c_str(), 1);
  EXPECT_EQ(BuiltinSynth::instance().soundFontPath(), missing);
  // Capture is off so that the open reaches the synthesizer, whose messages are checked below.
  MidiCapture::enable(false);
  ui::RecordingMessageSink sink;
  ui::ScopedMessageSink scoped(sink);
  {
    auto dev = openMidiOut(0);
    ASSERT_NE(dev, nullptr);
    dev->sendShortMessage(shortMessage(0x90, 60, 100));
    dev->reset();
  }
  EXPECT_FALSE(BuiltinSynth::instance().generalMidiLoaded());
  bool named = false;
  // Looks through all texts, so the order of the two messages does not matter.
  for (const auto& t : sink.texts()) named = named || t.find(missing) != std::string::npos;
  EXPECT_TRUE(named);
  EXPECT_EQ(sink.texts().size(), 2u);  // the font and the missing audio output
  // The list still offers every device.
  EXPECT_EQ(midiOutDeviceName(0), kBuiltinSynthName);

  // Told once: a second open says nothing more.
  auto again = openMidiOut(0);
  EXPECT_EQ(sink.texts().size(), 2u);
}

TEST_F(SynthTest, ARenderWithoutItsSoundFontsFailsAndSaysWhich) {
  // No General MIDI font: nothing to render with.
  const std::string missing = (dir_ / "no-such-font.sf2").string();
  ::setenv("ZK_SOUNDFONT", missing.c_str(), 1);
  std::string error;
  const std::vector<TimedShortMessage> note = {{0, shortMessage(0x90, 60, 100)}};
  EXPECT_FALSE(BuiltinSynth::instance().renderToWav((dir_ / "a.wav").string(), note, 100, &error));
  EXPECT_NE(error.find(missing), std::string::npos) << error;
  // A failed render leaves no file behind, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.wav"));

  // A font that was loaded and has gone since.
  ::unsetenv("ZK_SOUNDFONT");
  // Makes the synthesizer start afresh now that the variable is gone.
  BuiltinSynth::instance().shutdown();
  const auto link = dir_ / "gone.sf2";
  // A link can be removed to make the font vanish without touching the real one.
  std::filesystem::create_symlink(BuiltinSynth::defaultSoundFontPath(), link);
  ASSERT_GE(BuiltinSynth::instance().loadSoundFont(link.string(), 0, &error), 0) << error;
  std::filesystem::remove(link);
  error.clear();
  // Fails although the font was loaded before its file went: a render needs the file itself.
  EXPECT_FALSE(BuiltinSynth::instance().renderToWav((dir_ / "b.wav").string(), note, 100, &error));
  EXPECT_NE(error.find("gone.sf2"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "b.wav"));
}

TEST_F(SynthTest, RefusesAbsurdRenderRequests) {
  std::string error;
  EXPECT_FALSE(BuiltinSynth::instance().renderToWav((dir_ / "x.wav").string(), {}, -1, &error));
  // 100 ms is refused with a last argument of 10; the quiet render above passes with the same
  // duration and no such argument.
  EXPECT_FALSE(BuiltinSynth::instance().renderToWav((dir_ / "x.wav").string(), {}, 100, &error, 10));
  // The folder does not exist, and rendering does not create it.
  EXPECT_FALSE(BuiltinSynth::instance().renderToWav((dir_ / "missing-dir" / "x.wav").string(), {}, 10, &error));
}

}  // namespace
}  // namespace zk::mm
