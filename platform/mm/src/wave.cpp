// RIFF wave parsing and asynchronous playback on the default ALSA device.
#include "zk/mm/wave.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace zk::mm {

namespace {

// Built byte by byte, so neither alignment nor the machine's byte order matters. The casts come
// before the shifts because a byte of 0x80 or more shifted by 24 would not fit an int.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

std::mutex g_captureMutex;
// The innermost living WaveCapture, or null when waves go to the device. Guarded by
// g_captureMutex.
WaveCapture* g_capture = nullptr;

// Plays one wave at a time on its own thread, which holds its own copy of the samples. Starting
// another ends and joins the current one first.
class Player {
 public:
  ~Player() { Stop(); }
  void Play(PcmWave wave) {
    Stop();
    // Cleared only after the join: the old thread must still see true, the new one false.
    stop_ = false;
    thread_ = std::thread([this, w = std::move(wave)] { run(w); });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run(const PcmWave& w) {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return;
    const snd_pcm_format_t format = w.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    if (snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, w.channels, w.sampleRate, 1, 200000) < 0) {
      snd_pcm_close(pcm);
      return;
    }
    const std::size_t frameBytes = std::size_t(w.channels) * (w.bitsPerSample / 8);
    const std::size_t frames = w.samples.size() / frameBytes;
    std::size_t done = 0;
    while (done < frames && !stop_) {
      const std::size_t chunk = std::min<std::size_t>(1024, frames - done);
      // ALSA counts frames here, not bytes. Small chunks let stop_ be checked often: 1024 frames
      // at 44100 Hz last about 23 ms.
      snd_pcm_sframes_t n = snd_pcm_writei(pcm, w.samples.data() + done * frameBytes, chunk);
      // A successful recovery returns 0, so done stays and the same chunk is written again.
      if (n < 0) n = snd_pcm_recover(pcm, static_cast<int>(n), 1);
      if (n < 0) break;
      done += static_cast<std::size_t>(n);
    }
    // A stop discards what is still buffered; a normal end waits until it has been played.
    if (stop_) snd_pcm_drop(pcm);
    else snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
  }
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

Player& player() {
  static Player p;
  return p;
}

bool audioOff() {
  const char* v = std::getenv("ZK_NO_AUDIO");
  return v && std::strcmp(v, "1") == 0;
}

}  // namespace

std::optional<PcmWave> parseWave(std::span<const std::uint8_t> riff) {
  if (riff.size() < 12 || std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0)
    return std::nullopt;
  // The RIFF size does not count the first 8 bytes: 36 means the content ends at 44, even in a
  // longer buffer. A size beyond the buffer is cut to it.
  const std::size_t end = std::min<std::size_t>(riff.size(), std::size_t(le32(riff.data() + 4)) + 8);
  std::size_t pos = 12;
  PcmWave w;
  bool haveFormat = false, haveData = false;
  while (pos + 8 <= end && !haveData) {
    const std::uint8_t* h = riff.data() + pos;
    const std::uint32_t size = le32(h + 4);
    pos += 8;
    // The loop condition keeps pos at or below end here, so the subtraction cannot wrap.
    if (size > end - pos) return std::nullopt;
    if (std::memcmp(h, "fmt ", 4) == 0) {
      if (size < 16) return std::nullopt;
      const std::uint8_t* f = riff.data() + pos;
      if (le16(f) != 1) return std::nullopt;  // PCM only
      w.channels = le16(f + 2);
      w.sampleRate = le32(f + 4);
      w.bitsPerSample = le16(f + 14);
      if (w.channels < 1 || w.channels > 2 || w.sampleRate < 1 || w.sampleRate > 192000 ||
          (w.bitsPerSample != 8 && w.bitsPerSample != 16))
        return std::nullopt;
      haveFormat = true;
    } else if (std::memcmp(h, "data", 4) == 0) {
      // The frame size comes from the format chunk, so that one has to precede the data.
      if (!haveFormat) return std::nullopt;
      const std::size_t frameBytes = std::size_t(w.channels) * (w.bitsPerSample / 8);
      // Drops a partial last frame: 10 bytes of 16-bit stereo, 4 bytes a frame, leave 8.
      const std::size_t usable = size - size % frameBytes;
      w.samples.assign(riff.data() + pos, riff.data() + pos + usable);
      haveData = true;
    }
    // Chunks are padded to an even length: one of 5 bytes takes 6. The padding is not part of its
    // size.
    pos += size + (size & 1);
  }
  if (!haveData) return std::nullopt;
  return w;
}

bool playWave(std::span<const std::uint8_t> riff) {
  std::optional<PcmWave> w = parseWave(riff);
  if (!w) return false;
  {
    std::lock_guard lock(g_captureMutex);
    // Checked before audioOff, so a capture gets the wave even with audio switched off.
    if (g_capture) {
      g_capture->played_.push_back(std::move(*w));
      return true;
    }
  }
  if (audioOff()) return true;
  player().Play(std::move(*w));
  // True means the wave was valid. The device is opened later on the player's thread, and a
  // failure there is not reported.
  return true;
}

void stopWave() { player().Stop(); }

WaveCapture::WaveCapture() {
  std::lock_guard lock(g_captureMutex);
  // Captures nest: the inner one takes the waves until it is destroyed. They must end in reverse
  // order for the outer one to come back.
  previous_ = g_capture;
  g_capture = this;
}

WaveCapture::~WaveCapture() {
  std::lock_guard lock(g_captureMutex);
  g_capture = previous_;
}

std::vector<PcmWave> WaveCapture::played() const {
  std::lock_guard lock(g_captureMutex);
  return played_;
}

}  // namespace zk::mm
