#pragma once
// Starting a program without a shell and without waiting for it.

#include <string>
#include <vector>

namespace talvena {

// Starts `path` with exactly `argv` (argv[0] included), without a shell, with no descriptor
// of ours inherited beyond stdin/stdout/stderr, detached so that it never becomes a zombie
// of this process. Returns false (and the reason in *error) when it could not be executed.
bool StartDetachedProgram(const std::string& path, const std::vector<std::string>& argv,
                          std::string* error = nullptr);

}  // namespace talvena
