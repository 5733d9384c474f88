#include "history/HistorySettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "history/HistoryRecords.h"

namespace talvena::history {
namespace {

std::string Trim(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return {};
  const size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(start, end - start + 1);
}

bool Flag(const std::string& text, bool fallback) {
  const std::string t = Trim(text);
  if (t == "1") return true;
  if (t == "0") return false;
  // Only exactly 1 or 0 after trimming counts; anything else, including an empty value, keeps the
  // given default.
  return fallback;
}

// The setting as messages show it: a password typed into it is never repeated.
std::string Masked(const std::string& text) {
  const size_t scheme = text.find("://");
  const size_t at = text.find('@');
  if (scheme == std::string::npos || at == std::string::npos) return text;
  const size_t colon = text.find(':', scheme + 3);
  if (colon == std::string::npos || colon > at) return text;
  return text.substr(0, colon + 1) + "***" + text.substr(at);
}

DatabaseLocation Refused(const std::string& text, const std::string& why) {
  DatabaseLocation location;
  // A refused address still reports MariaDB, and Usable() is false because error is set.
  location.engine = DatabaseLocation::Engine::MariaDB;
  location.error = "DATABASE=" + Masked(text) + " ungültig: " + why;
  return location;
}

}  // namespace

std::string DatabaseLocation::Describe() const {
  if (engine == Engine::SQLite) return path;
  std::string text = "mysql://" + user + "@" + host;
  if (socket.empty() && port != 3306) text += ":" + std::to_string(port);
  text += "/" + database;
  if (!socket.empty()) text += "?socket=" + socket;
  return text;
}

DatabaseLocation ParseDatabaseUrl(const std::string& raw) {
  const std::string text = Trim(raw);
  DatabaseLocation location;
  size_t rest = 0;
  if (text.starts_with("mysql://")) {
    rest = 8;
  } else if (text.starts_with("mariadb://")) {
    rest = 10;
  } else {
    // Text without a known scheme is taken as a SQLite path; an empty setting keeps the default
    // file name.
    if (!text.empty()) location.path = text;
    return location;
  }
  location.engine = DatabaseLocation::Engine::MariaDB;
  const std::string body = text.substr(rest);
  const size_t at = body.find('@');
  // at == 0 means the user part is empty.
  if (at == std::string::npos || at == 0) return Refused(text, "Benutzer fehlt (USER@HOST)");
  location.user = body.substr(0, at);
  // A colon in the user part would be USER:PASSWORD, so the whole setting is refused instead of
  // storing it.
  if (location.user.find(':') != std::string::npos)
    return Refused(text, "das Kennwort gehört nicht in die Adresse");
  // The search starts at the @, so the database name is whatever follows the first slash after the
  // user.
  const size_t slash = body.find('/', at);
  if (slash == std::string::npos) return Refused(text, "Datenbankname fehlt (/DB)");
  std::string hostPort = body.substr(at + 1, slash - at - 1);
  std::string dbQuery = body.substr(slash + 1);
  const size_t question = dbQuery.find('?');
  if (question != std::string::npos) {
    const std::string query = dbQuery.substr(question + 1);
    dbQuery.resize(question);
    // Only one query is allowed, socket= followed by a non-empty path; socket= on its own is 7
    // characters long and is refused.
    if (!query.starts_with("socket=") || query.size() == 7)
      return Refused(text, "nur ?socket=PFAD ist erlaubt");
    location.socket = query.substr(7);
  }
  if (dbQuery.empty()) return Refused(text, "Datenbankname fehlt (/DB)");
  location.database = dbQuery;
  // rfind takes the last colon, so host:3307 splits into host and port 3307; without a colon the
  // default port 3306 stays.
  const size_t colon = hostPort.rfind(':');
  if (colon != std::string::npos) {
    const std::string port = hostPort.substr(colon + 1);
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(port.c_str(), &end, 10);
    // strtol must stop at the end for the text to count as all digits. An overflow sets errno, and
    // 0 or any value above 65535 is refused.
    if (port.empty() || *end != '\0' || errno != 0 || value < 1 || value > 65535)
      return Refused(text, "Port muss eine Zahl von 1 bis 65535 sein");
    location.port = static_cast<int>(value);
    hostPort.resize(colon);
  }
  if (hostPort.empty()) return Refused(text, "Rechnername fehlt");
  location.host = hostPort;
  if (!location.socket.empty() && location.host != "localhost")
    return Refused(text, "?socket= nur mit localhost");
  return location;
}

HistorySettings ParseHistorySettings(const KeyLookup& lookup) {
  HistorySettings settings;
  settings.database = ParseDatabaseUrl(lookup("DATABASE"));
  settings.database.passwordFile = Trim(lookup("PASSWORDFILE"));
  settings.technician = Trim(lookup("TECHNICIAN"));
  // An empty or missing TECHNICIAN falls back to the login name, which may itself be empty.
  if (settings.technician.empty()) settings.technician = LoginName();
  settings.snapshot = Flag(lookup("SNAPSHOT"), true);
  settings.confirm = Flag(lookup("CONFIRM"), false);
  return settings;
}

PasswordResult ReadDatabasePassword(const DatabaseLocation& location) {
  PasswordResult result;
  if (location.passwordFile.empty()) {
    // Without a password file the environment variable is used; when it is unset, the password
    // stays empty and no error is set.
    if (const char* env = std::getenv("TALVENA_DB_PASSWORD")) result.password = env;
    return result;
  }
  const std::string& path = location.passwordFile;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // fstat works on the opened descriptor, so the permission bits checked belong to the very file
  // that is read.
  if (fd < 0 || fstat(fd, &st) != 0) {
    result.error = "Kennwortdatei " + path + " nicht lesbar: " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return result;
  }
  // Any read or write bit for group or others refuses the file, e.g. mode 0640 or 0602; modes 0600
  // and 0400 pass.
  if ((st.st_mode & (S_IRGRP | S_IROTH | S_IWGRP | S_IWOTH)) != 0) {
    close(fd);
    result.error = "Kennwortdatei " + path +
                   " ist für andere lesbar; sie wird nicht benutzt (chmod 600 " + path + ")";
    return result;
  }
  std::string content;
  char buffer[512];
  // Reads to end of file and retries on EINTR. Reading stops once more than 4096 bytes are held,
  // so at most 4608 are kept.
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error = "Kennwortdatei " + path + " nicht lesbar: " + std::strerror(errno);
      close(fd);
      return result;
    }
    content.append(buffer, static_cast<size_t>(n));
    if (content.size() > 4096) break;
  }
  close(fd);
  // The first line is the password; a trailing line break is the editor's, not the password's.
  const size_t eol = content.find_first_of("\r\n");
  if (eol != std::string::npos) content.resize(eol);
  result.password = content;
  return result;
}

}  // namespace talvena::history
