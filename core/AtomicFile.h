#pragma once
// Reading a whole file within a size limit, and writing a file completely or not at all.
// The one routine every file of the terminal is read and written with.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace talvena {

// Why a file could not be read.
struct FileReadError {
  enum Kind {
    None,
    Open,        // the system refused it (missing, no permission, a directory: `code`)
    NotRegular,  // a device, a pipe or a socket
    TooLarge,    // more than the caller's limit
    Read,        // the system failed while reading (`code`)
  };
  Kind kind = None;
  int code = 0;      // errno of Open and Read
  size_t limit = 0;  // the limit of TooLarge

  // The system's error text, or ours for a special file or one that is too large.
  std::string Text() const;
};

// Reads the whole of a regular file of at most `maxBytes` bytes into `out`. Special files
// are refused before they are opened, so that a pipe without a writer or an endless device
// cannot hold the program; a directory is refused as the system does (EISDIR). A file
// that is larger, or grows past the limit while it is read, is refused too. False with the
// reason in *error; `out` is then undefined.
bool ReadWholeFile(const std::string& path, size_t maxBytes, std::string& out,
                   FileReadError* error = nullptr);

// Writes `bytes` to `path` so that it holds either its old content or the new one:
//   - normally through a temporary file in the same directory: every write checked,
//     flushed to the disk, then renamed over the target. A file it replaces keeps its mode
//     and, where the system lets us, its owner and group;
//   - where the directory does not let us create that temporary file or replace the target
//     (no write permission, a sticky directory), the existing file is overwritten in place
//     with checked writes and a flush, its old content held back and put back when a write
//     fails. Owner, mode and hard links then stay as they were.
// A symbolic link is followed and its target written; an existing target that is not a
// regular file (a device, a pipe) gets the bytes directly. On failure returns false with
// the system's error text in *error and leaves no temporary file behind.
bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                         std::string* error);

}  // namespace talvena
