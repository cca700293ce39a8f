// The memory one worker of the command line reads into and gathers its result in, kept from
// file to file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>

#include "filter/engine.h"

namespace quill {

// Reads of 256 KiB into page-aligned memory; a result written to a file is gathered to at least
// 1 MiB and written in whole 256 KiB pieces, so that every write but the last starts and ends on
// a 256 KiB boundary of the file.
inline constexpr std::size_t readSize = std::size_t{256} << 10;
inline constexpr std::size_t writeUnit = std::size_t{256} << 10;
inline constexpr std::size_t gatherSize = std::size_t{1} << 20;
inline constexpr std::size_t alignment = 4096;

struct AlignedBytes {
  explicit AlignedBytes(std::size_t size)
      : bytes(static_cast<char*>(::operator new (size, std::align_val_t{alignment}))) {}
  ~AlignedBytes() { ::operator delete (bytes, std::align_val_t{alignment}); }
  AlignedBytes(const AlignedBytes&) = delete;
  AlignedBytes& operator=(const AlignedBytes&) = delete;
  char* bytes;
};

// What one worker keeps from file to file.
struct WorkBuffers {
  AlignedBytes input{readSize};
  AlignedBytes output{gatherSize + readSize + filterEngineSlack};
  std::string madeFolder;                  // the output folder this worker made or found last
  std::optional<std::string> folderAsked;  // the folder whose file system was asked for last
  uint64_t folderDevice = 0;
};

}  // namespace quill
