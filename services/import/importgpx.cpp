#include "services/import/importgpx.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

#include "core/base/busy.h"
#include "core/base/configrec.h"
#include "core/coord/geodesy.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/attrunit.h"
#include "core/geo/geo.h"
#include "core/geo/geolog.h"
#include "core/geo/importtags.h"
#include "core/geo/storedids.h"
#include "core/geo/tags.h"
#include "core/geo/updatetimes.h"
#include "core/geo/vocabulary.h"
#include "core/geo/wpt.h"
#include "core/util/codes.h"
#include "core/util/crypto.h"
#include "core/util/dates.h"
#include "core/util/delphifmt.h"
#include "core/util/formatsettings.h"
#include "core/util/i18n.h"
#include "core/util/numbers.h"
#include "core/util/textutil.h"
#include "services/import/importgpx_internal.h"
#include "services/import/importinfo.h"
#include "services/import/storedprefetch.h"
#include "services/import/xmlreader.h"

namespace hx {

namespace {

// The Geocaching service's image server, for GSAK image file names.
const char* const kGcImageServer = "https://img.geocaching.com/cache/";

int toInt(const std::string& text, int fallback) {
  std::string t = Trim(text);
  int v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return (ec == std::errc() && p == t.data() + t.size()) ? v : fallback;
}

double coordValue(const std::string& text) {
  return strtofl(text, TFormatSettings::Invariant());
}

// A text from the file as a warning line shows it: a hostile one can be a megabyte long.
std::string shownText(const std::string& text) {
  constexpr size_t kShown = 40;
  return text.size() <= kShown ? text : text.substr(0, kShown) + "...";
}

}  // namespace

void dropImpossibleCoords(std::string& lat, std::string& lon, const std::string& code,
                          std::optional<bool> possible) {
  if (possible ? *possible : possibleCoords(lat, lon))
    return;
  InfoForm().AddWarning(Format(_("%s: Impossible coordinates not stored (%s, %s)"),
                               {shownText(code), shownText(lat), shownText(lon)}));
  lat.clear();
  lon.clear();
}

namespace {

// The counts of the records stored so far on the busy display's second line; the text is made only when the
// line is due (it is called for every record).
void showRecordCounts(const TInfoStats& info) {
  if (Busy().BusyValue2Due())
    Busy().BusyValue2(std::to_string(info.gccount) + " - " + std::to_string(info.wpcount));
}

// A cache whose code cannot be stored is a failed record of the import, listed, never a silent gap.
void failedRecord(const std::string& code) {
  TInfoStats& info = InfoForm();
  info.AddWarning(
      Format(_("%s: The cache code cannot be stored; the record was not imported"), {shownText(code)}));
  info.ErrList.push_back(shownText(code));
}

// A pure look-up of the records' vocabulary, asked with the same few texts record after record: each answer
// made once per text (the set stays small; it starts again should a file bring many).
template <class Make>
const std::string& remembered(std::unordered_map<std::string, std::string>& seen, const std::string& text,
                              Make make) {
  auto it = seen.find(text);
  if (it != seen.end())
    return it->second;
  if (seen.size() >= 256)
    seen.clear();
  return seen.emplace(text, make(text)).first->second;
}

const std::string& normalizedCacheType(const std::string& text) {
  thread_local std::unordered_map<std::string, std::string> seen;
  return remembered(seen, text, [](const std::string& t) { return NormalizeCacheType(t); });
}

const std::string& normalizedWptType(const std::string& text) {
  thread_local std::unordered_map<std::string, std::string> seen;
  return remembered(seen, text, [](const std::string& t) { return NormalizeWptType(t); });
}

// As geo.TypeID(): its letter depends on the code's first two characters and the type alone.
const std::string& cacheTypeLetter(const TGeo& geo) {
  thread_local std::unordered_map<std::string, std::string> seen;
  const std::string code = geo.ID().substr(0, 2);
  std::string key(1, static_cast<char>('0' + code.size()));
  key += code;
  key += geo.CacheType();
  return remembered(seen, key, [&geo](const std::string&) { return geo.TypeID(); });
}

// "2,0", "2.0" and "2.00" all become "2". Only a fraction of zeros goes: taking out ".0" alone would make
// "2.00" 20.
std::string gradeText(std::string value) {
  std::replace(value.begin(), value.end(), ',', '.');
  size_t p = value.find(".0");
  if (p != std::string::npos) {
    const size_t end = std::min(value.find_first_not_of('0', p + 1), value.size());
    if (end == value.size() || value[end] < '0' || value[end] > '9')
      value.erase(p, end - p);
  }
  return value;
}

// The cache's tags as stored, read once, so that a re-import of unchanged data writes no tag. A category is
// written only when its values differ (as the tag writers compare them: without regard to case); one the
// cache holds no row of gets its rows without the writers looking for old ones.
class TTagState : public ITagWriter {
 public:
  // ahead: the cache's rows read ahead, when they were and its connection has not changed them since.
  explicit TTagState(TGeo& geo, const std::vector<TStoredTagRow>* ahead = nullptr) : geo_(geo) {
    values_.reserve(8);  // a cache's categories: growing would move each again
    TSQLiteDatabase& db = GeoDB();
    if (!TStoredIdScope::MayHold(db, TIdColumn::TagCache, geo.ID()))
      return;  // no row to read
    if (TTagKeyScope* keys = TTagKeyScope::active(db)) {
      readByKeys(db, *keys, ahead);
      return;
    }
    db.AddParamText(":id", geo.ID());
    // A row whose value is missing from the dictionary holds its category all the same.
    auto tab = db.GetTable(
        "SELECT geotagcategory.value, geotagvalue.value FROM geotag INDEXED BY gtididx JOIN geotagcategory "
        "ON "
        "geotag.ptrkat=geotagcategory.key LEFT JOIN geotagvalue ON geotag.ptrvalue=geotagvalue.key WHERE "
        "geotag.id=:id");
    for (; !tab->Eof(); tab->Next()) {
      TValues& v = valuesOf(tab->FieldAsString(0));
      v.held = true;
      if (!tab->FieldIsNull(1))
        v.list.push_back(tab->FieldAsString(1));
    }
  }
  // Stores what is left; without store(), what the state took is lost only when an error ends it.
  ~TTagState() noexcept(false) {
    if (std::uncaught_exceptions() == exceptions_)
      store();
  }
  void replace(const std::string& category, const std::string& value) override {
    TValues& v = valuesOf(category);
    if (v.list.size() == 1 && v.list[0] == value)
      return;
    if (v.held) {
      store();
      geo_.TagReplace(category, value);
    } else {
      added_.emplace_back(category, std::vector<std::string>{value});
    }
    v.list.assign(1, value);
    v.held = true;
  }
  void replaceList(const std::string& category, const std::vector<std::string>& list) override {
    TValues& v = valuesOf(category);
    // The same list in the same order (an unchanged record) needs no sets made; a folded list is empty only
    // when the list is, so a new cache's categories are decided without folding.
    const bool same = v.list == list || (v.list.empty() || list.empty() ? v.list.empty() == list.empty()
                                                                        : folded(v.list) == folded(list));
    if (same)
      return;
    if (v.held) {
      store();
      geo_.TagReplaceList(category, list);
    } else {
      added_.push_back({category, list});
    }
    v = {list, v.held || !list.empty()};
  }
  void clear(const std::string& category) override {
    TValues& v = valuesOf(category);
    if (v.list.empty())
      return;
    store();
    geo_.TagClear(category);
    v = {};
  }
  // The categories the cache held no rows of get theirs, all in one go.
  void store() {
    if (added_.empty())
      return;
    geo_.TagAddNew(added_);
    added_.clear();
  }

 private:
  struct TValues {
    std::vector<std::string> list;
    bool held = false;  // the cache has rows of the category
  };
  // What the join of the cache's rows with the dictionary gives, in the same order, with each dictionary text
  // read once per import instead of two rows looked up for each of the cache's rows. A key that is not an
  // integer matches no row of the dictionary, as in the join.
  void readByKeys(TSQLiteDatabase& db, TTagKeyScope& keys, const std::vector<TStoredTagRow>* ahead) {
    using Row = TStoredTagRow;
    std::vector<Row> read;
    const std::vector<Row>& rows = ahead ? *ahead : read;
    if (!ahead)
      ReadStoredTagRows(db, geo_.ID(), read);
    for (const Row& r : rows) {
      const std::optional<std::string>* category =
          r.category ? dictionaryText(db, keys.texts(true), "SELECT value FROM geotagcategory WHERE key=:k",
                                      *r.category)
                     : nullptr;
      if (!category)
        continue;  // the join drops a row without its category
      TValues& v = valuesOf(category->value_or(std::string()));
      v.held = true;
      const std::optional<std::string>* value =
          r.value
              ? dictionaryText(db, keys.texts(false), "SELECT value FROM geotagvalue WHERE key=:k", *r.value)
              : nullptr;
      if (value && *value)
        v.list.push_back(**value);
    }
  }
  // The text of the dictionary row with that key, null without such a row. A missing row is not remembered:
  // a row added later may take its key.
  static const std::optional<std::string>* dictionaryText(
      TSQLiteDatabase& db, std::unordered_map<int64_t, std::optional<std::string>>& known, const char* sql,
      int64_t key) {
    if (auto it = known.find(key); it != known.end())
      return &it->second;
    db.AddParamInt(":k", key);
    auto tab = db.GetTable(sql);
    if (tab->Eof())
      return nullptr;
    std::optional<std::string> text;
    if (!tab->FieldIsNull(0))
      text = tab->FieldAsString(0);
    return &known.emplace(key, std::move(text)).first->second;
  }
  static std::set<std::string> folded(const std::vector<std::string>& list) {
    std::set<std::string> out;
    for (const auto& s : list)
      out.insert(LowerCase(s));
    return out;
  }
  TGeo& geo_;
  // A cache has a few categories: a vector searched in order, not a node each. A reference stays valid until
  // the next category is added.
  TValues& valuesOf(const std::string& category) {
    for (auto& [name, v] : values_)
      if (name == category)
        return v;
    return values_.emplace_back(category, TValues()).second;
  }
  std::vector<std::pair<std::string, TValues>> values_;
  std::vector<std::pair<std::string, std::vector<std::string>>> added_;
  int exceptions_ = std::uncaught_exceptions();
};

// The descriptive fields a file gives a cache; an empty one leaves the stored value.
void setGivenFields(TGeo& geo, const std::string& author, const std::string& type, const std::string& size,
                    const std::string& difficulty, const std::string& terrain) {
  if (!author.empty())
    geo.SetAuthor(author);
  if (!type.empty())
    geo.SetCacheType(type);
  if (!size.empty())
    geo.SetSize(size);
  if (!difficulty.empty())
    geo.SetDifficulty(difficulty);
  if (!terrain.empty())
    geo.SetTerrain(terrain);
}

}  // namespace

// ----- GPX points ------------------------------------------------------------------------------------------

namespace {

void storeCache(TParseRec& rec, TPreparedCache* c, const TPreparedPoint* point, const TImportContext& context,
                TStoredOutcome* outcome = nullptr);

// What the preparing thread made for a point is in that thread's cache: asked for all at once, it arrives
// while the database is read instead of one wait at each first use.
void prefetchPoint(const TPreparedPoint& point) {
  PrefetchBytes(&point, sizeof(point));
  if (point.cache) {
    const std::vector<TLogFields>& logs = point.cache->logs.kept;
    PrefetchBytes(logs.data(), std::min<size_t>(logs.size(), 64) * sizeof(TLogFields));
  }
}
// A point's strings lent to its record while it is stored: given back, the preparing thread frees them with
// the rest of what it made, cheaper than a free here of memory that thread took.
class TLentFields {
 public:
  TLentFields(TParseRec& rec, TPointFields& fields) : rec_(rec), fields_(fields) { moveAll(true); }
  ~TLentFields() { moveAll(false); }
  TLentFields(const TLentFields&) = delete;
  TLentFields& operator=(const TLentFields&) = delete;

 private:
  // Moved, not swapped: a swap copies short strings both ways.
  void moveAll(bool lend) {
    static constexpr std::pair<std::string TParseRec::*, std::string TPointFields::*> kFields[] = {
        {&TParseRec::cx, &TPointFields::cx},
        {&TParseRec::cy, &TPointFields::cy},
        {&TParseRec::id, &TPointFields::id},
        {&TParseRec::gpxdesc, &TPointFields::gpxdesc},
        {&TParseRec::gpxcmt, &TPointFields::gpxcmt},
        {&TParseRec::gpxtype, &TPointFields::gpxtype},
        {&TParseRec::gpxctype, &TPointFields::gpxctype},
        {&TParseRec::gpxwtype, &TPointFields::gpxwtype},
        {&TParseRec::gpxsym, &TPointFields::gpxsym},
        {&TParseRec::gpxurl, &TPointFields::gpxurl},
        {&TParseRec::gpxurlname, &TPointFields::gpxurlname},
    };
    for (const auto& [r, f] : kFields)
      if (lend)
        rec_.*r = std::move(fields_.*f);
      else
        fields_.*f = std::move(rec_.*r);
  }
  TParseRec& rec_;
  TPointFields& fields_;
};

}  // namespace

void ParseWpt(TXmlNode& wpt, const TImportContext& context, std::string& family, TStoredOutcome* outcome) {
  auto* point = dynamic_cast<TPreparedPoint*>(wpt.prepared.get());
  if (!point) {
    // Nothing read ahead: prepared here first, as a reading thread would have.
    PrepareWpt(wpt, false);
    point = static_cast<TPreparedPoint*>(wpt.prepared.get());
  }
  prefetchPoint(*point);
  static const std::vector<TPackedText> kNone;
  TPackedTextScope packed(point->packed ? point->packed->wait() : kNone);
  TInfoStats& info = InfoForm();
  TRecordTimeScope recordTime(NowLocal());  // every row the record writes takes this time
  showRecordCounts(info);
  TPointFields& f = point->fields;
  TParseRec rec;
  TLentFields lent(rec, f);
  dropImpossibleCoords(rec.cx, rec.cy, rec.id, f.coordsPossible);
  rec.dt = f.dt;
  rec.lastfamily = family;
  rec.listinghash = point->listingHash;
  const TPointElements& elements = point->elements;

  const bool waypoint = LowerCase(rec.gpxctype) == "waypoint";
  if (waypoint) {
    std::string probe = rec.id;
    if (probe.size() > 1 && probe[1] == ' ')
      probe[1] = '_';
    if (rec.id.size() > 2 && IsvalidID(probe))
      SaveWpt(wpt, elements.ext, rec, outcome);
    return;
  }
  if (LowerCase(rec.gpxsym) == "waymark") {
    const TImportReaders& readers = context.options.Readers();
    if (IsvalidWM(rec.id) && readers.gpxWaymark)
      readers.gpxWaymark(wpt, rec, context.fileName);
    return;
  }

  rec.guid = rec.gpxurl;
  size_t g = rec.guid.find("guid=");
  if (g != std::string::npos)
    rec.guid = rec.guid.substr(g + 5);
  if (!IsGuid(rec.guid))
    rec.guid.clear();

  if (const TXmlNode* hx = elements.hx) {
    std::string c = GetElement(hx, "gpxh:Comment");
    if (!c.empty())
      rec.comment = c;
    std::string found = GetElement(hx, "gpxh:Found");
    if (!found.empty())
      rec.found = safeXmlDate(found);
    if (const TXmlNode* tags = FindElement2(hx, "gpxh:Tags"))
      ParseTags(*tags, rec.id);
  }
  if (const TXmlNode* gsak = elements.gsak) {
    rec.orgcx = GetElement(gsak, "gsak:LatBeforeCorrect");
    rec.orgcy = GetElement(gsak, "gsak:LonBeforeCorrect");
    dropImpossibleCoords(rec.orgcx, rec.orgcy, rec.id);
    std::string fav = GetElement(gsak, "gsak:FavPoints");
    if (!fav.empty())
      rec.gsakfav = toInt(fav, -1);
    std::string pmo = GetElement(gsak, "gsak:IsPremium");
    if (!pmo.empty())
      rec.gsakpmo = LowerCase(pmo) == "true" ? "X" : "";
    if (const TXmlNode* imgs = FindElement2(gsak, "gsak:CacheImages"))
      ParseImg(*imgs, rec);
  }
  ++info.PQCount;
  // Only a point that nothing but its cache element describes is known again by its bytes.
  if (elements.hx || elements.gsak)
    outcome = nullptr;
  storeCache(rec, point->cache ? &*point->cache : nullptr, point, context, outcome);
  family = rec.lastfamily;
}

void ParseGc(const TXmlNode* cache, TParseRec& rec, const TImportContext& context) {
  std::optional<TPreparedCache> c;
  if (cache)
    prepareCache(*cache, nullptr, c.emplace());
  storeCache(rec, c ? &*c : nullptr, nullptr, context);
}

namespace {

// What a point says of its cache, from its cache element (if any) and the point's own fields.
struct TCacheInput {
  std::string code, type, name;
  std::string size, difficulty, terrain, author, country, state, cacheid, ownerid;
  std::string note = "-";
  // The long description with the spoiler appended, when it is.
  std::optional<std::string> longWithSpoiler;
  TDateTime hidden = 0;
  int status = 0;
  bool corrected = false, listing = false;
};

// Reads the cache element's fields as its format's table read them into in (copied, not taken, since what
// the preparing thread made is freed there, and a free of another thread's memory here costs more), or, for
// a point without one, names it; false (a failed record) when its code cannot be stored.
bool readCacheInput(TParseRec& rec, TPreparedCache* c, TCacheInput& in) {
  in.code = rec.id;
  in.type = rec.gpxwtype;
  in.name = rec.gpxurlname;
  in.hidden = rec.dt;
  if (c) {
    const TCacheFields& f = c->fields;
    if (!IsvalidID(in.code)) {
      failedRecord(in.code);
      return false;
    }
    in.size = f.size;
    in.difficulty = f.difficulty;
    in.terrain = f.terrain;
    in.country = f.country;
    in.state = f.state;
    in.author = f.author;
    if (!f.type.empty())
      in.type = !c->format->groundspeak || startsWith(in.code, "GC") || startsWith(in.code, "O")
                    ? normalizedCacheType(f.type)
                    : f.type;
    if (!f.name.empty())
      in.name = f.name;
    in.status = f.status;
    in.cacheid = f.cacheid;
    if (rec.guid.empty())
      rec.guid = f.guid;
    if (f.memberonly == "false")
      rec.gsakpmo.clear();
    else if (f.memberonly == "true")
      rec.gsakpmo = "X";
    if (f.customcoords)
      in.corrected = true;
    in.ownerid = f.ownerid;
    if (!f.favorite.empty())
      rec.gsakfav = toInt(f.favorite, 0);
    const TCacheParts& parts = c->parts;
    if (parts.note)
      in.note = decode(parts.note->text);
    if (parts.images)
      ParseGpxImg(*parts.images, rec);
    in.listing = c->shortText || c->longText || c->hint;
    if (c->longText && c->format->groundspeak && ConfigRec().importspoiler && rec.gsakimage != "-" &&
        !rec.gsakimage.empty()) {
      std::string spoiler = decode(rec.gsakimage);
      FixChar2(spoiler);
      in.longWithSpoiler =
          c->longText->text + "<p><hr><strong>Spoiler:</strong><br><!-- spoiler -->" + spoiler;
      rec.listinghash.reset();  // made without the spoiler
    }
    if (parts.cpWaypoints)
      ParseCpWaypoints(*parts.cpWaypoints, in.code);
  } else {
    if (in.name.empty() && LowerCase(rec.gpxsym) != "geocache") {
      in.name = rec.id;
      int64_t last = GeoDB().GetTableValue(
          "SELECT MAX(CAST(SUBSTR(id,3) AS INTEGER)) FROM geocache WHERE id GLOB 'XX[0-9]*'");
      in.code = Format("XX%.6d", {static_cast<int>(last + 1)});
      if (rec.comment.empty())
        rec.comment = rec.gpxcmt.empty() ? rec.gpxdesc : rec.gpxcmt;
    }
    if (!IsvalidID(in.code)) {
      failedRecord(in.code);
      return false;
    }
  }
  rec.lastfamily = in.code.substr(0, 2);
  in.difficulty = gradeText(in.difficulty);
  in.terrain = gradeText(in.terrain);
  if (!rec.orgcx.empty() && !rec.orgcy.empty() && (rec.orgcx != rec.cx || rec.orgcy != rec.cy))
    in.corrected = true;
  if (in.code == "GCK25B")
    in.type = "Geocaching HQ";
  if (in.type == "Event Cache") {
    std::string lname = AnsiLowerCase(in.name);
    if (in.name.find("CCE") != std::string::npos ||
        lname.find("community celebration") != std::string::npos ||
        lname.find("lost and found") != std::string::npos)
      in.type = "Community Celebration Event";
  }
  return true;
}

// Loads the stored cache of the code into geo: from the rows read ahead when they are read by now and still
// what this connection reads (returned then), else from the database. A cache not stored (stored false)
// gets its defaults.
TStoredRows* loadStoredCache(TGeo& geo, const TPreparedPoint* point, const std::string& code, bool& stored) {
  TInfoStats& info = InfoForm();
  TStoredRows* ahead = point ? TStoredPrefetch::Take(point->storedRows) : nullptr;
  if (ahead && ahead->code != code)
    ahead = nullptr;
  if (ahead && !(TStoredIdScope::MayHold(GeoDB(), TIdColumn::Cache, code) &&
                 TStoredPrefetch::CacheRowsValid(*ahead) && geo.TakeStoredRow(std::move(ahead->geo)))) {
    ++TStoredPrefetch::Counts().stale;
    ahead = nullptr;
  }
  if (!ahead)
    geo.LoadByGCWithListKey(code);
  info.AddGClist(code);
  stored = geo.Key() != 0;
  if (!stored) {
    geo.SetDefault();
    info.AddGCNewlist(code);
    ++info.gccountadd;
  }
  return ahead;
}

// The cache's position: a corrected one goes to its override waypoint with the original on the cache.
void setCachePosition(TGeo& geo, const TParseRec& rec, const TCacheInput& in) {
  if (in.corrected) {
    if (!rec.cx.empty())
      UpdateCorWpt(in.code, rec.cx, rec.cy);
    if (!rec.orgcx.empty())
      geo.SetLat(rec.orgcx);
    if (!rec.orgcy.empty())
      geo.SetLon(rec.orgcy);
    return;
  }
  // A position that comes as it is stored leaves the cache as it is, kept or not: no final looked up.
  const bool asStored = rec.cx == geo.Lat() && rec.cy == geo.Lon();
  bool keep = false;
  if (!asStored && geo.Key() != 0 && cacheTypeLetter(geo) == "U" && !isNullCoord(geo.LatNum(), geo.LonNum()))
    keep = sameCoord(coordValue(rec.cx), coordValue(rec.cy), geo.CorrectedLatNum(), geo.CorrectedLonNum());
  if (!keep) {
    // The same text as stored keeps the number its load read, which parsing it again would give.
    if (!rec.cx.empty() && rec.cx != geo.Lat())
      geo.SetLat(rec.cx);
    if (!rec.cy.empty() && rec.cy != geo.Lon())
      geo.SetLon(rec.cy);
  }
}

// The cache's tags from the point: attributes, the file and query it came from, its note, PMO, favourites
// and picture tags.
void storeCacheTags(TGeo& geo, const TStoredRows* ahead, const TPreparedCache* c, const TParseRec& rec,
                    const TImportContext& context, const std::string& note) {
  TTagState tags(geo, ahead && TStoredPrefetch::TagRowsValid() ? &ahead->tags : nullptr);
  if (c && c->icons)
    tags.replaceList("attribute", *c->icons);
  tags.replace("import", AnsiToUtf(context.fileName));
  if (!InfoForm().PQName.empty())
    tags.replace("PocketQuery", InfoForm().PQName);
  // "-": the file said nothing of it.
  TImportTags said;
  if (note != "-")
    said.note = note;
  if (rec.gsakpmo == "X" || rec.gsakpmo.empty())
    said.pmo = !rec.gsakpmo.empty();
  if (rec.gsakfav >= 0)
    said.favorites = rec.gsakfav;
  if (rec.gsakimagetag != "-") {
    std::vector<std::string>& lines = said.images.emplace();
    size_t pos = 0;
    while (pos < rec.gsakimagetag.size()) {
      size_t end = rec.gsakimagetag.find("\r\n", pos);
      if (end == std::string::npos)
        end = rec.gsakimagetag.size();
      if (end > pos)
        lines.push_back(rec.gsakimagetag.substr(pos, end - pos));
      pos = end + 2;
    }
  }
  WriteImportTags(said, tags);
  tags.store();
}

// The listing's texts and hash, counted as added, ignored (unchanged) or stored.
void storeListing(TGeo& geo, const TPreparedCache& c, const TParseRec& rec, const TCacheInput& in) {
  TInfoStats& info = InfoForm();
  if (!geo.HaveListing())
    ++info.listcountadd;
  // The texts packed ahead as they are stored (a long description with the spoiler added is packed here).
  TPackedListing packed;
  if (c.longText && !in.longWithSpoiler)
    packed.longdesc = c.longText->ahead.packed();
  if (c.shortText)
    packed.shortdesc = c.shortText->ahead.packed();
  if (!geo.UpdateListing(in.longWithSpoiler ? *in.longWithSpoiler : textOf(c.longText), textOf(c.shortText),
                         textOf(c.hint), c.longText ? c.longText->flag : 0,
                         c.shortText ? c.shortText->flag : 0, rec.listinghash ? &*rec.listinghash : nullptr,
                         packed))
    ++info.listcountign;
  ++info.listcount;
}

// The log counts before a cache was stored, to tell what storing it changed.
struct TLogCounts {
  int logcount, logcountadd, logcountign, logcountdel;
  static TLogCounts Now() {
    const TInfoStats& info = InfoForm();
    return {info.logcount, info.logcountadd, info.logcountign, info.logcountdel};
  }
};

// Stores a point as a cache: c is what was made of its cache element (none: the point has none), point the
// whole prepared GPX point when there is one (its cache's stored rows may have been read ahead).
void storeCache(TParseRec& rec, TPreparedCache* c, const TPreparedPoint* point, const TImportContext& context,
                TStoredOutcome* outcome) {
  TInfoStats& info = InfoForm();
  const TLogCounts before = TLogCounts::Now();
  TCacheInput in;
  if (!readCacheInput(rec, c, in))
    return;
  const std::string& code = in.code;

  TGeo geo{TGeo::TUnshared()};  // this function's alone
  bool stored = false;
  TStoredRows* ahead = loadStoredCache(geo, point, code, stored);
  geo.SetID(code);
  if (!rec.guid.empty())
    geo.SetGUID(rec.guid);
  if (!in.name.empty())
    geo.SetName(in.name);
  setGivenFields(geo, in.author, in.type, in.size, in.difficulty, in.terrain);
  geo.SetCacheStatus(in.status);
  if (in.hidden != 0)
    geo.SetHidden(in.hidden);
  setCachePosition(geo, rec, in);
  if (!in.country.empty())
    geo.CountryState(in.country, in.state);
  if (!in.cacheid.empty() && in.cacheid != "0")
    geo.SetCacheID(in.cacheid);
  if (!in.ownerid.empty() && in.ownerid != "0")
    geo.SetOwnerID(in.ownerid);
  geo.SetUpdated(TRecordTimeScope::Now());

  const bool logs = c && c->parts.logs;
  TWrittenLogs written;
  // A new cache's logs are looked up one by one (rows under its code are rare), pruned from what was written.
  std::optional<TStoredLogs> storedLogs;
  if (!stored && logs && geo.LastFound() == 0) {
    TNewCacheRow row(geo);
    parseLogs(c->logs, code, nullptr, &written, &row);
  } else {
    geo.Save(true);  // loaded just now, inside the import's savepoint
    ++info.gccount;
    if (stored)
      storedLogs.emplace(code, ahead && TStoredPrefetch::LogRowsValid() ? ahead : nullptr);
    if (logs)
      parseLogs(c->logs, code, storedLogs ? &*storedLogs : nullptr, &written);
  }
  if (!rec.comment.empty())
    geo.UpdateComment(rec.comment);
  if (rec.found != 0)
    geo.UpdateFound(rec.found);
  storeCacheTags(geo, ahead, c, rec, context, in.note);
  if (in.listing)
    storeListing(geo, *c, rec, in);
  const TConfigRec& cfg = ConfigRec();
  if (!(storedLogs ? storedLogs->pruningChangesNothing(cfg.logcount)
                   : written.pruningChangesNothing(cfg.logcount))) {
    written.handTo(geo);
    info.logcountdel += geo.RefineLogs(cfg.logcount, cfg.logown, cfg.logimp, cfg.savelog);
  }
  if (outcome && c) {
    const int logsCounted = info.logcount - before.logcount;
    outcome->plainCache =
        geo.Key() != 0 && !in.corrected && !c->parts.cpWaypoints && !c->parts.images && !c->logs.spill &&
        !in.longWithSpoiler && rec.comment.empty() && rec.found == 0 &&
        info.logcountdel == before.logcountdel &&
        info.logcountadd - before.logcountadd + info.logcountign - before.logcountign == logsCounted;
    outcome->code = code;
    outcome->key = geo.Key();
    outcome->logs = logsCounted;
    outcome->listing = in.listing;
  }
}

}  // namespace

void UpdateCorWpt(const std::string& code, const std::string& lat, const std::string& lon) {
  TInfoStats& info = InfoForm();
  const std::string name = "Coordinate Override";
  TWpt w;
  w.SetParentID(code);  // the code's family finds the waypoint
  w.LoadByIDEx("F0" + code.substr(std::min<size_t>(2, code.size())), name);
  if (w.Key() == 0) {
    w.SetDefault();
    w.SetFlags(2);
    ++info.wpcountadd;
  }
  w.SetPrefixID("F0");
  w.SetParentID(code);
  w.SetName(name);
  if ((w.Flags() & 3) == 0 && !w.IsEmptyCoord())
    return;
  w.SetLat(lat);
  w.SetLon(lon);
  w.SetFlags(2);
  w.SetWptType("Final Location");
  w.SetUpdated(TRecordTimeScope::Now());
  w.Save(true);  // loaded just now, inside the import's savepoint
  ++info.wpcount;
}

void ParseTags(const TXmlNode& tags, const std::string& code) {
  std::vector<const TXmlNode*> items = ChildElements(&tags, "gpxh:Tag");
  std::set<std::string> categories;
  for (const TXmlNode* t : items) {
    std::string cat = Trim(GetValue(t, "Category"));
    if (!cat.empty())
      categories.insert(cat);
  }
  TGeo geo;
  geo.SetID(code);
  for (const std::string& cat : categories) {
    std::vector<std::string> values;
    for (const TXmlNode* t : items)
      if (Trim(GetValue(t, "Category")) == cat)
        values.push_back(t->text);
    geo.TagReplaceList(cat, values);
  }
}

namespace {

void addImage(TParseRec& rec, const std::string& name, const std::string& desc, const std::string& url) {
  if (name.empty() || url.empty())
    return;
  rec.gsakimage += "<p><a href=\"" + url + "\">" + name + "</a><br>" + desc + "<br><img src=\"" + url + "\">";
  rec.gsakimagetag += "<a href=\"" + url + "\">" + DelWhite(name) + "</a>" + DelWhite(desc) + "\r\n";
}

}  // namespace

void ParseGpxImg(const TXmlNode& images, TParseRec& rec) {
  rec.gsakimage.clear();
  rec.gsakimagetag.clear();
  for (const TXmlNode* img : ChildElements(&images, "groundspeak:image"))
    addImage(rec, GetElement(img, "groundspeak:name"), GetElement(img, "groundspeak:desc"),
             GetElement(img, "groundspeak:url"));
}

void ParseImg(const TXmlNode& images, TParseRec& rec) {
  rec.gsakimage.clear();
  rec.gsakimagetag.clear();
  for (const TXmlNode* img : ChildElements(&images, "gsak:CacheImage")) {
    std::string file = GetElement(img, "gsak:iimage");
    addImage(rec, GetElement(img, "gsak:iname"), GetElement(img, "gsak:idescription"),
             file.empty() ? std::string() : kGcImageServer + file);
  }
}

// ----- LOC -------------------------------------------------------------------------------------------------

void ParseLoc(const TXmlNode& waypoint) {
  TInfoStats& info = InfoForm();
  showRecordCounts(info);
  const TXmlNode* nameEl = FindElement2(&waypoint, "name");
  std::string name = decode(nameEl ? nameEl->text : std::string());
  std::string author;
  // Only a whole word "by" separates the author: "Ruby Falls" stays one name.
  size_t by = name.rfind(" by ");
  if (by != std::string::npos) {
    author = Trim(name.substr(by + 4));
    name = Trim(name.substr(0, by));
  }
  std::string code = GetValue(nameEl, "id");
  const TXmlNode* coord = FindElement2(&waypoint, "coord");
  std::string lat = GetValue(coord, "lat"), lon = GetValue(coord, "lon");
  std::string type = GetElement(&waypoint, "type");
  std::string kind = type, cachetype;
  size_t bar = type.find('|');
  if (bar != std::string::npos) {
    kind = type.substr(0, bar);
    cachetype = type.substr(bar + 1);
  }
  std::string difficulty = GetElement(&waypoint, "difficulty");
  std::string terrain = GetElement(&waypoint, "terrain");
  std::string container = GetElement(&waypoint, "container");
  std::string size = container.empty() ? std::string() : GetCacheSizeByID(toInt(container, -1));
  kind = LowerCase(kind);
  if ((kind != "geocache" && kind != "waymark" && kind != "benchmark") || code.empty() || lat.empty() ||
      lon.empty() || !IsvalidID(code))
    return;
  dropImpossibleCoords(lat, lon, code);
  TGeo geo;
  geo.LoadByGC(code);
  if (geo.Key() == 0) {
    geo.SetDefault();
    info.AddGCNewlist(code);
    ++info.gccountadd;
  }
  info.AddGClist(code);
  geo.SetID(code);
  if (!lat.empty()) {
    geo.SetLat(lat);
    geo.SetLon(lon);
  }
  geo.SetName(name);
  setGivenFields(geo, author, cachetype, size, difficulty, terrain);
  if (kind != "geocache") {
    geo.SetCacheStatus(0);
    geo.SetSize("Virtual");
  }
  geo.Save();
  ++info.gccount;
}

// ----- waypoints -------------------------------------------------------------------------------------------

void SaveWpt(const TXmlNode& wpt, const TXmlNode* extensions, TParseRec& rec, TStoredOutcome* outcome) {
  TInfoStats& info = InfoForm();
  std::string name = rec.gpxdesc, code = rec.id, family = rec.lastfamily;
  std::string guid = rec.gpxurl;
  size_t w = guid.find("WID=");
  if (w != std::string::npos)
    guid = guid.substr(w + 4);
  if (!IsGuid(guid))
    guid.clear();
  const TXmlNode* hx = FindElement2(&wpt, "gpxh:HarlixExtension");
  if (!hx)
    hx = FindElement2(extensions, "gpxh:HarlixExtension");
  if (hx) {
    rec.comment = GetElement(hx, "gpxh:Comment");
    rec.flag = toInt(GetElement(hx, "gpxh:Flag"), 1);
  }
  if (family.size() < 2)
    family = "GC";
  if (family == "OS" && !code.empty())
    code.erase(0, 1);
  if (code.rfind(family, 0) == 0) {
    size_t dash = code.find('-', 3);
    if (dash != std::string::npos) {
      std::string suffix = code.substr(dash + 1);
      while (suffix.size() < 2)
        suffix.insert(0, "0");
      code = suffix.substr(0, 2) + code.substr(2, dash - 2);
    }
  }
  if (code.rfind(family, 0) == 0) {
    size_t blank = code.find(' ', 3);
    if (blank != std::string::npos) {
      code = code.substr(0, blank);
      size_t nb = rec.gpxdesc.find(' ');
      name = nb == std::string::npos ? std::string() : rec.gpxdesc.substr(nb + 1);
    }
  }
  std::string parent = family.substr(0, 2) + code.substr(std::min<size_t>(2, code.size()));
  TWpt wp;
  wp.SetParentID(parent);  // the family finds the waypoint
  wp.LoadByIDEx(code, name);
  if (wp.Key() == 0) {
    wp.SetDefault();
    wp.SetFlags(1);
    ++info.wpcountadd;
  }
  if (code.substr(0, 2) != family.substr(0, 2))
    wp.SetPrefixID(code.substr(0, 2));
  if ((wp.Flags() & 1) == 0)
    return;  // the user's own waypoint: imports never change it
  int64_t flags = wp.Flags();
  if (rec.flag == 0)
    flags &= ~int64_t(1);
  if (rec.flag & 2)
    flags |= 2;
  if (rec.flag & 4)
    flags |= 4;
  wp.SetFlags(flags);
  info.AddGClist(parent);
  wp.SetParentID(parent);
  wp.SetName(name);
  if (!rec.cx.empty() && !rec.cy.empty()) {
    // The same text as stored keeps the number its load read, which parsing it again would give.
    if (rec.cx != wp.Lat())
      wp.SetLat(rec.cx);
    if (rec.cy != wp.Lon())
      wp.SetLon(rec.cy);
  }
  wp.SetDescription(rec.gpxcmt);
  wp.SetWptType(normalizedWptType(rec.gpxwtype));
  wp.SetUpdated(TRecordTimeScope::Now());
  if (!guid.empty())
    wp.SetGUID(guid);
  wp.Save(true);  // loaded just now, inside the import's savepoint
  if (!rec.comment.empty())
    wp.UpdateComment(rec.comment);
  ++info.wpcount;
  if (outcome && !hx && wp.Key() != 0) {
    outcome->plainWaypoint = true;
    outcome->code = parent;
    outcome->family = rec.lastfamily;
    outcome->prefix = wp.PrefixID();
    outcome->key = wp.Key();
  }
}

void ParseCpWaypoints(const TXmlNode& waypoints, const std::string& code) {
  for (const TXmlNode* w : ChildElements(&waypoints, "cp:AdditionalWaypoint"))
    ParseCpWaypoint(*w, code);
}

void ParseCpWaypoint(const TXmlNode& waypoint, const std::string& code) {
  TInfoStats& info = InfoForm();
  std::string lat = GetValue(&waypoint, "latit"), lon = GetValue(&waypoint, "longtit");
  std::string wid = GetValue(&waypoint, "WID");
  std::string type = GetElement(&waypoint, "cp:Type");
  const TXmlNode* nameEl = FindElement2(&waypoint, "cp:Name");
  std::string name = decode(nameEl ? nameEl->text : std::string());
  std::string prefix = GetValue(nameEl, "prefix");
  std::string note = decode(GetElement(&waypoint, "cp:Note"));
  std::string wcode =
      prefix.substr(0, std::min<size_t>(2, prefix.size())) + code.substr(std::min<size_t>(2, code.size()));
  dropImpossibleCoords(lat, lon, wcode);
  TWpt wp;
  wp.SetParentID(code);
  wp.LoadByIDEx(wcode, name);
  if (wp.Key() == 0) {
    wp.SetDefault();
    wp.SetFlags(1);
    ++info.wpcountadd;
  }
  wp.SetPrefixID(prefix);
  wp.SetParentID(code);
  wp.SetName(name);
  double x = coordValue(lat), y = coordValue(lon);
  if ((wp.Flags() & 1) && x != 0 && y != 0) {
    wp.SetLat(lat);
    wp.SetLon(lon);
    wp.SetFlags(1);
  }
  wp.SetDescription(note);
  wp.SetWptType(type);
  wp.SetUpdated(TRecordTimeScope::Now());
  wp.SetGUID(wid);
  wp.Save(true);  // loaded just now, inside the import's savepoint
  ++info.wpcount;
}

// ----- attributes ------------------------------------------------------------------------------------------

void ParseAttr(const TXmlNode& attributes, const std::string& code) {
  TGeo geo;
  geo.SetID(code);
  geo.TagReplaceList("attribute", findAttributeIcons(attributes));
}

}  // namespace hx
