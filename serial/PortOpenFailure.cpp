/*
 * Turns the errno of a failed serial-port open into a German explanation. ExplainPortOpenFailure
 * maps the port name to a device path and classifies the error. It then gathers what that kind
 * needs: for Permission, the owning group and the account's and session's membership; for Busy,
 * the processes holding the device, found by scanning the proc tree; for Missing, the listed
 * ports. Text picks one sentence from those fields, so its specific wording needs a value filled
 * by ExplainPortOpenFailure.
 */
#include "serial/PortOpenFailure.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/Texts.h"
#include "serial/Comm.h"

namespace talvena {

namespace fs = std::filesystem;

namespace {

// True only for a non-empty run of ASCII digits, which separates process folders such as "1234"
// from the other proc entries.
bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A missing, unreadable or empty comm file gives "?" instead of a name.
std::string CommandName(const fs::path& processDir) {
  std::ifstream in(processDir / "comm");
  std::string name;
  if (!in || !std::getline(in, name) || name.empty()) return "?";
  return name;
}

// The buffer doubles while getgrgid_r reports ERANGE, from 4096 bytes to a last try at 1 MiB,
// which is eight doublings. An unknown gid or any other failure leaves found null and gives an
// empty name, which Text treats as an unknown group.
std::string GroupName(gid_t gid) {
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer(4096);
  while (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  return found != nullptr ? std::string(found->gr_name) : std::string();
}

// Whether the account is in group `gid` by the group database: as a listed member or
// through its primary group.
bool AccountInGroup(gid_t gid) {
  passwd pw{};
  passwd* me = nullptr;
  std::vector<char> pwBuffer(4096);
  if (getpwuid_r(geteuid(), &pw, pwBuffer.data(), pwBuffer.size(), &me) != 0 || me == nullptr)
    return false;
  // The primary group is matched here because the group's member list need not name the account.
  if (me->pw_gid == gid) return true;
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer(1 << 16);
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return false;
  for (char** member = found->gr_mem; *member != nullptr; ++member)
    if (std::strcmp(*member, me->pw_name) == 0) return true;
  return false;
}

bool SessionHasGroup(gid_t gid) {
  // The effective gid is checked first because the supplementary list from getgroups need not
  // contain it.
  if (getegid() == gid) return true;
  // A size of 0 only asks for the count that sizes the vector; the search then covers just the
  // entries the second call returned.
  const int n = getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  const int got = getgroups(n, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

std::string HolderText(const PortHolder& h) {
  return Format("%s (PID %d)", h.program.c_str(), h.pid);
}

// "a", "a und b", "a, b und c".
std::string JoinGerman(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    // With three items, index 1 gets ", " and index 2, the last, gets " und ", giving "a, b und
    // c".
    if (i > 0) out += i + 1 == items.size() ? " und " : ", ";
    out += items[i];
  }
  return out;
}

}  // namespace

PortOpenFailure::Kind ClassifyOpenError(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return PortOpenFailure::Permission;
    case EBUSY:
    case EWOULDBLOCK:  // the advisory lock of another port object
      return PortOpenFailure::Busy;
    case ENOENT:
    case ENODEV:  // a node left behind by a driver that has gone
    case ENXIO:
    case ENOTDIR:
      return PortOpenFailure::Missing;
    default:
      return PortOpenFailure::Other;
  }
}

std::vector<PortHolder> FindPortHolders(const std::string& devicePath,
                                        const std::string& procRoot) {
  std::error_code ec;
  // Resolving links lets a by-id name equal the tty path a process has open; if resolving fails,
  // the path is used as given.
  fs::path target = fs::canonical(devicePath, ec);
  if (ec) target = devicePath;
  // The same device may show under another name in a process of another mount namespace;
  // the device number settles it.
  struct stat device {};
  const bool isDevice = ::stat(target.c_str(), &device) == 0 && S_ISCHR(device.st_mode);

  std::vector<PortHolder> holders;
  for (fs::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    if (!AllDigits(pid)) continue;
    std::error_code fdError;
    for (fs::directory_iterator fd(it->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
         fd.increment(fdError)) {
      std::error_code linkError;
      const fs::path points = fs::read_symlink(fd->path(), linkError);
      if (linkError) continue;
      bool match = points == target;
      // The device-number test runs only for link texts under /dev/; stat on the fd entry follows
      // it to the open file itself.
      if (!match && isDevice && points.string().rfind("/dev/", 0) == 0) {
        struct stat st {};
        match = ::stat(fd->path().c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
                st.st_rdev == device.st_rdev;
      }
      if (match) {
        holders.push_back({std::stoi(pid), CommandName(it->path())});
        // One matching descriptor is enough, so each pid is listed once.
        break;
      }
    }
  }
  // Directory order is unspecified, so sorting by pid gives the text a fixed order.
  std::sort(holders.begin(), holders.end(),
            [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
  return holders;
}

PortOpenFailure ExplainPortOpenFailure(const std::string& name, int error,
                                       const PortSystemRoots& roots) {
  PortOpenFailure f;
  f.error = error;
  const std::optional<std::string> path = DevicePathForPort(name);
  // A name with no device path is BadName whatever the errno, and the raw name is kept as device.
  if (!path) {
    f.kind = PortOpenFailure::BadName;
    f.device = name;
    return f;
  }
  f.device = *path;
  f.kind = ClassifyOpenError(error);
  switch (f.kind) {
    case PortOpenFailure::Permission: {
      struct stat st {};
      // If stat fails, the group stays empty and both flags stay false, which leads to the plain
      // message.
      if (::stat(path->c_str(), &st) == 0) {
        f.group = GroupName(st.st_gid);
        f.userInGroup = AccountInGroup(st.st_gid);
        f.sessionHasGroup = SessionHasGroup(st.st_gid);
      }
      break;
    }
    case PortOpenFailure::Busy:
      f.holders = FindPortHolders(*path, roots.proc);
      // Any holder with this command name turns Busy into its own kind.
      for (const PortHolder& h : f.holders)
        if (h.program == "ModemManager") f.kind = PortOpenFailure::ModemManager;
      break;
    case PortOpenFailure::Missing:
      ListSerialPorts(f.present, roots.sysfsTty);
      break;
    default:
      break;
  }
  return f;
}

std::string PortOpenFailure::Text() const {
  const char* dev = device.c_str();
  switch (kind) {
    case BadName:
      return Format("\"%s\" ist kein gültiger Name einer Schnittstelle.", dev);
    case Permission:
      // The checks run in this order: unknown group, root group, group already in this session (so
      // membership is not the cause), listed but not yet in this login, and only then the usermod
      // hint.
      if (group.empty()) return Format("Keine Berechtigung für %s.", dev);
      if (group == "root")  // joining root's group is no remedy to suggest
        return Format("Keine Berechtigung für %s: Zugriff hat nur der Systemverwalter.", dev);
      if (sessionHasGroup)
        return Format("Keine Berechtigung für %s, obwohl der Benutzer in der Gruppe %s ist.", dev,
                      group.c_str());
      if (userInGroup)
        return Format(
            "Keine Berechtigung für %s: Der Benutzer ist in der Gruppe %s, diese Anmeldung aber "
            "noch nicht. Bitte ab- und wieder anmelden.",
            dev, group.c_str());
      return Format(
          "Keine Berechtigung für %s: Das Gerät gehört der Gruppe %s. Abhilfe: sudo usermod "
          "-aG %s $USER, danach ab- und wieder anmelden.",
          dev, group.c_str(), group.c_str());
    case Busy: {
      if (holders.empty()) return Format("%s wird von einem anderen Programm benutzt.", dev);
      std::vector<std::string> names;
      for (const PortHolder& h : holders) names.push_back(HolderText(h));
      return Format("%s wird von %s benutzt.", dev, JoinGerman(names).c_str());
    }
    case ModemManager: {
      int pid = 0;
      // With several such holders the last one's pid is shown.
      for (const PortHolder& h : holders)
        if (h.program == "ModemManager") pid = h.pid;
      return Format(
          "ModemManager (PID %d) prüft %s gerade auf ein Modem. In einigen Sekunden erneut "
          "versuchen; dauerhaft hilft eine udev-Regel mit ENV{ID_MM_DEVICE_IGNORE}=\"1\" für "
          "den Adapter.",
          pid, dev);
    }
    case Missing: {
      if (present.empty())
        return Format("%s ist nicht vorhanden. Es gibt keine serielle Schnittstelle.", dev);
      std::string list;
      for (const std::string& port : present) list += (list.empty() ? "" : ", ") + port;
      return Format("%s ist nicht vorhanden. Vorhandene Schnittstellen: %s.", dev, list.c_str());
    }
    case Other:
      break;
  }
  // Other ends here; an error of 0 gives the unknown-error text in place of strerror.
  return Format("%s lässt sich nicht öffnen: %s.", dev,
                error != 0 ? std::strerror(error) : "unbekannter Fehler");
}

}  // namespace talvena
