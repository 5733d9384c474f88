#pragma once
// Reading a whole file, and writing a file completely or not at all.

#include <cstdint>
#include <span>
#include <string>

namespace talvena {

// Writes `bytes` to `path` through a temporary file in the same directory: every write
// checked, flushed to the disk, then renamed over the target, so that the target holds
// either its old content or the new one. A symbolic link is followed and its target
// replaced; an existing target that is not a regular file (a device, a pipe) is written
// directly. On failure returns false with the system's error text in *error and leaves no
// temporary file behind.
// Reads a whole file into `out`; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& out);

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                         std::string* error);

}  // namespace talvena
