// Every host routine a script can call with plain arguments (numbers, booleans, characters, strings) survives
// hostile values: empty strings, 0, -1, the extremes of the type, a string of 10 000 characters, a string
// with a NUL. A script error is a fine answer; a crash, a C++ exception escaping the run or a hang takes the
// whole program down with the plugin, and is the fault this walk looks for.
//
// The calls run in children of the test (the test binary again, filtered to the child's test), so that a
// crash names its routine and the walk goes on with the next one.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/library.h"
#include "scripting/engine/types.h"
#include "scripting/gui/scriptforms.h"
#include "scripting/host/geoscript.h"
#include "tests/scripting/gui/guiscript.h"
#include "tests/support/doubles.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

// Routines the walk does not call, with the reason.
const std::map<std::string, std::string>& notCalled() {
  static const std::map<std::string, std::string> m = {
      {"RUNEXEC", "runs an outside program"},
      {"RUNEXECNOWAIT", "runs an outside program"},
      {"RUNSHELL", "runs an outside program"},
      {"BROWSEURL", "opens the desktop's browser"},
      {"DELTREE", "deletes a folder tree; an empty name is the current folder"},
      {"DELETEFILES", "deletes the files of a folder"},
      {"SLEEP", "waits as long as asked"},
  };
  return m;
}

std::string upper(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

constexpr int kSets = 5;
const char* const kSetNames[kSets] = {"empty/zero", "minus one", "huge", "long", "NUL"};

// The literal of argument set `set` for a parameter of type t; empty when the type is not a plain one.
std::string literal(const pse::Type& t, int set) {
  using pse::TK;
  switch (t.k) {
    case TK::Int: {
      const std::string hi = std::to_string(t.hi);
      const std::string lo = t.lo < 0 ? "(" + std::to_string(t.lo + 1) + " - 1)" : std::to_string(t.lo);
      const std::string v[kSets] = {"0", t.lo < 0 ? "-1" : hi, hi, lo, "0"};
      return v[set];
    }
    case TK::Bool: {
      const char* v[kSets] = {"False", "True", "True", "False", "True"};
      return v[set];
    }
    case TK::AChar: {
      const char* v[kSets] = {"#0", "'-'", "#255", "'x'", "#0"};
      return v[set];
    }
    case TK::WChar: {
      const char* v[kSets] = {"#0", "'-'", "#65535", "'x'", "#0"};
      return v[set];
    }
    case TK::Float: {
      const char* v[kSets] = {"0", "-1", "1e300", "-1e300", "0"};
      return v[set];
    }
    case TK::Currency: {
      const char* v[kSets] = {"0", "-1", "922337203685477", "-922337203685477", "0"};
      return v[set];
    }
    case TK::Str:
    case TK::AStr:
    case TK::PChar: {
      const char* v[kSets] = {"''", "'-1'", "'99999999999999999999999'", "StringOfChar('x', 10000)",
                              "'a' + #0 + 'b'"};
      return v[set];
    }
    default:
      return {};
  }
}

struct Call {
  std::string name;
  std::string sources[kSets];
};

// The host routines of every library a script run binds, with their parameters all of plain types: one
// script per argument set, in the libraries' order (the children walk the same list).
std::vector<Call> plainCalls() {
  std::vector<Call> out;
  std::set<std::string> seen;
  for (const pse::Library* lib : ScriptLibraries())
    for (const pse::HostRoutine& r : lib->routines()) {
      if (!r.sig || !seen.insert(r.upperName).second)
        continue;
      bool plain = true;
      for (const pse::Param& p : r.sig->params)
        if (!p.type || p.type->name.empty() || literal(*p.type, 0).empty())
          plain = false;
      if (!plain)
        continue;
      Call c;
      c.name = r.name;
      for (int set = 0; set < kSets; ++set) {
        std::string vars, assign, args;
        for (size_t i = 0; i < r.sig->params.size(); ++i) {
          const pse::Param& p = r.sig->params[i];
          const std::string v = "v" + std::to_string(i);
          vars += "  " + v + ": " + p.type->name + ";\n";
          assign += "  " + v + " := " + literal(*p.type, set) + ";\n";
          args += (i ? ", " : "") + v;
        }
        c.sources[set] = "uses SimpleXML, SimpleJSON;\nfunction Run: string;\n" +
                         (vars.empty() ? "" : "var\n" + vars) + "begin\n" + assign + "  " + r.name +
                         (args.empty() ? "" : "(" + args + ")") + ";\nend;\nbegin end.\n";
      }
      out.push_back(std::move(c));
    }
  return out;
}

void say(int fd, const std::string& line) {
  const std::string l = line + "\n";
  size_t done = 0;
  while (done < l.size()) {
    const ssize_t n = ::write(fd, l.data() + done, l.size() - done);
    if (n <= 0)
      return;
    done += static_cast<size_t>(n);
  }
}

// One line: newlines of a message folded.
std::string oneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r')
      c = ' ';
  return s;
}

// The child: calls the routines from HX_HOSTILE_FROM on, telling the parent on HX_HOSTILE_FD which routine
// and argument set it is at ("R index name", "A set"), what it skipped ("K name"), scripts that did not
// compile ("C name message"), C++ exceptions that escaped a run ("X message"), and "DONE" at the end.
TEST(ScriptHostileCalls, Child) {
  const char* from = std::getenv("HX_HOSTILE_FROM");
  const char* fdText = std::getenv("HX_HOSTILE_FD");
  if (!from || !fdText)
    GTEST_SKIP() << "runs as a child of ScriptHostileCalls.NoPlainCallTakesTheProgramDown";
  const int fd = std::atoi(fdText);
  const size_t start = std::strtoul(from, nullptr, 10);

  test::guiApp();
  RegisterScriptGuiModules();
  TConfigRec cfg;
  cfg.gclivever = 1;
  // Every connection goes to a loopback port nobody listens on.
  cfg.proxyena = 1;
  cfg.proxyip = "127.0.0.1";
  cfg.proxyport = std::getenv("HX_HOSTILE_PORT");
  ScopedConfigRec cfgScope(&cfg);
  test::RecordingMessages messages;
  test::RecordingMainWindow mainWindow;
  test::RecordingBusy busy;

  test::TempEnv env;
  const std::filesystem::path data = env.root() / "data";
  const std::filesystem::path scratch = env.root() / "scratch";
  std::filesystem::create_directories(data / "script");
  std::filesystem::create_directories(scratch);
  DataDir() = data.string();
  const std::string dbPath = (data / "harlix.db3").string();
  CacheDB = std::make_unique<TSQLiteDatabase>(dbPath);
  CreateTable(*CacheDB);

  const std::vector<Call> calls = plainCalls();
  for (size_t i = start; i < calls.size(); ++i) {
    const Call& c = calls[i];
    say(fd, "R " + std::to_string(i) + " " + c.name);
    if (notCalled().count(upper(c.name))) {
      say(fd, "K " + upper(c.name));
      continue;
    }
    for (int set = 0; set < kSets; ++set) {
      say(fd, std::string("A ") + kSetNames[set]);
      // A routine may have closed the database or moved the folders.
      std::filesystem::current_path(scratch);
      DataDir() = data.string();
      if (!CacheDB) {
        CacheDB = std::make_unique<TSQLiteDatabase>(dbPath);
      }
      try {
        TGeoScript script;
        if (!script.CompileStrings(c.sources[set], (data / "script" / "t.pas").string())) {
          say(fd, "C " + c.name + " " + oneLine(script.LastError));
          break;
        }
        if (!script.PrepareRun()) {
          say(fd, "C " + c.name + " " + oneLine(script.LastError));
          break;
        }
        try {
          script.RunFunction("Run");
        } catch (const EScriptAbort&) {
          // a script error: the answer a bad argument should get
        }
      } catch (const std::exception& e) {
        say(fd, "X " + oneLine(e.what()));
      } catch (...) {
        say(fd, "X (not a std::exception)");
      }
    }
  }
  CacheDB.reset();
  say(fd, "DONE");
}

// A loopback port that was free a moment ago: connections to it are refused.
int closedPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

std::string tailOf(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  if (s.size() > 400)
    s = s.substr(s.size() - 400);
  return oneLine(s);
}

TEST(ScriptHostileCalls, NoPlainCallTakesTheProgramDown) {
  if (std::getenv("HX_HOSTILE_FROM"))
    GTEST_SKIP() << "the child";
  test::guiApp();
  RegisterScriptGuiModules();
  size_t total = 0;
  {
    TConfigRec cfg;
    cfg.gclivever = 1;
    ScopedConfigRec cfgScope(&cfg);
    total = plainCalls().size();
  }
  EXPECT_GT(total, 300u);  // the walk reached the libraries

  const std::string port = std::to_string(closedPort());
  const std::string log =
      (std::filesystem::temp_directory_path() / ("hx_hostile_" + std::to_string(::getpid()) + ".log"))
          .string();
  std::vector<std::string> faults, notCompiled;
  std::set<std::string> skipped;
  size_t from = 0;
  bool done = false;
  int restarts = 0;
  while (!done && restarts < 200) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    // Everything the child needs is made before the fork: between fork and exec only plain system calls.
    std::vector<std::string> envText = {"HX_HOSTILE_FROM=" + std::to_string(from),
                                        "HX_HOSTILE_FD=" + std::to_string(p[1]), "HX_HOSTILE_PORT=" + port,
                                        "HARLIX_UNATTENDED=1"};
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "HX_HOSTILE_", 11) != 0 && std::strncmp(*e, "HARLIX_UNATTENDED=", 18) != 0)
        envText.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : envText)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(p[0]);
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(out, 2);
      // A runaway allocation must end the child, not the machine.
      rlimit lim{rlim_t(4) << 30, rlim_t(4) << 30};
      ::setrlimit(RLIMIT_AS, &lim);
      ::execle("/proc/self/exe", "test", "--gtest_filter=ScriptHostileCalls.Child",
               static_cast<char*>(nullptr), envp.data());
      ::_exit(127);
    }
    ::close(p[1]);
    ++restarts;
    std::string buf, routine = "(before the first routine)", set;
    long index = -1;
    bool hung = false;
    for (;;) {
      pollfd pf{p[0], POLLIN, 0};
      // No routine call takes this long on a loopback network with every dialog answered.
      const int r = ::poll(&pf, 1, 20000);
      if (r == 0) {
        hung = true;
        ::kill(pid, SIGKILL);
        break;
      }
      char chunk[4096];
      const ssize_t n = ::read(p[0], chunk, sizeof chunk);
      if (n <= 0)
        break;
      buf.append(chunk, static_cast<size_t>(n));
      size_t nl;
      while ((nl = buf.find('\n')) != std::string::npos) {
        const std::string line = buf.substr(0, nl);
        buf.erase(0, nl + 1);
        const std::string rest = line.size() > 2 ? line.substr(2) : std::string();
        if (line.rfind("R ", 0) == 0) {
          index = std::strtol(rest.c_str(), nullptr, 10);
          routine = rest.substr(rest.find(' ') + 1);
          set.clear();
        } else if (line.rfind("A ", 0) == 0) {
          set = rest;
        } else if (line.rfind("K ", 0) == 0) {
          skipped.insert(rest);
        } else if (line.rfind("C ", 0) == 0) {
          notCompiled.push_back(rest);
        } else if (line.rfind("X ", 0) == 0) {
          faults.push_back(routine + " (" + set + "): a C++ exception escaped the run: " + rest);
        } else if (line == "DONE") {
          done = true;
        }
      }
    }
    ::close(p[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (done)
      break;
    if (index < 0) {
      ADD_FAILURE() << "the child failed before its first routine: " << tailOf(log);
      break;
    }
    std::string how = hung                  ? "hung"
                      : WIFSIGNALED(status) ? "crashed with signal " + std::to_string(WTERMSIG(status))
                                            : "ended with code " + std::to_string(WEXITSTATUS(status));
    faults.push_back(routine + " (" + set + "): " + how + ": " + tailOf(log));
    from = static_cast<size_t>(index) + 1;
  }
  std::filesystem::remove(log);
  EXPECT_TRUE(done) << "the walk did not reach the end";

  std::string report;
  for (const std::string& f : faults)
    report += "  " + f + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " calls took the program down:\n" << report;
  // A script that does not compile calls nothing: the walk would miss the routine.
  std::string nc;
  for (const std::string& n : notCompiled)
    nc += "  " + n + "\n";
  EXPECT_TRUE(notCompiled.empty()) << notCompiled.size() << " calls did not compile:\n" << nc;
  for (const auto& [name, why] : notCalled())
    EXPECT_TRUE(skipped.count(name)) << name << " is not a plain routine any more: take it off the list";
}

}  // namespace
}  // namespace hx
