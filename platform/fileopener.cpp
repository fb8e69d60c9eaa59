#include "platform/fileopener.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/util/i18n.h"

extern char** environ;

namespace hx {
namespace {

// Starts argv in the file's folder and watches it for watchMs: a child that ends with a failure code in that
// time did not start what it was given (xdg-open without an opener for the type, a program that cannot be
// executed, 127). One still running, or ended well, has started.
bool startWatched(const std::vector<std::string>& argv, const std::string& folder, int watchMs,
                  std::string& error) {
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty())
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    error = std::strerror(rc);
    return false;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(watchMs);
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
      if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        error = _("The program could not be run.");
      else if (WIFEXITED(status))
        error = std::string(_("It ended at once with exit code")) + " " +
                std::to_string(WEXITSTATUS(status)) + ".";
      else
        error = _("It ended at once on a signal.");
      return false;
    }
    if (r < 0 && errno != EINTR) {
      error = std::strerror(errno);
      return false;
    }
    if (std::chrono::steady_clock::now() >= until)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Still running: reaped when it ends, so it never stays a zombie of this program.
  std::thread([pid] {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

std::string folderOf(const std::string& file) {
  return std::filesystem::path(file).parent_path().string();
}

}  // namespace

bool TFileOpener::OpenFile(const std::string& file, std::string& error) {
  return startWatched({"xdg-open", file}, folderOf(file), watchMs, error);
}

bool TFileOpener::RunProgram(const std::string& file, std::string& error) {
  if (access(file.c_str(), X_OK) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return startWatched({file}, folderOf(file), watchMs, error);
}

}  // namespace hx
