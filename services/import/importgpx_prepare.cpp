// The reading side of the GPX import, on the parsing threads: what a point says that needs no database, read
// into its prepared records, with the texts packed ahead as they will be stored.

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "core/geo/attrunit.h"
#include "core/geo/geo.h"
#include "core/geo/geolog.h"
#include "core/util/codes.h"
#include "core/util/crypto.h"
#include "core/util/dates.h"
#include "core/util/delphifmt.h"
#include "core/util/formatsettings.h"
#include "core/util/i18n.h"
#include "core/util/textutil.h"
#include "services/import/importgpx.h"
#include "services/import/importgpx_internal.h"
#include "services/import/storedprefetch.h"
#include "services/import/xmlreader.h"

namespace hx {

// ----- node helpers --------------------------------------------------------------------------------------

std::string GetValue(const TXmlNode* node, std::string_view attr) {
  if (!node)
    return {};
  const std::string* v = node->attr(attr);
  return v ? *v : std::string();
}

const TXmlNode* FindElement2(const TXmlNode* node, std::string_view name) {
  if (!node)
    return nullptr;
  const uint32_t key = TXmlNode::NameKey(name);
  if (node->MayHaveChild(key))
    for (const auto& c : node->children)
      if (c->HasName(name, key))
        return c.get();
  size_t colon = name.find(':');
  if (colon == std::string_view::npos)
    return nullptr;
  std::string_view local = name.substr(colon + 1);
  const uint32_t localKey = TXmlNode::NameKey(local);
  if (node->MayHaveChild(localKey))
    for (const auto& c : node->children)
      if (c->HasName(local, localKey))
        return c.get();
  return nullptr;
}

std::string GetElement(const TXmlNode* node, std::string_view name) {
  const TXmlNode* e = FindElement2(node, name);
  return e ? e->text : std::string();
}

std::vector<const TXmlNode*> ChildElements(const TXmlNode* node, std::string_view name) {
  std::vector<const TXmlNode*> out;
  if (!node)
    return out;
  const uint32_t key = TXmlNode::NameKey(name);
  if (node->MayHaveChild(key))
    for (const auto& c : node->children)
      if (c->HasName(name, key))
        out.push_back(c.get());
  size_t colon = name.find(':');
  if (out.empty() && colon != std::string_view::npos) {
    std::string_view local = name.substr(colon + 1);
    const uint32_t localKey = TXmlNode::NameKey(local);
    if (node->MayHaveChild(localKey))
      for (const auto& c : node->children)
        if (c->HasName(local, localKey))
          out.push_back(c.get());
  }
  return out;
}

std::string CRLF(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  const char* p = text.data();
  const char* const end = p + text.size();
  // Runs without line breaks are copied whole: listings are long and break rarely.
  while (p < end) {
    const char* q = p;
    while (q < end && *q != '\r' && *q != '\n')
      ++q;
    out.append(p, q);
    if (q == end)
      break;
    out += "\r\n";
    q += (*q == '\r' && q + 1 < end && q[1] == '\n') ? 2 : 1;
    p = q;
  }
  return out;
}

namespace {

const char* const kLosAngeles = "America/Los_Angeles";

// "GC" + code digits (or "GL", "PR") to the service's decimal number.
std::string codeToNumber(const std::string& value) {
  return std::to_string(id2num(std::string_view(value).substr(2)));
}

// A coordinate both the record's text and the spatial index can hold: a finite number within the range.
// The form nearly every file writes: an optional minus, one to three digits, and up to twelve decimals. With
// at most fifteen digits the double read here lies on the same side of a limit as the general parser's value,
// which costs many times more.
bool plainCoord(std::string_view text, double& v) {
  size_t i = !text.empty() && text[0] == '-' ? 1 : 0, intDigits = 0, decimals = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && intDigits <= 3)
    ++i, ++intDigits;
  if (i < text.size() && text[i] == '.')
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9' && decimals <= 12;)
      ++i, ++decimals;
  if (intDigits == 0 || intDigits > 3 || decimals > 12 || i != text.size() || text.back() == '.')
    return false;
  return std::from_chars(text.data(), text.data() + text.size(), v).ec == std::errc();
}

bool possibleCoord(const std::string& text, double limit) {
  double v = 0;
  if (!plainCoord(text, v) && !TryStrToFloat(Trim(text), v, TFormatSettings::Invariant()))
    return false;
  return std::isfinite(v) && std::fabs(v) <= limit;
}

}  // namespace

bool possibleCoords(const std::string& lat, const std::string& lon) {
  return (lat.empty() && lon.empty()) || (possibleCoord(lat, 90) && possibleCoord(lon, 180));
}

namespace {

// CRLF and Trim in place: the listing and log texts of a pocket query seldom need either, and copying every
// one of them twice would cost more than looking.
void crlfInPlace(std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
        continue;
      }
    } else if (c != '\n') {
      continue;
    }
    text = CRLF(text);
    return;
  }
}

void trimInPlace(std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
    ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
    --e;
  s.erase(e);
  s.erase(0, b);
}

// The element's text, entity-decoded when asked.
std::string elementText(const TXmlNode* e, bool html) {
  return html ? decode(e->text) : e->text;
}

// A description's text: decoded when marked as HTML (flag set then), control characters removed, CR LF.
std::string markedText(const TXmlNode* e, int& flag) {
  const bool html = GetValue(e, "html") == "True";
  if (html)
    flag = 1;
  std::string text = elementText(e, html);
  FixChar2(text);
  crlfInPlace(text);
  return text;
}

// A description as it is stored: its text, trimmed.
std::string descriptionText(const TXmlNode* e, int& flag) {
  std::string text = markedText(e, flag);
  trimInPlace(text);
  return text;
}

// The long description the same way, without the additional-waypoints table (the spoiler comes later).
std::string longDescriptionText(const TXmlNode* e, int& flag) {
  std::string text = markedText(e, flag);
  // Both headings that DelAddWpt looks for contain these words; most listings have neither, and a search
  // forward for them is far cheaper than the cut's search backward for each heading.
  static constexpr std::string_view kWords = "Additional ";
  if (memmem(text.data(), text.size(), kWords.data(), kWords.size()))
    DelAddWpt(text, flag);
  trimInPlace(text);
  return text;
}

std::string hintText(const TXmlNode* e, int& /*flag*/) {
  std::string text = decode(e->text);
  trimInPlace(text);
  crlfInPlace(text);
  return text;
}

std::string logText(const TXmlNode* log, int& /*flag*/) {
  const TXmlNode* e = FindElement2(log, "groundspeak:text");
  std::string text = e ? decode(e->text) : std::string();
  crlfInPlace(text);
  return text;
}

}  // namespace

// ----- one log's values

TLogFields readLog(const TXmlNode& log) {
  TLogFields f;
  f.logid = GetValue(&log, "id");
  if (startsWith(f.logid, "GL"))
    f.logid = codeToNumber(f.logid);
  std::string dateText = GetElement(&log, "groundspeak:date");
  f.date = Trim(dateText).empty() ? 0 : safeXmlDate(dateText);
  if (f.date != 0 && f.date != static_cast<double>(static_cast<int64_t>(f.date)) && !dateText.empty() &&
      dateText.back() == 'Z')
    f.date = UTCtoTimezone(f.date, kLosAngeles);
  f.type = GetElement(&log, "groundspeak:type");
  if (f.type.find("wner Attention") != std::string::npos)
    f.type = "Needs Maintenance";
  else if (f.type.find("eviewer Attention") != std::string::npos)
    f.type = "Needs Archived";
  const TXmlNode* finderEl = FindElement2(&log, "groundspeak:finder");
  f.finder = decode(finderEl ? finderEl->text : std::string());
  f.finderid = GetValue(finderEl, "id");
  if (startsWith(f.finderid, "PR"))
    f.finderid = codeToNumber(f.finderid);
  int unused = 0;
  f.text = logText(&log, unused);
  f.hash = TGeoLog::ChangeHash(f.date, f.type, f.text);
  f.dt = geodate(f.date);
  return f;
}

// ----- logs kept aside

TLogSpill::TLogSpill(size_t batch) : batch_(batch), file_(std::tmpfile()) {
  if (!file_)
    fail();
}

TLogSpill::~TLogSpill() {
  std::fclose(file_);
}

void TLogSpill::write(const TLogFields& f) {
  put(f.logid);
  putRaw(&f.date, sizeof f.date);
  put(f.type);
  put(f.finder);
  put(f.finderid);
  put(f.text);
  putRaw(&f.hash, sizeof f.hash);
  put(f.dt);
  ++count_;
}

bool TLogSpill::read(std::vector<TLogFields>& out) {
  if (!reading_) {
    reading_ = true;
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0)
      fail();
  }
  out.clear();
  while (read_ < count_ && out.size() < batch_) {
    TLogFields& f = out.emplace_back();
    get(f.logid);
    getRaw(&f.date, sizeof f.date);
    get(f.type);
    get(f.finder);
    get(f.finderid);
    get(f.text);
    getRaw(&f.hash, sizeof f.hash);
    get(f.dt);
    ++read_;
  }
  return !out.empty();
}

void TLogSpill::fail() {
  throw std::runtime_error(std::string(_("The logs of a cache cannot be kept aside")) + ": " +
                           std::strerror(errno));
}

void TLogSpill::putRaw(const void* p, size_t n) {
  if (n > 0 && std::fwrite(p, 1, n, file_) != n)
    fail();
}

void TLogSpill::put(const std::string& s) {
  const uint64_t n = s.size();
  putRaw(&n, sizeof n);
  putRaw(s.data(), s.size());
}

void TLogSpill::getRaw(void* p, size_t n) {
  if (n > 0 && std::fread(p, 1, n, file_) != n)
    fail();
}

void TLogSpill::get(std::string& s) {
  uint64_t n = 0;
  getRaw(&n, sizeof n);
  if (n > TXmlStreamReader::kMaxText)
    fail();
  s.resize(n);
  getRaw(s.data(), n);
}

// ----- a point's own fields

namespace {

void readPointFields(const TXmlNode& wpt, TPointFields& f) {
  f.cx = GetValue(&wpt, "lat");
  f.cy = GetValue(&wpt, "lon");
  f.id = GetElement(&wpt, "name");
  f.coordsPossible = possibleCoords(f.cx, f.cy);
  std::string time = GetElement(&wpt, "time");
  if (!Trim(time).empty()) {
    f.dt = safeXmlDate(time);
    if (f.dt != 0 && time.find('Z') != std::string::npos)
      f.dt = UTCtoTimezone(f.dt, kLosAngeles);
  }
  f.gpxdesc = decode(GetElement(&wpt, "desc"));
  f.gpxcmt = decode(GetElement(&wpt, "cmt"));
  f.gpxtype = GetElement(&wpt, "type");
  size_t bar = f.gpxtype.find('|');
  f.gpxctype = bar == std::string::npos ? f.gpxtype : f.gpxtype.substr(0, bar);
  f.gpxwtype = bar == std::string::npos ? std::string() : f.gpxtype.substr(bar + 1);
  f.gpxsym = GetElement(&wpt, "sym");
  f.gpxurl = GetElement(&wpt, "url");
  if (!f.gpxurl.empty()) {
    f.gpxurlname = GetElement(&wpt, "urlname");
  } else if (const TXmlNode* link = FindElement2(&wpt, "link")) {
    f.gpxurl = GetValue(link, "href");
    f.gpxurlname = GetElement(link, "text");
  } else {
    f.gpxurlname = GetElement(&wpt, "urlname");
  }
}

// ----- the formats of a cache element

// A plain "geocache" element's summary and description: decoded, control characters removed, CR LF; its hint
// decoded and CR LF.
std::string plainDescriptionText(const TXmlNode* e, int& flag) {
  std::string text = decode(e->text);
  FixChar2(text);
  flag = 1;
  return CRLF(text);
}

std::string plainHintText(const TXmlNode* e, int& /*flag*/) {
  return CRLF(decode(e->text));
}

void readGsAttributes(const TXmlNode& cache, TCacheFields& f) {
  if (LowerCase(GetValue(&cache, "available")) == "false")
    f.status = 1;
  if (LowerCase(GetValue(&cache, "archived")) == "true")
    f.status = 2;
  f.cacheid = GetValue(&cache, "id");
  if (startsWith(f.cacheid, "GC"))
    f.cacheid = codeToNumber(f.cacheid);
  f.guid = GetValue(&cache, "guid");
  f.memberonly = LowerCase(GetValue(&cache, "memberonly"));
  f.customcoords = LowerCase(GetValue(&cache, "customcoords")) == "true";
  f.ownerid = GetValue(FindElement2(&cache, "groundspeak:owner"), "id");
}

void readPlainAttributes(const TXmlNode& cache, TCacheFields& f) {
  if (GetValue(&cache, "status") != "Available")
    f.status = 1;
  f.guid = GetValue(&cache, "guid");
}

constexpr TCacheField kGsFields[] = {
    {"groundspeak:type", &TCacheFields::type, false},
    {"groundspeak:container", &TCacheFields::size, false},
    {"groundspeak:difficulty", &TCacheFields::difficulty, false},
    {"groundspeak:terrain", &TCacheFields::terrain, false},
    {"groundspeak:name", &TCacheFields::name, true},
    {"groundspeak:country", &TCacheFields::country, false},
    {"groundspeak:state", &TCacheFields::state, false},
    {"groundspeak:placed_by", &TCacheFields::author, true},
    {"groundspeak:favorite_points", &TCacheFields::favorite, false},
};

constexpr TCacheField kPlainFields[] = {
    {"type", &TCacheFields::type, false},
    {"container", &TCacheFields::size, false},
    {"difficulty", &TCacheFields::difficulty, false},
    {"terrain", &TCacheFields::terrain, false},
    {"name", &TCacheFields::name, true},
    {"country", &TCacheFields::country, false},
    {"state", &TCacheFields::state, false},
    {"owner", &TCacheFields::author, false},
};

// GroundSpeak's "groundspeak:cache" (cache/1/0 and 1/0/1).
constexpr TCacheFormat kGsFormat = {
    true,
    kGsFields,
    {"groundspeak:short_description", descriptionText, true},
    {"groundspeak:long_description", longDescriptionText, true},
    {"groundspeak:encoded_hints", hintText, false},
    "groundspeak:personal_note",
    "groundspeak:images",
    "cp:AdditionalWaypoints",
    "groundspeak:attributes",
    "groundspeak:logs",
    readGsAttributes,
};

// The plain "geocache" element of older files.
constexpr TCacheFormat kPlainFormat = {
    false,
    kPlainFields,
    {"summary", plainDescriptionText, false},
    {"description", plainDescriptionText, false},
    {"hints", plainHintText, false},
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    readPlainAttributes,
};

void readCacheFields(const TXmlNode& cache, const TCacheFormat& format, TCacheFields& f) {
  for (const TCacheField& e : format.fields) {
    std::string value = GetElement(&cache, e.element);
    f.*e.target = e.decoded ? decode(value) : std::move(value);
  }
  format.readAttributes(cache, f);
}

void findPointElements(const TXmlNode& wpt, TPointElements& e) {
  e.ext = FindElement2(&wpt, "extensions");
  auto findExt = [&](std::string_view name) {
    const TXmlNode* found = FindElement2(&wpt, name);
    return found ? found : FindElement2(e.ext, name);
  };
  e.hx = findExt("gpxh:HarlixExtension");
  e.gsak = findExt("gsak:wptExtension");
  e.cache = findExt("groundspeak:cache");
  if (!e.cache)
    e.cache = findExt("geocache");
}

void findCacheParts(const TXmlNode& cache, const TCacheFormat& format, TCacheParts& p) {
  auto find = [&cache](const char* name) { return name ? FindElement2(&cache, name) : nullptr; };
  p.note = find(format.note);
  p.images = find(format.images);
  p.cpWaypoints = find(format.waypoints);
  p.attributes = find(format.attributes);
  p.logs = find(format.logs);
}

// ----- a point as prepared

void prepareLog(const TXmlNode& log, TPackBatch* pack, std::vector<TLogFields>& logs) {
  TLogFields& f = logs.emplace_back(readLog(log));
  f.ahead.queue(pack, f.text);
}

}  // namespace

// The logs element's logs: those kept aside while it was read, then the log elements left in it (when some
// were kept aside, only those of the name the aside ones had).
void prepareLogs(const TXmlNode& logs, TPackBatch* pack, TCacheLogs& out) {
  out.spill = dynamic_cast<TLogSpill*>(logs.prepared.get());
  std::vector<const TXmlNode*> left;
  if (!out.spill) {
    left = ChildElements(&logs, "groundspeak:log");
  } else {
    for (const auto& c : logs.children)
      if (c->name == "groundspeak:log")
        left.push_back(c.get());
  }
  out.kept.reserve(left.size());
  for (const TXmlNode* l : left)
    prepareLog(*l, pack, out.kept);
}

namespace {

std::optional<TPreparedText> prepareText(const TXmlNode& cache, const TListingField& field,
                                         TPackBatch* pack) {
  const TXmlNode* e = FindElement2(&cache, field.element);
  if (!e)
    return std::nullopt;
  TPreparedText p;
  p.text = field.make(e, p.flag);
  if (field.packed)
    p.ahead.queue(pack, p.text);
  return p;
}

}  // namespace

// The icon names of an attribute list element.
std::vector<std::string> findAttributeIcons(const TXmlNode& attributes) {
  std::vector<std::string> icons;
  for (const TXmlNode* a : ChildElements(&attributes, "groundspeak:attribute")) {
    std::string text = a->text;
    if (text.empty())
      continue;
    std::string id = GetValue(a, "id");
    if (GetValue(a, "inc") == "0") {
      text = "-" + text;
      id = "-" + id;
    }
    std::string icon;
    if (id.size() > 1)
      icon = AttributeIDToIcon(id);
    if (icon.empty())
      icon = AttributeToIcon(text);
    if (!icon.empty())
      icons.push_back(icon);
  }
  return icons;
}

// ----- packing ahead

TTextPacker::TTextPacker(unsigned threads) {
  try {
    for (unsigned i = 0; i < threads; ++i)
      threads_.emplace_back([this] {
        pthread_setname_np(pthread_self(), "hx-zpack");
        run();
      });
  } catch (const std::system_error&) {
    // Fewer threads (none: add() packs on the caller's thread); the packing is the same.
  }
}

TTextPacker::~TTextPacker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  for (std::thread& t : threads_)
    t.join();
}

unsigned TTextPacker::DefaultThreads() {
  // A new pocket query's texts take two threads busy for most of its import, and the storing thread then
  // waits for a packed batch now and then: three keep well ahead. Each more holds a heap and a zlib state of
  // its own.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 3 ? std::min(cores - 3, 3u) : 0;
}

void TTextPacker::add(std::shared_ptr<TPackBatch> batch) {
  if (threads_.empty()) {
    batch->pack();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(batch));
  }
  cv_.notify_one();
}

void TTextPacker::run() {
  for (;;) {
    std::shared_ptr<TPackBatch> batch;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty())
        return;  // stopped, and nothing left that a point might wait for
      batch = std::move(jobs_.front());
      jobs_.pop_front();
    }
    batch->pack();
  }
}

// A cache element by its format's table: its fields, texts (packed into pack, when given, where the format
// packs them), attribute icons and logs.
void prepareCache(const TXmlNode& cache, TPackBatch* pack, TPreparedCache& c) {
  c.format = cache.name == "geocache" ? &kPlainFormat : &kGsFormat;
  const TCacheFormat& format = *c.format;
  readCacheFields(cache, format, c.fields);
  findCacheParts(cache, format, c.parts);
  c.shortText = prepareText(cache, format.shortText, pack);
  c.longText = prepareText(cache, format.longText, pack);
  c.hint = prepareText(cache, format.hint, pack);
  if (c.parts.attributes)
    c.icons = findAttributeIcons(*c.parts.attributes);
  if (c.parts.logs)
    prepareLogs(*c.parts.logs, pack, c.logs);
}

// ----- GPX points ------------------------------------------------------------------------------------------

void PrepareWpt(TXmlNode& wpt, bool pack, TTextPacker* packer) {
  // Most of the elements the storing thread asks for are missing from most records.
  wpt.NoteChildNames();
  auto point = std::make_unique<TPreparedPoint>();
  readPointFields(wpt, point->fields);
  findPointElements(wpt, point->elements);
  if (const TXmlNode* cache = point->elements.cache) {
    std::shared_ptr<TPackBatch> batch = pack ? std::make_shared<TPackBatch>() : nullptr;
    TPreparedCache& c = point->cache.emplace();
    prepareCache(*cache, batch.get(), c);
    if (c.format->groundspeak)
      point->storedRows = TStoredPrefetch::Request(point->fields.id);
    // Hashed here so that the storing thread of a re-import only compares it with the stored one.
    point->listingHash = TGeo::ListingChangeHash(textOf(c.longText), textOf(c.shortText), textOf(c.hint));
    if (batch && !batch->texts.empty()) {
      point->packed = batch;
      if (packer)
        packer->add(std::move(batch));
      else
        batch->pack();
    }
  }
  wpt.prepared = std::move(point);
}

// ----- logs ------------------------------------------------------------------------------------------------

void SpillLogs(TXmlNode& ended, size_t batch) {
  TXmlNode* logs = ended.parent;
  if (batch == 0 || !logs || logs->children.size() < batch || ended.name != "groundspeak:log" ||
      (logs->name != "groundspeak:logs" && logs->name != "logs"))
    return;
  auto* spill = dynamic_cast<TLogSpill*>(logs->prepared.get());
  if (!spill) {
    auto made = std::make_unique<TLogSpill>(batch);
    spill = made.get();
    logs->prepared = std::move(made);
  }
  std::vector<std::unique_ptr<TXmlNode>>& children = logs->children;
  size_t left = 0;
  for (size_t i = 0; i < children.size(); ++i) {
    if (children[i]->name == "groundspeak:log")
      spill->write(readLog(*children[i]));
    else
      std::swap(children[left++], children[i]);
  }
  children.resize(left);
}

}  // namespace hx
