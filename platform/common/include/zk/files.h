#pragma once
// File helpers: whole files written under a temporary name and renamed, one ".bak" generation,
// a private per-user temporary folder, bounded whole-file reads.
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "zk/bytes.h"

namespace zk {

// A file operation that failed; the message names the path.
class FileError : public std::runtime_error {
 public:
  FileError(const std::filesystem::path& path, const std::string& what)
      : std::runtime_error(what + ": " + path.string()), path_(path) {}
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes data to ".<name>.<random>.tmp" beside path, flushes it and renames it over path.
// A symbolic link is written through: the file it leads to is replaced and the link stays.
// A replaced file keeps its mode (and owner and group where allowed); the folder is synced after
// the rename. On failure the temporary is removed, path is untouched and FileError is thrown.
void writeFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> data);
void writeFileAtomic(const std::filesystem::path& path, std::string_view text);

// Reads a whole file, refusing one larger than maxBytes. Throws FileError.
Bytes readFile(const std::filesystem::path& path, std::uint64_t maxBytes = 256ull << 20);
std::string readTextFile(const std::filesystem::path& path, std::uint64_t maxBytes = 64ull << 20);

// Copies src to dst through a temporary file beside dst, renamed over dst once complete (with
// src's permission bits). On failure dst is untouched, the temporary is removed and FileError is
// thrown with the reason.
void copyFileAtomic(const std::filesystem::path& src, const std::filesystem::path& dst);

// Keeps the current file as "<path>.bak" (one generation; an older .bak is replaced), with the
// file's mode. Returns false when there was nothing to keep. Throws FileError when the copy fails.
bool backupFile(const std::filesystem::path& path);

// The user's home folder: $HOME when it is an absolute path, else the one of the user account;
// empty when there is none. Per-user settings and data have no other place to go.
std::filesystem::path homeDir();

// A per-user folder for temporary files (mode 0700, owned by this user), created on first use:
// $XDG_RUNTIME_DIR/zentrik, else <temp>/zentrik-<uid>. Throws FileError when it cannot be made safe.
std::filesystem::path privateTempDir();

// A new, unique, empty file in privateTempDir() whose name ends in suffix.
std::filesystem::path makePrivateTempFile(std::string_view prefix, std::string_view suffix);

// An output file written in full and then renamed into place when committed; dropped otherwise.
// Targets are handled as by writeFileAtomic.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::filesystem::path target);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  void write(std::span<const std::uint8_t> data);
  void write(std::string_view text);
  // The permission bits the file gets (by default those of the file it replaces). Throws FileError.
  void setMode(unsigned mode);
  // Seeks within what was written (for length fields written afterwards).
  void seek(std::uint64_t pos);
  std::uint64_t tell() const;
  std::uint64_t size() const;
  // Flushes, syncs and renames over the target. Throws FileError.
  void commit();
  const std::filesystem::path& target() const { return target_; }

 private:
  std::filesystem::path target_;
  std::filesystem::path dest_;  // target_ with symbolic links followed
  std::filesystem::path temp_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace zk
