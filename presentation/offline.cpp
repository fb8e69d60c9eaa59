/*
 * Builds the offline HTML mirror. For a cache page, GenGeoOffDir takes the listing,
 * RewriteImageSources finds the picture sources in it, and DoProcessImages decides for each one
 * the address, the mirror file and the new link, which go to the download queue and back into the
 * page. TOfflineIndex collects the caches in an in-memory SQLite table, which GenIndex and
 * GenMasterIndex read, so they come after the last Add. The folder functions at the end check and
 * erase a mirror, copy files into it and choose the help compiler.
 */
#include "presentation/offline.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/base/appstate.h"
#include "core/db/sqlitewrap.h"
#include "core/env/files.h"
#include "core/geo/geo.h"
#include "core/util/dates.h"
#include "core/util/delphifmt.h"
#include "core/util/htmlentities.h"
#include "core/util/textutil.h"
#include "presentation/geolisting.h"

namespace hx {

namespace fs = std::filesystem;

// EraseMirror deletes exactly these names and leaves other files in the folder alone, so a new
// top-level file or folder of the mirror has to be listed here to be erased with it.
const char* const kMirrorEntries[9] = {"index.htm", "index",  "cache",      "img",       "inc",
                                       "maps",      "sysimg", "harlix.hhp", "harlix.chm"};

namespace {

// For names that become one part of a path: "." and ".." would lead to the folder itself or to its
// parent.
bool plainName(const std::string& name) {
  return IsValidFileName(name) && name != "." && name != "..";
}

// Changes only A to Z and keeps the length, so a position found in the lowered copy also fits the
// original text. RewriteImageSources depends on that.
std::string offlineLowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool offlineStartsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

std::string offlineSlashes(std::string s) {
  for (char& c : s)
    if (c == '\\')
      c = '/';
  return s;
}

// A relative link to a file of the mirror: a "%" or "#" of a name would otherwise be read as an escape or as
// the end of the path, and an apostrophe would end a single-quoted attribute or script string around it.
std::string linkTo(const std::string& path) {
  std::string out;
  // One pass over the source, so the "%" of an inserted escape is not escaped again: "a#1%.png"
  // becomes "a%231%25.png".
  for (const char c : path) {
    if (c == '%')
      out += "%25";
    else if (c == '#')
      out += "%23";
    else if (c == '\'')
      out += "%27";
    else
      out += c;
  }
  return out;
}

fs::path underFolder(const std::string& folder, const std::string& file) {
  return fs::path(NativePath(folder)) / NativePath(file);
}

}  // namespace

// Takes the last part of the path without its query, in lower case: "a/Foto.JPG?x=1" gives
// "foto.jpg". A name that cannot be used is replaced by a checksum of the address.
std::string OfflinePictureName(const std::string& url) {
  std::string name;
  // A data: address has no file name, so name stays empty and the checksum below supplies one.
  if (!offlineStartsWith(url, "data:")) {
    const size_t slashes2 = url.find("//");
    name = slashes2 == std::string::npos ? url : url.substr(slashes2 + 2);
    name = name.substr(0, name.find('?'));
    const size_t cut = name.find_last_of(":/\\");
    if (cut != std::string::npos)
      name = name.substr(cut + 1);
    name = UtfToAscii(urltoutf(offlineLowerAscii(name)));
    for (char& c : name) {
      // Replaced after the conversions above, so a forbidden character that they bring in is
      // caught as well.
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x20 || b > 0x7E || std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos)
        c = '_';
    }
  }
  // A name that would be a folder reference is no name either.
  if (name.empty() || name == "." || name == "..") {
    // The checksum depends on the address alone, so the same picture gets the same name on each
    // run. Eight hex digits and the terminator fill the nine bytes of hex.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(url.data()), static_cast<uInt>(url.size()));
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(crc & 0xFFFFFFFFUL));
    name = std::string(hex) + ".png";
  }
  // "foto" becomes "foto.jpg", while a name with a dot anywhere, such as "view.php", keeps its
  // form.
  if (name.find('.') == std::string::npos)
    name += ".jpg";
  return name;
}

TOfflinePicture DoProcessImages(const std::string& src, TGeo& cache) {
  // Backslashes are turned first, so the prefix tests below need to know one form only.
  std::string u = offlineSlashes(src);
  TOfflinePicture out{u, {}, {}};
  // The last part takes the place of a page's split folder, so a link "../x" is looked up as
  // offline/cache/x.
  const fs::path localRoot = fs::path(DataDir()) / "offline" / "cache" / "_";
  std::error_code ec;
  // Tested before the single slash, which would match as well and put the web address in front of
  // a host name.
  if (offlineStartsWith(u, "//")) {
    // An address without its scheme: fetched as the listing viewer shows it.
    u = "https:" + u;
  } else if (offlineStartsWith(u, "/")) {
    // A file present in the local offline tree, or a cache of another family, returns here before
    // a web address or a mirror file is worked out.
    if (fs::exists(localRoot / NativePath(u.substr(1)), ec) || cache.Family() != "GC")
      return out;
    u = kGcWebAddress + u;
  } else if (offlineStartsWith(u, "../")) {
    if (fs::exists(localRoot / NativePath(u), ec) || cache.Family() != "GC")
      return out;
    // The "../" is dropped: "../images/a.gif" becomes the web address followed by "/images/a.gif".
    u = std::string(kGcWebAddress) + "/" + u.substr(3);
  }
  const std::string code = cache.ID(), split = cache.NameSplit();
  // Both values become folder or file names below. If either is not a plain name, no path is built
  // from them.
  const bool plainCode = plainName(code) && plainName(split);
  if (offlineStartsWith(u, kHxMapScheme)) {
    std::string suffix;
    const size_t n = u.find("&n=");
    if (n != std::string::npos) {
      suffix = u.substr(n + 3);
      suffix = suffix.substr(0, suffix.find('&'));
      // A value of more than two characters is dropped, and the file name then has no suffix.
      if (suffix.size() > 2)
        suffix.clear();
    }
    if (!suffix.empty())
      suffix = "-" + suffix;
    const std::string slot = u.size() > 8 ? u.substr(8, 1) : std::string();
    // With code GC1A, split A, "1" at index 8 and "&n=2" the name is "GC1A-1-2.jpg", stored as
    // maps\A\GC1A-1-2.jpg.
    const std::string name = code + "-" + slot + suffix + ".jpg";
    // Set even if the name is refused below, so the address still reaches the queue, with an empty
    // file.
    out.url = u;
    if (plainCode && plainName(name)) {
      out.file = "maps\\" + split + "\\" + name;
      out.newsrc = linkTo("../../maps/" + split + "/" + name);
    }
    return out;
  }
  const std::string name = OfflinePictureName(u);
  // Pictures of this host share one folder for all caches. Others carry the cache code, as in
  // inc\A\GC1A-foto.jpg, which keeps equal names of two caches apart.
  if (u.find(kGcWebHost) != std::string::npos)
    out.file = "img\\" + name;
  else if (plainCode)
    out.file = "inc\\" + split + "\\" + code + "-" + name;
  // Two levels up, because GenGeoOffDir stores the pages in cache/<split>/. The backslashes of
  // file become slashes for the link.
  if (!out.file.empty())
    out.newsrc = "../../" + linkTo(offlineSlashes(out.file));
  if (u.find("://") != std::string::npos)
    out.url = u;
  return out;
}

namespace {

bool tagSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// The attributes of the tag whose name ends at from: the position of its closing ">" (npos when it has none),
// and the value of its first src attribute (start and end, and its quote or 0). A quoted value may hold ">"
// or "src=" of its own.
struct TImgTag {
  size_t gt = std::string::npos;
  size_t srcStart = std::string::npos, srcEnd = 0;
  char quote = 0;
};

TImgTag scanImgTag(const std::string& html, size_t from) {
  TImgTag t;
  size_t i = from;
  const size_t n = html.size();
  // Each round reads one attribute. The scan ends at a ">" outside a value, or with gt still npos
  // when the text or a quoted value has no end.
  for (;;) {
    while (i < n && (tagSpace(html[i]) || html[i] == '/'))
      ++i;
    if (i >= n)
      return t;
    if (html[i] == '>') {
      t.gt = i;
      return t;
    }
    const size_t nameStart = i;
    // A stray "=" gives an empty name and is stepped over below, so each round moves forward.
    while (i < n && !tagSpace(html[i]) && html[i] != '/' && html[i] != '>' && html[i] != '=')
      ++i;
    const std::string name = offlineLowerAscii(html.substr(nameStart, i - nameStart));
    size_t j = i;
    while (j < n && tagSpace(html[j]))
      ++j;
    // An attribute without a value: i still stands right behind its name, and the next round goes
    // on from there.
    if (j >= n || html[j] != '=')
      continue;
    i = j + 1;
    while (i < n && tagSpace(html[i]))
      ++i;
    size_t valueStart = i, valueEnd;
    char quote = 0;
    if (i < n && (html[i] == '"' || html[i] == '\'')) {
      quote = html[i];
      valueStart = i + 1;
      valueEnd = html.find(quote, valueStart);
      if (valueEnd == std::string::npos)
        return t;
      i = valueEnd + 1;
    } else {
      // A "/" does not end an unquoted value, so src=a/b.png stays whole.
      while (i < n && !tagSpace(html[i]) && html[i] != '>')
        ++i;
      valueEnd = i;
    }
    if (name == "src" && t.srcStart == std::string::npos) {
      t.srcStart = valueStart;
      t.srcEnd = valueEnd;
      t.quote = quote;
    }
  }
}

}  // namespace

std::string RewriteImageSources(const std::string& html,
                                const std::function<std::string(const std::string&)>& fn) {
  // Searched instead of html so that "<IMG" is found too; the pieces themselves are cut from html
  // at the same positions.
  const std::string lower = offlineLowerAscii(html);
  std::string out;
  // Everything before pos has been copied to out. Each branch that goes on must move pos past what
  // it copied, or text would be lost or doubled.
  size_t pos = 0;
  for (size_t lt; (lt = lower.find("<img", pos)) != std::string::npos;) {
    // Tells the tag from a longer name such as "<imgx". At the end of the text ">" is assumed, and
    // the scan then finds no end and stops the loop.
    const char after = lt + 4 < html.size() ? html[lt + 4] : '>';
    if (!(tagSpace(after) || after == '/' || after == '>')) {
      out += html.substr(pos, lt + 4 - pos);
      pos = lt + 4;
      continue;
    }
    const TImgTag tag = scanImgTag(html, lt + 4);
    // An unfinished tag ends the rewriting. pos still lies before it, so the return adds the rest
    // unchanged.
    if (tag.gt == std::string::npos)
      break;
    out += html.substr(pos, lt - pos);
    // The src attribute's value is replaced, everything else stays.
    if (tag.srcStart != std::string::npos) {
      std::string value = html.substr(tag.srcStart, tag.srcEnd - tag.srcStart);
      // Each search starts at the front again, so a doubly escaped "&amp;amp;" ends as "&" too.
      for (size_t amp; (amp = value.find("&amp;")) != std::string::npos;)
        value.replace(amp, 5, "&");
      const std::string replaced = fn(value);
      out += html.substr(lt, tag.srcStart - lt);
      // The original quotes lie outside the replaced range and are copied with the text around it.
      // An unquoted value gets quotes, since the new one may hold characters that would end it.
      out += tag.quote ? replaced : "\"" + replaced + "\"";
      out += html.substr(tag.srcEnd, tag.gt + 1 - tag.srcEnd);
    } else {
      out += html.substr(lt, tag.gt + 1 - lt);
    }
    pos = tag.gt + 1;
  }
  return out + html.substr(pos);
}

void SaveLines(const std::vector<std::string>& lines, const fs::path& file) {
  std::string text;
  for (const std::string& l : lines)
    text += l + "\r\n";
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  StringToFile(text, file.string());
}

// With an empty folder the pictures are queued without a file path and no page is written.
void GenGeoOffDir(TGeo& cache, const TOfflineQueue& queue, const std::string& folder) {
  std::vector<std::string> lines;
  cache.GetListing(lines, "../../");
  std::string page;
  for (const std::string& l : lines)
    page += l + "\r\n";
  page = RewriteImageSources(page, [&](const std::string& src) {
    const TOfflinePicture p = DoProcessImages(src, cache);
    // Called while the page is being rewritten, once per source, so a picture used twice is queued
    // twice.
    if (!p.url.empty())
      queue(cache.ID(), p.url,
            folder.empty() || p.file.empty() ? std::string() : underFolder(folder, p.file).string());
    return p.newsrc;
  });
  // Checked only after the rewriting, so the pictures are queued even when the page itself has no
  // valid file name.
  if (folder.empty() || !plainName(cache.ID()) || !plainName(cache.NameSplit()))
    return;
  const fs::path file = fs::path(NativePath(folder)) / "cache" / cache.NameSplit() / (cache.ID() + ".htm");
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  StringToFile(page, file.string());
}

// ---- index table

TOfflineIndex::TOfflineIndex() : db_(std::make_unique<TSQLiteDatabase>(":memory:")) {
  // The order matters: SQLite applies the encoding, page size and auto-vacuum settings to a
  // database that has no tables yet.
  for (const char* sql : {
           "PRAGMA auto_vacuum = 0",
           "PRAGMA encoding = \"UTF-8\"",
           "PRAGMA page_size = 4096",
           "CREATE TABLE offindex (key INTEGER PRIMARY KEY, id TEXT, name TEXT,_name TEXT,author "
           "TEXT,_author "
           "TEXT,split TEXT,idtag TEXT,status INTEGER DEFAULT 0,owner INTEGER DEFAULT 0,found INTEGER "
           "DEFAULT 0)",
           "CREATE INDEX nameidx ON offindex (_name)",
           "CREATE INDEX authoridx ON offindex (_author, _name)",
           "CREATE INDEX splitidx ON offindex (split, id)",
       })
    db_->ExecSQL(sql);
  // The inserts of Add share this transaction instead of being committed row by row. Commit or the
  // destructor ends it.
  db_->Start("genoffline");
}

TOfflineIndex::~TOfflineIndex() {
  if (db_->InTransaction()) {
    try {
      db_->Commit("genoffline");
    } catch (...) {  // an in-memory table that goes anyway
    }
  }
}

void TOfflineIndex::Add(TGeo& cache) {
  TSQLiteDatabase& db = *db_;
  db.AddParamText(":id", cache.ID());
  db.AddParamText(":name", cache.Name());
  // The lowered ASCII forms serve as sort keys. SQLite compares text by bytes, which would put
  // "Zebra" before "alfa".
  db.AddParamText(":_name", offlineLowerAscii(UtfToAscii(cache.Name())));
  db.AddParamText(":author", cache.Author());
  db.AddParamText(":_author", offlineLowerAscii(UtfToAscii(cache.Author())));
  db.AddParamInt(":status", cache.CacheStatus());
  db.AddParamInt(":found", cache.IsFound() ? 1 : 0);
  db.AddParamText(":split", cache.NameSplit());
  db.AddParamText(":idtag", cache.IDTag());
  db.AddParamInt(":owner", cache.IsOwner() ? 1 : 0);
  db.ExecSQL(
      "INSERT INTO offindex (id, name, _name, author, _author, status, found, split, idtag, owner) VALUES "
      "(:id, "
      ":name, :_name, :author, :_author, :status, :found, :split, :idtag, :owner)");
}

void TOfflineIndex::Commit() {
  // A repeated call does nothing, and the destructor finds no open transaction after it.
  if (db_->InTransaction())
    db_->Commit("genoffline");
}

void OpenSubIndex(std::vector<std::string>& lines, bool wide, const std::string& title,
                  const std::string& link) {
  // The assignment drops the old lines, which lets GenIndex use one vector for page after page.
  // The table stays open for rows until CloseSubIndex.
  lines = {"<html><head>",
           "<title>",
           title,
           "</title>",
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />",
           "</head><body>",
           "<h2>" + title + "</h2>"};
  if (!link.empty())
    lines.push_back(link);
  lines.push_back(wide ? "<table border=\"1\" cols=\"4\" width=\"100%\" cellspacing=\"0\">"
                       : "<table border=\"1\" width=\"100%\" cellspacing=\"0\">");
}

void CloseSubIndex(std::vector<std::string>& lines) {
  lines.push_back("</table>");
  lines.push_back("</body></html>");
}

// Goes through the sorted rows once, writing a page for each starting letter met and collecting
// one summary row per page. A kind other than "author" or "split" sorts by name, but still goes
// into the file names as given.
void GenIndex(TSQLiteDatabase& db, const std::string& kind, const std::string& title,
              const std::string& folder) {
  const fs::path dir = fs::path(NativePath(folder)) / "index";
  std::vector<std::string> table, page;
  OpenSubIndex(table, false, title, "<A href=\"../index.htm\"><b>...Main index</b></A><p></p>");
  const std::string order = kind == "author" ? "_author, _name" : kind == "split" ? "split, id" : "_name";
  const std::string keyColumn = kind == "author" ? "author" : kind == "split" ? "split" : "name";
  const std::string pageLink = "<A href=\"" + kind + "index.htm\"><b>...index</b></A><p></p>";
  auto upperFirst = [](const std::string& s) {
    char c = s.empty() ? 0 : s[0];
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    return c;
  };
  auto isLetter = [](char c) { return c >= 'A' && c <= 'Z'; };
  auto tableRow = [&](char letter, const std::string& first, const std::string& last, bool click) {
    const std::string file = kind + "index_" + std::string(1, letter) + ".htm";
    table.push_back("<tr>");
    table.push_back("<td><b>" + std::string(1, letter) + "</b></td>");
    table.push_back(click ? "<td onclick=\"window.location.href='" + file + "'\"><A href=\"" + file + "\">"
                          : "<td><A href=\"" + file + "\">");
    table.push_back(HtmlAttributeEscaped(first) + "<br>");
    table.push_back("...<br>");
    table.push_back(HtmlAttributeEscaped(last));
    table.push_back("</A></td>");
    table.push_back("</tr>");
  };
  auto savePage = [&](char letter) {
    CloseSubIndex(page);
    SaveLines(page, dir / (kind + "index_" + std::string(1, letter) + ".htm"));
  };

  auto t = db.GetTable("SELECT * FROM offindex ORDER BY " + order);
  const auto keyIndex = static_cast<unsigned>(t->FieldIndex(keyColumn));
  char current = 'A';
  // The first page takes the first key's letter, or A if that key starts with something else. Keys
  // "3com", "Alfa", "Beta" give page A with the first two and page B with the last.
  if (!t->Eof() && isLetter(upperFirst(t->FieldAsString(keyIndex))))
    current = upperFirst(t->FieldAsString(keyIndex));
  OpenSubIndex(page, true, title, pageLink);
  std::string firstKey, lastKey;
  bool haveFirst = false;
  for (; !t->Eof(); t->Next()) {
    const std::string key = t->FieldAsString(keyIndex);
    const std::string id = t->FieldByName("id"), name = t->FieldByName("name"),
                      author = t->FieldByName("author"), split = t->FieldByName("split"),
                      idtag = t->FieldByName("idtag");
    const int64_t status = t->FieldAsInteger(static_cast<unsigned>(t->FieldIndex("status")));
    const bool found = t->FieldAsInteger(static_cast<unsigned>(t->FieldIndex("found"))) != 0;
    const bool owner = t->FieldAsInteger(static_cast<unsigned>(t->FieldIndex("owner"))) != 0;
    // An empty key counts as the current letter, so it stays on the open page.
    const char c = key.empty() ? current : upperFirst(key);
    if (!haveFirst) {
      firstKey = key;
      haveFirst = true;
    }
    // Pages only move forward in the alphabet. A key that starts with a digit or an accented
    // letter stays on the open page, and no finished page is opened again and overwritten.
    if (isLetter(c) && current != 'Z' && current < c) {
      savePage(current);
      OpenSubIndex(page, true, title, pageLink);
      // Written when the page ends, because only then is its last key known.
      tableRow(current, firstKey, lastKey, true);
      current = c;
      firstKey = key;
    }
    std::string mark;
    if (found)
      mark = " bgcolor=\"Palegreen\"";
    // Set after the found colour and so wins over it; the F in the first cell still shows a found
    // cache.
    if (owner)
      mark = " bgcolor=\"MediumPurple\"";
    page.push_back(status > 0 ? "<tr bgcolor=\"Salmon\">" : "<tr>");
    page.push_back(found ? "<td" + mark + ">F</td>" : "<td>&nbsp;</td>");
    // For id GC1A, status 1 shows "-GC1A", status 2 shows it struck through after "#", and other
    // values show it bare.
    const std::string shown = status == 1   ? "-" + HtmlAttributeEscaped(id)
                              : status == 2 ? "#<strike>" + HtmlAttributeEscaped(id) + "</strike>"
                                            : HtmlAttributeEscaped(id);
    page.push_back("<td" + mark + ">" + shown + "</td><td" + mark + "><font size=\"-2\">" +
                   HtmlAttributeEscaped(idtag) + "</font></td>");
    // The path is escaped as a link first and for HTML second. An apostrophe has become %27 by
    // then and cannot end the script string in onclick.
    const std::string href = HtmlAttributeEscaped(linkTo("../cache/" + split + "/" + id + ".htm"));
    page.push_back("<td onclick=\"window.location.href='" + href + "'\"><A href=\"" + href + "\">" +
                   HtmlAttributeEscaped(name) + "</A>" + " <font size=\"-2\">(" +
                   HtmlAttributeEscaped(author) + ")</font></td>");
    page.push_back("</tr>");
    lastKey = key;
  }
  t.reset();
  // The loop saves a page only when the next letter begins, so the last one is saved here. An
  // empty table gives a page A without rows.
  savePage(current);
  tableRow(current, firstKey, lastKey, false);
  CloseSubIndex(table);
  SaveLines(table, dir / (kind + "index.htm"));
}

// The links must match the names GenIndex builds from its kind: "name" gives index/nameindex.htm.
// They are relative to the mirror's top folder.
void GenMasterIndex(std::vector<std::string>& lines, TSQLiteDatabase& db) {
  lines = {"<html><head>",
           "<title>",
           "Harlix Cache index",
           "</title>",
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />",
           "</head><body>",
           "<h1>Offline Caches Index</h1>",
           "<font size=\"+1\">",
           "<p><A href=\"index/nameindex.htm\"><b>...by cache names</b></A></p>",
           "<p><A href=\"index/authorindex.htm\"><b>...by cache authors</b></A></p>",
           "<p><A href=\"index/splitindex.htm\"><b>...by cache ID (by last alfanumeric in ID)</b></A></p>",
           "</font>",
           "<p><font size=\"-1\">",
           "Created: " + DateTimeToStr(NowLocal()),
           "<br>",
           "Cache count: " + std::to_string(db.GetTableValue("SELECT count(*) FROM offindex")),
           "</font></p>",
           "</body></html>"};
}

void GenHHP(std::vector<std::string>& lines) {
  // The Language literal is split after \x8C because a hex escape would take the following "e" as
  // one more digit.
  lines = {"[OPTIONS]",
           "Compatibility=1.0",
           "Compiled file=harlix.chm",
           "Default topic=index.htm",
           "Display compile progress=Yes",
           "Enhanced decompilation=Yes",
           "Language=0x405 \xC4\x8C"
           "e\xC5\xA1tina",
           "Title=Harlix",
           "",
           "[FILES]",
           "index.htm",
           "",
           "[INFOTYPES]"};
}

// ---- folders

void CheckMirrorFolder(const fs::path& folder) {
  std::error_code ec;
  // Resolves links and ".." as far as the path exists, so a folder not yet created can be checked
  // too. An error leaves f empty, which is refused below.
  const fs::path f = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  auto canon = [](const std::string& p) {
    std::error_code e;
    return p.empty() ? fs::path() : fs::weakly_canonical(fs::absolute(p, e), e);
  };
  const char* homeEnv = std::getenv("HOME");
  const fs::path home = canon(homeEnv ? homeEnv : "");
  const fs::path data = canon(DataDir());
  const std::string refused = Format("The folder %s cannot hold the offline mirror.", {folder.string()});
  // If HOME is not set, home is empty and that comparison is skipped.
  if (f.empty() || f == f.root_path() || !f.has_relative_path() || (!home.empty() && f == home))
    throw EMirrorFolder(refused);
  if (!data.empty()) {
    // The data folder itself or a folder above it.
    const auto diff = std::mismatch(f.begin(), f.end(), data.begin(), data.end());
    // All parts of f matched the start of data. With data /u/d, /u and /u/d are refused, while
    // /u/d/m is accepted because its last part is left over.
    if (diff.first == f.end())
      throw EMirrorFolder(refused);
  }
}

void EraseMirror(const fs::path& folder) {
  // Has to come before the first removal, since it throws for a folder that must not be touched.
  CheckMirrorFolder(folder);
  for (const char* entry : kMirrorEntries) {
    std::error_code ec;
    // A missing entry is no error for remove_all, so a partial mirror can be erased. A real
    // failure stops here with the earlier entries already gone.
    fs::remove_all(folder / entry, ec);
    if (ec)
      throw EFileError("Cannot delete \"" + (folder / entry).string() + "\": " + ec.message());
  }
}

void CopyNewFiles(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  // A missing source folder counts as nothing to copy, not as a failure.
  if (!fs::is_directory(source, ec))
    return;
  for (fs::recursive_directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec))
      continue;
    // Keeps the folder structure: a/b.png under source becomes a/b.png under target.
    const fs::path to = target / fs::relative(it->path(), source, ec);
    std::error_code e2;
    // Equal size counts as the same file; contents and times are not compared.
    if (fs::exists(to, e2) && fs::file_size(to, e2) == it->file_size(e2))
      continue;
    fs::create_directories(to.parent_path(), e2);
    fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, e2);
    if (e2)
      throw EFileError("Cannot copy \"" + it->path().string() + "\": " + e2.message());
  }
}

// Only builds the program and its argument; running them is left to the caller. A path that is
// empty or names no regular file gives chmcmd by its bare name.
std::vector<std::string> HelpCompilerCommand(const std::string& hhw, const std::string& project) {
  std::error_code ec;
  const std::string program = NativePath(hhw);
  if (!program.empty() && fs::is_regular_file(program, ec))
    return {program, project};
  return {"chmcmd", project};
}

}  // namespace hx
