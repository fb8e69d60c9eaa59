/*
 * Starts programs through posix_spawnp without a shell, and looks up running processes, the host
 * name and the user. A command line is first cut into an argument vector by SplitCommandLine; the
 * vector then passes onPath and spawn, and the caller decides how the child ends: waitFor blocks
 * for its exit code, ExecAndWatch polls it, reapLater leaves it to a detached thread. A child may
 * be reaped by just one of these, so a process from ShellStart stays unreaped until ShellStop gets
 * its handle.
 */
#include "core/env/process.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/base/configrec.h"
#include "core/env/files.h"

extern char** environ;

namespace fs = std::filesystem;

namespace hx {
namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  // Text of blanks alone ends here; substr with a start of npos would throw.
  if (b == std::string::npos)
    return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Changes ASCII letters only, so the result does not depend on the locale and UTF-8 bytes stay as
// they are.
std::string lowerProcessName(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  return s;
}

// Returns the child's id, or -1 for an empty program name or a failed spawn. The child inherits
// this process's environment, and with quiet set its standard output and error go to /dev/null
// while its input stays shared.
pid_t spawn(const std::vector<std::string>& argv, bool quiet = false) {
  if (argv.empty() || argv[0].empty())
    return -1;
  // The pointers borrow the strings of argv, which must stay unchanged until the spawn call
  // returns; the closing null pointer ends the list.
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// posix_spawnp reports a missing program only through the child's exit code 127.
uint32_t waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR)
      return kExecFailed;
  // A child ended by a signal has no exit code and gives kExecFailed, the same answer as a failed
  // start.
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  return kExecFailed;
}

// Children started without waiting are reaped by a short-lived waiter so none stays a zombie.
void reapLater(pid_t pid) {
  std::thread([pid] {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Looks for the program before it is spawned, so that a missing one gives kExecFailed instead of
// an exit code of 127. A name with a slash is tested as a path and PATH is not used.
bool onPath(const std::string& program) {
  if (program.find('/') != std::string::npos)
    return access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The bound includes p.size() so that the last entry, which has no colon after it, is handled;
  // start then becomes p.size() + 1 and ends the loop. Empty entries are skipped.
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos)
      end = p.size();
    std::string dir = p.substr(start, end - start);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& cmd) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < cmd.size()) {
    while (i < cmd.size() && (cmd[i] == ' ' || cmd[i] == '\t'))
      ++i;
    if (i >= cmd.size())
      break;
    std::string arg;
    bool quoted = false;
    while (i < cmd.size() && (quoted || (cmd[i] != ' ' && cmd[i] != '\t'))) {
      // A run of backslashes is counted first, because its meaning depends on whether a quote
      // follows. Three and a quote give one backslash and a literal quote; two and a quote give
      // one backslash, and the quote is left for the next round to open or close a group. Without
      // a quote all are kept, so C:\dir needs no doubling.
      if (cmd[i] == '\\') {
        size_t n = 0;
        while (i < cmd.size() && cmd[i] == '\\') {
          ++n;
          ++i;
        }
        if (i < cmd.size() && cmd[i] == '"') {
          arg.append(n / 2, '\\');
          if (n % 2) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(n, '\\');
        }
        continue;
      }
      if (cmd[i] == '"') {
        // The group stays open after a doubled quote: "a""b" becomes the single argument a"b.
        if (quoted && i + 1 < cmd.size() && cmd[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += cmd[i++];
    }
    // An argument may be empty: a bare "" still adds one. A quote left open runs to the end of the
    // line.
    out.push_back(arg);
  }
  return out;
}

uint32_t ExecAndWait(const std::vector<std::string>& argv, bool quiet) {
  if (argv.empty() || !onPath(argv[0]))
    return kExecFailed;
  pid_t pid = spawn(argv, quiet);
  return pid < 0 ? kExecFailed : waitFor(pid);
}

// keepGoing runs on the calling thread, between polls, and is not asked again once the child has
// ended.
uint32_t ExecAndWatch(const std::vector<std::string>& argv, bool quiet,
                      const std::function<bool()>& keepGoing) {
  if (argv.empty() || !onPath(argv[0]))
    return kExecFailed;
  const pid_t pid = spawn(argv, quiet);
  if (pid < 0)
    return kExecFailed;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : kExecFailed;
    if (r < 0 && errno != EINTR)
      return kExecFailed;
    // SIGKILL cannot be ignored, so the blocking waitFor after it soon returns and leaves no
    // zombie.
    if (r == 0 && !keepGoing()) {
      ::kill(pid, SIGKILL);
      waitFor(pid);
      return kExecFailed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int64_t ExecNoWait(const std::vector<std::string>& argv) {
  if (argv.empty() || !onPath(argv[0]))
    return -1;
  pid_t pid = spawn(argv);
  // From here the waiter thread owns the child. Once it has reaped it the system may reuse the id,
  // so callers should take the result as a sign of success and not signal it.
  if (pid > 0)
    reapLater(pid);
  return pid;
}

// A blank command line splits into no arguments and so returns kExecFailed.
uint32_t WinExecAndWait32(const std::string& commandLine, int show) {
  return ExecAndWait(SplitCommandLine(commandLine));
}

bool WinExecAndNoWait(const std::string& commandLine, int show) {
  return ExecNoWait(SplitCommandLine(commandLine)) > 0;
}

// The cast turns kExecFailed into -1, while ordinary exit codes keep their value.
int RunExec(const std::string& value) {
  return static_cast<int>(WinExecAndWait32(value, SW_SHOWNA));
}

bool RunExecNoWait(const std::string& value) {
  return WinExecAndNoWait(value, SW_SHOWNA);
}

bool RunShell(const std::string& value) {
  return ExecNoWait({"xdg-open", value}) > 0;
}

int64_t ShellStart(const std::string& file) {
  // Not reaped until ShellStop, so the id can never name another process meanwhile.
  pid_t pid = onPath("xdg-open") ? spawn({"xdg-open", file}) : -1;
  return pid > 0 ? pid : 0;
}

void ShellStop(int64_t handle) {
  if (handle <= 0)
    return;
  pid_t pid = static_cast<pid_t>(handle);
  int status;
  // Zero means the child still runs. If it has already ended, this call reaps it and no signal is
  // sent.
  if (waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGTERM);
    // A program may ignore the request: after a grace time it is ended for good, never waited for without
    // end.
    for (int i = 0; i < 100; ++i) {
      // 100 rounds of 20 ms give the program about two seconds to end after SIGTERM.
      if (waitpid(pid, &status, WNOHANG) != 0)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
}

std::vector<std::string> BrowseCommand(const std::string& url) {
  // The setting is taken as one program path and is not split, so a path with blanks works but
  // options cannot be added to it.
  std::string browser = trim(ConfigRec().webbrowser);
  // The address travels as one argument of its own: nothing in it can add options or commands.
  if (!browser.empty())
    return {NativePath(browser), url};
  return {"xdg-open", url};
}

bool BrowseURL(const std::string& url) {
  return ExecNoWait(BrowseCommand(url)) > 0;
}

// The calling process is not left out of the count, so a program asking about its own executable
// gets true only when a second copy runs. A name with a slash is compared with the full path,
// otherwise only file names are compared.
bool processExists(const std::string& exeName) {
  std::string want = lowerProcessName(exeName);
  bool byPath = want.find('/') != std::string::npos;
  const std::string w = byPath ? want : lowerProcessName(fs::path(want).filename().string());
  int count = 0;
  std::error_code ec;
  // The state is read only for a process of that name: reading every process's state was most of the scan.
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    std::string pidText = it->path().filename().string();
    if (pidText.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::error_code lec;
    fs::path exe = fs::read_symlink(it->path() / "exe", lec);
    std::string name;
    if (!lec) {
      name = exe.string();
      // Linux adds this suffix to the link target once the executable has been removed or
      // replaced, as by an update; it is cut off so that such a process still matches.
      const std::string deleted = " (deleted)";
      if (name.size() > deleted.size() &&
          name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
        name.resize(name.size() - deleted.size());
    } else {
      // Another user's process: its name from comm (at most 15 characters).
      if (byPath)
        continue;
      std::ifstream comm(it->path() / "comm");
      std::getline(comm, name);
    }
    std::string cand = lowerProcessName(byPath ? name : fs::path(name).filename().string());
    // A name read from comm may be cut short, so a wanted name of more than 15 characters also
    // matches by its first 15. This applies only where the exe link could not be read.
    if (cand != w && !(lec && w.size() > 15 && cand == w.substr(0, 15)))
      continue;
    // A process that has ended but is not reaped yet (state Z) runs nothing.
    std::ifstream stat(it->path() / "stat");
    std::string statLine;
    std::getline(stat, statLine);
    // The line reads "id (name) state ..." and the name may itself hold parentheses, so the last
    // one is searched; the state letter stands two characters after it.
    size_t paren = statLine.rfind(')');
    if (paren == std::string::npos || paren + 2 >= statLine.size() || statLine[paren + 2] == 'Z' ||
        statLine[paren + 2] == 'X')
      continue;
    ++count;
  }
  return count >= 2;
}

std::string GetComputer() {
  // The buffer is zeroed and its last byte withheld from the call, so even a cut name is
  // terminated.
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0)
    return {};
  return buf;
}

std::string GetUser() {
  // The account of the effective user id comes first; USER is only a fallback, as the environment
  // can hold anything. Both are cut to 255 bytes.
  if (const passwd* pw = getpwuid(geteuid()))
    return std::string(pw->pw_name).substr(0, 255);
  const char* u = std::getenv("USER");
  return u ? std::string(u).substr(0, 255) : std::string();
}

}  // namespace hx
