#include "services/gui/testform.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHostAddress>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "core/base/appstate.h"
#include "core/base/messages.h"
#include "core/db/geodb.h"
#include "core/env/files.h"
#include "core/util/codes.h"
#include "core/util/crypto.h"
#include "core/util/dates.h"
#include "core/util/delphifmt.h"
#include "core/util/htmlentities.h"
#include "core/util/i18n.h"
#include "core/util/regex.h"
#include "presentation/imagejpeg.h"
#include "services/gclive/gcliveconfig.h"
#include "services/gclive/gclivefunc.h"
#include "services/gclive/gcliverest.h"

namespace hx {

namespace fs = std::filesystem;

namespace {

QString q(const char* text) {
  return QString::fromUtf8(_(text));
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    throw std::runtime_error(_("Cannot open file: ") + file.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out)
    throw std::runtime_error(_("Cannot write file: ") + file.string());
}

TSQLiteDatabase& openDb() {
  if (!CacheDB)
    throw std::runtime_error(_("No database is open."));
  return *CacheDB;
}

std::string hexDump(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

// The sums of one group of stored texts: all of them, and those that packing made longer.
struct TPackSums {
  long long packed = 0, unpacked = 0, wastePacked = 0, wasteUnpacked = 0;
};

TPackSums packSums(TSQLiteDatabase& db, const std::string& sql) {
  TPackSums s;
  auto t = db.GetTable(sql);
  while (!t->Eof()) {
    const std::string_view stored = t->FieldAsView(0);
    const long long packed = static_cast<long long>(stored.size());
    const long long unpacked = static_cast<long long>(zDecompress(stored).size());
    s.packed += packed;
    s.unpacked += unpacked;
    if (unpacked < packed) {
      s.wastePacked += packed;
      s.wasteUnpacked += unpacked;
    }
    t->Next();
  }
  return s;
}

}  // namespace

int CheckedDiv(int a, int b) {
  if (b == 0)
    throw EDivByZero();
  return a / b;
}

std::string DevTestDir() {
  const fs::path dir = fs::path(DataDir()) / "devtest";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec)
    throw std::runtime_error(_("Cannot create folder: ") + dir.string() + " (" + ec.message() + ")");
  return dir.string();
}

bool IsLoopbackUrl(const std::string& url) {
  const QUrl u(QString::fromStdString(url));
  const QString host = u.host();
  if (host.isEmpty())
    return false;
  if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
    return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

TTestForm::TTestForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TestForm"));
  setWindowTitle(q("Developer tests"));
  resize(900, 640);
  Label1 =
      new QLabel(q("This is internal developer tools. Do not press any button and close this form, please!"));
  QFont f = Label1->font();
  f.setBold(true);
  Label1->setFont(f);
  Label1->setStyleSheet(QStringLiteral("color: red"));
  Memo1 = new QPlainTextEdit;
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo2 = new QPlainTextEdit;
  Memo2->setObjectName(QStringLiteral("Memo2"));
  for (QPlainTextEdit* m : {Memo1, Memo2}) {
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  }
  BusyFrame = new QProgressBar;
  BusyFrame->setObjectName(QStringLiteral("BusyFrame"));
  BusyFrame->setTextVisible(false);
  BusyFrame->setMaximumWidth(92);
  BusyFrame->hide();

  auto* grid = new QGridLayout;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addLayout(grid);
  layout->addWidget(Memo1, 1);
  layout->addWidget(Memo2, 1);

  addButton(QStringLiteral("Compress"), [this] { CompressClick(); });
  addButton(QStringLiteral("DBdebug"), [this] { DBdebugClick(); });
  addButton(QStringLiteral("VisGen"), [this] { VisGenClick(); });
  addButton(QStringLiteral("img"), [this] { imgClick(); });
  addButton(QStringLiteral("Button15"), [this] { Button15Click(); });
  // No real division by zero: C++ leaves it undefined. The program's own division error goes to the same
  // error box as any other failure of an action, and the window stays usable.
  addButton(QStringLiteral("Exception"), [this] { memo1(std::to_string(CheckedDiv(counter, 0))); });
  addButton(QStringLiteral("num2id"), [this] { num2idClick(); });
  addButton(QStringLiteral("Button3"), [this] { Button3Click(); });
  addButton(QStringLiteral("Button21"), [this] { Button21Click(); });
  addButton(QStringLiteral("Button22"), [this] { Button22Click(); });
  addButton(QStringLiteral("HimXML"), [] {});
  addButton(QStringLiteral("start"), [this] {
    BusyFrame->setRange(0, 0);
    BusyFrame->show();
  });
  addButton(QStringLiteral("stop"), [this] { BusyFrame->hide(); });
  addButton(QStringLiteral("Button27"), [this] { Button27Click(); });
  addButton(
      QStringLiteral("Button28"), [this] { Button28Click(); }, true);
  addButton(
      QStringLiteral("Button29"), [this] { Button29Click(); }, true);
  addButton(
      QStringLiteral("API dict"), [this] { ApiDictClick(); }, true);
  int i = 0;
  // Laid out in the order of creation, eight to a row.
  for (QPushButton* b : findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
    grid->addWidget(b, i / 8, i % 8);
    ++i;
  }
  grid->addWidget(BusyFrame, i / 8, i % 8);
}

TTestForm::~TTestForm() {
  if (hooked_ && CacheDB)
    CacheDB->SetOnQuery(nullptr);
}

QPushButton* TTestForm::button(const QString& caption) const {
  return buttons_.value(caption, nullptr);
}

void TTestForm::addButton(const QString& caption, std::function<void()> fn, bool api) {
  auto* b = new QPushButton(caption, this);
  b->setObjectName(caption);
  buttons_.insert(caption, b);
  if (api && !IsLoopbackUrl(GetApi1Url())) {
    // Real requests (Button29 writes final coordinates of a real cache) only against a local stand-in.
    b->setEnabled(false);
    b->setToolTip(
        q("Only against a local test service: set ApiUrl of [gclive] in harlixboot.ini to a "
          "loopback address (127.0.0.1)."));
  }
  connect(b, &QPushButton::clicked, this, [fn = std::move(fn)] {
    try {
      fn();
    } catch (const std::exception& e) {
      MyErrorMessage(e.what());
    }
  });
}

void TTestForm::memo1(const std::string& line) {
  Memo1->appendPlainText(QString::fromStdString(line));
}

void TTestForm::memo2(const std::string& line) {
  Memo2->appendPlainText(QString::fromStdString(line));
}

void TTestForm::CompressClick() {
  TSQLiteDatabase& db = openDb();
  const std::pair<const char*, const char*> groups[] = {
      {"GeoLog", "SELECT logtext FROM geolog"},
      {"LongDesc", "SELECT longdesc FROM geolist"},
      {"ShortDesc", "SELECT shortdesc FROM geolist"},
  };
  for (const auto& g : groups) {
    const TPackSums s = packSums(db, g.second);
    memo1(g.first);
    memo1("Compressed: " + std::to_string(s.packed));
    memo1("Decompressed: " + std::to_string(s.unpacked));
    memo1("Ratio: " + std::to_string(s.unpacked > 0 ? s.packed * 100 / s.unpacked : 0));
    memo1("Unwanted Compressed: " + std::to_string(s.wastePacked));
    memo1("Unwanted Decompressed: " + std::to_string(s.wasteUnpacked));
    memo1("Unwanted waste: " + std::to_string(s.wastePacked - s.wasteUnpacked));
  }
}

void TTestForm::DBdebugClick() {
  openDb().SetOnQuery([this](TSQLiteDatabase&, const std::string& sql) {
    memo2(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd hh:mm:ss.zzz")).toStdString() + " " +
          sql);
  });
  hooked_ = true;
}

void TTestForm::VisGenClick() {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(DevTestDir())) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (e.is_regular_file() && ext == ".bmp")
      files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::string name = QString::fromStdString(file.stem().string()).toLower().toStdString();
    std::string quoted;
    for (char c : name)
      quoted += c == '\'' ? std::string("''") : std::string(1, c);
    memo1("  if value = '" + quoted + "' then");
    memo1("    harlix_visdata := decodebase64(");
    memo1("      '" + EncodeBase64(readFile(file)) + "');");
  }
}

void TTestForm::imgClick() {
  const fs::path dir = DevTestDir();
  writeFile(dir / "y.jpg", ImageExifRemove(readFile(dir / "x.jpg")));
}

void TTestForm::Button15Click() {
  TSQLiteDatabase& db = openDb();
  const std::string stored = db.GetTableString("SELECT longdesc FROM geolist WHERE key = 37186");
  writeFile(fs::path(DevTestDir()) / "l.txt",
            QString::fromStdString(zDecompress(stored)).trimmed().toStdString());
}

void TTestForm::num2idClick() {
  const std::pair<std::int64_t, const char*> samples[] = {
      {255, "GCFF"}, {65535, "GCFFFF"}, {65536, "GCG000"}, {1000000, "GC1GBC0"}};
  for (const auto& [n, expected] : samples) {
    const std::string digits = num2id(n);
    memo1(std::to_string(n) + " GC" + digits + " " + expected + " " + std::to_string(id2num(digits)));
  }
}

void TTestForm::Button3Click() {
  for (const char* utc : {"2013-09-18T04:30:00Z", "2013-09-17T19:00:00Z"})
    memo1(std::string(utc) + " " +
          FormatDateTime("yyyy-mm-dd hh:nn:ss", UTCtoTimezone(xmldate(utc), "America/Los_Angeles")));
}

void TTestForm::Button21Click() {
  const std::string sample = "01&amp;23&#55357;&#56835;45";
  const std::string decoded = UTF8HTMLDecode(sample);
  memo1(decoded);
  memo1(hexDump(decoded));
  std::vector<std::string> states;
  openDb().GetTableStrings("SELECT DISTINCT state FROM geocache", states);
  for (const std::string& s : states)
    memo2(s);
  memo1(RegexReplace("(\\d+)\\.(\\d+)", "Harlix 1.2.3", "$2.$1"));
}

void TTestForm::Button22Click() {
  QElapsedTimer timer;
  timer.start();
  const int64_t n =
      openDb().GetTableValue("SELECT count(*) FROM geolog WHERE unzlib(logtext) LIKE '%Harlix%'");
  memo1(std::to_string(n) + " " + std::to_string(timer.elapsed()) + " ms");
}

void TTestForm::Button27Click() {
  const std::string code = "GC45ABC8";
  QElapsedTimer timer;
  timer.start();
  size_t sink = 0;
  for (int i = 0; i <= 100000; ++i)
    sink += GetAttachDir(code).size();
  const qint64 t1 = timer.restart();
  for (int i = 0; i <= 100000; ++i)
    sink += (fs::path(DataDir()) / "attach" / std::string(1, code.back()) / code).string().size();
  const qint64 t2 = timer.elapsed();
  memo1("t1= " + std::to_string(t1) + " t2= " + std::to_string(t2) + " (" + std::to_string(sink) + ")");
}

void TTestForm::Button28Click() {
  std::vector<std::string> codes = {"GC1", "GC8HYH9"};
  for (const std::string& c : codes)
    memo1(c);
  GCLexistsGC(codes);
  for (const std::string& c : codes)
    memo1("exists: " + c);
}

void TTestForm::Button29Click() {
  const char* bodies[] = {R"({"latitude":50.1,"longitude":14.5})", R"({"latitude":50.2,"longitude":14.6})"};
  for (const char* body : bodies) {
    std::string answer;
    const int status = GCliveRest("POST", "v1/geocaches/GC8HYH9/finalcoordinates?fields=name,state", body,
                                  "application/json", answer);
    memo1(std::to_string(status));
    memo1(answer);
  }
}

void TTestForm::ApiDictClick() {
  for (const char* path : {"v1/geocachetypes", "v1/attributes", "v1/geocachelogtypes", "v1/trackablelogtypes",
                           "v1/countries", "v1/states", "v1/membershiplevels"}) {
    std::string answer;
    GCliveRest("GET", path, "", "", answer);
    memo1(answer);
  }
}

}  // namespace hx
