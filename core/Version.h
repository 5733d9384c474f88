#pragma once
// The version of the programs: the project's version from the build, and the git revision
// of the sources when they were built from a git checkout.

#include <string>

namespace talvena {

// "1.0.0".
const char* ProgramVersion();
// The abbreviated commit, "-dirty" appended when the checkout had uncommitted changes;
// empty when the sources were not a git checkout (or git was missing at build time).
const char* GitRevision();

// The line --version prints: "talvenactl 1.0.0 (git 1a2b3c4d5e6f)", or without the part in
// brackets when there is no revision.
std::string VersionLine(const std::string& program);

}  // namespace talvena
