// Test helper started by StartDetachedProgram: writes what it received to the file named by
// its first argument: every argument NUL-terminated, then a line "fds:" with the numbers of
// its open descriptors, then "ppid-is-starter:" 0 or 1 against the pid in argument 2.

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string out;
  for (int i = 0; i < argc; ++i) {
    out += argv[i];
    out += '\0';
  }
  out += "fds:";
  DIR* d = opendir("/proc/self/fd");
  if (d) {
    const int own = dirfd(d);
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      if (std::atoi(e->d_name) == own) continue;
      out += ' ';
      out += e->d_name;
    }
    closedir(d);
  }
  out += "\nppid-is-starter:";
  out += (getppid() == std::atoi(argv[2])) ? "1" : "0";
  out += "\n";
  // Written under a temporary name and renamed, so the test never sees half a file.
  const std::string tmp = std::string(argv[1]) + ".part";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return 3;
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
  return std::rename(tmp.c_str(), argv[1]) == 0 ? 0 : 4;
}
