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
#include <functional>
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
#include "core/geo/geo.h"
#include "core/util/textutil.h"
#include "model/geocol.h"
#include "model/geofilter.h"
#include "scripting/engine/compiler.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/library.h"
#include "scripting/engine/library_impl.h"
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
  // The online-API calls: with no one signed in they open the sign-in window (a web page), which an
  // unattended run does not answer.
  static const char* const kSignIn = "opens the sign-in window";
  static const std::map<std::string, std::string> m = {
      {"RUNEXEC", "runs an outside program"},
      {"RUNEXECNOWAIT", "runs an outside program"},
      {"RUNSHELL", "runs an outside program"},
      {"BROWSEURL", "opens the desktop's browser"},
      {"DELTREE", "deletes a folder tree; an empty name is the current folder"},
      {"DELETEFILES", "deletes the files of a folder"},
      {"SLEEP", "waits as long as asked"},
      {"GEOABORT", "ends the script's run on purpose"},
      {"TFORM.SHOWMODAL", "an unattended run cancels a modal form only after ten seconds"},
      {"GCLIVELOGIN", kSignIn},
      {"GCLIVEUPDATESTATUS", kSignIn},
      {"GCLIVEUPDATELISTING", kSignIn},
      {"GCLIVEUPDATELISTING2", kSignIn},
      {"GCLIVEEXISTSGC", kSignIn},
      {"GCLIVEGETLOGS", kSignIn},
      {"GCLIVEGETUSERLOGS", kSignIn},
      {"GCLIVEUPDATEUSERLOGS", kSignIn},
      {"GCLIVEGETBOOKMARK", kSignIn},
      {"GCLIVEADDTOBOOKMARK", kSignIn},
      {"GCLIVELOADBOOKMARK", kSignIn},
      {"GCLIVEIMPORTBOOKMARK", kSignIn},
      {"GCLIVEREST", kSignIn},
      {"GCLIVERESTPAGED", kSignIn},
      {"ZUZIMPORTCACHEPAGED", kSignIn},
  };
  return m;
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
  // The same call as a procedure of its own, for a script that makes many calls.
  std::string procedures[kSets];
};

// The call of one routine, method or property with one variable per parameter, a script per argument set;
// false when a parameter is not of a plain type.
bool makeCall(const std::string& name, const std::vector<const pse::Type*>& params,
              const std::function<std::string(const std::vector<std::string>&)>& statement, Call& c) {
  for (const pse::Type* t : params)
    if (!t || t->name.empty() || literal(*t, 0).empty())
      return false;
  c.name = name;
  for (int set = 0; set < kSets; ++set) {
    std::string vars, assign;
    std::vector<std::string> args;
    for (size_t i = 0; i < params.size(); ++i) {
      args.push_back("v" + std::to_string(i));
      vars += "  " + args.back() + ": " + params[i]->name + ";\n";
      assign += "  " + args.back() + " := " + literal(*params[i], set) + ";\n";
    }
    const std::string rest =
        (vars.empty() ? "" : "var\n" + vars) + "begin\n" + assign + "  " + statement(args) + ";\nend;\n";
    c.sources[set] = "uses SimpleXML, SimpleJSON;\nfunction Run: string;\n" + rest + "begin end.\n";
    c.procedures[set] = "procedure Call%s;\n" + rest;
  }
  return true;
}

std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args)
    s += (s.empty() ? "" : ", ") + a;
  return s;
}

// The host routines of every library a script run binds with their parameters all of plain types, then the
// methods and properties of the objects a script gets without creating anything (GC, Harlix_DB, ...): one
// script per argument set, in the libraries' order (the children walk the same list).
std::vector<Call> plainCalls() {
  std::vector<Call> out;
  std::set<std::string> seen;
  for (const pse::Library* lib : ScriptLibraries())
    for (const pse::HostRoutine& r : lib->routines()) {
      if (!r.sig || !seen.insert(r.upperName).second)
        continue;
      std::vector<const pse::Type*> params;
      for (const pse::Param& p : r.sig->params)
        params.push_back(p.type);
      Call c;
      if (makeCall(
              r.name, params,
              [&](const std::vector<std::string>& a) {
                return r.name + (a.empty() ? "" : "(" + joined(a) + ")");
              },
              c))
        out.push_back(std::move(c));
    }

  pse::Compiler compiler;
  compiler.onUses = ScriptOnUses;
  if (!compiler.compile("uses SimpleXML, SimpleJSON; begin end.", "t.pas"))
    return out;
  for (const pse::Declaration& d : compiler.declarations()) {
    if (d.kind != pse::Declaration::Kind::Variable || !d.type || !d.type->isClass() || !d.type->cls)
      continue;
    std::set<std::string> members;
    for (const pse::ClassInfo* k = d.type->cls; k; k = k->parent) {
      for (const pse::MemberInfo* m : k->methods) {
        // Free and Destroy end the host's own object.
        if (m->isCtor || !m->sig || m->sig->params.empty() || *m->id == "FREE" || *m->id == "DESTROY" ||
            !members.insert(*m->id).second)
          continue;
        std::vector<const pse::Type*> params;
        for (size_t i = 1; i < m->sig->params.size(); ++i)
          params.push_back(m->sig->params[i].type);
        Call c;
        if (makeCall(
                d.name + "." + m->name, params,
                [&](const std::vector<std::string>& a) {
                  return d.name + "." + m->name + (a.empty() ? "" : "(" + joined(a) + ")");
                },
                c))
          out.push_back(std::move(c));
      }
      for (const pse::MemberInfo* m : k->props) {
        if (!members.insert(*m->id).second)
          continue;
        std::vector<const pse::Type*> index(m->index.begin(), m->index.end());
        const std::string prop = d.name + "." + m->name;
        auto target = [&](const std::vector<std::string>& a, size_t n) {
          return n ? prop + "[" + joined(std::vector<std::string>(a.begin(), a.begin() + n)) + "]" : prop;
        };
        Call c;
        // The last variable takes the property's type: it receives a read, and gives a write.
        std::vector<const pse::Type*> written = index;
        written.push_back(m->type);
        if (m->reader && !index.empty() &&
            makeCall(
                prop + " read", written,
                [&](const std::vector<std::string>& a) {
                  return a.back() + " := " + target(a, index.size());
                },
                c))
          out.push_back(std::move(c));
        if (m->writer && makeCall(
                             prop + " write", written,
                             [&](const std::vector<std::string>& a) {
                               return target(a, index.size()) + " := " + a.back();
                             },
                             c))
          out.push_back(std::move(c));
      }
    }
  }
  // Objects a script makes: every class with a constructor Create of no parameters or of an owner (nil).
  std::set<std::string> classesSeen;
  for (const pse::Library* lib : ScriptLibraries())
    for (const auto& cls : lib->symbols().classes) {
      if (cls->base || !classesSeen.insert(cls->name).second)
        continue;
      static const std::set<std::string> kAbstract = {"TSTRINGS", "TSTREAM", "TGRAPHIC"};
      if (kAbstract.count(UpperCase(cls->name)))
        continue;
      // The newest Create decides (as the compiler looks it up).
      std::string create;
      const pse::MemberInfo* ctor = nullptr;
      for (const pse::ClassInfo* k = cls.get(); k && !ctor; k = k->parent)
        for (const pse::MemberInfo* m : k->methods)
          if (m->isCtor && *m->id == "CREATE" && m->sig)
            ctor = m;
      if (ctor && ctor->sig->params.empty())
        create = cls->name + ".Create";
      else if (ctor && ctor->sig->params.size() == 1 && ctor->sig->params[0].type &&
               ctor->sig->params[0].type->isClass())
        create = cls->name + ".Create(nil)";
      if (create.empty())
        continue;
      std::set<std::string> members;
      for (const pse::ClassInfo* k = cls.get(); k; k = k->parent)
        for (const pse::MemberInfo* m : k->methods) {
          if (m->isCtor || !m->sig || m->sig->params.empty() || *m->id == "FREE" || *m->id == "DESTROY" ||
              !members.insert(*m->id).second)
            continue;
          std::vector<const pse::Type*> params;
          for (size_t i = 1; i < m->sig->params.size(); ++i)
            params.push_back(m->sig->params[i].type);
          Call c;
          if (makeCall(
                  cls->name + "." + m->name, params,
                  [&](const std::vector<std::string>& a) {
                    return "with " + create + " do begin " + m->name +
                           (a.empty() ? "" : "(" + joined(a) + ")") + "; end";
                  },
                  c))
            out.push_back(std::move(c));
        }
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

// The main window's filter and column list, for the script variables that follow them.
class ObjectsMainWindow : public test::RecordingMainWindow {
 public:
  TGeoFilter* MainFilterSet() override { return &filter_; }
  TColList* MainColumnSet() override { return &columns_; }

 private:
  TGeoFilter filter_;
  TColList columns_;
};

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
  ObjectsMainWindow mainWindow;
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
    if (notCalled().count(UpperCase(c.name))) {
      say(fd, "K " + UpperCase(c.name));
      continue;
    }
    for (int set = 0; set < kSets; ++set) {
      say(fd, std::string("A ") + kSetNames[set]);
      // A routine may have closed the database or moved the folders.
      std::filesystem::current_path(scratch);
      DataDir() = data.string();
      bool fresh = CacheDB != nullptr;
      try {
        fresh =
            fresh && CacheDB->GetTableValue("SELECT count(*) FROM sqlite_master WHERE name='geocache'") == 1;
      } catch (const std::exception&) {
        fresh = false;
      }
      if (!fresh) {
        // The database was closed or loaded over (the routines that load and save database files).
        CacheDB.reset();
        std::filesystem::remove(dbPath);
        CacheDB = std::make_unique<TSQLiteDatabase>(dbPath);
        CreateTable(*CacheDB);
      }
      try {
        TGeoScript script;
        // GC: the cache a script runs on.
        TGeo geo;
        geo.SetID("GC12345");
        script.geo = &geo;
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

// A runaway allocation must end the child, not the machine: 4 GiB of address space. Not under
// AddressSanitizer, which reserves terabytes for its shadow memory as the program starts: the limit would end
// every child before its first call.
void limitChildAddressSpace() {
#if !defined(__SANITIZE_ADDRESS__)
  rlimit lim{rlim_t(4) << 30, rlim_t(4) << 30};
  ::setrlimit(RLIMIT_AS, &lim);
#endif
}

// The environment of a child: this process's, with `first` in front and the names in `drop` left out. Under
// AddressSanitizer the child's reports go to its standard error, the log the walk reads, even where the
// sanitizer run sends them to files.
std::vector<std::string> childEnvironment(std::vector<std::string> first,
                                          const std::vector<std::string>& drop) {
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool keep = true;
    for (const std::string& d : drop)
      keep = keep && entry.rfind(d, 0) != 0;
    if (!keep)
      continue;
#if defined(__SANITIZE_ADDRESS__)
    if (entry.rfind("ASAN_OPTIONS=", 0) == 0)
      entry += ":log_path=stderr";
#endif
    first.push_back(entry);
  }
  return first;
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
    std::vector<std::string> envText =
        childEnvironment({"HX_HOSTILE_FROM=" + std::to_string(from), "HX_HOSTILE_FD=" + std::to_string(p[1]),
                          "HX_HOSTILE_PORT=" + port, "HARLIX_UNATTENDED=1"},
                         {"HX_HOSTILE_", "HARLIX_UNATTENDED="});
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
      limitChildAddressSpace();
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
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer ends the process where an allocation cannot be made instead of throwing
    // std::bad_alloc, which the engine turns into a script error: the build without the sanitizer checks such
    // a call.
    const std::string tail = tailOf(log);
    if (!hung && (tail.find("AddressSanitizer: allocation-size-too-big") != std::string::npos ||
                  tail.find("AddressSanitizer: out-of-memory") != std::string::npos)) {
      from = static_cast<size_t>(index) + 1;
      continue;
    }
#endif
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

// The same walk in the real program, whose main window and services are all there: a start-up script makes
// every call of the host routines in turn (a script error caught), noting in a file which call it is at. A
// crash, a hang or an end of the program before the last call names the call; the next run goes on after it.
// Network: the program's proxy is a closed loopback port, and the program runs without a network.
TEST(ScriptHostileCalls, NoPlainCallTakesTheRealProgramDown) {
  const char* exe = std::getenv("HX_HARLIX_EXE");
  if (!exe || std::getenv("HX_HOSTILE_FROM"))
    GTEST_SKIP() << "needs the program (HX_HARLIX_EXE)";
  test::guiApp();
  RegisterScriptGuiModules();
  std::vector<Call> calls;
  {
    TConfigRec cfg;
    ScopedConfigRec cfgScope(&cfg);
    for (Call& c : plainCalls())
      if (c.name.find('.') == std::string::npos)  // the objects are nil without a cache open
        calls.push_back(std::move(c));
  }
  ASSERT_GT(calls.size(), 300u);

  test::TempEnv env;
  const std::filesystem::path data = env.root() / "data";
  const std::filesystem::path scratch = env.root() / "scratch";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(scratch);
  {
    std::ofstream ini(data / "harlix.ini");
    ini << "[harlix]\nproxyip=127.0.0.1\nproxyport=" << closedPort() << "\nproxyenable=1\n";
  }
  const std::string marker = (env.root() / "marker.txt").string();
  const std::string script = (env.root() / "calls.pas").string();
  const std::string log = (env.root() / "run.log").string();
  // The sign-in window loads its page whatever the proxy says: only a run without a network keeps it local.
  if (std::system("unshare -n true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs a run without a network (unshare -n)";

  std::vector<std::string> faults;
  size_t from = 0;
  bool done = false;
  for (int runs = 0; !done && runs < 100 && from < calls.size(); ++runs) {
    std::string src =
        "uses SimpleXML, SimpleJSON;\nprocedure Mark(const s: string);\nbegin\n  StringToFile(s, '" + marker +
        "');\nend;\n";
    std::string body;
    for (size_t i = from; i < calls.size(); ++i) {
      if (notCalled().count(UpperCase(calls[i].name)))
        continue;
      for (int set = 0; set < kSets; ++set) {
        const std::string id = std::to_string(i) + "_" + std::to_string(set);
        std::string proc = calls[i].procedures[set];
        proc.replace(proc.find("%s"), 2, id);
        src += proc;
        body += "  Mark('" + std::to_string(i) + " " + std::to_string(set) + "');\n  try\n    Call" + id +
                ";\n  except\n  end;\n";
      }
    }
    src += "function StartupRun: Boolean;\nbegin\n" + body +
           "  Mark('DONE');\n  Result := True;\nend;\nbegin end.\n";
    std::ofstream(script, std::ios::binary | std::ios::trunc) << src;
    std::filesystem::remove(marker);

    std::vector<std::string> argText = {"unshare", "-n"};
    argText.push_back(exe);
    argText.push_back("-d=" + data.string() + "/");
    argText.push_back("-s=" + script);
    std::vector<char*> argv;
    for (std::string& a : argText)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    // The web engine refuses to start for root without this (test machines often run as root).
    std::vector<std::string> envText =
        childEnvironment({"HARLIX_UNATTENDED=1", "QT_QPA_PLATFORM=offscreen", "HOME=" + env.home().string(),
                          "QTWEBENGINE_DISABLE_SANDBOX=1"},
                         {"HOME=", "HARLIX_UNATTENDED="});
    std::vector<char*> envp;
    for (std::string& e : envText)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(out, 2);
      if (::chdir(scratch.c_str()) != 0)
        ::_exit(126);
      limitChildAddressSpace();
      ::execvpe(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    auto readMarker = [&] {
      std::ifstream in(marker);
      std::string m;
      std::getline(in, m);
      return m;
    };
    std::string last = readMarker();
    int quiet = 0, status = 0;
    bool hung = false;
    for (;;) {
      if (::waitpid(pid, &status, WNOHANG) == pid)
        break;
      ::usleep(100000);
      const std::string now = readMarker();
      quiet = now == last ? quiet + 1 : 0;
      last = now;
      // No call takes this long on a loopback network with every dialog answered.
      if (quiet > 200) {
        hung = true;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
    }
    last = readMarker();
    if (last == "DONE") {
      done = true;
      break;
    }
    if (last.empty()) {
      ADD_FAILURE() << "the program did not reach the first call: " << tailOf(log);
      break;
    }
    const size_t index = std::strtoul(last.c_str(), nullptr, 10);
    const int set = std::atoi(last.c_str() + last.find(' ') + 1);
    const std::string how = hung ? "hung"
                            : WIFSIGNALED(status)
                                ? "crashed with signal " + std::to_string(WTERMSIG(status))
                                : "ended the program with code " + std::to_string(WEXITSTATUS(status));
    faults.push_back(calls[index].name + " (" + kSetNames[set] + "): " + how + ": " + tailOf(log));
    from = index + 1;
  }
  EXPECT_TRUE(done || from >= calls.size()) << "the walk did not reach the end";
  std::string report;
  for (const std::string& f : faults)
    report += "  " + f + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " calls took the program down:\n" << report;
}

}  // namespace
}  // namespace hx
