/*
 * Turns waymarks from four sources into stored records: an XML element, an already parsed
 * waypoint, a saved HTML list and a saved HTML detail page. The HTML readers load the page whole,
 * walk it once with a forward-only cursor, check the values with rowErrors and write inside a
 * savepoint. All four end in storeWaymark, which loads or creates the record by its code, lets the
 * source's own callback fill it, and saves it; the listing text follows on the same record.
 * Counts, warnings and detail lines gather in the shared InfoForm, which showCounts also reads for
 * the busy display.
 */
#include "services/import/importwm.h"

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string_view>

#include "core/base/busy.h"
#include "core/coord/gpscoord.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/env/files.h"
#include "core/env/startup.h"
#include "core/geo/geo.h"
#include "core/util/codes.h"
#include "core/util/dates.h"
#include "core/util/delphifmt.h"
#include "core/util/htmlentities.h"
#include "core/util/i18n.h"
#include "core/util/textutil.h"
#include "services/import/fieldnotes.h"
#include "services/import/importgpx.h"
#include "services/import/importinfo.h"

namespace hx {
namespace {

namespace fs = std::filesystem;

// Reads a saved page front to back: each search starts where the one before ended. A marker that is missing
// leaves the position where it was; a missing end makes the value run to the end of the text.
class TPageCursor {
 public:
  explicit TPageCursor(std::string_view text, size_t pos = 0) : text_(text), pos_(pos) {}
  // On success the position is just behind the marker. The result matters only where a loop or a
  // branch depends on it; most callers ignore it, and a missing marker then simply leaves the next
  // search to start from the same place.
  bool after(std::string_view marker) {
    size_t p = text_.find(marker, pos_);
    if (p == std::string_view::npos)
      return false;
    pos_ = p + marker.size();
    return true;
  }
  // Past the next n ">".
  void skip(int n) {
    // A marker is often a class name inside a tag, so the first ">" closes that tag and a second
    // one closes a nested tag. With wm_name"><b>Oak< the call skip(2) stops before Oak.
    while (n-- > 0)
      after(">");
  }
  // Stops in front of the end marker, not behind it, so a caller that wants to go on past it has
  // to call after. Once a value has run to the end of the text, later searches find nothing and
  // later values are empty.
  std::string upTo(std::string_view end) {
    size_t p = text_.find(end, pos_);
    if (p == std::string_view::npos)
      p = text_.size();
    std::string value(text_.substr(pos_, p - pos_));
    pos_ = p;
    return value;
  }
  // The HTML up to the end of the division the position is in.
  std::string divisionEnd() {
    // The length of the returned text is used as the distance to move, so the value has to be the
    // untouched HTML. Callers decode it only afterwards.
    std::string value = ReturnDivEnd(text_.substr(pos_));
    pos_ += value.size();
    return value;
  }

 private:
  // A view only: the page text must outlive the cursor and stay unchanged while it is read.
  std::string_view text_;
  size_t pos_;
};

// Decodes before trimming, so that blanks written as entities at either end are trimmed as well.
std::string decoded(const std::string& value) {
  return Trim(HtmlEntityDecode(value));
}

// The text of a UTF-8 byte-order mark as such and as read in Windows-1252.
std::string withoutBom(std::string value) {
  value = ReplaceString(value, "\xEF\xBB\xBF", "");
  return ReplaceString(value, "\xC3\xAF\xC2\xBB\xC2\xBF", "");
}

std::string pictureLink(const std::string& link, const std::string& image) {
  return "<a href=\"" + link + "\"><img src=\"" + image + "\" align=\"left\"></a>";
}

// "State, Country": the country after the first comma; without one the whole text is the country.
void splitLocation(const std::string& location, std::string& country, std::string& state) {
  // "Utah, United States" gives state Utah and country United States. Only the first comma counts:
  // "Leeds, Yorkshire, UK" gives state Leeds and country "Yorkshire, UK".
  size_t comma = location.find(',');
  country = Trim(comma == std::string::npos ? location : location.substr(comma + 1));
  state = comma == std::string::npos ? std::string() : Trim(location.substr(0, comma));
}

// Stores a waymark: fields sets what the source gives on the loaded (or new) record.
void storeWaymark(TGeo& geo, const std::string& code, const std::string& fileName,
                  const std::function<void(TGeo&)>& fields) {
  // The code enters the result list before anything is stored, so it is listed even if the save
  // throws. The record stays loaded in geo, because callers go on to write the listing through it.
  TInfoStats& info = InfoForm();
  info.AddGClist(code);
  geo.LoadByGC(code);
  // A key of 0 after loading means that the code is not stored yet. Defaults go in before fields
  // runs, so the source's values win over them. A code met twice in one import counts as added
  // once but as imported twice.
  if (geo.Key() == 0) {
    geo.SetDefault();
    info.AddGCNewlist(code);
    ++info.gccountadd;
  }
  geo.SetID(code);
  fields(geo);
  geo.SetUpdated(NowLocal());
  geo.Save();
  ++info.gccount;
  geo.TagReplace("import", AnsiToUtf(fileName));
}

// Expects geo as storeWaymark left it. HaveListing has to be asked before the update, which could
// change the answer. An update that returns false counts as ignored, yet still goes into
// listcount, so that total covers both outcomes.
void storeListing(TGeo& geo, const std::string& longdesc, const std::string& shortdesc) {
  TInfoStats& info = InfoForm();
  if (!geo.HaveListing())
    ++info.listcountadd;
  if (!geo.UpdateListing(longdesc, shortdesc, "", 1, 1))
    ++info.listcountign;
  ++info.listcount;
}

void showCounts() {
  const TInfoStats& info = InfoForm();
  Busy().BusyValue2(std::to_string(info.gccount) + " - " + std::to_string(info.wpcount));
}

// The page's text, or false (reported) when it is too large to be read.
bool readPage(const std::string& path, const std::string& name, std::string& text) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  // The size is checked before the file is loaded. If it cannot be determined, ec is set and the
  // read is tried anyway.
  if (!ec && size > static_cast<uintmax_t>(kMaxWaymarkPageBytes)) {
    InfoForm().AddWarning(Format(_("%s: The page is too large to be imported (over 20 MB)"), {name}));
    InfoForm().AddDetail(Format(_("%s: <b>Too large!</b><br>"), {HtmlEscaped(name)}));
    return false;
  }
  text = FieldNotesText(FileToString(path));
  return true;
}

// The errors text goes into the details as HTML, so its values must already be escaped, as
// rowErrors does.
void reportParsingError(const std::string& name, const std::string& errors) {
  TInfoStats& info = InfoForm();
  info.AddWarning(Format(_("%s: Parsing error"), {name}));
  info.AddDetail(_("<b>Parsing Error!</b><br>"));
  info.AddDetail(_("<i>Invalid data values</i><br>"));
  info.AddDetail(errors);
}

void pageHeader(const std::string& name, const std::string& type) {
  TInfoStats& info = InfoForm();
  info.AddDetail("");
  info.AddDetail(Format(_("Name: <b>%s</b><br>"), {HtmlEscaped(name)}));
  info.AddDetail(Format(_("Type: %s<br>"), {type}));
}

// Runs one page's work inside its savepoint, released whichever way it ends; a failure is reported like any
// failed file. False after a failure.
bool inSavepoint(const char* savepoint, const std::string& name, const std::function<void()>& work) {
  // An empty error means success, which is why an exception with an empty message is given the
  // text "Unknown error".
  std::string error;
  try {
    // The inner try catches what the work throws, so the guard is still released in the normal way
    // and rows stored before the failure stay. The outer try covers opening and releasing the
    // savepoint.
    TReleaseGuard guard(GeoDB(), savepoint);
    try {
      work();
    } catch (const std::exception& e) {
      error = *e.what() ? e.what() : _("Unknown error");
    }
    guard.release();
  } catch (const std::exception& e) {
    // The work's own error comes first: a later failure to release does not replace it.
    if (error.empty())
      error = *e.what() ? e.what() : _("Unknown error");
  }
  if (error.empty())
    return true;
  ReportFileFailure(name, error);
  return false;
}

// One row of the list page as read. Coordinates stay text and are empty when the map part does not
// name the code; a date of 0 means none was read.
struct TListRow {
  std::string code, image, link, guid, category, name, description, author, location, lat, lon;
  TDateTime created = 0, visited = 0;
};

// The cursor must stand just inside the row. The searches follow the order of the markup and the
// cursor cannot go back, so a new field has to be read at its place in that order.
TListRow readListRow(TPageCursor& c, std::string_view map) {
  TListRow r;
  c.after("wmchk");
  r.code = c.upTo("'");
  c.after("wmd_img");
  c.after("<img");
  c.after("src='");
  r.image = decoded(c.upTo("'"));
  c.after("wmd_imglink");
  c.after("href='");
  r.link = decoded(c.upTo("'"));
  c.after("/logs/");
  c.after("guid=");
  r.guid = decoded(c.upTo("&"));
  // Something that is no GUID is blanked here, and rowErrors then rejects the row because of the
  // empty value.
  if (!IsGuid(r.guid))
    r.guid.clear();
  c.after("wmd_namebold");
  c.after("title='");
  // Ending at "' width=" instead of the next quote keeps apostrophes in the title: title='Farmer's
  // Markets' width= gives Farmer's Markets. If other attributes lie between, the text contains
  // src= and is cut at the first quote followed by a space.
  std::string category = c.upTo("' width=");
  if (category.find("src=") != std::string::npos)
    category = category.substr(0, category.find("' "));
  r.category = decoded(category);
  c.after("<a");
  c.after(">");
  r.name = decoded(c.upTo("<"));
  c.after("wmd_desc");
  c.after(">");
  r.description = decoded(c.upTo("<"));
  FixChar2(r.description);
  c.after("wmd_submitter");
  c.after("/users/");
  c.after(">");
  r.author = decoded(c.upTo("<"));
  c.after("wmd_location");
  c.after("/b>");
  r.location = decoded(c.upTo("<"));
  c.after("wmd_created");
  c.after("/b>");
  r.created = decodedateid(Trim(c.upTo("<")));
  c.after("wmd_lastvisited");
  c.after("/b>");
  r.visited = decodedateid(Trim(c.upTo("<")));
  // The map's marker of the row: the last point set up before the code is first named. The map text begins
  // inside the page's first point, so a code named before any further point takes the numbers it begins with.
  if (size_t at = r.code.empty() ? std::string_view::npos : map.find(r.code); at != std::string_view::npos) {
    // The 8 is the length of "GLatLng(". For a map text of "40.1, -111.9) WM1 GLatLng(41.2,
    // -112.0) WM2", WM1 has no marker before it and reads from position 0, giving 40.1 and -111.9;
    // WM2 gets 41.2 and -112.0.
    const size_t p = map.rfind("GLatLng(", at);
    TPageCursor m(map, p == std::string_view::npos ? 0 : p + 8);
    r.lat = Trim(m.upTo(","));
    m.after(",");
    r.lon = Trim(m.upTo(")"));
  }
  return r;
}

// The lines are HTML: what the page gave is shown as text.
std::string rowErrors(const std::string& code, const std::string& guid, TDateTime created) {
  // An empty result means the values are valid. Each bad value adds its own line, so one report
  // can name all three. The date of the last visit is not checked, as it may be missing.
  std::string errors;
  if (!IsvalidWM(code))
    errors += Format(_("ID: %s<br>"), {HtmlEscaped(code)}) + "\r\n";
  if (!IsGuid(guid))
    errors += Format(_("GUID: %s<br>"), {HtmlEscaped(guid)}) + "\r\n";
  if (created == 0)
    errors += Format(_("Hidden: %s<br>"), {std::string("0")}) + "\r\n";
  return errors;
}

}  // namespace

std::string WaymarkImageServer() {
  std::string url = BootSetting("import", "WaymarkImageServer", "https://img.waymarking.com");
  // Callers append paths that begin with a slash, so every slash at the end of the setting is
  // dropped.
  while (!url.empty() && url.back() == '/')
    url.pop_back();
  return url;
}

void ParseWmDs(const TXmlNode& waymark, const std::string& fileName) {
  showCounts();
  const std::string code = GetElement(&waymark, "WMCode");
  if (!IsvalidWM(code))
    return;
  const std::string name = GetElement(&waymark, "Name"), owner = GetElement(&waymark, "OwnerName");
  std::string lat = GetElement(&waymark, "Latitude"), lon = GetElement(&waymark, "Longitude");
  const std::string category = GetElement(&waymark, "CategoryName");
  const std::string image = GetElement(&waymark, "DefaultImageFileName");
  const std::string longdesc = GetElement(&waymark, "LongDescription");
  const TDateTime created = xmldateOrZero(GetElement(&waymark, "DateCreated"));
  const TDateTime visited = xmldateOrZero(GetElement(&waymark, "DateLastVisited"));
  const std::string server = WaymarkImageServer();
  const std::string description =
      pictureLink(server + "/waymarking/display/" + image, server + "/waymarking/small/" + image) +
      GetElement(&waymark, "Description");
  // A waymark without both coordinates is left out before it is counted or stored.
  if (lat.empty() || lon.empty())
    return;
  // This can leave lat empty, hence the second test in the callback: the waymark is then still
  // stored, but its coordinates are not set.
  dropImpossibleCoords(lat, lon, code);
  TGeo geo;
  storeWaymark(geo, code, fileName, [&](TGeo& g) {
    if (!lat.empty()) {
      g.SetLat(lat);
      g.SetLon(lon);
    }
    g.SetName(name);
    // Owner, category and dates are set only when given, so an existing record keeps what it had.
    // The name is set in any case.
    if (!owner.empty())
      g.SetAuthor(owner);
    if (!category.empty())
      g.SetCacheType(category);
    g.SetSize("Virtual");
    g.SetCacheStatus(0);
    if (created != 0)
      g.SetHidden(created);
    if (visited != 0)
      g.SetLastFound(visited);
  });
  storeListing(geo, longdesc, description);
}

// Takes the values from the parsed record, not from the node. The code is not checked here, and
// empty values leave those of an existing record alone, except for the size, which is set either
// way.
void SaveWM(const TXmlNode&, const TParseRec& rec, const std::string& fileName) {
  TGeo geo;
  storeWaymark(geo, rec.id, fileName, [&](TGeo& g) {
    if (!rec.gpxurlname.empty())
      g.SetName(rec.gpxurlname);
    if (!rec.gpxtype.empty())
      g.SetCacheType(rec.gpxtype);
    g.SetSize(rec.gpxsym == "Waymark" ? std::string("Virtual") : rec.gpxsym);
    g.SetCacheStatus(0);
    if (!rec.cx.empty())
      g.SetLat(rec.cx);
    if (!rec.cy.empty())
      g.SetLon(rec.cy);
  });
  // Without a description the stored listing is not touched.
  if (!rec.gpxdesc.empty())
    storeListing(geo, "", rec.gpxdesc);
}

// False means only that the page holds no waymark table, so another reader may try it. Pages that
// were recognised return true even when a row or the storing failed, since that has been reported.
bool ImportHtmWMList(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  std::string text;
  if (!readPage(path, name, text))
    return true;  // reported; no other reader is to try it
  const size_t marker = text.find("<table class='wmd'");
  if (marker == std::string::npos)
    return false;
  pageHeader(name, "HTML waymark set");
  // The map text starts behind the first "GLatLng(", directly at that point's numbers, which is
  // what readListRow relies on for position 0. It is a view into text.
  const size_t firstPoint = text.find("GLatLng(");
  const std::string_view map =
      firstPoint == std::string::npos ? std::string_view() : std::string_view(text).substr(firstPoint + 8);
  bool ok = true;
  const bool stored = inSavepoint("importhtmwmlist", name, [&] {
    TInfoStats& info = InfoForm();
    // The 18 is the length of the table marker, so the search for rows begins right behind it.
    TPageCursor c(text, marker + 18);
    while (c.after("tr class='wmd_")) {
      showCounts();
      const TListRow r = readListRow(c, map);
      const std::string errors = rowErrors(r.code, r.guid, r.created);
      // The first bad row ends the page. Returning normally lets the savepoint be released, so the
      // rows before it stay stored; ok only keeps the closing OK line from appearing.
      if (!errors.empty()) {
        reportParsingError(name, errors);
        ok = false;
        return;
      }
      std::string country, state;
      splitLocation(r.location, country, state);
      TGeo geo;
      storeWaymark(geo, r.code, name, [&](TGeo& g) {
        g.SetSize("Virtual");
        if (!r.name.empty())
          g.SetName(r.name);
        if (!r.author.empty())
          g.SetAuthor(r.author);
        if (!r.category.empty())
          g.SetCacheType(r.category);
        // Country and state are set together, and only when a country was found.
        if (!country.empty())
          g.CountryState(country, state);
        if (!r.guid.empty())
          g.SetGUID(r.guid);
        g.SetCacheStatus(0);
        if (r.created != 0)
          g.SetHidden(r.created);
        if (r.visited != 0)
          g.SetLastFound(r.visited);
        g.SetLat(r.lat);
        g.SetLon(r.lon);
      });
      // Counted here and not through storeListing, because a list row has only a short description
      // and just that part of the listing is to be updated.
      if (!geo.HaveListing())
        ++info.listcountadd;
      geo.UpdateShortListing(pictureLink(r.link, r.image) + r.description, 1);
      ++info.listcount;
    }
  });
  if (stored && ok)
    InfoForm().AddDetail("<b>OK</b><br>");
  return true;
}

// Reads the whole page into locals first and stores only after the code, GUID and date have
// passed, so a rejected page changes nothing in the database.
bool ImportHtmWM(const std::string& path) {
  showCounts();
  const std::string name = fs::path(path).filename().string();
  std::string text;
  if (!readPage(path, name, text))
    return false;
  if (text.find("div id=\"waymark_details\"") == std::string::npos)
    return false;
  pageHeader(name, "HTML waymark listing");
  TPageCursor c(text);
  c.after("wm_photo");
  c.after("<img");
  c.after("src='");
  std::string photo = decoded(c.upTo("'"));
  c.after("wm_gallerylink");
  c.after("href=\"");
  const std::string gallery = decoded(c.upTo("\""));
  c.after("<div id=\"detailsright\"");
  c.after("wm_name");
  c.skip(2);
  const std::string wmName = decoded(c.upTo("<"));
  c.after("wm_category");
  c.skip(2);
  const std::string category = decoded(c.upTo("<"));
  c.after("wm_postedby");
  // Moving past the image first makes the next user link behind it the one whose text is taken as
  // the author.
  c.after("img");
  c.after("/users/");
  c.skip(1);
  const std::string author = decoded(c.upTo("<"));
  c.after("wm_coordinates");
  c.skip(2);
  long double lat = 0, lon = 0;
  // Text that cannot be parsed resets both numbers, so no half-read pair is used. The callback
  // below takes 0 as not given.
  if (!ParseWgsStr(decoded(c.upTo("<")), lat, lon))
    lat = lon = 0;
  c.after("wm_quickdesc");
  c.skip(2);
  // The end of the division is searched in the raw HTML and the text decoded afterwards, so tags
  // written as entities cannot disturb the search.
  std::string shortdesc = withoutBom(HtmlEntityDecode(c.divisionEnd()));
  FixChar2(shortdesc);
  c.after("wm_location");
  c.skip(2);
  std::string country, state;
  splitLocation(decoded(c.upTo("<")), country, state);
  c.after("datelisted");
  c.skip(2);
  std::string listed = Trim(c.upTo("<"));
  // Keeps only the date: "6/1/2008 3:15:00 PM" becomes "6/1/2008". Without a space the whole text
  // stays.
  listed = listed.substr(0, listed.find(' '));
  const TDateTime created = decodedateid(listed);
  c.after("wm_code");
  c.skip(2);
  const std::string code = Trim(c.upTo("<"));
  // After this test the later rowErrors call can only object to the GUID or the date.
  if (!IsvalidWM(code))
    return false;
  c.after("wm_longdesc");
  c.skip(2);
  const std::string longdiv = c.divisionEnd();
  c.after("wm_loginstructions");
  c.skip(1);
  const std::string logdiv = c.divisionEnd();
  c.after("dynamiclinks");
  c.after("/logs/");
  c.after("guid=");
  std::string guid = Trim(c.upTo("&"));
  if (!IsGuid(guid))
    guid.clear();
  // The description is decoded twice and the log instructions once: "&amp;lt;" becomes "<" in the
  // first and "&lt;" in the second.
  std::string longdesc = withoutBom(HtmlEntityDecode(HtmlEntityDecode(longdiv) + "<br>" + logdiv));
  FixChar2(longdesc);
  // The small picture is shown in the listing, and its link leads to the gallery.
  photo = ReplaceString(photo, "/display/", "/small/");
  shortdesc = pictureLink(gallery, photo) + shortdesc;
  const std::string errors = rowErrors(code, guid, created);
  if (!errors.empty()) {
    reportParsingError(name, errors);
    return false;
  }
  // The record and its listing share one savepoint, and the listing needs the geo that
  // storeWaymark has just saved.
  const bool stored = inSavepoint("importhtmwm", name, [&] {
    TGeo geo;
    storeWaymark(geo, code, name, [&](TGeo& g) {
      g.SetSize("Virtual");
      if (!wmName.empty())
        g.SetName(wmName);
      if (!author.empty())
        g.SetAuthor(author);
      if (!category.empty())
        g.SetCacheType(category);
      g.SetCacheStatus(0);
      if (created != 0)
        g.SetHidden(created);
      if (lat != 0)
        g.SetLatNum(lat);
      if (lon != 0)
        g.SetLonNum(lon);
      if (!country.empty())
        g.CountryState(country, state);
      if (!guid.empty())
        g.SetGUID(guid);
    });
    storeListing(geo, longdesc, shortdesc);
  });
  if (!stored)
    return true;  // reported as a failed file, not as an unknown one
  InfoForm().AddDetail("<b>OK</b><br>");
  return true;
}

}  // namespace hx
