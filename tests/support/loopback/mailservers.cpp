#include "tests/support/loopback/mailservers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "tests/support/loopback.h"

namespace hx::test {

// One client connection, plain or TLS.
class MailServerBase::Conn {
 public:
  // Borrows the descriptor: the connection thread closes it after this object is gone, so the
  // destructor can still send the TLS close notice.
  Conn(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop) {}
  ~Conn() {
    if (ssl_) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
  }
  // Runs the server's handshake on a connection that may already have carried plain text. From
  // here on readLine and send go through TLS; after a failure the callers end the session.
  bool tls(SSL_CTX* ctx) {
    ssl_ = SSL_new(ctx);
    SSL_set_fd(ssl_, fd_);
    return SSL_accept(ssl_) == 1;
  }
  bool isTls() const { return ssl_ != nullptr; }
  // Returns one line without its CR LF; a bare LF does not end a line. Bytes beyond it stay
  // buffered for the next call. False means the peer closed, reading failed or the server is
  // stopping.
  bool readLine(std::string& line) {
    for (;;) {
      size_t eol = buf_.find("\r\n");
      if (eol != std::string::npos) {
        line = buf_.substr(0, eol);
        buf_.erase(0, eol + 2);
        return true;
      }
      char tmp[4096];
      // TLS may hold decrypted bytes that poll on the socket can't see. Without this check the
      // loop could wait for traffic although the rest of the line is already here.
      if (!(ssl_ && SSL_pending(ssl_) > 0)) {
        pollfd p{fd_, POLLIN, 0};
        int r = 0;
        // Waits in 50 ms slices, so a stop request is noticed even when the client stays silent.
        while (!stop_ && (r = poll(&p, 1, 50)) == 0) {
        }
        if (stop_ || r < 0)
          return false;
      }
      const int n =
          ssl_ ? SSL_read(ssl_, tmp, sizeof tmp) : static_cast<int>(::recv(fd_, tmp, sizeof tmp, 0));
      if (n <= 0)
        return false;
      buf_.append(tmp, static_cast<size_t>(n));
    }
  }
  // Repeats until the data is out, since one call may take only a part. On the plain path
  // MSG_NOSIGNAL makes a closed peer an error instead of a SIGPIPE.
  bool send(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      const int n = ssl_
                        ? SSL_write(ssl_, data.data() + done, static_cast<int>(data.size() - done))
                        : static_cast<int>(::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL));
      if (n <= 0)
        return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  bool line(const std::string& text) { return send(text + "\r\n"); }

 private:
  int fd_;
  const std::atomic<bool>& stop_;
  SSL* ssl_ = nullptr;
  std::string buf_;
};

namespace {

std::vector<std::string> Words(const std::string& line) {
  // Blank-separated, double-quoted words kept together (quotes removed, \" and \\ unescaped).
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ')
      ++i;
    if (i >= line.size())
      break;
    std::string w;
    // Inside quotes a backslash takes the next character literally, so "a\"b c" gives the one word
    // a"b c. A pair of quotes with nothing between them still counts as an empty word.
    if (line[i] == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size())
          ++i;
        w += line[i];
      }
      // Steps over the closing quote. When it is missing the index merely ends past the line,
      // which stops the outer loop.
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ')
        w += line[i++];
    }
    out.push_back(w);
  }
  return out;
}

std::string Upper(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string HeaderOf(const std::string& content) {
  // The four characters of the separator are kept, so the header ends with its blank line. Content
  // without a blank line is treated as header throughout.
  const size_t end = content.find("\r\n\r\n");
  return end == std::string::npos ? content : content.substr(0, end + 4);
}

// Dot-stuffed multi-line body of a POP3 answer.
std::string Stuffed(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  std::string l;
  // Lines may end in LF or CR LF and leave with CR LF, also a last line that had no ending. A
  // leading dot is doubled, ".x" becoming "..x", so that text is not taken for the lone dot that
  // ends an answer. That final dot is added by the caller.
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r')
      l.pop_back();
    if (!l.empty() && l[0] == '.')
      out += ".";
    out += l + "\r\n";
  }
  return out;
}

}  // namespace

// Prepares TLS only and does not listen yet. The derived constructor calls start() itself, so that
// the accept thread can reach the derived session.
MailServerBase::MailServerBase(Tls tls, const TestCA* ca, std::string user, std::string pass)
    : tls_(tls), user_(std::move(user)), pass_(std::move(pass)) {
  if (tls_ != Tls::None) {
    if (!ca)
      throw std::runtime_error("a TLS mail server needs the test CA");
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_chain_file(ctx, ca->certFile().c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, ca->keyFile().c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("cannot load the test certificate");
    ctx_ = ctx;
  }
}

MailServerBase::~MailServerBase() {
  stop_ = true;
  if (listenFd_ >= 0)
    shutdown(listenFd_, SHUT_RDWR);
  // Joined first because the accept thread adds to the lists walked below.
  if (acceptThread_.joinable())
    acceptThread_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Wakes threads that are blocked in a read, a write or a handshake, where the stop flag isn't
    // looked at.
    for (int fd : clientFds_)
      shutdown(fd, SHUT_RDWR);
  }
  // Joined without the mutex, which sessions take for recording commands and using messages. The
  // TLS context is freed only once these threads are done with it.
  for (std::thread& t : threads_)
    if (t.joinable())
      t.join();
  if (listenFd_ >= 0)
    close(listenFd_);
  if (ctx_)
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

void MailServerBase::start() {
  listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
  // Zeroing the address leaves the port at 0, so the system chooses a free one; getsockname then
  // tells which.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd_, 8) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  port_ = ntohs(a.sin_port);
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

void MailServerBase::acceptLoop() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0)
      continue;
    const int fd = accept(listenFd_, nullptr, nullptr);
    if (fd < 0)
      continue;
    ++connections_;
    std::lock_guard<std::mutex> lock(mutex_);
    clientFds_.push_back(fd);
    threads_.emplace_back([this, fd] {
      {
        // The inner block destroys the Conn before the descriptor is closed. An implicit TLS
        // handshake runs here on the connection's own thread, so a slow client doesn't keep others
        // from being accepted; if it fails, no session starts.
        Conn c(fd, stop_);
        if (tls_ != Tls::Implicit || c.tls(static_cast<SSL_CTX*>(ctx_)))
          session(c);
      }
      close(fd);
    });
  }
}

// Call it only after the go-ahead line has been sent in plain text, since the client begins its
// handshake on reading that line.
bool MailServerBase::startTls(Conn& c) {
  return tls_ == Tls::StartTls && c.tls(static_cast<SSL_CTX*>(ctx_));
}

// Takes the mutex itself, so it must not be called with the mutex held.
void MailServerBase::record(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.push_back(line);
}

std::vector<std::string> MailServerBase::commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

std::vector<MailMessage> MailServerBase::messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

// An IMAP session sees the new list at its next command; a POP3 session that is already running
// keeps the copy it began with.
void MailServerBase::setMessages(std::vector<MailMessage> m) {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_ = std::move(m);
}

// ---- POP3 ----

MiniPop3Server::MiniPop3Server(std::vector<MailMessage> messages, std::string user, std::string pass, Tls tls,
                               const TestCA* ca)
    : MailServerBase(tls, ca, std::move(user), std::move(pass)) {
  messages_ = std::move(messages);
  start();
}

MiniPop3Server::~MiniPop3Server() = default;

void MiniPop3Server::session(Conn& c) {
  // The copy keeps message numbers fixed for the session. Deletions are only marked: after DELE 2
  // of three messages, LIST still shows 1 and 3.
  std::vector<MailMessage> msgs = messages();
  std::vector<bool> marked(msgs.size(), false);
  std::string user;
  bool authed = false;
  int count = 0;
  c.line("+OK Loopback POP3 ready");
  std::string line;
  while (c.readLine(line)) {
    const std::vector<std::string> w = Words(line);
    const std::string cmd = w.empty() ? "" : Upper(w[0]);
    // The password is masked in the record, so tests can compare commands without it.
    record(cmd == "PASS" ? "PASS ***" : line);
    // With dropAfter at 2, two commands are answered and the third is recorded but ends the
    // connection without an answer. A negative value turns this off.
    if (dropAfter >= 0 && ++count > dropAfter)
      return;
    // Turns the word at position i into an index from 0. A missing, non-numeric, out-of-range or
    // already marked number gives -1.
    auto msgAt = [&](size_t i) -> int {
      if (w.size() <= i)
        return -1;
      const int n = std::atoi(w[i].c_str());
      return n >= 1 && n <= static_cast<int>(msgs.size()) && !marked[n - 1] ? n - 1 : -1;
    };
    if (cmd == "CAPA") {
      std::string caps = "+OK\r\nUSER\r\nTOP\r\n";
      if (uidl)
        caps += "UIDL\r\n";
      // Offered only while the connection is still plain; the STLS branch below tests the same
      // conditions, so offer and acceptance agree.
      if (tls_ == Tls::StartTls && offerStls && !c.isTls())
        caps += "STLS\r\n";
      c.send(caps + ".\r\n");
    } else if (cmd == "STLS" && tls_ == Tls::StartTls && offerStls && !c.isTls()) {
      c.line("+OK Begin TLS");
      if (!startTls(c))
        return;
    } else if (cmd == "USER" && w.size() > 1) {
      user = w[1];
      c.line("+OK");
    } else if (cmd == "PASS" && w.size() > 1) {
      // Uses the raw line after "PASS " and not the split words, so blanks and quotes in a
      // password survive.
      authed = loginOk(user, line.substr(5));
      c.line(authed ? "+OK logged in" : "-ERR [AUTH] invalid login");
    } else if (cmd == "QUIT") {
      // Marked messages are removed only by a QUIT after login. A connection that is dropped
      // leaves the shared mailbox as it was.
      if (authed) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<MailMessage> kept;
        for (size_t i = 0; i < msgs.size(); ++i)
          if (!marked[i])
            kept.push_back(msgs[i]);
        messages_ = kept;
      }
      c.line("+OK bye");
      // Guards the branches below; the ones above must work before login.
      return;
    } else if (!authed) {
      c.line("-ERR not logged in");
    } else if (cmd == "STAT") {
      c.line("+OK " + std::to_string(msgs.size()) + " 0");
    } else if (cmd == "LIST" || (cmd == "UIDL" && uidl)) {
      // With a number the answer is one line for that message; without one it is a list that
      // leaves out marked messages and ends with a dot.
      if (w.size() > 1) {
        const int n = msgAt(1);
        if (n < 0)
          c.line("-ERR no such message");
        else
          c.line("+OK " + w[1] + " " +
                 (cmd == "LIST" ? std::to_string(msgs[n].content.size()) : msgs[n].uidl));
        continue;
      }
      std::string out = "+OK\r\n";
      for (size_t i = 0; i < msgs.size(); ++i)
        if (!marked[i])
          out += std::to_string(i + 1) + " " +
                 (cmd == "LIST" ? std::to_string(msgs[i].content.size()) : msgs[i].uidl) + "\r\n";
      c.send(out + ".\r\n");
    } else if (cmd == "TOP" || cmd == "RETR") {
      const int n = msgAt(1);
      if (n < 0) {
        c.line("-ERR no such message");
        continue;
      }
      // TOP sends just the header with its blank line; the line count in the command is not read.
      const std::string text = cmd == "TOP" ? HeaderOf(msgs[n].content) : msgs[n].content;
      c.line("+OK");
      std::istringstream in(Stuffed(text));
      std::string l;
      bool ok = true;
      while (ok && std::getline(in, l)) {
        // The delay applies to each line, which makes a download slow enough to observe or
        // interrupt.
        if (delayMs > 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
        // Splitting at LF left the CR on the line, so adding LF alone restores CR LF.
        ok = c.send(l + "\n");
      }
      c.send(".\r\n");
    } else if (cmd == "DELE") {
      const int n = msgAt(1);
      if (n < 0) {
        c.line("-ERR no such message");
        continue;
      }
      marked[n] = true;
      c.line("+OK marked");
    } else if (cmd == "RSET") {
      std::fill(marked.begin(), marked.end(), false);
      c.line("+OK");
    } else if (cmd == "NOOP") {
      c.line("+OK");
    } else {
      c.line("-ERR unknown command");
    }
  }
}

// ---- IMAP ----

MiniImapServer::MiniImapServer(std::vector<MailMessage> messages, std::string user, std::string pass, Tls tls,
                               const TestCA* ca)
    : MailServerBase(tls, ca, std::move(user), std::move(pass)) {
  messages_ = std::move(messages);
  start();
}

MiniImapServer::~MiniImapServer() = default;

void MiniImapServer::session(Conn& c) {
  bool authed = false;
  bool selected = false, readOnly = false;
  int count = 0;
  c.line("* OK Loopback IMAP4rev1 ready");
  std::string line;
  // Finds the position of a UID in the shared list, or -1. It doesn't lock, so the caller must
  // hold the mutex, also for as long as it uses the position.
  auto seq = [this](uint32_t uid) {
    for (size_t i = 0; i < messages_.size(); ++i)
      if (messages_[i].uid == uid)
        return static_cast<int>(i);
    return -1;
  };
  // Gives the parenthesised form, "()" for a message without flags.
  auto flagText = [](const MailMessage& m) {
    std::string f;
    for (const std::string& x : m.flags)
      f += (f.empty() ? "" : " ") + x;
    return "(" + f + ")";
  };
  while (c.readLine(line)) {
    std::vector<std::string> w = Words(line);
    if (w.size() < 2) {
      c.line("* BAD empty");
      continue;
    }
    const std::string tag = w[0];
    std::string cmd = Upper(w[1]);
    // Only a complete LOGIN has its password masked; the tag and user name stay visible.
    record(cmd == "LOGIN" && w.size() > 3 ? tag + " LOGIN " + w[2] + " ***" : line);
    if (dropAfter >= 0 && ++count > dropAfter)
      return;
    bool uid = false;
    if (cmd == "UID" && w.size() > 2) {
      uid = true;
      // Removing the word UID lets both forms share the branches below: "a5 UID FETCH 7 FLAGS"
      // becomes "a5 FETCH 7 FLAGS", so the message number is at index 2 either way.
      w.erase(w.begin() + 1);
      cmd = Upper(w[1]);
    }
    const std::string ok = tag + " OK " + cmd + " completed";
    if (cmd == "CAPABILITY") {
      std::string caps = "* CAPABILITY IMAP4rev1";
      if (tls_ == Tls::StartTls && offerStartTls && !c.isTls())
        caps += " STARTTLS";
      c.line(caps);
      c.line(ok);
    } else if (cmd == "STARTTLS" && tls_ == Tls::StartTls && offerStartTls && !c.isTls()) {
      // This line must go out in plain text before the handshake starts.
      c.line(ok);
      if (!startTls(c))
        return;
    } else if (cmd == "LOGIN" && w.size() > 3) {
      authed = loginOk(w[2], w[3]);
      c.line(authed ? ok : tag + " NO [AUTHENTICATIONFAILED] Invalid credentials");
    } else if (cmd == "LOGOUT") {
      c.line("* BYE");
      c.line(ok);
      return;
    } else if (cmd == "NOOP") {
      c.line(ok);
    } else if (!authed) {
      c.line(tag + " NO not logged in");
    } else if ((cmd == "SELECT" || cmd == "EXAMINE") && w.size() > 2) {
      if (std::find(folders.begin(), folders.end(), w[2]) == folders.end()) {
        c.line(tag + " NO no such mailbox");
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      // Only the first folder holds the messages; any other known folder can be selected but
      // appears empty.
      selected = w[2] == folders.front();
      readOnly = cmd == "EXAMINE";
      c.line("* " + std::to_string(selected ? messages_.size() : 0) + " EXISTS");
      c.line("* FLAGS (\\Seen \\Deleted)");
      c.line(tag + (readOnly ? " OK [READ-ONLY] " : " OK [READ-WRITE] ") + cmd + " completed");
    } else if (cmd == "SEARCH" && w.size() > 2) {
      std::lock_guard<std::mutex> lock(mutex_);
      const std::string crit = Upper(w[2]);
      std::string out = "* SEARCH";
      // With UIDs 10 and 20 and only the second unread, UID SEARCH UNSEEN answers 20 and plain
      // SEARCH UNSEEN answers 2. Criteria other than ALL and UNSEEN find nothing.
      for (size_t i = 0; selected && i < messages_.size(); ++i)
        if (crit == "ALL" || (crit == "UNSEEN" && !messages_[i].flags.count("\\Seen")))
          out += " " + std::to_string(uid ? messages_[i].uid : i + 1);
      c.line(out);
      c.line(ok);
    } else if (cmd == "FETCH" && uid && w.size() > 3) {
      // A unique_lock, because it is released before the slow part of a body download.
      std::unique_lock<std::mutex> lock(mutex_);
      const int i = selected ? seq(static_cast<uint32_t>(std::stoul(w[2]))) : -1;
      if (i < 0) {
        c.line(ok);  // a UID that is gone answers nothing
        continue;
      }
      MailMessage& m = messages_[i];
      // Takes the request from the raw line, as it may contain blanks and brackets. It is not
      // parsed, only searched for a few words.
      const std::string item = Upper(line.substr(line.find(w[2]) + w[2].size() + 1));
      const std::string head = "* " + std::to_string(i + 1) + " FETCH (UID " + std::to_string(m.uid);
      if (item.find("BODY") == std::string::npos) {
        c.line(head + " FLAGS " + flagText(m) + " RFC822.SIZE " + std::to_string(m.content.size()) + ")");
        c.line(ok);
        continue;
      }
      const bool header = item.find("HEADER") != std::string::npos;
      const bool peek = item.find("BODY.PEEK") != std::string::npos;
      // Fetching a body marks the message as read unless the client asked to peek or opened the
      // folder with EXAMINE.
      if (!peek && !readOnly)
        m.flags.insert("\\Seen");
      const std::string text = header ? HeaderOf(m.content) : m.content;
      const std::string section = header ? "BODY[HEADER]" : "BODY[]";
      const int delay = delayMs;
      // From here on only the local copies are used: another session may change the list, which
      // would leave m dangling. The lock is not held through the delays, so other sessions and
      // tests can go on.
      lock.unlock();
      // The number in braces tells the client how many bytes follow, so it must equal what the
      // loop sends. A text of 600 bytes goes out as 256, 256 and 88, with the delay before each
      // piece.
      c.send(head + " " + section + " {" + std::to_string(text.size()) + "}\r\n");
      for (size_t at = 0; at < text.size(); at += 256) {
        if (delay > 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        if (!c.send(text.substr(at, 256)))
          return;
      }
      c.line(")");
      c.line(ok);
    } else if (cmd == "STORE" && uid && w.size() > 4) {
      std::lock_guard<std::mutex> lock(mutex_);
      // A folder opened with EXAMINE is treated like an unknown UID, so its flags can't change.
      const int i = selected && !readOnly ? seq(static_cast<uint32_t>(std::stoul(w[2]))) : -1;
      if (i < 0) {
        c.line(tag + " NO cannot store");
        continue;
      }
      const std::string op = Upper(w[3]);
      for (size_t k = 4; k < w.size(); ++k) {
        std::string f = w[k];
        // Words splits "(\Seen \Deleted)" at the blank, which leaves a bracket on the outer flags;
        // both kinds are removed before the flag is used.
        f.erase(std::remove(f.begin(), f.end(), '('), f.end());
        f.erase(std::remove(f.begin(), f.end(), ')'), f.end());
        // Only the beginning is compared, so +FLAGS.SILENT works like +FLAGS.
        if (op.rfind("+FLAGS", 0) == 0)
          messages_[i].flags.insert(f);
        else if (op.rfind("-FLAGS", 0) == 0)
          messages_[i].flags.erase(f);
      }
      c.line("* " + std::to_string(i + 1) + " FETCH (UID " + std::to_string(messages_[i].uid) + " FLAGS " +
             flagText(messages_[i]) + ")");
      c.line(ok);
    } else if (cmd == "CLOSE" || cmd == "EXPUNGE") {
      std::lock_guard<std::mutex> lock(mutex_);
      // Both commands remove the messages flagged \Deleted unless the folder is read-only; CLOSE
      // also leaves the folder. Later messages move up, so their sequence numbers change while
      // their UIDs stay.
      if (selected && !readOnly)
        messages_.erase(std::remove_if(messages_.begin(), messages_.end(),
                                       [](const MailMessage& m) { return m.flags.count("\\Deleted") > 0; }),
                        messages_.end());
      if (cmd == "CLOSE")
        selected = false;
      c.line(ok);
    } else {
      c.line(tag + " BAD unknown command");
    }
  }
}

}  // namespace hx::test
