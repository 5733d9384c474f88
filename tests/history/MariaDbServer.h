#pragma once
// A private MariaDB server for the tests of one program: its own data directory under /tmp,
// a socket there and no network port. Started on first use, stopped when the program ends;
// a system service the package may have started is never touched. Absent when the server
// programs are not installed, and the server's tests are skipped then.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/Clock.h"
#include "history/HistorySettings.h"

extern char** environ;

namespace talvena::testing {

class MariaDbServer {
 public:
  static constexpr const char* kUser = "talvena";
  static constexpr const char* kPassword = "Verlauf-7";

  // The running server, or nullptr (with the reason in Why()) when it cannot be had.
  static MariaDbServer* Get() {
    static std::unique_ptr<MariaDbServer> server = [] {
      auto s = std::unique_ptr<MariaDbServer>(new MariaDbServer);
      if (!s->Install() || !s->Start()) s->failed_ = true;
      return s;
    }();
    if (server->failed_) {
      why_ = server->reason_;
      return nullptr;
    }
    return server.get();
  }
  static const std::string& Why() { return why_; }

  ~MariaDbServer() {
    Stop();
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  const std::string& Socket() const { return socket_; }

  // A new empty database that the test user may use, as a location with the password file.
  history::DatabaseLocation NewDatabase() {
    const std::string name = "h" + std::to_string(++databases_);
    Sql("CREATE DATABASE " + name + "; GRANT ALL ON " + name + ".* TO '" + kUser +
        "'@'localhost';");
    history::DatabaseLocation location = history::ParseDatabaseUrl(
        "mysql://" + std::string(kUser) + "@localhost/" + name + "?socket=" + socket_);
    location.passwordFile = dir_ + "/password";
    return location;
  }

  // Runs statements as the server's root; false when the client failed.
  bool Sql(const std::string& statements) {
    const std::string command = "mariadb --no-defaults --socket='" + socket_ + "' -uroot -e \"" +
                                statements + "\" >>'" + dir_ + "/client.log' 2>&1";
    return std::system(command.c_str()) == 0;
  }

  // Stops the server (the database "goes away") and starts it again on the same data.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  bool Start() {
    if (pid_ > 0) return true;
    std::filesystem::remove(socket_);
    std::vector<std::string> words = {"mariadbd",
                                      "--no-defaults",
                                      "--user=root",
                                      "--datadir=" + dir_ + "/data",
                                      "--socket=" + socket_,
                                      "--skip-networking",
                                      "--pid-file=" + dir_ + "/mariadbd.pid",
                                      "--log-error=" + dir_ + "/error.log",
                                      "--innodb-buffer-pool-size=32M",
                                      "--skip-log-bin"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, "mariadbd", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      pid_ = 0;
      reason_ = "mariadbd could not be started";
      return false;
    }
    for (int i = 0; i < 300; ++i) {
      if (std::filesystem::exists(socket_) && Sql("SELECT 1")) return true;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        reason_ = "mariadbd ended at start; see " + dir_ + "/error.log";
        return false;
      }
      SleepMs(100);
    }
    reason_ = "mariadbd did not answer within 30 s";
    Stop();
    return false;
  }

 private:
  MariaDbServer() = default;

  bool Install() {
    if (std::system("command -v mariadbd >/dev/null 2>&1 && "
                    "command -v mariadb-install-db >/dev/null 2>&1") != 0) {
      reason_ = "MariaDB server not installed";
      return false;
    }
    char tmpl[] = "/tmp/talvena-mariadb-XXXXXX";
    if (!mkdtemp(tmpl)) {
      reason_ = "no temporary directory";
      return false;
    }
    dir_ = tmpl;
    socket_ = dir_ + "/mariadb.sock";
    const std::string install = "mariadb-install-db --no-defaults --user=root --datadir='" + dir_ +
                                "/data' --auth-root-authentication-method=normal " +
                                "--skip-test-db >'" + dir_ + "/install.log' 2>&1";
    if (std::system(install.c_str()) != 0) {
      reason_ = "mariadb-install-db failed; see " + dir_ + "/install.log";
      return false;
    }
    const std::string password = dir_ + "/password";
    if (FILE* f = std::fopen(password.c_str(), "w")) {
      std::fprintf(f, "%s\n", kPassword);
      std::fclose(f);
    }
    chmod(password.c_str(), 0600);
    if (!Start()) return false;
    if (!Sql(std::string("CREATE USER '") + kUser + "'@'localhost' IDENTIFIED BY '" + kPassword +
             "';")) {
      reason_ = "the test user could not be made";
      return false;
    }
    return true;
  }

  std::string dir_;
  std::string socket_;
  pid_t pid_ = 0;
  int databases_ = 0;
  bool failed_ = false;
  std::string reason_;
  static inline std::string why_;
};

}  // namespace talvena::testing
