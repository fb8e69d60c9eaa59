#include "services/download/maildown.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <gmime/gmime.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/base/appstate.h"
#include "core/base/busy.h"
#include "core/base/configrec.h"
#include "core/base/messages.h"
#include "core/env/files.h"
#include "core/env/startup.h"
#include "core/net/http.h"
#include "core/net/transfer.h"
#include "core/util/delphifmt.h"
#include "core/util/i18n.h"
#include "core/util/inifile.h"
#include "core/util/textutil.h"
#include "services/download/pqdownconfig.h"
#include "services/download/pqfiles.h"
#include "services/import/importinfo.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

// ---- MIME (GMime) ----

void GMimeInit() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

template <class T>
struct GUnref {
  void operator()(T* p) const {
    if (p)
      g_object_unref(p);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

GPtr<GMimeMessage> ParseMessage(GMimeStream* stream) {
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
  return GPtr<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
}

bool EndsWithNoCase(const std::string& s, const char* end) {
  const std::string e(end);
  return s.size() >= e.size() && SameText(s.substr(s.size() - e.size()), e);
}

struct WalkState {
  fs::path dir;
  int saved = 0;
  int maxParts = 0;
  int leftOut = 0;  // attachments past maxParts
  // Per name, the number GetSaveName tries next: a mail of many parts of one name asks each number once.
  std::map<std::string, int> nextNumber;
  std::string error;
  int depth = 0;  // mails within mails
};

// Saves each non-text leaf part whose file name ends in .zip or .gpx, decoded, under a free plain name; a
// forwarded mail (message/rfc822) is walked as well.
void OnWalk(GMimeObject* parent, GMimeObject* part, gpointer data) {
  auto* walk = static_cast<WalkState*>(data);
  if (!walk->error.empty())
    return;
  if (GMIME_IS_MESSAGE_PART(part)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
    if (inner && walk->depth < 8) {
      ++walk->depth;
      g_mime_message_foreach(inner, OnWalk, data);
      --walk->depth;
    }
    return;
  }
  if (!GMIME_IS_PART(part))
    return;
  GMimeContentType* type = g_mime_object_get_content_type(part);
  if (type && g_mime_content_type_is_type(type, "text", "*"))
    return;
  const char* raw = g_mime_part_get_filename(GMIME_PART(part));
  const std::string name = PlainFileName(raw ? raw : "");
  if (name.empty() || (!EndsWithNoCase(name, ".zip") && !EndsWithNoCase(name, ".gpx")))
    return;
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
  if (!content)
    return;
  if (walk->saved >= walk->maxParts) {
    ++walk->leftOut;
    return;
  }
  std::error_code ec;
  if (walk->saved == 0)
    fs::create_directories(walk->dir, ec);
  const std::string target = GetSaveName((walk->dir / name).string(), walk->nextNumber[name]);
  GError* err = nullptr;
  GPtr<GMimeStream> out(g_mime_stream_fs_open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644, &err));
  if (!out) {
    walk->error = (err ? std::string(err->message) : std::string("cannot create")) + ": " + target;
    if (err)
      g_error_free(err);
    return;
  }
  // No flush: that is an fsync per part; the folder is synced once when the mail's walk is over.
  if (g_mime_data_wrapper_write_to_stream(content, out.get()) < 0 || g_mime_stream_close(out.get()) != 0) {
    walk->error = "Cannot write " + target;
    // A cut file would be imported from the folder as if it were whole.
    fs::remove(target, ec);
    return;
  }
  ++walk->saved;
}

// Writes what the folder's file system holds in its caches to the disk: the saved attachments are there
// before the mail is deleted on the server.
void SyncFolder(const fs::path& dir) {
#ifdef __linux__
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool ok = fd >= 0 && ::syncfs(fd) == 0;
  if (fd >= 0)
    ::close(fd);
  if (!ok)
    throw EFileError("Cannot write " + dir.string());
#else
  (void)dir;
#endif
}

// ---- one mail connection ----

std::string PercentEncode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
      out += static_cast<char>(c);
    else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// One easy handle on one multi handle: every command of a profile's run goes over the one connection it
// logged in on. Its end logs out (QUIT, LOGOUT).
class MailSession {
 public:
  MailSession(const TPqDownConfig& p, bool imap) : profile_(p), pop3_(!imap) {
    net::CurlGlobalInit();
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    const std::string server = Trim(p.pop3server);
    const size_t colon = server.find(':');
    host_ = server.substr(0, colon);
    const std::string port = colon == std::string::npos ? std::string() : server.substr(colon + 1);
    valid_ = !host_.empty() && host_.find_first_of("/@?#%\\ \t[]") == std::string::npos &&
             port.find_first_not_of("0123456789") == std::string::npos;
    base_ = std::string(imap ? "imap" : "pop3") + (p.pop3crypt == 2 ? "s" : "") + "://" + host_ +
            (port.empty() ? "" : ":" + port);
    state_.heartbeat = [] { return Busy().BusyHeartbeat(); };
    // Cancel stops a command only once libcurl has it, never between the report and the hand-over: a
    // command stopped midway closes the connection without QUIT, so the marks of the session stay undone.
    state_.status = [](SocketReason r, const std::string& v, int64_t size) {
      const bool stop = Busy().SocketStatus(r, v, size);
      return stop && r != SocketReason::ResolvingBegin && r != SocketReason::Connect;
    };
    state_.hostPort = server;
    state_.inactivityLimit = std::chrono::milliseconds(std::max(ConfigRec().httptimeout, 10000));
    state_.onHeaderLine = [this](const std::string& line) {
      if (!line.empty())
        lastAnswer_ = line;
    };
  }
  ~MailSession() {
    if (easy_)
      curl_easy_cleanup(easy_);
    if (multi_)
      curl_multi_cleanup(multi_);  // closes the connection: QUIT / LOGOUT
  }
  MailSession(const MailSession&) = delete;
  MailSession& operator=(const MailSession&) = delete;

  bool valid() const { return valid_ && easy_ && multi_; }
  // POP3: the session lost the connection that holds its deletion marks (with the marks go the message
  // numbers they were made under), so it sends nothing more.
  bool reconnected() const { return reconnected_; }
  bool cancelled() const { return state_.stopped(); }

  // One command. path follows the base address ("/", "/3", "/INBOX;UID=7"); custom is the command text
  // (empty: the protocol's own for the address); sink takes the answer's data (none: kept in text).
  // marks: the command marks messages for deletion (POP3 DELE). ignoreCancel: runs even after Cancel
  // (the RSET that drops the marks).
  bool run(const std::string& path, const std::string& custom, bool noBody,
           const std::function<bool(const char*, size_t)>& sink = {}, bool marks = false,
           bool ignoreCancel = false) {
    text.clear();
    // libcurl closes the connection after a failed command; a new one is harmless until marks exist.
    if (lost_ && marks_ && pop3_) {
      reconnected_ = true;
      return false;
    }
    curl_easy_reset(easy_);
    state_.Install(easy_);
    state_.onBody = sink ? sink : [this](const char* d, size_t n) {
      if (text.size() + n > kMaxText)
        return false;
      text.append(d, n);
      return true;
    };
    const std::string url = base_ + path;
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "pop3,pop3s,imap,imaps");
    curl_easy_setopt(easy_, CURLOPT_USERNAME, profile_.pop3user.c_str());
    curl_easy_setopt(easy_, CURLOPT_PASSWORD, profile_.pop3pass.c_str());
    // Explicit TLS is required once asked for: a server without STLS/STARTTLS fails, never clear text.
    curl_easy_setopt(easy_, CURLOPT_USE_SSL,
                     profile_.pop3crypt == 1 ? long(CURLUSESSL_ALL) : long(CURLUSESSL_NONE));
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!HttpCAFile().empty())
      curl_easy_setopt(easy_, CURLOPT_CAINFO, HttpCAFile().c_str());
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
    if (!custom.empty())
      curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, custom.c_str());
    if (noBody)
      curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    const bool expectNew = first_ || lost_;
    if (marks)
      marks_ = true;
    const auto heartbeat = state_.heartbeat;
    const auto status = state_.status;
    if (ignoreCancel) {
      state_.heartbeat = {};
      state_.status = {};
    }
    const CURLcode rc = state_.Run(multi_, easy_);
    state_.heartbeat = heartbeat;
    state_.status = status;
    long connects = 0;
    curl_easy_getinfo(easy_, CURLINFO_NUM_CONNECTS, &connects);
    if (connects > 0 && !expectNew && marks_ && pop3_)
      reconnected_ = true;
    first_ = false;
    lost_ = rc != CURLE_OK;
    error = rc == CURLE_OK ? std::string() : curl_easy_strerror(rc);
    return rc == CURLE_OK && !reconnected_;
  }

  std::string text;   // the answer's data of the last run without a sink
  std::string error;  // libcurl's reason of the last failed run
  const std::string& lastAnswer() const { return lastAnswer_; }

 private:
  static constexpr size_t kMaxText = 16 * 1024 * 1024;
  const TPqDownConfig& profile_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  net::TransferState state_;
  std::string host_, base_;
  std::string lastAnswer_;
  bool pop3_ = false;
  bool valid_ = false;
  bool reconnected_ = false;
  bool first_ = true;
  bool lost_ = false;
  bool marks_ = false;
};

// Streams a message into a file of pq/temp; removed when the object goes.
class TempMessage {
 public:
  explicit TempMessage(const std::string& tag) {
    std::error_code ec;
    fs::create_directories(fs::path(DataDir()) / "pq" / "temp", ec);
    path_ = GetSaveName((fs::path(DataDir()) / "pq" / "temp" / (tag + ".eml")).string());
    out_.open(path_, std::ios::binary | std::ios::trunc);
    if (!out_)
      throw EFileError("Cannot write " + path_);
  }
  ~TempMessage() {
    out_.close();
    std::error_code ec;
    fs::remove(path_, ec);
  }
  std::function<bool(const char*, size_t)> sink(uint64_t limit) {
    return [this, limit](const char* d, size_t n) {
      written_ += n;
      if (written_ > limit)
        return false;  // the server sends more than it announced
      out_.write(d, static_cast<std::streamsize>(n));
      return static_cast<bool>(out_);
    };
  }
  // Closes the file; false when it could not be written.
  bool finish() {
    out_.close();
    return !out_.fail();
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::ofstream out_;
  uint64_t written_ = 0;
};

uint64_t MaxMessageBytes() {
  return static_cast<uint64_t>(std::max(ConfigRec().maxunpack, 1)) * 1024 * 1024;
}

void LoginFailed(const TPqDownConfig& p) {
  MyErrorMessage(_("Unable to connect server: ") + p.pop3server);
}

void StartMailBusy(const TPqDownConfig& p) {
  IBusy& busy = Busy();
  busy.BusyCaption(_("Downloading..."));
  busy.BusyKind(_("... PocketQuery e-mail"));
  busy.BusyValue(_("Login to mailserver: ") + p.pop3server);
}

// The decoded subject of a header block.
std::string HeaderSubject(const std::string& header) {
  GMimeInit();
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(header.data(), header.size()));
  GPtr<GMimeMessage> msg = ParseMessage(stream.get());
  const char* subject = msg ? g_mime_message_get_subject(msg.get()) : nullptr;
  return subject ? subject : "";
}

bool TooLarge(TInfoStats& info, uint64_t size, const std::string& what) {
  if (size <= MaxMessageBytes())
    return false;
  info.AddWarning(_("Mail skipped, larger than the unpack limit: ") + what);
  return true;
}

// A mail's header (its lines up to the first empty one) longer than this is refused before anything parses
// it; real headers take a few kilobytes.
constexpr size_t kMaxHeaderBytes = 1024 * 1024;

void HeaderRefused(TInfoStats& info, const std::string& what) {
  info.AddWarning(_("Mail skipped, its header is larger than 1 MB: ") + what);
}

// Whether the mail file's header ends within the bound, read without the rest of the file.
bool HeaderWithinBound(const std::string& mailFile) {
  std::ifstream in(mailFile, std::ios::binary);
  std::string head(kMaxHeaderBytes + 3, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  if (head.size() <= kMaxHeaderBytes || head[0] == '\n' || head.rfind("\r\n", 0) == 0)
    return true;
  const size_t end = std::min(head.find("\n\n"), head.find("\n\r\n"));
  return end < kMaxHeaderBytes;
}

// Fetches a mail's header. One past the bound is read to its end, so the connection stays in step, but kept
// only up to the bound, and refused.
bool FetchHeader(TInfoStats& info, MailSession& s, const std::string& path, const std::string& command,
                 const std::string& what, std::string& header) {
  header.clear();
  uint64_t total = 0;
  const uint64_t limit = MaxMessageBytes();
  const bool ok = s.run(path, command, false, [&](const char* d, size_t n) {
    total += n;
    if (total > limit)
      return false;
    if (header.size() <= kMaxHeaderBytes)
      header.append(d, std::min(n, kMaxHeaderBytes + 1 - header.size()));
    return true;
  });
  if (ok && header.size() > kMaxHeaderBytes) {
    HeaderRefused(info, what);
    return false;
  }
  return ok;
}

int MaxMailParts() {
  int64_t parts = 0;
  if (!ParseIniInteger(BootSetting("mail", "MaxParts", ""), parts) || parts <= 0)
    return 500;
  return static_cast<int>(std::min<int64_t>(parts, 1000000));
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  std::string w;
  for (char c : text + " ") {
    if (c == ' ') {
      if (!w.empty())
        out.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  for (std::string l : SplitLines(text)) {
    l = Trim(l);
    if (!l.empty())
      out.push_back(l);
  }
  return out;
}

// ---- POP3 ----

std::string g_stateFile;  // the state file of the profile being run

bool popDownMess(TInfoStats& info, MailSession& s, int number, uint64_t size, const TPqDownConfig& p) {
  if (number == 0)
    return false;
  Busy().BusyKind(_("Checking..."));
  if (TooLarge(info, size, p.name + " #" + std::to_string(number)))
    return false;
  const std::string what = p.name + " #" + std::to_string(number);
  std::string header;
  if (!FetchHeader(info, s, "/", "TOP " + std::to_string(number) + " 0", what, header))
    return false;
  std::string name;
  if (!PqSubjectName(HeaderSubject(header), name) || Busy().TestBusy())
    return false;
  Busy().BusyKind(_("Downloading: ") + name);
  TempMessage mail("pop" + std::to_string(number));
  if (!s.run("/" + std::to_string(number), "", false, mail.sink(MaxMessageBytes()))) {
    // A mail the disk refused (full, say) is the user's to know; a broken connection ends it quietly.
    if (!mail.finish())
      throw EFileError("Cannot write " + mail.path());
    return false;
  }
  if (!mail.finish())
    throw EFileError("Cannot write " + mail.path());
  const TMailParts parts = SaveMailParts(info, mail.path(), what);
  if (parts.saved == 0)
    return false;
  // A mail whose parts were not all saved stays on the server.
  if (p.pop3del && parts.leftOut == 0 && !s.run("/" + std::to_string(number), "DELE", true, {}, true))
    return false;
  PqDownSaveLastRun(p);
  return true;
}

}  // namespace

bool PqSubjectName(const std::string& subject, std::string& name) {
  const std::string lower = LowerCase(subject);
  if (lower.find("[geo] pocket query") != std::string::npos) {
    const size_t bracket = lower.find(']');
    const size_t colon = lower.find(':', bracket);
    name = colon == std::string::npos ? std::string() : Trim(subject.substr(colon + 1));
    return true;
  }
  if (lower.find("[gpx]") != std::string::npos) {
    name = Trim(subject.substr(lower.find(']') + 1));
    return true;
  }
  return false;
}

TMailParts SaveMailParts(TInfoStats& info, const std::string& mailFile, const std::string& what) {
  TMailParts result;
  std::error_code ec;
  const uint64_t size = fs::file_size(mailFile, ec);
  if (ec || TooLarge(info, size, what))
    return result;
  if (!HeaderWithinBound(mailFile)) {
    HeaderRefused(info, what);
    return result;
  }
  GMimeInit();
  GError* err = nullptr;
  GPtr<GMimeStream> stream(g_mime_stream_fs_open(mailFile.c_str(), O_RDONLY, 0, &err));
  if (!stream) {
    if (err)
      g_error_free(err);
    return result;
  }
  GPtr<GMimeMessage> msg = ParseMessage(stream.get());
  if (!msg)
    return result;
  WalkState walk;
  walk.dir = fs::path(DataDir()) / "pq";
  walk.maxParts = MaxMailParts();
  g_mime_message_foreach(msg.get(), OnWalk, &walk);
  if (!walk.error.empty())
    throw EFileError(walk.error);
  if (walk.saved > 0)
    SyncFolder(walk.dir);
  if (walk.leftOut > 0)
    info.AddWarning(Format(_("%d attachments not saved, a mail saves at most %d: %s"),
                           {walk.leftOut, walk.maxParts, what}));
  result.saved = walk.saved;
  result.leftOut = walk.leftOut;
  return result;
}

bool PopProcess(TInfoStats& info, const std::string& mailFile) {
  return SaveMailParts(info, mailFile, fs::path(mailFile).filename().string()).saved > 0;
}

int Popfinduidl(const std::vector<std::string>& list, const std::string& uidl) {
  for (size_t i = 0; i < list.size(); ++i) {
    const size_t blank = list[i].find(' ');
    if (blank != std::string::npos && Trim(list[i].substr(blank + 1)) == uidl)
      return static_cast<int>(i);
  }
  return -1;
}

void popuidl(std::vector<std::string>& list) {
  std::error_code ec;
  std::vector<std::string> stored;
  if (fs::is_regular_file(g_stateFile, ec))
    stored = Lines(FileToString(g_stateFile));
  std::vector<std::string> kept;
  for (const std::string& u : stored)
    if (Popfinduidl(list, u) >= 0)
      kept.push_back(u);
  if (kept.size() != stored.size()) {
    std::string text;
    for (const std::string& u : kept)
      text += u + "\r\n";
    StringToFile(text, g_stateFile);
  }
  for (const std::string& u : kept) {
    const int i = Popfinduidl(list, u);
    if (i >= 0)
      list.erase(list.begin() + i);
  }
}

void popadduidl(const std::string& uidl) {
  std::error_code ec;
  std::vector<std::string> stored;
  if (fs::is_regular_file(g_stateFile, ec))
    stored = Lines(FileToString(g_stateFile));
  if (std::find(stored.begin(), stored.end(), uidl) != stored.end())
    return;
  std::string text;
  for (const std::string& u : stored)
    text += u + "\r\n";
  StringToFile(text + uidl + "\r\n", g_stateFile);
}

void PopDown(TInfoStats& info, const TPqDownConfig& p) {
  g_stateFile = PqStateFile(p, ".uidl.txt");
  StartMailBusy(p);
  bool loggedIn = false;
  {
    BusyScope scope;
    MailSession s(p, false);
    if (s.valid() && s.run("/", "NOOP", true)) {
      loggedIn = true;
      IBusy& busy = Busy();
      busy.BusyValue(_("Getting list of messages..."));
      std::map<int, uint64_t> sizes;
      if (s.run("/", "", false))
        for (const std::string& l : Lines(s.text)) {
          const size_t blank = l.find(' ');
          if (blank != std::string::npos)
            sizes[std::atoi(l.c_str())] = std::strtoull(l.c_str() + blank + 1, nullptr, 10);
        }
      const bool haveUidl = !s.reconnected() && s.run("/", "UIDL", false);
      std::vector<std::string> list;
      if (haveUidl) {
        list = Lines(s.text);
        if (p.pop3unread)
          popuidl(list);
      } else {
        for (const auto& [n, size] : sizes)
          list.push_back(std::to_string(n));
      }
      bool cancelled = false;
      for (size_t i = 0; i < list.size() && !s.reconnected(); ++i) {
        busy.BusyProgress(static_cast<int>(i + 1), static_cast<int>(list.size()));
        if (busy.TestBusy()) {
          cancelled = true;
          break;
        }
        const int number = std::atoi(list[i].c_str());
        const bool saved = popDownMess(info, s, number, sizes.count(number) ? sizes[number] : 0, p);
        if (s.cancelled()) {
          cancelled = true;
          break;
        }
        if (saved && haveUidl) {
          const size_t blank = list[i].find(' ');
          if (blank != std::string::npos)
            popadduidl(Trim(list[i].substr(blank + 1)));
        }
      }
      if (s.reconnected())
        info.AddWarning(_("The mail server connection was lost; the profile ends: ") + p.name);
      // The deletion marks of this session are dropped before the connection closes (its QUIT would
      // commit them).
      // The deletion marks are dropped before the connection closes (its QUIT would commit them). A command
      // stopped midway has already dropped the connection without QUIT; the RSET then sends nothing.
      if (cancelled && !s.reconnected())
        s.run("/", "RSET", true, {}, false, true);
    }
  }
  if (!loggedIn)
    LoginFailed(p);
}

// ---- IMAP ----

namespace {

struct ImapInfo {
  bool seen = false;
  uint64_t size = 0;
};

ImapInfo ParseFetchInfo(const std::string& text) {
  ImapInfo info;
  const std::string upper = UpperCase(text);
  const size_t flags = upper.find("FLAGS (");
  if (flags != std::string::npos) {
    const size_t end = upper.find(')', flags);
    info.seen = upper.substr(flags, end - flags).find("\\SEEN") != std::string::npos;
  }
  const size_t size = upper.find("RFC822.SIZE ");
  if (size != std::string::npos)
    info.size = std::strtoull(upper.c_str() + size + 12, nullptr, 10);
  return info;
}

bool ImapDownMess(TInfoStats& stats, MailSession& s, const std::string& folder, uint32_t uid,
                  const TPqDownConfig& p) {
  const std::string id = std::to_string(uid);
  Busy().BusyKind(_("Checking..."));
  if (!s.run(folder, "UID FETCH " + id + " (FLAGS RFC822.SIZE)", false))
    return false;
  const ImapInfo info = ParseFetchInfo(s.text);
  if (TooLarge(stats, info.size, p.name + " UID " + id))
    return false;
  // libcurl fetches with BODY[], which marks the mail read: a mail that was unread is marked unread again
  // unless it was taken.
  bool taken = false;
  auto restore = [&] {
    if (!taken && !info.seen && !s.reconnected())
      s.run(folder, "UID STORE " + id + " -FLAGS (\\Seen)", false);
  };
  const std::string what = p.name + " UID " + id;
  std::string header;
  if (!FetchHeader(stats, s, folder + ";UID=" + id + ";SECTION=HEADER", "", what, header)) {
    restore();
    return false;
  }
  std::string name;
  if (!PqSubjectName(HeaderSubject(header), name) || Busy().TestBusy()) {
    restore();
    return false;
  }
  Busy().BusyKind(_("Downloading: ") + name);
  TempMessage mail("imap" + id);
  if (!s.run(folder + ";UID=" + id, "", false, mail.sink(MaxMessageBytes()))) {
    restore();
    if (!mail.finish())
      throw EFileError("Cannot write " + mail.path());
    return false;
  }
  if (!mail.finish())
    throw EFileError("Cannot write " + mail.path());
  const TMailParts parts = SaveMailParts(stats, mail.path(), what);
  if (parts.saved == 0) {
    restore();
    return false;
  }
  taken = true;
  s.run(folder, "UID STORE " + id + " +FLAGS (\\Seen)", false);
  // A mail whose parts were not all saved stays in the folder.
  if (p.pop3del && parts.leftOut == 0)
    s.run(folder, "UID STORE " + id + " +FLAGS (\\Deleted)", false);
  PqDownSaveLastRun(p);
  return true;
}

}  // namespace

void ImapDown(TInfoStats& info, const TPqDownConfig& p) {
  StartMailBusy(p);
  bool loggedIn = false;
  {
    BusyScope scope;
    MailSession s(p, true);
    if (s.valid() && s.run("/", "NOOP", true)) {
      loggedIn = true;
      IBusy& busy = Busy();
      busy.BusyValue(_("Getting list of messages..."));
      std::string mailbox = Trim(p.pop3mailbox);
      if (mailbox.empty())
        mailbox = "INBOX";
      const std::string folder = "/" + PercentEncode(mailbox);
      std::vector<uint32_t> uids;
      if (s.run(folder, p.pop3unread ? "UID SEARCH UNSEEN" : "UID SEARCH ALL", false))
        for (const std::string& l : Lines(s.text))
          if (l.rfind("* SEARCH", 0) == 0)
            for (const std::string& w : Words(l.substr(8)))
              // A UID is any 32-bit value but 0 (up to ten digits).
              if (w.size() <= 10 && w.find_first_not_of("0123456789") == std::string::npos &&
                  std::stoull(w) <= 0xFFFFFFFFull && std::stoull(w) > 0)
                uids.push_back(static_cast<uint32_t>(std::stoull(w)));
      bool cancelled = false;
      for (size_t i = 0; i < uids.size() && !s.reconnected(); ++i) {
        busy.BusyProgress(static_cast<int>(i + 1), static_cast<int>(uids.size()));
        if (busy.TestBusy()) {
          cancelled = true;
          break;
        }
        ImapDownMess(info, s, folder, uids[i], p);
        if (s.cancelled()) {
          cancelled = true;
          break;
        }
      }
      if (s.reconnected())
        info.AddWarning(_("The mail server connection was lost; the profile ends: ") + p.name);
      else if (!cancelled)
        s.run(folder, "CLOSE", true);
    }
  }
  if (!loggedIn)
    LoginFailed(p);
}

}  // namespace hx
