/*
 * Returns the version strings built into the program and joins them into the --version line.
 */
#include "core/Version.h"

#include "core/VersionInfo.h"

namespace talvena {

const char* ProgramVersion() {
  return version_info::kVersion;
}

const char* GitRevision() {
  return version_info::kGitRevision;
}

std::string VersionLine(const std::string& program) {
  std::string line = program + " " + ProgramVersion();
  // The revision part is left out when GitRevision is empty.
  if (*GitRevision() != '\0') line += std::string(" (git ") + GitRevision() + ")";
  return line;
}

}  // namespace talvena
