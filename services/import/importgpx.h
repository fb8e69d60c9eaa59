#pragma once

// GPX and LOC records: what one `wpt` (GPX) or `waypoint` (LOC) element does to the cache database. A GPX
// point is a cache, an additional waypoint or a waymark; a cache is merged with the stored one by fixed
// rules, with its waypoints, logs, attributes, tags and listing.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/util/clock.h"
#include "services/import/importcontext.h"

namespace hx {

struct TXmlNode;
class TSQLiteDatabase;

// The text values of one GPX point while it is imported.
struct TParseRec {
  std::string cx, cy;
  std::string orgcx, orgcy;
  std::string guid;
  std::string id;
  TDateTime dt = 0;
  std::string comment;
  TDateTime found = 0;
  int flag = 1;
  std::string gpxdesc, gpxcmt, gpxtype, gpxctype, gpxwtype, gpxsym, gpxurl, gpxurlname;
  std::string lastfamily;
  int gsakfav = -1;
  std::string gsakpmo = "-";
  std::string gsakimage = "-";
  std::string gsakimagetag = "-";
  // The listing texts' change hash, made where the record was prepared; unset when it was not.
  std::optional<int64_t> listinghash;
};

// ----- node helpers --------------------------------------------------------------------------------------
// The attribute's value; empty when the node or the attribute is missing.
std::string GetValue(const TXmlNode* node, std::string_view attr);
// The first direct child of that name; else, for a prefixed name, the first child named by the part after the
// first ":"; nullptr when the node is nullptr.
const TXmlNode* FindElement2(const TXmlNode* node, std::string_view name);
// The text of the element FindElement2 finds; empty when none.
std::string GetElement(const TXmlNode* node, std::string_view name);
// The direct children of exactly that name; when there are none and the name is prefixed, those named by the
// part after the ":".
std::vector<const TXmlNode*> ChildElements(const TXmlNode* node, std::string_view name);

// ----- records -------------------------------------------------------------------------------------------
struct TPackBatch;

// Packs the texts PrepareWpt hands it on threads of its own: packing a new pocket query's listings and logs
// takes more time than storing them, and one record's output does not depend on another's. Threads that
// cannot be had leave the packing to the caller. Destroyed after every point it packed for.
class TTextPacker {
 public:
  explicit TTextPacker(unsigned threads);
  ~TTextPacker();  // packs what it was handed, then its threads end
  TTextPacker(const TTextPacker&) = delete;
  TTextPacker& operator=(const TTextPacker&) = delete;
  // The batch is packed now or later; its wait() tells when it is done.
  void add(std::shared_ptr<TPackBatch> batch);
  // The threads worth starting on this machine beside the three of a threaded import.
  static unsigned DefaultThreads();

 private:
  void run();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<TPackBatch>> jobs_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// The first step of every GPX point: reads everything the point says that needs no database (its own
// fields, its cache element's fields by that element's format, the listing and log texts as they are stored)
// into the point's prepared slot, packed as well when pack is set (when the database keeps taking new texts),
// on the packer's threads when one is given. A reading thread runs it ahead; without one ParseWpt runs it
// first. Touches nothing but the point's nodes.
void PrepareWpt(TXmlNode& wpt, bool pack, TTextPacker* packer = nullptr);
// What storing a GPX point made of it, for knowing its record again (see TKnownRecords): plainCache when it
// was a cache whose storing again, from the same bytes and with nothing changed in between, would give its
// row a new update time and count it and do nothing else (no corrected coordinates, images, comments, notes
// from other programs, waypoints inside it, logs kept aside or pruned; every log stored as it came);
// plainWaypoint the same of an additional waypoint the import keeps (not the user's own), stored under the
// code family of the cache before it.
struct TStoredOutcome {
  bool plainCache = false;
  bool plainWaypoint = false;
  std::string code;  // the cache's; a waypoint's cache's
  std::string family;
  std::string prefix;  // a waypoint's, as stored
  int64_t key = 0;     // the cache's or waypoint's row
  int logs = 0;        // the logs counted
  bool listing = false;
};
// Stores a GPX point from what PrepareWpt made of it. family: the code family of the last cache, which a
// following waypoint belongs to. outcome, when given, tells what it made.
void ParseWpt(TXmlNode& wpt, const TImportContext& context, std::string& family,
              TStoredOutcome* outcome = nullptr);
void ParseGc(const TXmlNode* cache, TParseRec& rec, const TImportContext& context);
// The reader's hook for an element that ended inside a record: once a cache's logs element holds batch log
// elements, they are read and kept aside (in a temporary file) and taken out of the record, and the storing
// stores them, first, in batches of that many. Memory then stays bounded whatever one cache holds; the rows
// stored are the same. batch 0: nothing is kept aside.
void SpillLogs(TXmlNode& ended, size_t batch);
void UpdateCorWpt(const std::string& code, const std::string& lat, const std::string& lon);
void ParseTags(const TXmlNode& tags, const std::string& code);
void ParseGpxImg(const TXmlNode& images, TParseRec& rec);
void ParseImg(const TXmlNode& images, TParseRec& rec);
void ParseLoc(const TXmlNode& waypoint);

// ----- waypoints, logs, attributes -------------------------------------------------------------------------
void SaveWpt(const TXmlNode& wpt, const TXmlNode* extensions, TParseRec& rec,
             TStoredOutcome* outcome = nullptr);
void ParseCpWaypoints(const TXmlNode& waypoints, const std::string& code);
void ParseCpWaypoint(const TXmlNode& waypoint, const std::string& code);
void ParseLogs(const TXmlNode& logs, const std::string& code);
void ParseOneLog(const TXmlNode& log, const std::string& code);
void ParseAttr(const TXmlNode& attributes, const std::string& code);

// While one lives (an import on this thread), a stored cache's logs are read without asking row by row
// whether a lower key holds the same service id, once the table is known to hold no id twice. A database file
// is checked on a connection of its own from the scope's start, off the storing thread; where that cannot
// see what the import sees, the table is checked on the import's connection once the rows read row by row
// reach a share of it. An import looks each id up before it stores it, so it never makes a second row of an
// id without blanks at either end: a table found without one stays so.
class TLogIdScope {
 public:
  // checkShare: the share of the table's rows read row by row before the check (a pass over the index, a
  // quarter of the row-by-row question's cost per row) pays for itself.
  explicit TLogIdScope(TSQLiteDatabase& db, double checkShare = 0.25);
  ~TLogIdScope();
  TLogIdScope(const TLogIdScope&) = delete;
  TLogIdScope& operator=(const TLogIdScope&) = delete;

  // The scope in effect on this thread for that connection, or null.
  static TLogIdScope* active(const TSQLiteDatabase& db);
  // Whether no id a look-up can ask for is stored twice; false while that is not known.
  bool idsUnique();
  // Rows just read with the row-by-row question.
  void readRowByRow(int64_t rows) { rowByRow_ += rows; }
  // Whether the check on a connection of its own is still under way.
  bool checking() const;

 private:
  class TBackgroundCheck;
  void startBackgroundCheck();

  TSQLiteDatabase& db_;
  TLogIdScope* previous_;
  double checkShare_;
  std::unique_ptr<TBackgroundCheck> background_;
  int64_t budget_ = -1;  // rows to read row by row before the check; -1: the table not measured yet
  int64_t rowByRow_ = 0;
  enum class State { unknown, unique, twice } state_ = State::unknown;
};

// Text helpers of the records: every line break made CR LF.
std::string CRLF(const std::string& text);
// Whether both texts are a position a record can hold (both empty: no position, which is possible).
bool possibleCoords(const std::string& lat, const std::string& lon);
// Impossible coordinates (not a number, infinite, latitude beyond 90 or longitude beyond 180) are not stored:
// both texts are emptied, so the record keeps none or the ones it had, and the result window says so.
// possible: the verdict of possibleCoords when it was reached ahead.
void dropImpossibleCoords(std::string& lat, std::string& lon, const std::string& code,
                          std::optional<bool> possible = std::nullopt);

}  // namespace hx
