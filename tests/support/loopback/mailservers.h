#pragma once

// Loopback POP3 and IMAP4 servers for the mail-download tests: one thread per connection on 127.0.0.1, plain,
// STARTTLS/STLS or implicit TLS with the throw-away CA's server certificate. Each records every command line
// it received (the password of a login replaced by "***"), so tests check the client's transcript. They speak
// just the commands the program sends; anything else gets an error answer.

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace hx::test {

class TestCA;

struct MailMessage {
  std::string uidl;             // POP3 UIDL; IMAP: ignored
  uint32_t uid = 0;             // IMAP UID
  std::string content;          // the whole message, CR LF lines
  std::set<std::string> flags;  // IMAP flags, e.g. "\\Seen"
  bool deleted = false;         // POP3: marked in this session; IMAP: expunged on CLOSE
};

class MailServerBase {
 public:
  enum class Tls { None, StartTls, Implicit };
  virtual ~MailServerBase();
  MailServerBase(const MailServerBase&) = delete;
  MailServerBase& operator=(const MailServerBase&) = delete;

  int port() const { return port_; }
  // "<host>:<port>" as a profile names the server.
  std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> commands() const;
  int connections() const { return connections_.load(); }
  std::vector<MailMessage> messages() const;
  void setMessages(std::vector<MailMessage> m);
  // Each line of a RETR or FETCH answer is delayed this long (for Cancel mid-transfer).
  std::atomic<int> delayMs{0};
  // After this many commands of one connection, the connection is dropped without answer (-1: never).
  std::atomic<int> dropAfter{-1};

  class Conn;

 protected:
  MailServerBase(Tls tls, const TestCA* ca, std::string user, std::string pass);
  void start();
  virtual void session(Conn& c) = 0;
  void record(const std::string& line);
  bool loginOk(const std::string& user, const std::string& pass) const {
    return user == user_ && pass == pass_;
  }
  bool startTls(Conn& c);

  Tls tls_;
  std::string certFile_, keyFile_;
  std::string user_, pass_;
  mutable std::mutex mutex_;
  std::vector<MailMessage> messages_;

 private:
  void acceptLoop();

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::vector<std::string> commands_;
  std::vector<int> clientFds_;
  std::vector<std::thread> threads_;
  std::thread acceptThread_;
  void* ctx_ = nullptr;  // SSL_CTX
};

// POP3: CAPA, STLS, USER, PASS, STAT, LIST, UIDL (unless disabled), TOP, RETR, DELE, RSET, NOOP, QUIT.
// Deletions are committed only by QUIT.
class MiniPop3Server : public MailServerBase {
 public:
  MiniPop3Server(std::vector<MailMessage> messages, std::string user, std::string pass, Tls tls = Tls::None,
                 const TestCA* ca = nullptr);
  ~MiniPop3Server() override;
  bool uidl = true;
  // Offers STLS in CAPA and accepts it (only with Tls::StartTls).
  bool offerStls = true;

 protected:
  void session(Conn& c) override;
};

// IMAP4rev1: CAPABILITY, STARTTLS, LOGIN, SELECT, EXAMINE, UID SEARCH, SEARCH, UID FETCH (FLAGS, RFC822.SIZE,
// BODY[...] and BODY.PEEK[...] of HEADER or the whole message), UID STORE +FLAGS/-FLAGS, CLOSE, EXPUNGE,
// NOOP, LOGOUT, over folders named in `folders` (messages live in the first one).
class MiniImapServer : public MailServerBase {
 public:
  MiniImapServer(std::vector<MailMessage> messages, std::string user, std::string pass, Tls tls = Tls::None,
                 const TestCA* ca = nullptr);
  ~MiniImapServer() override;
  std::vector<std::string> folders{"INBOX"};
  bool offerStartTls = true;

 protected:
  void session(Conn& c) override;
};

}  // namespace hx::test
