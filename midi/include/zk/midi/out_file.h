#pragma once
// Writes a TMIDI_Container as a Standard MIDI File of format 1 at 8 ticks per quarter note:
// a conductor track, then one track per used channel.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "zk/bytes.h"
#include "zk/midi/container.h"

namespace zk {
class AtomicFileWriter;
}

namespace zk::midi {

// A value that cannot be written as a variable-length quantity (negative, or above 0x0FFFFFFF).
class EMidiOutFile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TMIDI_Out_File {
 public:
  static constexpr std::uint16_t kDivision = 8;

  // Creates the output under a temporary name beside fileName. Throws zk::FileError naming the path.
  // reportTitle: the title of the message a failure in the destructor shows (the caller's program).
  explicit TMIDI_Out_File(const std::filesystem::path& fileName, std::string reportTitle = {});
  // Completes the file unless Close() ran or writing failed; a failure here goes to the message
  // seam under the caller's title (Close() reports by throwing instead).
  ~TMIDI_Out_File();
  TMIDI_Out_File(const TMIDI_Out_File&) = delete;
  TMIDI_Out_File& operator=(const TMIDI_Out_File&) = delete;

  void WriteSong(const TMIDI_Container& container);
  // Completes the file under its final name. Throws zk::FileError. After a failed write (an exception
  // out of any write operation) nothing is committed and the final name is left as it was.
  void Close();

  // Lower operations. WriteByte/WriteWord/WriteDWord/WriteChunkId/WriteVarLen count in the track bytes.
  void WriteChunkId(std::string_view id);
  void WriteDWord(std::uint32_t v);
  void WriteWord(std::uint16_t v);
  void WriteByte(std::uint8_t v);
  // Throws EMidiOutFile for a negative value or one above 0x0FFFFFFF.
  void WriteVarLen(std::int32_t v);
  void WriteMetaHeader(std::uint8_t type, std::uint8_t length);
  void WriteTimeSignature(const TMIDI_Container& container);
  void WriteTempo(const TMIDI_Container& container);
  void WriteKeySignature(const TMIDI_Container& container);
  void BeginTrack();
  void EndTrack();
  void WriteHeader(const TMIDI_Container& container);
  void WriteChannelTrack(const TMIDI_Container& container, int channel);
  // Event bytes; not counted here (the track writer adds the event's Size).
  void WriteEventBytes(std::span<const std::uint8_t> bytes);

  const std::filesystem::path& FileName() const { return fileName_; }

 private:
  template <class F>
  void guarded(F&& f);
  void writeTrack(const std::vector<const TMIDI_Event*>& events, int channel);
  void put(std::uint8_t b, bool counted);
  void flush();

  std::filesystem::path fileName_;
  std::string reportTitle_;
  std::unique_ptr<AtomicFileWriter> file_;
  Bytes buffer_;               // bytes not yet handed to the file
  std::uint64_t flushed_ = 0;  // bytes already handed to the file
  std::int32_t trackBytes_ = 0;
  std::uint64_t lengthPos_ = 0;
  std::int32_t pendingDelta_ = 0;
  bool failed_ = false;
  bool closed_ = false;
  int uncaught_ = std::uncaught_exceptions();
};

}  // namespace zk::midi
