#pragma once
// The working directory of a start from the desktop menu. Started from a shell, the terminal
// works in the shell's directory (settings, log, message file and handbook live there); the
// menu entry has no such directory to offer, so it starts the terminal with --desktop and
// the terminal works in ~/TALVENATERM, made and filled on first use.

#include <string>
#include <vector>

namespace talvena {

inline constexpr char kDesktopStartOption[] = "--desktop";
inline constexpr char kUserWorkDirName[] = "TALVENATERM";

struct UserWorkDir {
  bool ok = false;                   // the directory is there to work in
  std::string dir;                   // "<home>/TALVENATERM/"
  std::string error;                 // when !ok: why the directory cannot be used
  std::vector<std::string> copied;   // the files put in, relative to dir
  std::vector<std::string> missing;  // templates that were not found (installation damaged)
  std::vector<std::string> failed;   // "<file>: <reason>" for copies that failed (disk full)
};

// The user's home directory: $HOME, else the password database's entry.
std::string HomeDirectory();

// The folders that hold the templates ERRORS.MSG and DOC/Handbuch.pdf, for a program in
// `exeDir` (ending in '/'): the shared data folder of an installed tree, then the program
// folder itself (the build tree).
std::vector<std::string> TemplateDirectories(const std::string& exeDir);

// Makes `home`/TALVENATERM if it is not there and copies ERRORS.MSG and DOC/Handbuch.pdf
// into it from the first of `templateDirs` that has them, where they are missing. A file
// already there is never touched (the technician may have changed it), and a copy is either
// complete or not there at all.
UserWorkDir PrepareUserWorkDir(const std::string& home,
                               const std::vector<std::string>& templateDirs);

}  // namespace talvena
