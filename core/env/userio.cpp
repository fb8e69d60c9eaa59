/*
 * Holds the command line and the list of known secrets for the whole process, writes the debug
 * log, and offers small helpers for text, error messages and folders. DebugLog sends each text
 * through MaskSecrets before it reaches the file. MaskSecrets combines the credentials in the
 * settings with those collected by RegisterSecret, then looks for credential markers in what is
 * left. The secret list is guarded by a mutex, but the arguments are not, so they must be set
 * before other threads read them.
 */
#include "core/env/userio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/base/messages.h"
#include "core/env/files.h"
#include "core/util/clock.h"
#include "core/util/delphifmt.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

// Being local to the function, the list is built on first use and can be used even while other
// files' globals are still being initialised.
std::vector<std::string>& args() {
  static std::vector<std::string> value;
  return value;
}

// Hold this for any access to secrets(), reading included.
std::mutex g_secretsMutex;

std::vector<std::string>& secrets() {
  static std::vector<std::string> value;
  return value;
}

// Changes ASCII letters only and keeps the length, so a position found in the result is valid in
// the original too. maskAfter relies on that.
std::string upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
  return s;
}

void replaceAll(std::string& s, const std::string& what, const std::string& with) {
  if (what.empty())
    return;
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // cannot loop forever.
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + with.size()))
    s.replace(p, what.size(), with);
}

// After a "name=" or "name:" marker (letter case ignored), the value up to the next blank, "&", ";" or quote;
// with toLineEnd, up to the end of the line (a header's whole value).
void maskAfter(std::string& s, const std::string& marker, bool toLineEnd = false) {
  // The upper-case copy is used for searching and gets the same replacements as s, which keeps
  // positions in both equal.
  std::string up = upper(s), m = upper(marker);
  for (size_t p = up.find(m); p != std::string::npos; p = up.find(m, p + 1)) {
    size_t b = p + m.size();
    while (b < s.size() && s[b] == ' ')
      ++b;
    size_t e = b;
    // strchr also finds the terminating zero, so a zero byte ends the value as well. In
    // "token=abc&x=1" the value runs from 6 to 9 and the result is "token=***&x=1".
    while (e < s.size() && !std::strchr(toLineEnd ? "\r\n" : " \t\r\n&;\"'", s[e]))
      ++e;
    if (e > b) {
      s.replace(b, e - b, "***");
      up.replace(b, e - b, "***");
    }
  }
}

}  // namespace

void SetCmdLineArgs(const std::vector<std::string>& a) {
  args() = a;
}

const std::vector<std::string>& CmdLineArgs() {
  return args();
}

std::string CmdLine(const std::string& name) {
  return CmdLine(args(), name);
}

std::string CmdLine(const std::vector<std::string>& argv, const std::string& name) {
  // The "=" is part of the comparison, so asking for "log" does not match "-logfile=x". For
  // "data", the argument "-Data=a=b" gives "a=b".
  std::string want = upper(name) + "=";
  for (const auto& a : argv) {
    if (a.empty() || (a[0] != '-' && a[0] != '/'))
      continue;
    if (upper(a.substr(1)).compare(0, want.size(), want) == 0)
      return a.substr(a.find('=') + 1);
  }
  return {};
}

void RegisterSecret(const std::string& secret) {
  if (secret.size() < 4)
    return;
  std::lock_guard<std::mutex> lock(g_secretsMutex);
  auto& list = secrets();
  // BootKey registers its value on each call, so without this test the list would keep growing.
  if (std::find(list.begin(), list.end(), secret) == list.end())
    list.push_back(secret);
}

std::string MaskSecrets(const std::string& text) {
  std::string s = text;
  const TConfigRec& c = ConfigRec();
  std::vector<std::string> known = {c.proxypass, c.gclivetoken, c.gcliverefresh};
  {
    // The list is copied under the lock, and the slower replacing runs after it is released.
    std::lock_guard<std::mutex> lock(g_secretsMutex);
    known.insert(known.end(), secrets().begin(), secrets().end());
  }
  // Longest first, so a secret that contains another is masked whole.
  std::sort(known.begin(), known.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  // The settings' values did not pass through RegisterSecret, so the length is tested here again.
  // With "abcd" and "abcdef" both known, replacing the shorter first would leave "***ef" behind.
  for (const auto& secret : known)
    if (secret.size() >= 4)
      replaceAll(s, secret, "***");
  for (const char* marker : {"password=", "passwd=", "pass=", "token=", "secret=", "apikey=", "api_key="})
    maskAfter(s, marker);
  maskAfter(s, "authorization:", true);
  return s;
}

// With debug on, this can throw from any place that logs; with debug off, it returns before
// touching the file.
void DebugLog(const std::string& text) {
  if (!ConfigRec().debug)
    return;
  // The log shows local time, as the user reads it.
  auto nowUtc = Clock::nowUtc();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(nowUtc.time_since_epoch()).count();
  time_t secs = static_cast<time_t>(ms / 1000);
  tm local{};
  tzset();  // localtime_r need not see a changed TZ otherwise
  localtime_r(&secs, &local);
  TDateTime now = EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                 local.tm_min, local.tm_sec, static_cast<int>(ms % 1000));
  std::string line = FormatDateTime("yyyy-mm-dd hh.nn.ss.zzz ", now) + MaskSecrets(text) + "\r\n";
  std::string path = DataDir() + "/debug.log";
  // O_APPEND puts each line at the current end even when several writers share the file.
  // O_NOFOLLOW makes the open fail if debug.log is a symbolic link, and a new file is readable by
  // its owner only.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    throw EFileError("Cannot open file \"" + path + "\"");
  // The line goes out in a single write. A partial write is reported as a failure, although part
  // of the line may then already be in the file.
  bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  if (!ok)
    throw EFileError("Cannot write file \"" + path + "\"");
}

std::string getFirstNum(const std::string& text) {
  size_t n = 0;
  // The second test is needed because strchr finds the terminating zero too. "+12.5km" gives
  // "+12.5", but "1-2" comes back whole, so the result need not be a valid number.
  while (n < text.size() && std::strchr("+-.0123456789", text[n]) && text[n])
    ++n;
  return text.substr(0, n);
}

std::string GetErrString(int code) {
  char buf[256];
  // This is the GNU form, which returns the message and may leave buf unused, so the returned
  // pointer is what counts.
  const char* msg = strerror_r(code, buf, sizeof buf);
  std::string s = msg ? msg : "";
  if (s.rfind("Unknown error", 0) == 0)
    return {};
  return s.substr(0, 255);
}

void FileList(const std::string& dir, std::vector<std::string>& list) {
  list.clear();
  if (dir.empty())
    return;
  std::string d = NativePath(dir);
  if (d.back() != '/')
    d += '/';
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(d, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.')
      continue;
    names.push_back(it->is_directory(ec) ? d + name + "/" : d + name);
  }
  // Folder iteration has no defined order. The sort compares bytes, so "B" comes before "a".
  std::sort(names.begin(), names.end());
  list = names;
}

std::string selectdir(const std::string& initialDir, const std::string& caption) {
  if (!initialDir.empty()) {
    std::error_code ec;
    fs::create_directories(NativePath(initialDir), ec);
  }
  // The folder was created above so that the dialog has an existing place to start from. An empty
  // answer stays empty, which lets the caller tell it from a chosen folder.
  std::string chosen = Service<IMessages>().AdvSelectDirectory(caption, initialDir);
  if (!chosen.empty() && chosen.back() != '/')
    chosen += '/';
  return chosen;
}

}  // namespace hx
