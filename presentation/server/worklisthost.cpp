#include "presentation/server/worklisthost.h"

#include <shared_mutex>

#include "core/base/importservices.h"
#include "model/worklist.h"

namespace hx {

namespace {

// Valid while the index lock is held shared: the GUI thread changes the index only under it exclusively.
class Lookup : public IListLookup {
 public:
  explicit Lookup(TNodeIndex& index) : index_(index) {}
  size_t CacheCount() const override { return index_.memHashCount(); }
  bool HasCacheKey(int64_t key) const override {
    // Waypoint lines share the key index; a waypoint's key may equal a cache's.
    const TListNode* n = index_.memNodeByKey(key);
    return n && !n->rec.iswaypoint && !n->rec.dummy;
  }
  bool HasWaypoint(const std::string& code) const override { return index_.memNodeByIdWpt(code) != nullptr; }
  // A waypoint a fill kept without making its line yet is listed all the same. One stored without a prefix
  // is not: its line carries a lettered prefix that the row's code does not name, and so, kept, neither.
  bool HasWaypointRow(const std::string& code, std::string_view parentCode, int64_t key) const override {
    if (HasWaypoint(code))
      return true;
    const size_t codeWithoutPrefix = parentCode.size() > 2 ? parentCode.size() - 2 : 0;
    return code.size() != codeWithoutPrefix && index_.memHasKeptWpt(parentCode, key);
  }

 private:
  TNodeIndex& index_;
};

}  // namespace

void TWorkListHost::WithList(const std::function<void(const IListLookup&)>& fn) {
  TNodeIndex& index = list_.Index();
  std::shared_lock lock(index.Lock());
  fn(Lookup(index));
}

void TWorkListHost::AddorFocusID(const std::string& code) {
  list_.AddorFocusID(code);
}

void TWorkListHost::DelID(const std::string& code) {
  list_.DelID(code);
}

bool TWorkListHost::OAuthHandOver(const std::string& target) {
  return ImportServices().GCliveOAuthHandOver(target);
}

}  // namespace hx
