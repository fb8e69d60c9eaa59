#include "app/gui/instance/instancelink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <cstdio>

namespace hx {
namespace {

constexpr const char* kSocketPrefix = "harlix-";
// A message is the sender's id in decimal and a line feed; longer input is not ours.
constexpr int kMaxMessage = 24;

}  // namespace

TInstanceLink::TInstanceLink(const QString& folder, int64_t id, std::function<void(int64_t)> onReload,
                             QObject* parent)
    : QObject(parent), folder_(folder), id_(id), onReload_(std::move(onReload)) {}

TInstanceLink::~TInstanceLink() {
  if (server_)
    server_->close();  // removes the socket file
}

QString TInstanceLink::DefaultFolder() {
  QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (base.isEmpty())
    base = QDir::tempPath() + QStringLiteral("/harlix-uid%1").arg(::getuid());
  return base + QStringLiteral("/harlix");
}

bool TInstanceLink::folderIsPrivate() const {
  const QByteArray path = QFile::encodeName(folder_);
  struct stat st {};
  return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 077) == 0;
}

// The folder is made only inside a folder of this user's (or the system's), reached through no link of anyone
// else's, and tightened only when it is itself a real folder of this user's: a link planted in a shared
// temporary folder, in its place or above it, must not lead the program to change another file's mode or to
// listen elsewhere.
bool TInstanceLink::prepareFolder() const {
  const auto trusted = [](uid_t owner) { return owner == ::getuid() || owner == 0; };
  const QString parent = QFileInfo(folder_).absolutePath();
  QDir().mkpath(parent);
  struct stat link {};
  struct stat st {};
  const QByteArray parentPath = QFile::encodeName(parent);
  if (::lstat(parentPath.constData(), &link) != 0 || !trusted(link.st_uid) ||
      ::stat(parentPath.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || !trusted(st.st_uid))
    return false;
  const QByteArray path = QFile::encodeName(folder_);
  ::mkdir(path.constData(), 0700);
  const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool mine = ::fstat(fd, &st) == 0 && st.st_uid == ::getuid() && ::fchmod(fd, 0700) == 0;
  ::close(fd);
  return mine;
}

bool TInstanceLink::Start() {
  if (!prepareFolder() || !folderIsPrivate()) {
    std::fprintf(stderr,
                 "Harlix: %s is not a private folder of this user; no messages from other instances\n",
                 qPrintable(folder_));
    return false;
  }
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  const QString name = folder_ + QLatin1Char('/') + QLatin1String(kSocketPrefix) + QString::number(id_);
  QLocalServer::removeServer(name);
  if (!server_->listen(name)) {
    std::fprintf(stderr, "Harlix: cannot listen on %s: %s\n", qPrintable(name),
                 qPrintable(server_->errorString()));
    delete server_;
    server_ = nullptr;
    return false;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      connect(s, &QLocalSocket::readyRead, this, [this, s] {
        if (!s->canReadLine() && s->bytesAvailable() <= kMaxMessage)
          return;
        const int64_t sender = ParseMessage(s->read(kMaxMessage + 1));
        s->disconnectFromServer();
        if (sender >= 0 && sender != id_ && onReload_)
          onReload_(sender);
      });
    }
  });
  return true;
}

int64_t TInstanceLink::ParseMessage(const QByteArray& bytes) {
  if (bytes.size() < 2 || bytes.size() > kMaxMessage || !bytes.endsWith('\n'))
    return -1;
  const QByteArray digits = bytes.left(bytes.size() - 1);
  for (char c : digits)
    if (c < '0' || c > '9')
      return -1;
  bool ok = false;
  const qlonglong v = digits.toLongLong(&ok);
  return ok ? v : -1;
}

int TInstanceLink::ReloadPluginsBroadcast() {
  if (!folderIsPrivate())
    return 0;
  const QString own = QLatin1String(kSocketPrefix) + QString::number(id_);
  int reached = 0;
  const QStringList names =
      QDir(folder_).entryList({QLatin1String(kSocketPrefix) + QLatin1Char('*')}, QDir::System, QDir::Name);
  for (const QString& name : names) {
    if (name == own)
      continue;
    QLocalSocket socket;
    socket.connectToServer(folder_ + QLatin1Char('/') + name);
    if (!socket.waitForConnected(200)) {
      // An instance that ended without closing leaves its socket behind.
      if (socket.error() == QLocalSocket::ConnectionRefusedError)
        QFile::remove(folder_ + QLatin1Char('/') + name);
      continue;
    }
    socket.write(QByteArray::number(static_cast<qlonglong>(id_)) + '\n');
    if (socket.waitForBytesWritten(200))
      ++reached;
    socket.disconnectFromServer();
  }
  return reached;
}

}  // namespace hx
