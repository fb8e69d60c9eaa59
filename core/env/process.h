#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hx {

// Show modes of started programs (the system's numbers; a console program here ignores them).
enum ShowMode { SW_HIDE = 0, SW_SHOW = 5, SW_SHOWNA = 8 };

// The exit code of a program that could not be started: all 32 bits set.
constexpr uint32_t kExecFailed = 0xFFFFFFFFu;

// Splits a command line into arguments as the system the stored command lines come from does: blanks
// separate, double quotes group, "" inside quotes is one quote, backslashes before a quote escape it. No
// shell sees it.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Starts the program (first argument, looked up in PATH) with the argument vector and waits for its end; the
// exit code, or kExecFailed when it could not be started. quiet: its output goes nowhere.
uint32_t ExecAndWait(const std::vector<std::string>& argv, bool quiet = false);
// As ExecAndWait, asking keepGoing every few milliseconds while the program runs: once it answers false the
// program is killed and kExecFailed returned (for a child whose output must stay within a bound).
uint32_t ExecAndWatch(const std::vector<std::string>& argv, bool quiet,
                      const std::function<bool()>& keepGoing);
// Starts it without waiting; the process id, or -1.
int64_t ExecNoWait(const std::vector<std::string>& argv);

uint32_t WinExecAndWait32(const std::string& commandLine, int show);
bool WinExecAndNoWait(const std::string& commandLine, int show);
int RunExec(const std::string& value);
bool RunExecNoWait(const std::string& value);

// The desktop's default action on a file, folder or address (xdg-open), not waited for; true when started.
bool RunShell(const std::string& value);
// Starts the desktop's "open" on a file; the process handle, or 0.
int64_t ShellStart(const std::string& file);
// Ends the process of a handle from ShellStart when it still runs; failures are ignored.
void ShellStop(int64_t handle);

// The arguments BrowseURL starts: the browser setting (trimmed) with the address, else the desktop's opener.
std::vector<std::string> BrowseCommand(const std::string& url);
// Opens the address in the user's browser, not waiting; true when the browser started.
bool BrowseURL(const std::string& url);

// True when at least two running processes run the executable (file name or full path, letter case ignored).
bool processExists(const std::string& exeName);
std::string GetComputer();
std::string GetUser();

}  // namespace hx
