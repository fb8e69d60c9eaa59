/*
 * Applies one tag change to the caches behind the selected lines; adding and deleting are
 * callbacks to a shared loop that handles the savepoint, the progress display and cancelling.
 */
#include "model/tagmulti.h"

#include <functional>
#include <vector>

#include "core/base/busy.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "core/util/i18n.h"
#include "model/worklist.h"

namespace hx {

namespace {

void ForSelectedCaches(TWorkList& list, const char* savepoint, bool skipWaypoints,
                       const std::function<void(TGeo&)>& change) {
  // The lines are collected first: reading a cache may refresh lines, never while walking them.
  std::vector<TListNode*> lines;
  // Walks only lines already made: kept waypoints have no line yet and so cannot be selected, and
  // making them here would cost queries for nothing.
  for (TListNode* n = list.GetFirstMade(); n; n = list.GetNextMade(n))
    if (n->Selected() && !(skipWaypoints && n->rec.iswaypoint))
      lines.push_back(n);
  TReleaseGuard t(GeoDB(), savepoint);
  IBusy& busy = Busy();
  busy.BusyCaption(_("Changing tags..."));
  busy.BusyKind("");
  busy.BusyValue("");
  BusyScope scope;
  int count = 0;
  for (TListNode* n : lines) {
    busy.BusyValue(std::to_string(++count));
    if (busy.TestBusy())
      break;
    // A waypoint line leads to its parent, so a cache selected together with its waypoints gets
    // the change more than once.
    TListNode* cache = list.GetCacheNode(n);
    if (!cache)
      continue;
    TNodeGeo geo(list, cache);
    if (geo->ID().empty())
      geo->SetID(cache->rec.id);  // a line the database lacks still takes tags by its code
    // The record can be the copy the line itself holds, which outlives this loop, so its tags are
    // marked invalid both before and after the change.
    geo->TagInvalid();
    change(*geo);
    geo->TagInvalid();
  }
}

}  // namespace

void TagsMultiAdd(TWorkList& list, const std::string& category, const std::string& value) {
  ForSelectedCaches(list, "multiadd", false, [&](TGeo& geo) { geo.TagAdd(category, value); });
}

void TagsMultiDel(TWorkList& list, const std::string& category, const std::string& value, bool anyValue) {
  // Skipping waypoint lines keeps a selected waypoint from stripping tags off its parent cache.
  ForSelectedCaches(list, "multidel", true, [&](TGeo& geo) {
    if (anyValue)
      geo.TagClear(category);
    else
      geo.TagDel(category, value);
  });
}

}  // namespace hx
