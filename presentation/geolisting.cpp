/*
 * Builds the HTML listing page of one point as a list of text entries. GenHtmlListing empties the
 * list, writes the head and the record's own data, and lets GenWaypoints, GenLogs and GenNear
 * append their sections before it closes the body. Local pictures and pages are written with the
 * hxfile prefix, which ConvertHXfile can swap for a real location once the list is complete; map
 * pictures get an address from GenMapSemiURL. Descriptions and log texts stay markup and pass
 * through ProcessImages. Date format, units, hint form and the map switch are read from ConfigRec
 * during the run.
 */
#include "presentation/geolisting.h"

#include <cctype>
#include <cstdio>

#include "core/base/configrec.h"
#include "core/coord/geodesy.h"
#include "core/coord/gpscoord.h"
#include "core/env/registry.h"
#include "core/geo/attrunit.h"
#include "core/geo/geo.h"
#include "core/geo/vocabulary.h"
#include "core/util/codes.h"
#include "core/util/delphifmt.h"
#include "core/util/htmlentities.h"
#include "core/util/i18n.h"
#include "core/util/numbers.h"
#include "core/util/textutil.h"

namespace hx {

namespace {

// Paths go into SRC and HREF addresses, where the separator is a forward slash.
std::string slashes(std::string path) {
  for (char& c : path)
    if (c == '\\')
      c = '/';
  return path;
}

// The search resumes behind the inserted text, so a replacement is not itself replaced: turning
// "&amp;" into "&" makes "&amp;amp;" into "&amp;" and stops there. The searched text must not be
// empty, since an empty match is found at every position and the loop would not end.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
    s.replace(p, from.size(), to);
  return s;
}

// The date format the user chose in the settings; the system's short format until settings are loaded.
std::string shortDate(TDateTime value) {
  const std::string& format = ConfigRec().dateformat;
  return format.empty() ? DateToStr(value) : FormatDateTime(format, value);
}

// CR, LF and CR LF all become CR LF.
std::string crlf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += "\r\n";
      // Takes the LF of a CR LF pair along with its CR; otherwise the next pass would write a
      // second break for it.
      if (i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
    } else if (text[i] == '\n') {
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

// Visited waypoints of types Q and S get letters of their own, V and W, in the map address. Other
// types keep their letter whether visited or not.
std::string waypointLetter(const TWpt& w) {
  std::string letter = w.TypeID();
  if (w.IsVisitedWaypoint()) {
    if (letter == "Q")
      letter = "V";
    if (letter == "S")
      letter = "W";
  }
  return letter;
}

// Record fields other than the descriptions and log texts are plain text: shown as text, never read as
// markup.
std::string text(const std::string& s) {
  return HtmlEscaped(s);
}

// A value from a record inside a double-quoted attribute.
std::string attr(const std::string& s) {
  return HtmlAttributeEscaped(s);
}

// A map picture's address in its SRC: only a quote of a stored text (country, prefix) could end the
// attribute; the "&"s stay as they are, as readers of the page take the address.
std::string mapSrc(const std::string& url) {
  return replaceAll(url, "\"", "&quot;");
}

// The cast to unsigned char is required: bytes above 127 may be negative as plain char, and
// std::tolower is undefined for those. The length stays the same, which ConvertHXfile relies on
// when it uses positions from the lowered copy in the original.
std::string lowerAscii(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Repeated calls peel off one field after another. As the rest is trimmed too, extra blanks
// between fields do no harm: "50.1  14.4" split at a blank gives "50.1" and leaves "14.4". Without
// a delimiter the whole text is returned and value ends up empty, so a further call yields an
// empty string.
std::string Fetch(std::string& value, const std::string& delimiter) {
  size_t p = value.find(delimiter);
  std::string head;
  if (p == std::string::npos) {
    head = value;
    value.clear();
  } else {
    head = value.substr(0, p);
    value = value.substr(p + delimiter.size());
  }
  value = Trim(value);
  return Trim(head);
}

std::string EncodeURLElement(const std::string& value) {
  // The percent sign is in this set, so text that is already encoded gets encoded again: "%20"
  // becomes "%2520". Pass raw text, and only once.
  static const std::string kSpecial = "<>\"%{}|\\^[]`;/?:@=&#+";
  std::string out;
  for (unsigned char c : value) {
    if (c <= 0x20 || c >= 0x7F || kSpecial.find(static_cast<char>(c)) != std::string::npos) {
      // Room for the percent sign, two hex digits and the terminator; c is an unsigned char, so it
      // never needs more than two digits.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Notes typed in the point window and read from GPX files break their lines with a bare LF: that is a line
// break as well.
std::string PlainToHtm(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // An LF right after a CR adds no tag because the CR has already written one. The break
    // characters themselves are kept behind the tag. Callers escape the text before this step, as
    // escaping afterwards would turn the added tags into visible text.
    if (text[i] == '\r' || (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')))
      out += "<br>";
    out += text[i];
  }
  return out;
}

namespace {

// The ">" that closes the tag opened at lt: one inside a value quoted right after its "=" belongs to the
// value (alt texts and addresses hold them). A quote left open falls back to the first ">".
size_t imageTagEnd(const std::string& html, size_t lt) {
  for (size_t i = lt + 1; i < html.size(); ++i) {
    if (html[i] == '>')
      return i;
    if (html[i] == '=' && i + 1 < html.size() && (html[i + 1] == '"' || html[i + 1] == '\'')) {
      // Looks for the same quote character that opened the value, so an apostrophe within a
      // double-quoted text does not end it.
      size_t end = html.find(html[i + 1], i + 2);
      if (end == std::string::npos)
        return html.find('>', lt);
      i = end;
    }
  }
  return std::string::npos;
}

}  // namespace

// Copies everything outside image tags unchanged and rebuilds each image tag from its parsed
// attributes. Rebuilding also evens out the form: one blank before each attribute, and double
// quotes around bare values, so IMG SRC=a.gif alt="x" comes out as IMG SRC="a.gif".
std::string RewriteImageTags(const std::string& html) {
  std::string out;
  size_t pos = 0;
  while (pos < html.size()) {
    size_t lt = html.find('<', pos);
    // The tag name must end after its three letters, so a longer name such as "image" is copied as
    // ordinary text. The length test comes first because the name is cut out right behind the
    // bracket.
    if (lt == std::string::npos || lt + 4 > html.size() || lowerAscii(html.substr(lt + 1, 3)) != "img" ||
        (lt + 4 < html.size() && !std::isspace(static_cast<unsigned char>(html[lt + 4])) &&
         html[lt + 4] != '>' && html[lt + 4] != '/')) {
      // Copies up to and including the bracket that did not open an image tag, so the next search
      // starts behind it and the loop moves on.
      size_t next = lt == std::string::npos ? html.size() : lt + 1;
      out += html.substr(pos, next - pos);
      pos = next;
      continue;
    }
    out += html.substr(pos, lt - pos);
    size_t gt = imageTagEnd(html, lt);
    // A tag that is never closed reaches to the end of the text; the rebuilt tag still gets its
    // closing bracket.
    if (gt == std::string::npos)
      gt = html.size() - 1;
    // Attributes of the tag: name, optional "=" and a quoted or bare value.
    std::string tag = html.substr(lt, gt - lt + 1);
    std::string rebuilt = "<" + tag.substr(1, 3);
    size_t i = 4;
    while (i < tag.size()) {
      while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i])))
        ++i;
      if (i >= tag.size() || tag[i] == '>' || tag[i] == '/')
        break;
      // Each pass uses up at least one character, even at a stray "=" with an empty name in front,
      // so the loop ends.
      size_t nameStart = i;
      while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i])) && tag[i] != '=' &&
             tag[i] != '>')
        ++i;
      std::string name = tag.substr(nameStart, i - nameStart);
      std::string value;
      bool hasValue = false;
      char quote = 0;
      if (i < tag.size() && tag[i] == '=') {
        hasValue = true;
        ++i;
        if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
          quote = tag[i];
          size_t end = tag.find(quote, i + 1);
          // Without a closing quote the value takes the rest of the tag. The position then lies
          // beyond the tag's end, which is why the loops compare with "less than" before reading a
          // character.
          if (end == std::string::npos)
            end = tag.size();
          value = tag.substr(i + 1, end - i - 1);
          i = end + 1;
        } else {
          size_t start = i;
          while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i])) && tag[i] != '>')
            ++i;
          value = tag.substr(start, i - start);
        }
      }
      std::string lname = lowerAscii(name);
      if (lname == "alt" || lname == "title")
        continue;
      if (lname == "src")
        value = replaceAll(value, "&amp;", "&");
      rebuilt += " " + name;
      if (hasValue) {
        // A quoted value keeps its own kind of quote because it may contain the other kind.
        char q = quote ? quote : '"';
        rebuilt += "=" + std::string(1, q) + value + std::string(1, q);
      }
    }
    rebuilt += tag.size() >= 2 && tag[tag.size() - 2] == '/' ? " />" : ">";
    out += rebuilt;
    pos = gt + 1;
  }
  return out;
}

std::string ProcessImages(const std::string& html) {
  if (!IsRunningWine())
    return html;
  return RewriteImageTags(html);
}

// Searches a lowered copy but cuts the pieces from the original line, so the remaining text keeps
// its letter case. The inserted prefix is not searched again and may therefore contain the key
// itself.
void ConvertHXfile(TListingLines& lines, const std::string& prefix) {
  const std::string key = kHxFilePrefix;
  for (std::string& line : lines) {
    std::string lower = lowerAscii(line);
    if (lower.find(key) == std::string::npos)
      continue;
    std::string out;
    size_t pos = 0;
    for (size_t p; (p = lower.find(key, pos)) != std::string::npos; pos = p + key.size())
      out += line.substr(pos, p - pos) + prefix;
    line = out + line.substr(pos);
  }
}

std::string CoordLink(const std::string& text, long double lat, long double lon) {
  std::string address = std::string(kWebMapAddress) + fltostr(static_cast<double>(lat)) + "," +
                        fltostr(static_cast<double>(lon));
  if (!text.empty()) {
    // The label stands in round brackets at the end of the address, so brackets of its own are
    // made square first. "Cache (new)" ends up as (Cache%20%5Bnew%5D).
    std::string t = text;
    for (char& c : t) {
      if (c == '(')
        c = '[';
      else if (c == ')')
        c = ']';
    }
    address += "(" + EncodeURLElement(t) + ")";
  }
  return "<a href=\"" + address + "\">" + AnsiToUtf(FormatCoordNum(lat, lon)) + "</a>";
}

// Gives an arrow picture and the distance from the first point to the second. "sysimg/" is
// appended directly, so a path that is not empty must end with a slash.
std::string GetDistance(std::string path, const std::string& lat1, const std::string& lon1,
                        const std::string& lat2, const std::string& lon2) {
  path = slashes(path);
  long double azimuth = 0;
  long double km = CoordDistance(strtofl(lat1), strtofl(lon1), strtofl(lat2), strtofl(lon2), azimuth);
  static const char* const kWords[] = {"n", "ne", "e", "se", "s", "sw", "w", "nw"};
  int dir = AzimutDirection(azimuth);
  // The words run clockwise from north: 2 is "e", 7 is "nw". A direction outside 0 to 7 shows the
  // north arrow instead of reading past the table.
  const char* word = dir >= 0 && dir < 8 ? kWords[dir] : "n";
  const int metric = ConfigRec().metricsystem;
  return "<IMG SRC=\"" + path + "sysimg/" + word + ".gif\">" +
         DistanceToStr(LenToGUI(static_cast<double>(km), metric)) + LenToStr(metric);
}

// For map 1, country X, a cache at 50,14 and one unvisited waypoint 01 of type S at 51,15, index 0
// gives, after the scheme, 1/X?c=51,15&n=01&o=50,14&w=01,S,51,15. Centred on the cache, n stays
// empty. The centre waypoint is not tested for empty coordinates here; GenWaypoints does that
// before it calls. The result is unescaped, so callers pass it through mapSrc for an attribute.
std::string GenMapSemiURL(int index, int map, TGeo& cache) {
  TWptList& wpts = cache.Waypoints();
  std::string centre, prefix;
  if (index >= 0 && index < wpts.Count() && wpts[index]) {
    TWpt* w = wpts[index];
    centre = w->CoordX() + "," + w->CoordY();
    prefix = w->PrefixID();
  } else {
    centre = cache.CoordX() + "," + cache.CoordY();
  }
  std::string url = std::string(kHxMapScheme) + std::to_string(map) + "/" + cache.Country() + "?c=" + centre +
                    "&n=" + prefix + "&o=" + cache.CoordX() + "," + cache.CoordY();
  for (int i = 0; i < wpts.Count(); ++i) {
    TWpt* w = wpts[i];
    if (!w || w->IsEmptyCoord())
      continue;
    url += "&w=" + w->PrefixID() + "," + waypointLetter(*w) + "," + w->CoordX() + "," + w->CoordY();
  }
  return url;
}

// Writes its heading even for an empty list, so the caller decides whether the section appears at
// all.
void GenWaypoints(TListingLines& lines, std::string path, TGeo& cache) {
  path = slashes(path);
  lines.push_back("<br clear=\"all\">");
  lines.push_back("<hr>");
  lines.push_back("<b>Waypoints:</b>");
  TWptList& wpts = cache.Waypoints();
  for (int i = 0; i < wpts.Count(); ++i) {
    TWpt* w = wpts[i];
    if (!w)
      continue;
    lines.push_back("<br clear=\"all\"><p></p>");
    // Map pictures and distance need a position; the rest of the block is written for waypoints
    // without one too.
    if (!w->IsEmptyCoord()) {
      if (ConfigRec().genmap) {
        lines.push_back("<IMG ALIGN=\"right\" SRC=\"" + mapSrc(GenMapSemiURL(i, 1, cache)) + "\">");
        lines.push_back("<IMG ALIGN=\"right\" SRC=\"" + mapSrc(GenMapSemiURL(i, 0, cache)) + "\">");
      }
      lines.push_back(GetDistance(path, cache.CoordX(), cache.CoordY(), w->CoordX(), w->CoordY()));
    }
    if (w->IsVisitedWaypoint())
      lines.push_back("&nbsp;<IMG SRC=\"" + path + "sysimg/wptvisit.png\">");
    if (w->IsUserWaypoint())
      lines.push_back("&nbsp;<IMG SRC=\"" + path + "sysimg/wptuser.png\">");
    lines.push_back("<br>");
    lines.push_back(
        CoordLink(w->ID() + " " + w->TypeID() + " " + w->FullName(), w->CoordXNum(), w->CoordYNum()) +
        "<br>");
    // The picture is named after the first word of the type in lower case: "Parking Area" uses
    // parking.jpg. A type without a blank is taken whole, and an empty type gets no picture.
    std::string word = lowerAscii(w->WptType().substr(0, w->WptType().find(' ')));
    if (!word.empty())
      lines.push_back("<IMG SRC=\"" + path + "sysimg/" + attr(word) + ".jpg\" ALIGN=\"left\">");
    lines.push_back(text(w->WptType()) + "<br>");
    // The number is the position in the list, so a skipped null entry leaves a gap in the
    // numbering.
    lines.push_back("(" + std::to_string(i + 1) + ") " + text(w->PrefixID()) + " " + "<b>" + text(w->Name()) +
                    "</b><br>");
    lines.push_back(text(w->Description()) + "<br>");
    if (!w->Comment().empty()) {
      lines.push_back("<b>Note:</b><br>");
      lines.push_back("<i>");
      lines.push_back(PlainToHtm(text(w->Comment())));
      lines.push_back("</i>");
    }
  }
}

void GenLogs(TListingLines& lines, std::string /*path*/, TGeo& cache) {
  TGeoLogList& logs = cache.Logs();
  if (logs.Count() == 0)
    return;
  lines.push_back("<br clear=\"all\">");
  lines.push_back("<hr>");
  lines.push_back("<b>Logs:</b>");
  for (int i = 0; i < logs.Count(); ++i) {
    TGeoLog* log = logs[i];
    if (!log)
      continue;
    lines.push_back("<p>");
    lines.push_back("<font face=\"Arial\">");
    // The finder's name appears in two forms: percent-encoded inside the profile address and
    // HTML-escaped as the visible text.
    lines.push_back("<b>" + shortDate(log->date()) + "</b>" + "&nbsp;&nbsp;&nbsp;" + "<a href=\"" +
                    kGcWebAddress + "/profile/?u=" + EncodeURLElement(log->finder()) + "\">" +
                    text(log->finder()) + "</a>" + " <b>" + text(log->logtype()) + ":</b>");
    lines.push_back("</font>");
    lines.push_back(std::string(" (<a href=\"") + kGcWebAddress + "/seek/log.aspx?LID=" + attr(log->LogID()) +
                    "\">Online...</a>)");
    // Log texts are stored as HTML, so they are not passed through text(), which would show their
    // tags as characters.
    lines.push_back(crlf(ProcessImages(Trim(log->textHTML()))));
    lines.push_back("</p>");
  }
}

void GenNear(TListingLines& lines, std::string path, TGeo& cache) {
  path = slashes(path);
  lines.push_back("<br clear=\"all\">");
  lines.push_back("<hr>");
  lines.push_back("<b>Near:</b>");
  int radius = 0;
  int count = 0;
  // Widens the circle by 500 until at least five points are found. The limit is tested after each
  // search, so the last possible radius is 50500, reached after 101 searches.
  do {
    radius += 500;
    count = cache.FindNear(radius);
  } while (count < 5 && radius <= 50000);
  lines.push_back("<table border=\"1\" cols=\"4\" width=\"100%\" cellspacing=\"0\">");
  TGeoList& near = cache.NearGeo();
  for (int i = 0; i < near.Count(); ++i) {
    TGeo* g = near[i];
    if (!g)
      continue;
    std::string mark;
    if (g->IsFound())
      mark = " bgcolor=\"Palegreen\"";
    // Tested after IsFound, so the owner's colour wins when both apply.
    if (g->IsOwner())
      mark = " bgcolor=\"MediumPurple\"";
    // A colour on a cell covers that of its row: for a found point with a status above 0, the
    // first two cells are green and the other two salmon.
    lines.push_back(g->CacheStatus() > 0 ? "<tr bgcolor=\"Salmon\">" : "<tr>");
    lines.push_back("<td" + mark + ">");
    lines.push_back(GetDistance(path, cache.CoordX(), cache.CoordY(), g->CoordX(), g->CoordY()));
    lines.push_back("</td>");
    lines.push_back("<td" + mark + ">");
    lines.push_back("<A href=\"" + attr(g->url()) + "\">" + text(g->ID()) + "</A>");
    lines.push_back("</td>");
    lines.push_back("<td><font size=\"-2\">");
    lines.push_back(text(g->IDTag()));
    lines.push_back("</font></td>");
    lines.push_back("<td>");
    // This link leads to the point's page in the offline mirror, while the one on the code above
    // uses the point's own url.
    lines.push_back("<A href=\"" + path + "cache/" + attr(g->NameSplit() + "/" + g->ID()) + ".htm\">" +
                    text(g->Name()) + "</A>");
    lines.push_back("</td>");
    lines.push_back("</tr>");
  }
  lines.push_back("</table>");
}

// Earlier contents of lines are lost. The hxfile addresses are left as they are, so a caller that
// needs real locations runs ConvertHXfile on the result.
void GenHtmlListing(TListingLines& lines, TGeo& cache) {
  const TConfigRec& cfg = ConfigRec();
  const std::string code = cache.ID();
  const std::string family = cache.Family();
  auto add = [&](std::string s) { lines.push_back(std::move(s)); };

  lines.clear();
  add("<!doctype HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">");
  add("<html>");
  add("<head>");
  add("<title>" + text(code + " " + cache.IDTag() + " " + cache.Name()) + "</title>");
  for (const char* s :
       {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">", "<style>", "  img {",
        "    max-width: 670px !important;", "  }", "</style>", "</head>", "<body>"})
    add(s);
  if (cache.Updated() != 0)
    add("<font size=\"-2\">&nbsp;&nbsp;&nbsp;" + AnsiToUtf(shortDate(cache.Updated())) + "</font><br>");

  // Families beginning with "O" share the GC pictures, chosen by the number of the cache type. A
  // family matching neither branch gets no type picture.
  if (family == "GC" || (!family.empty() && family[0] == 'O'))
    add("<IMG SRC=\"hxfile:///sysimg/GC/" + std::to_string(GetIDbyCacheType(cache.CacheType())) +
        ".gif\" ALIGN=\"left\">");
  else if (family == "WM")
    add("<IMG SRC=\"hxfile:///sysimg/waymark.gif\" ALIGN=\"left\">");

  if (family == "GC" || family == "WM") {
    // The short link becomes a parameter of another address, so its colon and slashes must be
    // encoded to %3A and %2F.
    std::string shortLink = std::string("http://") + kGcShortHost + "/" + code;
    add(std::string("<IMG SRC=\"") + kQrCodeAddress + EncodeURLElement(shortLink) + "\" ALIGN=\"right\">");
  }
  if (cache.IsFound())
    add("<IMG SRC=\"hxfile:///sysimg/check.gif\" ALIGN=\"right\">");
  if (cache.HaveRTFAttachment()) {
    add("<A HREF=\"hxfile:///../attach/" + attr(cache.NameSplit() + "/" + code + "/" + code) + ".rtf\">");
    add("<IMG SRC=\"hxfile:///sysimg/rtf.gif\" ALIGN=\"right\"></A>");
  }
  add("<font face=\"Arial\">");

  switch (cache.CacheStatus()) {
    case 0:
      break;
    case 1:
      add("<font color=\"red\">" + AnsiToUtf(_("(Disabled)")) + "</font><br>");
      break;
    case 2:
      add("<font color=\"red\"><strike>" + AnsiToUtf(_("(Archived)")) + "</strike></font><br>");
      break;
    default:
      add("<font color=\"red\">" + AnsiToUtf(_("(Unknown)")) + "</font><br>");
      break;
  }

  add("<b><A href=\"" + attr(cache.url()) + "\">" + text(code) + "</A>&nbsp;" + text(cache.IDTag()) +
      "</b> &nbsp;&nbsp;&nbsp;" +
      CoordLink(code + " " + cache.IDTag() + " " + cache.Name(), cache.CoordXNum(), cache.CoordYNum()) +
      "<br>");

  // With a state the line reads "State (Country)", without one just the country.
  std::string region =
      cache.State().empty() ? cache.Country() : cache.State() + " (" + cache.Country() + ") ";
  add("<font size=\"-2\">" + text(region) + "</font><br>");
  add("<b><font size=\"+2\">");
  add(text(cache.Name()));
  add("</font></b><br>");

  std::string link;
  int64_t ownerId = 0;
  // std::stoll throws on empty, non-numeric or out-of-range text, and it stops quietly at trailing
  // characters, hence the check of used: "123abc" counts as no number. In each of these cases the
  // id is 0 and the link falls back to the author's name.
  try {
    size_t used = 0;
    ownerId = std::stoll(cache.OwnerID(), &used);
    if (used != cache.OwnerID().size())
      ownerId = 0;
  } catch (const std::exception&) {
    ownerId = 0;
  }
  // Only the low 32 bits are used, read as unsigned, so an id of -1 is passed on as 4294967295.
  if (ownerId != 0)
    link = std::string("<a href=\"http://") + kGcShortHost + "/PR" +
           num2id(static_cast<int64_t>(static_cast<uint32_t>(ownerId & 0xFFFFFFFF))) + "\">";
  else
    link =
        std::string("<a href=\"") + kGcWebAddress + "/profile/?u=" + EncodeURLElement(cache.Author()) + "\">";
  add("&nbsp;&nbsp;by " + link + text(cache.Author()) + "</a> (" + AnsiToUtf(shortDate(cache.Hidden())) +
      ")<br>");

  if (family == "WM") {
    std::string type = cache.CacheType();
    // The type serves as a file name here, so blanks, separators and wildcard characters become
    // underscores: "Odd/Even Type" gives Odd_Even_Type. Letter case is kept.
    for (char& c : type)
      if (std::string("*?/\\ :").find(c) != std::string::npos)
        c = '_';
    add("<IMG SRC=\"hxfile:///sysimg/wm/" + attr(type) + ".gif\">");
    add("<b>" + text(cache.CacheType()) + "</b><br>");
  } else {
    add("<b>" + text(cache.Size()) + "</b> ");
    add(text(cache.CacheType()) + " ");
    add("(" + text(cache.Difficulty()) + "/" + text(cache.Terrain()) + ")<br>");
  }

  if (!cfg.home.empty()) {
    // Works on a copy because Fetch shortens the text it reads; the setting itself must stay
    // whole. The first home entry holds latitude and longitude separated by a blank.
    std::string home = cfg.home.front();
    std::string lat = Fetch(home, " ");
    std::string lon = Fetch(home, " ");
    add(GetDistance(kHxFilePrefix, lat, lon, cache.CoordX(), cache.CoordY()));
  }
  add("</font>");

  std::vector<std::string> categories = SplitLines(cache.TagCategories());
  if (!categories.empty()) {
    add("<br clear=\"all\">");
    add("<font size=\"-2\">");
    add("<table border=\"1\" cols=\"2\" width=\"100%\" cellspacing=\"0\">");
    for (const std::string& category : categories) {
      add("<tr>");
      add("<td width=\"25%\">" + text(category) + "</td>");
      std::string cell;
      for (const std::string& value : SplitLines(cache.TagValues(category))) {
        // Attribute values that IconToAttributeID recognises are shown as the icon of the same
        // name; other values are written as text.
        if (SameText(category, "attribute") && !IconToAttributeID(value).empty()) {
          cell += std::string("<IMG SRC=\"") + kHxFilePrefix + "sysimg/" + value + ".gif\">&nbsp;";
        } else {
          if (!cell.empty())
            cell += ", ";
          cell += text(value);
        }
      }
      add("<td>" + cell + "</td>");
      add("</tr>");
    }
    add("</table></font>");
  }
  add("<br clear=\"all\">");
  add("<hr>");

  // Index -1 centres both pictures on the cache itself.
  if (cfg.genmap) {
    add("<IMG ALIGN=\"right\" SRC=\"" + mapSrc(GenMapSemiURL(-1, 1, cache)) + "\">");
    add("<IMG ALIGN=\"right\" SRC=\"" + mapSrc(GenMapSemiURL(-1, 0, cache)) + "\">");
  }

  const std::string& hint = cache.Hint();
  if (!hint.empty()) {
    add("<b>Hint:</b><br>");
    add("<i>");
    // Setting 1 shows the hint in Rot13, 2 reversed, and other values as stored. The conversion
    // must come before the escaping, since it would garble entities: "&lt;" reversed reads ";tl&".
    add(text(cfg.hint == 1 ? Rot13String(hint) : cfg.hint == 2 ? ReverseString(hint) : hint));
    add("</i><p></p>");
  }
  if (!cache.Comment().empty()) {
    add("<b>Note:</b><br>");
    add("<i>");
    add(PlainToHtm(text(cache.Comment())));
    add("</i><p></p>");
  }
  if (cache.HaveWaypoint())
    GenWaypoints(lines, kHxFilePrefix, cache);

  // The WM family takes this branch even without a listing, so it never shows the "Unknown point
  // listing!" notice. An empty description leaves out its whole block, rule included.
  if (cache.HaveListing() || family == "WM") {
    add("<br clear=\"all\">");
    std::string shortDesc = cache.ShortDescription();
    if (!shortDesc.empty()) {
      add("<div>");
      add("<hr>");
      add(RemoveBackground(ProcessImages(shortDesc)));
      add("</div>");
    }
    std::string longDesc = cache.LongDescription();
    if (!longDesc.empty()) {
      add("<br clear=\"all\">");
      add("<div>");
      add("<hr>");
      add(RemoveBackground(ProcessImages(longDesc)));
      add("</div>");
    }
  } else {
    for (const char* s : {"<br clear=\"all\">", "<div>", "<hr>", "<font color=\"red\">"})
      add(s);
    add(AnsiToUtf(_("Unknown point listing!")));
    add("</font>");
    add("<p>");
    std::string web = AnsiToUtf(cache.url());
    add("<a href=\"" + attr(web) + "\">" + text(web) + "</a>");
    add("</div>");
  }
  // Both sections append to the same list, so they must run before the body is closed. The prefix
  // ends with the slash that GetDistance needs.
  GenLogs(lines, kHxFilePrefix, cache);
  GenNear(lines, kHxFilePrefix, cache);
  add("</body></html>");
}

}  // namespace hx
