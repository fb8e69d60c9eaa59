/*
 * Runs developer experiments, one per button, on the open database, on files in the devtest folder
 * and on web services, and prints results to two text fields. Helpers and actions report failure
 * by throwing; the wrapper made in addButton turns that into an error box, so the window stays
 * usable. Buttons marked as API tests are enabled only if the API address is a loopback address.
 * The query hook set by DBdebugClick outlasts its click and is put back by the destructor.
 */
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
#include "core/base/configrec.h"
#include "core/base/messages.h"
#include "core/coord/shapes.h"
#include "core/db/dbcountry.h"
#include "core/db/geodb.h"
#include "core/env/files.h"
#include "core/env/startup.h"
#include "core/net/http.h"
#include "core/util/codes.h"
#include "core/util/crypto.h"
#include "core/util/dates.h"
#include "core/util/delphifmt.h"
#include "core/util/hexdigit.h"
#include "core/util/htmlentities.h"
#include "core/util/i18n.h"
#include "core/util/jsonpath.h"
#include "core/util/regex.h"
#include "core/util/textutil.h"
#include "gui/guiutil.h"
#include "platform/memreport.h"
#include "presentation/imagecache.h"
#include "presentation/imagejpeg.h"
#include "presentation/maps/mapgen.h"
#include "services/download/pqfiles.h"
#include "services/gclive/gcliveconfig.h"
#include "services/gclive/gclivefunc.h"
#include "services/gclive/gcliveimport.h"
#include "services/gclive/gcliverest.h"
#include "services/import/importinfo.h"

namespace hx {

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& file) {
  // Binary mode keeps the bytes as they are, without line end conversion; an empty file gives an
  // empty string.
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
  // Buffered data may reach the disk only on closing, so the state is tested afterwards. A failed
  // open ends in the same test, as the stream then stays in its failed state.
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
  // The bytes must be unsigned, or those from 128 up would give a negative index into digits. A
  // byte 10 becomes "0A ".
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

// The query must give the packed text as its first column.
TPackSums packSums(TSQLiteDatabase& db, const std::string& sql) {
  TPackSums s;
  auto t = db.GetTable(sql);
  while (!t->Eof()) {
    const std::string_view stored = t->FieldAsView(0);
    const long long packed = static_cast<long long>(stored.size());
    const long long unpacked = static_cast<long long>(zDecompress(stored).size());
    s.packed += packed;
    s.unpacked += unpacked;
    // A text of 20 bytes stored in 28 adds 28 and 20 to the waste sums; equal sizes don't count.
    if (unpacked < packed) {
      s.wastePacked += packed;
      s.wasteUnpacked += unpacked;
    }
    t->Next();
  }
  return s;
}

// A stored text unpacked; texts stored plain (short hints, older imports) come back as they are.
std::string unpacked(std::string_view stored) {
  // Only the unpacking error means "stored plain"; other exceptions pass on to the button's error
  // box.
  try {
    return zDecompress(stored);
  } catch (const EZlibError&) {
    return std::string(stored);
  }
}

// A country name as one plain file name inside the result folder: no separators, no "." or "..".
std::string plainFileName(const std::string& name) {
  std::string out;
  // Unsigned bytes let the parts of UTF-8 letters through; as signed values they would be below 32
  // and become "_". "A/B" turns into "A_B".
  for (unsigned char c : name)
    out += (c < 32 || std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
               ? '_'
               : static_cast<char>(c);
  // True for ".", ".." and also for an empty name, which becomes "_".
  if (out.find_first_not_of('.') == std::string::npos)
    out = "_" + out;
  return out;
}

std::string trimLeft(const std::string& s) {
  const size_t i = s.find_first_not_of(" \t");
  return i == std::string::npos ? std::string() : s.substr(i);
}

// The quoted attribute values of a line, in order.
std::vector<std::string> quotedValues(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  // Takes double quotes in pairs: lat="50.1" lon="14.4" gives 50.1 and 14.4. The search goes on
  // behind the closing quote so that it isn't taken for an opening one, and an unpaired quote ends
  // it.
  while ((i = line.find('"', i)) != std::string::npos) {
    const size_t j = line.find('"', i + 1);
    if (j == std::string::npos)
      break;
    out.push_back(line.substr(i + 1, j - i - 1));
    i = j + 1;
  }
  return out;
}

// A fresh scratch database in the devtest folder.
std::unique_ptr<TSQLiteDatabase> scratchDb(const std::string& name) {
  const fs::path file = fs::path(DevTestDir()) / name;
  std::error_code ec;
  // Removing a file that doesn't exist is no error, so the first run passes. A leftover file would
  // make the CREATE statements of the next run fail, as its tables would already exist.
  fs::remove(file, ec);
  if (ec)
    throw std::runtime_error(_("Cannot delete file: ") + file.string());
  return std::make_unique<TSQLiteDatabase>(file.string());
}

// The shared client's answers bounded for one experiment, and the bound restored after it.
class TBodyLimit {
 public:
  // The old limit is saved before the new one is set, and the destructor restores it even when the
  // experiment throws. Until then the limit holds for every request through the shared client.
  explicit TBodyLimit(size_t bytes) : saved_(HttpClient().maxBodySize) { HttpClient().maxBodySize = bytes; }
  ~TBodyLimit() { HttpClient().maxBodySize = saved_; }
  // A copy would restore the limit a second time, at the wrong moment.
  TBodyLimit(const TBodyLimit&) = delete;
  TBodyLimit& operator=(const TBodyLimit&) = delete;

 private:
  size_t saved_;
};

// address with one more query parameter.
std::string withParam(const std::string& address, const std::string& name, const std::string& value) {
  // The first parameter is joined with "?", later ones with "&", so calls can be chained. Only the
  // value is encoded; the name must already fit into an address.
  return address + (address.find('?') == std::string::npos ? "?" : "&") + name + "=" + PercentEncode(value);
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
  // An existing folder is no error, so callers can ask for the path each time without preparing
  // anything.
  fs::create_directories(dir, ec);
  if (ec)
    throw std::runtime_error(_("Cannot create folder: ") + dir.string() + " (" + ec.message() + ")");
  return dir.string();
}

bool IsLoopbackUrl(const std::string& url) {
  // Compares the parsed host, not the text, so 127.0.0.1.example.com is no loopback address. An
  // address without a scheme has no host and gives false.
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
  setWindowTitle(tr_("Developer tests"));
  resize(900, 640);
  Label1 = new QLabel(
      tr_("This is internal developer tools. Do not press any button and close this form, please!"));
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

  // The grid takes its place above the text fields while still empty; the buttons enter it once
  // all of them exist.
  auto* grid = new QGridLayout;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addLayout(grid);
  layout->addWidget(Memo1, 1);
  layout->addWidget(Memo2, 1);

  addButton(QStringLiteral("Compress"), [this] { CompressClick(); });
  addButton(QStringLiteral("DBdebug"), [this] { DBdebugClick(); });
  addButton(QStringLiteral("ShapeGen"), [this] { ShapeGenClick(); });
  addButton(QStringLiteral("VisGen"), [this] { VisGenClick(); });
  addButton(QStringLiteral("test"), [this] { testClick(); });
  addButton(QStringLiteral("img"), [this] { imgClick(); });
  addButton(QStringLiteral("Button15"), [this] { Button15Click(); });
  addButton(QStringLiteral("FastMM"), [this] { FastMMClick(); });
  // No real division by zero: C++ leaves it undefined. The program's own division error goes to the same
  // error box as any other failure of an action, and the window stays usable.
  addButton(QStringLiteral("Exception"), [this] { memo1(std::to_string(CheckedDiv(counter, 0))); });
  addButton(QStringLiteral("num2id"), [this] { num2idClick(); });
  addButton(QStringLiteral("19"), [this] { note2wptClick(); });
  addButton(QStringLiteral("GenCountry"), [this] { GenCountryClick(); });
  addButton(QStringLiteral("Button3"), [this] { Button3Click(); });
  addButton(QStringLiteral("MapGen"), [this] { MapGenClick(); });
  addButton(QStringLiteral("Button21"), [this] { Button21Click(); });
  addButton(QStringLiteral("Button22"), [this] { Button22Click(); });
  addButton(QStringLiteral("HimXML"), [] {});
  addButton(QStringLiteral("FTS build"), [this] { FtsBuildClick(); });
  addButton(QStringLiteral("FTS"), [this] { FtsClick(); });
  addButton(QStringLiteral("Button4"), [this] { Button4Click(); });
  addButton(QStringLiteral("start"), [this] {
    // An equal minimum and maximum makes the bar show endless motion instead of a percentage.
    BusyFrame->setRange(0, 0);
    BusyFrame->show();
  });
  addButton(QStringLiteral("stop"), [this] { BusyFrame->hide(); });
  addButton(QStringLiteral("Button26"), [this] { Button26Click(); });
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
    // Button 9, counted from 0, goes to row 1, column 1.
    grid->addWidget(b, i / 8, i % 8);
    ++i;
  }
  // i now equals the number of buttons, so the bar takes the next cell: after 27 buttons that is
  // row 3, column 3.
  grid->addWidget(BusyFrame, i / 8, i % 8);
}

TTestForm::~TTestForm() {
  // The hook captures this window, so a query after its end would call into freed memory. CacheDB
  // is tested because the database may have been closed meanwhile.
  if (hooked_ && CacheDB)
    CacheDB->SetOnQuery(previousHook_);
}

// Gives null for a caption that no button has.
QPushButton* TTestForm::button(const QString& caption) const {
  return buttons_.value(caption, nullptr);
}

void TTestForm::addButton(const QString& caption, std::function<void()> fn, bool api) {
  auto* b = new QPushButton(caption, this);
  b->setObjectName(caption);
  buttons_.insert(caption, b);
  // Decided once while the window is built; a changed address takes effect in a new window.
  if (api && !IsLoopbackUrl(GetApi1Url())) {
    // Real requests (Button29 writes final coordinates of a real cache) only against a local stand-in.
    b->setEnabled(false);
    b->setToolTip(
        tr_("Only against a local test service: set ApiUrl of [gclive] in harlixboot.ini to a "
            "loopback address (127.0.0.1)."));
  }
  // Exceptions must not travel through Qt's signal delivery, so they end here. Moving fn is
  // possible because nothing uses it afterwards.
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
    // The packed size in whole percent of the plain size: 300 of 1000 bytes gives 30. Empty tables
    // would otherwise divide by zero.
    memo1("Ratio: " + std::to_string(s.unpacked > 0 ? s.packed * 100 / s.unpacked : 0));
    memo1("Unwanted Compressed: " + std::to_string(s.wastePacked));
    memo1("Unwanted Decompressed: " + std::to_string(s.wasteUnpacked));
    // The bytes lost by packing texts that would have been smaller plain.
    memo1("Unwanted waste: " + std::to_string(s.wastePacked - s.wasteUnpacked));
  }
}

void TTestForm::DBdebugClick() {
  TSQLiteDatabase& db = openDb();
  // Only the first click saves the earlier hook. A second one would save the window's own
  // function, and the destructor would then restore a call into the dead window.
  if (!hooked_)
    previousHook_ = db.OnQuery();
  db.SetOnQuery([this](TSQLiteDatabase&, const std::string& sql) {
    memo2(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd hh:mm:ss.zzz")).toStdString() + " " +
          sql);
  });
  hooked_ = true;
}

// Reads the file line by line instead of parsing XML, so each tag looked for must begin its own
// line. A "<desc" line starts a country, "<poin" opens a polygon, "<pt l" adds a point and "</poi"
// closes the polygon; each country ends up in its own text file.
void TTestForm::ShapeGenClick() {
  const fs::path dir = fs::path(DevTestDir()) / "shape";
  const fs::path resultDir = dir / "result";
  fs::create_directories(resultDir);
  std::istringstream in(readFile(dir / "World Countries.gpx"));
  std::string name;
  std::vector<std::string> lines;
  std::string first, last;
  int written = 0;
  // Called when the next country starts and once after the loop for the last one. Before the first
  // country the name is empty and nothing is written.
  const auto flush = [&] {
    if (!name.empty()) {
      std::string text;
      for (const std::string& l : lines)
        text += l + "\n";
      writeFile(resultDir / (plainFileName(name) + ".txt"), text);
      ++written;
    }
  };
  std::string raw;
  while (std::getline(in, raw)) {
    // getline removes only the line feed, so files with Windows line ends still carry this
    // character.
    if (!raw.empty() && raw.back() == '\r')
      raw.pop_back();
    const std::string line = trimLeft(raw);
    // rfind with position 0 tests for a prefix without searching the rest of the line.
    if (line.rfind("<desc", 0) == 0) {
      flush();
      const size_t a = line.find('>');
      const size_t b = a == std::string::npos ? a : line.find('<', a + 1);
      // Without a closing "<" the length becomes so large that substr takes the rest of the line.
      // Without ">" the name is empty and flush() later skips the block.
      name = a == std::string::npos ? std::string() : UTF8HTMLDecode(line.substr(a + 1, b - a - 1));
      lines = {"# " + name};
      first.clear();
      last.clear();
    } else if (line.rfind("<pt l", 0) == 0) {
      const std::vector<std::string> v = quotedValues(line);
      if (v.size() < 2)
        continue;
      // At least one and at most five decimals: 14 becomes "14.0".
      last = FormatFloat("0.0####", std::stold(v[0])) + " " + FormatFloat("0.0####", std::stold(v[1]));
      if (first.empty())
        first = last;
      lines.push_back(last);
    } else if (line.rfind("<poin", 0) == 0) {
      // A line with "#" alone separates the polygons of one country, and the start point is
      // forgotten so that the next point becomes the new one.
      lines.push_back("#");
      first.clear();
      last.clear();
    } else if (line.rfind("</poi", 0) == 0) {
      // Closes the ring by repeating its start: A, B, C becomes A, B, C, A. The formatted texts
      // are compared, so points equal to five decimals count as the same.
      if (!first.empty() && last != first)
        lines.push_back(first);
    }
  }
  flush();
  memo1(std::to_string(written));
}

void TTestForm::note2wptClick() {
  // Called only for its exception, so that nothing starts without an open database.
  openDb();
  note2wpt(InfoForm(), "Parking N 50 05.123 E 014 25.456\r\nFinal N 50 05.200 E 014 25.500\r\n", "GC1");
  memo1("note2wpt GC1");
}

void TTestForm::FtsBuildClick() {
  TSQLiteDatabase& db = openDb();
  auto fts = scratchDb("pokus.fulltext");
  QElapsedTimer timer;
  timer.start();
  fts->ExecSQL("CREATE VIRTUAL TABLE ftsgeolist USING fts4(id, shortdesc, longdesc, hint)");
  fts->ExecSQL("CREATE VIRTUAL TABLE ftsgeolog USING fts4(id, logtext)");
  // One transaction holds the inserts of both tables. Committing each row separately would be far
  // slower, and the times would mostly measure the disk.
  TTransactionGuard tr(*fts);
  auto t = db.GetTable("SELECT id, shortdesc, longdesc, hint FROM geolist");
  for (; !t->Eof(); t->Next()) {
    fts->AddParamText(":id", t->FieldAsString(0));
    // The index needs readable words, so the stored texts are unpacked before they are inserted.
    fts->AddParamText(":s", unpacked(t->FieldAsView(1)));
    fts->AddParamText(":l", unpacked(t->FieldAsView(2)));
    fts->AddParamText(":h", unpacked(t->FieldAsView(3)));
    fts->ExecSQL("INSERT INTO ftsgeolist(id, shortdesc, longdesc, hint) VALUES (:id, :s, :l, :h)");
  }
  // restart() returns the time so far and begins again, so the second time covers only the logs
  // and the commit.
  memo1("geolist: " + std::to_string(timer.restart()) + " ms");
  auto logs = db.GetTable("SELECT id, logtext FROM geolog");
  for (; !logs->Eof(); logs->Next()) {
    fts->AddParamText(":id", logs->FieldAsString(0));
    fts->AddParamText(":t", unpacked(logs->FieldAsView(1)));
    fts->ExecSQL("INSERT INTO ftsgeolog(id, logtext) VALUES (:id, :t)");
  }
  tr.commit();
  memo1("geolog: " + std::to_string(timer.elapsed()) + " ms");
}

void TTestForm::FtsClick() {
  auto fts = scratchDb("pokus2.fulltext");
  QElapsedTimer timer;
  timer.start();
  fts->ExecSQL("CREATE VIRTUAL TABLE pokus USING fts4(id, body)");
  fts->ExecSQL("INSERT INTO pokus(id, body) VALUES ('GC1', 'A small cache under the old bridge')");
  fts->ExecSQL("INSERT INTO pokus(id, body) VALUES ('GC2', 'Magnetic micro behind the sign')");
  // Only the GC1 row contains the word, so the expected count is 1.
  memo1(std::to_string(fts->GetTableValue("SELECT count(*) FROM pokus WHERE body MATCH 'bridge'")) + " " +
        std::to_string(timer.elapsed()) + " ms");
}

// Compares an R-tree with an ordinary two-column index: the same cache positions go into two
// scratch databases and the same boxes are counted in both.
void TTestForm::Button4Click() {
  TSQLiteDatabase& db = openDb();
  std::vector<std::pair<double, double>> points;
  auto t = db.GetTable("SELECT CAST(y AS REAL), CAST(x AS REAL) FROM geocache");
  for (; !t->Eof(); t->Next())
    points.emplace_back(t->FieldAsDouble(0), t->FieldAsDouble(1));
  auto d1 = scratchDb("d1.sqlite");
  auto d2 = scratchDb("d2.sqlite");
  d1->ExecSQL("CREATE VIRTUAL TABLE coord_index USING rtree(id, minx, maxx, miny, maxy)");
  d2->ExecSQL("CREATE TABLE coords (id INTEGER PRIMARY KEY, x REAL, y REAL)");
  d2->ExecSQL("CREATE INDEX coordxy ON coords (x, y)");
  {
    // The block ends both transactions before the timing begins.
    TTransactionGuard tr1(*d1), tr2(*d2);
    int64_t id = 0;
    for (const auto& [lat, lon] : points) {
      ++id;
      d1->AddParamInt(":id", id);
      d1->AddParamFloat(":x", lon);
      d1->AddParamFloat(":y", lat);
      // An R-tree stores boxes, so a point goes in with equal lower and upper bounds.
      d1->ExecSQL("INSERT INTO coord_index VALUES (:id, :x, :x, :y, :y)");
      d2->AddParamInt(":id", id);
      d2->AddParamFloat(":x", lon);
      d2->AddParamFloat(":y", lat);
      d2->ExecSQL("INSERT INTO coords VALUES (:id, :x, :y)");
    }
    tr1.commit();
    tr2.commit();
  }
  // The same 1000 boxes of 0.2 degrees around the caches' own positions on both.
  const auto run = [&](TSQLiteDatabase& d, const std::string& sql, int64_t& count) {
    QElapsedTimer timer;
    timer.start();
    // Without points the loop doesn't run at all, which also keeps the modulo below from dividing
    // by zero.
    for (int i = 0; i < 1000 && !points.empty(); ++i) {
      // Starts over when there are fewer points than rounds: with 300 caches, round 300 uses point
      // 0 again.
      const auto& [lat, lon] = points[static_cast<size_t>(i) % points.size()];
      d.AddParamFloat(":x1", lon - 0.1);
      d.AddParamFloat(":x2", lon + 0.1);
      d.AddParamFloat(":y1", lat - 0.1);
      d.AddParamFloat(":y2", lat + 0.1);
      count += d.GetTableValue(sql);
    }
    return timer.elapsed();
  };
  int64_t c1 = 0, c2 = 0;
  const qint64 t1 = run(*d1,
                        "SELECT count(*) FROM coord_index WHERE minx >= :x1 AND maxx <= :x2 AND miny >= :y1 "
                        "AND maxy <= :y2",
                        c1);
  const qint64 t2 =
      run(*d2, "SELECT count(*) FROM coords WHERE x BETWEEN :x1 AND :x2 AND y BETWEEN :y1 AND :y2", c2);
  // Both sums are printed for comparison. SQLite's R-tree keeps 32-bit floats and rounds boxes
  // outwards, so points right at an edge can make the sums differ slightly.
  memo1(std::to_string(c1) + " " + std::to_string(c2));
  memo1("t1= " + std::to_string(t1));
  memo1("t2= " + std::to_string(t2));
}

void TTestForm::VisGenClick() {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(DevTestDir())) {
    std::string ext = e.path().extension().string();
    // Lower case lets ".BMP" match too; the unsigned parameter is needed because tolower is
    // undefined for negative values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (e.is_regular_file() && ext == ".bmp")
      files.push_back(e.path());
  }
  // The order of a directory listing isn't defined; sorting makes repeated runs print the same
  // text.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::string name = QString::fromStdString(file.stem().string()).toLower().toStdString();
    std::string quoted;
    // The output is Pascal source, where a quote inside a string is written twice: o'neil becomes
    // o''neil.
    for (char c : name)
      quoted += c == '\'' ? std::string("''") : std::string(1, c);
    memo1("  if value = '" + quoted + "' then");
    memo1("    harlix_visdata := decodebase64(");
    memo1("      '" + EncodeBase64(readFile(file)) + "');");
  }
}

void TTestForm::imgClick() {
  const fs::path dir = DevTestDir();
  // The result goes to a second file, so x.jpg stays as it was and both can be compared.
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
  // Prints the number, the computed code, the expected code and the number converted back. Nothing
  // is judged here; the reader compares. 65535 and 65536 lie on both sides of the change from
  // plain hexadecimal digits.
  for (const auto& [n, expected] : samples) {
    const std::string digits = num2id(n);
    memo1(std::to_string(n) + " GC" + digits + " " + expected + " " + std::to_string(id2num(digits)));
  }
}

void TTestForm::Button3Click() {
  // Los Angeles is seven hours behind UTC in September, so the expected times are 21:30 on the
  // 17th and 12:00 on the 17th; the first sample crosses midnight.
  for (const char* utc : {"2013-09-18T04:30:00Z", "2013-09-17T19:00:00Z"})
    memo1(std::string(utc) + " " +
          FormatDateTime("yyyy-mm-dd hh:nn:ss", UTCtoTimezone(xmldate(utc), "America/Los_Angeles")));
}

void TTestForm::Button21Click() {
  // The two numeric references are the halves of one surrogate pair. A decoder that joins them
  // gives a single character with the UTF-8 bytes F0 9F 98 83, which can be looked up in the hex
  // line.
  const std::string sample = "01&amp;23&#55357;&#56835;45";
  const std::string decoded = UTF8HTMLDecode(sample);
  memo1(decoded);
  memo1(hexDump(decoded));
  std::vector<std::string> states;
  openDb().GetTableStrings("SELECT DISTINCT state FROM geocache", states);
  for (const std::string& s : states)
    memo2(s);
  // The first match is "1.2" and the rest ".3" has no digit before its dot, so the expected text
  // is "Harlix 2.1.3".
  memo1(RegexReplace("(\\d+)\\.(\\d+)", "Harlix 1.2.3", "$2.$1"));
}

void TTestForm::Button22Click() {
  QElapsedTimer timer;
  timer.start();
  // Each log has to be unpacked inside the query, so no index helps and the time is that of a full
  // scan.
  const int64_t n =
      openDb().GetTableValue("SELECT count(*) FROM geolog WHERE unzlib(logtext) LIKE '%Harlix%'");
  memo1(std::to_string(n) + " " + std::to_string(timer.elapsed()) + " ms");
}

void TTestForm::Button27Click() {
  const std::string code = "GC45ABC8";
  QElapsedTimer timer;
  timer.start();
  // Sums the path lengths and is printed at the end, so that the loops have a visible result and
  // can't be optimised away.
  size_t sink = 0;
  for (int i = 0; i <= 100000; ++i)
    sink += GetAttachDir(code).size();
  const qint64 t1 = timer.restart();
  // Builds the path by hand, with the last character of the code as a subfolder:
  // attach/8/GC45ABC8.
  for (int i = 0; i <= 100000; ++i)
    sink += (fs::path(DataDir()) / "attach" / std::string(1, code.back()) / code).string().size();
  const qint64 t2 = timer.elapsed();
  memo1("t1= " + std::to_string(t1) + " t2= " + std::to_string(t2) + " (" + std::to_string(sink) + ")");
}

void TTestForm::Button28Click() {
  std::vector<std::string> codes = {"GC1", "GC8HYH9"};
  for (const std::string& c : codes)
    memo1(c);
  // The same vector is printed before and after the call, so a change made to it becomes visible.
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
    // The status is printed and not tested, so a refused request still shows its answer and the
    // second one is sent as well.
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

void TTestForm::testClick() {
  const std::string address = Trim(BootSetting("devtest", "PictureUrl", ""));
  if (address.empty())
    throw std::runtime_error(_("No picture address: set PictureUrl of [devtest] in harlixboot.ini."));
  std::string picture;
  {
    // Allows 16777216 bytes and only for this download; the old limit returns at the end of the
    // block.
    TBodyLimit limit(16 * 1024 * 1024);
    if (!HttpAsk("GET", address, "", "", picture))
      throw std::runtime_error(_("Cannot download: ") + address);
  }
  memo1(std::to_string(picture.size()));
  // The name comes from the path of the address without its query: /a/pic.png?x=1 gives pic.png. A
  // path ending in a slash has no file name and leads to the default.
  std::string name = PlainFileName(QUrl(QString::fromStdString(address)).fileName().toStdString());
  if (name.empty())
    name = "test.jpg";
  writeFile(fs::path(DevTestDir()) / name, picture);
}

void TTestForm::GenCountryClick() {
  const std::string geocoder =
      Trim(BootSetting("google", "GeocodeUrl", "https://maps.googleapis.com/maps/api/geocode/json"));
  const std::string key = BootKey("GoogleKey", "");
  std::vector<std::string> countries;
  GetCountryList(countries);
  if (countries.empty())
    throw std::runtime_error(_("The country list is empty."));
  std::string table;
  // Stays in force for the whole loop, so each answer may have up to 1 MiB.
  TBodyLimit limit(1024 * 1024);
  for (const std::string& country : countries) {
    std::string address = withParam(geocoder, "address", country);
    if (!key.empty())
      address = withParam(address, "key", key);
    std::string answer;
    // Not the address in the message: it carries the key.
    if (!HttpAsk("GET", address, "", "", answer))
      throw std::runtime_error(_("The geocoder does not answer: ") + geocoder);
    TSimpleJSon json;
    if (!json.ParseString(answer))
      throw std::runtime_error(_("The geocoder's answer is not JSON: ") + geocoder);
    const std::string status = json.AsString("status");
    // A country without a result is no failure: it has no address parts and so gets no line. Other
    // states end the whole run.
    if (!status.empty() && status != "OK" && status != "ZERO_RESULTS")
      throw std::runtime_error(_("The geocoder refused the request: ") + status + " " +
                               json.AsString("error_message"));
    // Only the first result is used.
    const int parts = json.AsArraySize("results[0].address_components");
    for (int i = 0; i < parts; ++i) {
      const std::string part = "results[0].address_components[" + std::to_string(i) + "]";
      bool isCountry = false;
      // The loop stops at the first type "country", so isCountry keeps that answer.
      for (int t = 0, n = json.AsArraySize(part + ".types"); t < n && !isCountry; ++t)
        isCountry = json.AsString(part + ".types[" + std::to_string(t) + "]") == "country";
      const std::string code = json.AsString(part + ".short_name");
      // One line of the country table per country: no tab or line break of the answer gets into it.
      if (isCountry && !code.empty() && code.find_first_of("\t\r\n") == std::string::npos) {
        memo2(code + "\t" + country);
        table += code + "\t" + country + "\r\n";
        break;
      }
    }
  }
  // Written only after all countries are done, so a failure on the way leaves the file of an
  // earlier run untouched.
  writeFile(fs::path(DevTestDir()) / "gsiso3166.tab", table);
}

void TTestForm::MapGenClick() {
  const TConfigRec& settings = ConfigRec();
  const std::string ids[] = {settings.map1type, settings.map2type};
  // Index 0 and 1 select the two map profiles of the settings and give mapgen1.jpg and
  // mapgen2.jpg.
  for (int i = 0; i < 2; ++i) {
    TMapDef profile;
    GetMapDef(ids[i], profile);
    TMapgenMapDef generator(settings, profile);
    generator.MapgenImage = "JPG";
    TMapData request;
    request.map = i;
    request.center = "50.0,14.5";
    request.coord = "50.0,14.5";
    std::string picture;
    generator.MapGen(request, picture);
    // An empty picture is taken as failure and ends the loop; a first map already written stays in
    // the folder.
    if (picture.empty())
      throw std::runtime_error(_("No map picture could be drawn with the map profile ") + profile.ID);
    const fs::path file = fs::path(DevTestDir()) / ("mapgen" + std::to_string(i + 1) + ".jpg");
    writeFile(file, picture);
    memo1(profile.ID + ": " + file.string());
  }
}

void TTestForm::Button26Click() {
  const fs::path dir = fs::path(DevTestDir()) / "poly";
  std::vector<fs::path> files;
  std::error_code ec;
  // The error code forms don't throw, so a folder that doesn't exist gives an empty list and leads
  // to the message below, which names the folder.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file() && SameText(it->path().extension().string(), ".txt"))
      files.push_back(it->path());
  // Sorting makes it certain which two files are taken when there are more.
  std::sort(files.begin(), files.end());
  if (files.size() < 2)
    throw std::runtime_error(_("Put two polygon files (*.txt) into ") + dir.string());
  for (size_t i = 0; i < 2; ++i) {
    TCoordList polygon;
    polygon.LoadFromFile(files[i]);
    memo1(polygon.Name());
  }
}

void TTestForm::FastMMClick() {
  for (const std::string& line : MemoryReport())
    memo1(line);
}

}  // namespace hx
