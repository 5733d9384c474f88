/*
 * Finds the home directory and prepares the desktop working directory under it: the directory is
 * made, then each template missing there is copied from the first template folder that holds it.
 * Copies, templates found nowhere and failed copies are collected separately in the returned
 * UserWorkDir.
 */
#include "app/UserWorkDir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace talvena {

namespace fs = std::filesystem;

namespace {

const char* const kTemplates[] = {"ERRORS.MSG", "DOC/Handbuch.pdf"};

// Copies through a temporary name, so that a full disk leaves no half file that would
// later count as present.
bool CopyWhole(const fs::path& from, const fs::path& to, std::error_code& ec) {
  // The temporary file sits beside the target, so the final rename stays within one directory.
  const fs::path part = to.string() + ".part";
  // Needed for DOC/Handbuch.pdf, whose subfolder may not exist yet.
  fs::create_directories(to.parent_path(), ec);
  if (!ec) fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(part, to, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return false;
  }
  return true;
}

}  // namespace

std::string HomeDirectory() {
  // A HOME that is not an absolute path is ignored; when both sources fail, the empty result makes
  // PrepareUserWorkDir report an error.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
    return pw->pw_dir;
  return {};
}

std::vector<std::string> TemplateDirectories(const std::string& exeDir) {
  // The installed share folder comes first, so an installed tree wins over a program folder that
  // also holds the templates.
  return {exeDir + TALVENA_SHARE_FROM_PROGRAM_DIR "/", exeDir};
}

UserWorkDir PrepareUserWorkDir(const std::string& home,
                               const std::vector<std::string>& templateDirs) {
  UserWorkDir result;
  if (home.empty()) {
    result.error = "kein Benutzerverzeichnis bekannt (HOME ist nicht gesetzt)";
    return result;
  }
  const fs::path dir = fs::path(home) / kUserWorkDirName;
  result.dir = dir.string() + "/";
  std::error_code ec;
  fs::create_directories(dir, ec);
  // The extra check catches a path that exists but is no directory, which gets its own message.
  if (ec || !fs::is_directory(dir)) {
    result.error =
        dir.string() + ": " + (ec ? ec.message() : std::string("vorhanden, aber kein Verzeichnis"));
    return result;
  }
  // From here ok stays true: missing or failed templates are reported but do not make the
  // directory unusable.
  result.ok = true;
  for (const char* name : kTemplates) {
    const fs::path target = dir / name;
    if (fs::exists(target, ec)) continue;
    bool found = false;
    for (const std::string& from : templateDirs) {
      const fs::path source = fs::path(from) / name;
      // A folder without the file passes on to the next one.
      if (!fs::is_regular_file(source, ec)) continue;
      found = true;
      if (CopyWhole(source, target, ec))
        result.copied.push_back(name);
      else
        result.failed.push_back(target.string() + ": " + ec.message());
      // Only the first folder holding the file is tried; a failed copy is not retried from a later
      // folder.
      break;
    }
    if (!found) result.missing.push_back(name);
  }
  return result;
}

}  // namespace talvena
