#include "model/worklist.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <iterator>
#include <memory_resource>
#include <mutex>
#include <new>
#include <span>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

#include "core/base/busy.h"
#include "core/base/configrec.h"
#include "core/coord/geodesy.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "core/geo/wpt.h"
#include "core/util/assert.h"
#include "core/util/codes.h"
#include "core/util/i18n.h"
#include "core/util/numbers.h"
#include "core/util/textutil.h"

namespace hx {

void TTreeData::Reset() {
  // Every field as a new line has it; the texts listed here keep their blocks.
  TLineText* const texts[] = {&id,        &info,      &prefixid, &name, &author,  &guid,
                              &cachetype, &cachesize, &diff,     &terr, &country, &state};
  TLineText kept[std::size(texts)];
  for (size_t i = 0; i < std::size(texts); ++i)
    kept[i] = std::move(*texts[i]);
  *this = TTreeData{};
  for (size_t i = 0; i < std::size(texts); ++i) {
    kept[i].clear();
    *texts[i] = std::move(kept[i]);
  }
}

TTreeRec::TTreeRec() = default;
TTreeRec::~TTreeRec() = default;

TLineKids::~TLineKids() {
  ::operator delete(head());
}

void TLineKids::reserve(size_t n) {
  if (n <= capacity())
    return;
  if (n > UINT32_MAX)
    throw std::length_error("too many lines under one line");
  auto* fresh = static_cast<Head*>(::operator new(offsetof(Head, items) + n * sizeof(TListNode*)));
  fresh->size = static_cast<uint32_t>(size());
  fresh->capacity = static_cast<uint32_t>(n);
  fresh->validRows = validRows();
  fresh->deadKids = deadKids();
  if (head())
    std::copy(begin(), end(), fresh->items);
  ::operator delete(head());
  bits_ = reinterpret_cast<uintptr_t>(fresh);
}

void TLineKids::erase(TListNode** at) noexcept {
  std::copy(at + 1, end(), at);
  --head()->size;
}

void TLineKids::setKeptInline(int64_t base, uint32_t mask) {
  if (base < 0 || base >= kInlineBaseEnd || mask == 0 || mask >= (1u << kInlineKeys))
    throw std::out_of_range("kept keys do not fit a line");
  ::operator delete(head());
  bits_ = (static_cast<uint64_t>(base) << 26) | (uint64_t{mask} << 2) | 1;
}

void TLineKids::setKeptStored(uint32_t first, uint32_t count) {
  if (count == 0 || count > 0x3FFFFFFF)
    throw std::length_error("too many waypoints under one line");
  ::operator delete(head());
  bits_ = (uint64_t{first} << 32) | (uint64_t{count} << 2) | 3;
}

// ----- index
// ---------------------------------------------------------------------------------------------------

void TNodeIndex::memHashAdd(const std::string& code, TListNode* node, int64_t key) {
  std::unique_lock lock(lock_);
  memHashAddLocked(code, node, key);
}

void TNodeIndex::memHashAddLocked(const std::string& code, TListNode* node, int64_t key) {
  byId_.assign(code, node);
  if (key > 0)
    byKey_.assign(key, node);
}

void TNodeIndex::memHashAddWpt(const std::string& code, TListNode* node, int64_t key) {
  memHashAdd(code + "@", node, key);
}

void TNodeIndex::memHashDel(const std::string& code) {
  std::unique_lock lock(lock_);
  byId_.erase(code);
}

void TNodeIndex::memHashDelWpt(const std::string& code) {
  memHashDel(code + "@");
}

void TNodeIndex::memHashDelKey(int64_t key) {
  std::unique_lock lock(lock_);
  byKey_.erase(key);
}

void TNodeIndex::memHashDel(const std::string& code, const TListNode* node) {
  std::unique_lock lock(lock_);
  if (node)
    byId_.erase(code, node);
}

void TNodeIndex::memHashDelWpt(const std::string& code, const TListNode* node) {
  memHashDel(code + "@", node);
}

void TNodeIndex::memHashDelKey(int64_t key, const TListNode* node) {
  std::unique_lock lock(lock_);
  if (node)
    byKey_.erase(key, node);
}

void TNodeIndex::memHashClear() {
  std::unique_lock lock(lock_);
  byId_.clear();
  byKey_.clear();
  clearKept();
}

void TNodeIndex::memHashReserve(size_t more) {
  std::unique_lock lock(lock_);
  byId_.reserve(byId_.size() + more);
}

bool TNodeIndex::memHasKeptWpt(std::string_view parentCode, int64_t key) const {
  const TListNode* parent = byId_.find(parentCode);
  return parent && !parent->rec.iswaypoint && keptHas(parent->kids_, key);
}

void TNodeIndex::keepKeys(TListNode* node, std::span<const int64_t> keys, uint32_t codes) {
  if (codes < keys.size())
    keptShared_[node] = static_cast<uint32_t>(keys.size()) - codes;
  else if (!keptShared_.empty())
    keptShared_.erase(node);  // no note of a line that held this node before
  const int64_t base = keys.front();
  if (base >= 0 && base < TLineKids::kInlineBaseEnd && keys.back() - base < TLineKids::kInlineKeys) {
    uint32_t mask = 0;
    for (int64_t k : keys)
      mask |= 1u << (k - base);
    node->kids_.setKeptInline(base, mask);
    return;
  }
  if (keptKeys_.size() + keys.size() > UINT32_MAX)
    throw std::length_error("too many kept waypoints");
  const auto first = static_cast<uint32_t>(keptKeys_.size());
  keptKeys_.insert(keptKeys_.end(), keys.begin(), keys.end());
  node->kids_.setKeptStored(first, static_cast<uint32_t>(keys.size()));
}

bool TNodeIndex::keptHas(const TLineKids& kids, int64_t key) const {
  if (!kids.kept())
    return false;
  if (kids.keptInline()) {
    const int64_t at = key - kids.keptBase();
    return at >= 0 && at < TLineKids::kInlineKeys && (kids.keptMask() >> at) & 1;
  }
  const auto first = keptKeys_.begin() + kids.keptFirst();
  return std::binary_search(first, first + kids.keptCount(), key);
}

uint32_t TNodeIndex::keptCodes(const TListNode* node) const {
  const uint32_t keys = node->kids_.keptCount();
  if (keys == 0 || keptShared_.empty())
    return keys;
  auto it = keptShared_.find(node);
  return it == keptShared_.end() ? keys : keys - it->second;
}

uint32_t TNodeIndex::takeKeptCodes(const TListNode* node) {
  const uint32_t codes = keptCodes(node);
  if (!keptShared_.empty())
    keptShared_.erase(node);
  return codes;
}

void TNodeIndex::clearKept() {
  keptShared_.clear();
  std::vector<int64_t>().swap(keptKeys_);
  keptTotal_ = 0;
}

TListNode* TNodeIndex::memNodeById(const std::string& code) const {
  return byId_.find(code);
}

TListNode* TNodeIndex::memNodeByIdWpt(const std::string& code) const {
  return memNodeById(code + "@");
}

TListNode* TNodeIndex::memNodeByKey(int64_t key) const {
  return byKey_.find(key);
}

// ----- structure
// -------------------------------------------------------------------------------------------------

namespace {

// Has the kernel clear fresh pages of line memory on a thread of its own, a step ahead of the lines written
// there, so that a long fill does not wait for it. Only page tables change (MADV_POPULATE_WRITE), never what
// the memory holds; a range given back meanwhile is at worst looked at in vain, and where it fails the first
// write faults the page in as before.
class TPagesAhead {
 public:
  static TPagesAhead& instance() {
    static TPagesAhead pages;
    return pages;
  }
  void populate(void* begin, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    {
      std::lock_guard lock(mutex_);
      if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
      ranges_.emplace_back(begin, bytes);
    }
    wake_.notify_one();
#else
    (void)begin;
    (void)bytes;
#endif
  }
  ~TPagesAhead() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
      thread_.join();
  }

 private:
  TPagesAhead() = default;
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !ranges_.empty(); });
      if (stop_)
        return;
      const auto [begin, bytes] = ranges_.front();
      ranges_.pop_front();
      lock.unlock();
#ifdef MADV_POPULATE_WRITE
      madvise(begin, bytes, MADV_POPULATE_WRITE);
#endif
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<void*, size_t>> ranges_;
  bool stop_ = false;
  std::thread thread_;
};

// The cache copies of all lists; blocks given back are kept for the next fill.
std::pmr::memory_resource& GeoCopyMemory() {
  static auto* pool = new std::pmr::synchronized_pool_resource(&ListMemory());
  return *pool;
}

constexpr size_t kFirstChunkLines = 256;
constexpr size_t kMaxChunkBytes = size_t{8} << 20;

// How far ahead a walk over the lines in list order fetches a line: enough misses in flight to hide the
// memory's latency, few enough to stay in the first cache.
constexpr size_t kLinesAhead = 16;

// Asks the memory for the whole line at `at` of lines, when there is one (its fields and its children's
// head), ahead of a read.
void PrefetchLine(std::span<TListNode* const> lines, size_t at) {
  if (at >= lines.size())
    return;
  const auto* bytes = reinterpret_cast<const char*>(lines[at]);
  for (size_t offset = 0; offset < sizeof(TListNode); offset += 64)
    __builtin_prefetch(bytes + offset);
  __builtin_prefetch(bytes + sizeof(TListNode) - 1);
}

}  // namespace

void TGeoCopyRelease::operator()(TGeo* geo) const {
  geo->~TGeo();
  GeoCopyMemory().deallocate(geo, sizeof(TGeo), alignof(TGeo));
}

TGeoCopy NewGeoCopy() {
  void* mem = GeoCopyMemory().allocate(sizeof(TGeo), alignof(TGeo));
  try {
    return TGeoCopy(new (mem) TGeo());
  } catch (...) {
    GeoCopyMemory().deallocate(mem, sizeof(TGeo), alignof(TGeo));
    throw;
  }
}

TWorkList::TNodePool::~TNodePool() {
  for (Chunk& c : chunks_) {
    for (size_t i = c.used; i-- > 0;)
      c.lines[i].~TListNode();
    ListMemory().deallocate(c.lines, c.capacity * sizeof(TListNode), alignof(TListNode));
  }
}

TListNode* TWorkList::TNodePool::take() {
  if (!free_.empty()) {
    TListNode* n = free_.back();
    free_.pop_back();
    return n;
  }
  if (chunks_.empty() || chunks_.back().used == chunks_.back().capacity) {
    // Small lists stay small; a long list gets chunks of up to 8 MB.
    const size_t lines = chunks_.empty()
                             ? kFirstChunkLines
                             : std::min(chunks_.back().capacity * 2, kMaxChunkBytes / sizeof(TListNode));
    void* mem = ListMemory().allocate(lines * sizeof(TListNode), alignof(TListNode));
    chunks_.push_back({static_cast<TListNode*>(mem), lines, 0});
  }
  // Constructed when first taken: no pass over the whole chunk ahead of use.
  Chunk& c = chunks_.back();
  TListNode* line = new (&c.lines[c.used++]) TListNode();
  // Entering a new huge page of a large chunk: the next one is made ready meanwhile.
  const size_t at = c.used * sizeof(TListNode);
  const size_t bytes = c.capacity * sizeof(TListNode);
  if (bytes >= 2 * kHugePage && (c.used == 1 || at / kHugePage != (at - sizeof(TListNode)) / kHugePage)) {
    const size_t next = (at / kHugePage + 1) * kHugePage;
    if (next < bytes)
      TPagesAhead::instance().populate(reinterpret_cast<char*>(c.lines) + next,
                                       std::min(kHugePage, bytes - next));
  }
  return line;
}

void TWorkList::TNodePool::give(TListNode* node) {
  for (TListNode* c : node->kids_)
    give(c);
  node->rec.Reset();
  node->rec.geo.reset();
  node->rec.geoDeferred = false;
  node->parent_ = nullptr;
  node->kids_.clear();
  node->row_ = 0;
  node->selected_ = node->expanded_ = node->dead_ = false;
  free_.push_back(node);
}

TWorkList::TWorkList() = default;

TWorkList::~TWorkList() {
  // Lines go without notifying a view that may be gone already.
  observer_ = nullptr;
  index_.memHashClear();
}

int TWorkList::ChildCount(const TListNode* node) const {
  // Making the lines changes no line a caller of a const list could hold.
  if (node->kids_.kept())
    const_cast<TWorkList*>(this)->materialise(const_cast<TListNode*>(node));
  return static_cast<int>(node->kids_.size() - node->kids_.deadKids());
}

bool TWorkList::HasChildren(const TListNode* node) const {
  return node->kids_.keptCount() > 0 || node->kids_.size() > node->kids_.deadKids();
}

void TWorkList::ensureRows(TListNode* parent) {
  auto& kids = parent->kids_;
  for (size_t i = kids.validRows(); i < kids.size(); ++i)
    kids[i]->row_ = static_cast<int>(i);
  kids.setValidRows(static_cast<uint32_t>(kids.size()));
}

TListNode* TWorkList::Child(TListNode* parent, int i) {
  if (i < 0)
    return nullptr;
  materialise(parent);
  auto& kids = parent->kids_;
  if (parent->kids_.deadKids() == 0) {
    const auto at = static_cast<size_t>(i);
    if (at >= kids.size())
      return nullptr;
    // A view's layout asks for each line in turn and reads it: the line some rows on is fetched meanwhile,
    // since after a sort the lines of a long list lie anywhere in memory.
    if (at + kLinesAhead < kids.size())
      __builtin_prefetch(&kids[at + kLinesAhead]->kids_);
    return kids[at];
  }
  for (TListNode* k : kids)
    if (!k->dead_ && i-- == 0)
      return k;
  return nullptr;
}

TListNode* TWorkList::FirstChild(TListNode* parent) {
  materialise(parent);
  for (TListNode* k : parent->kids_)
    if (!k->dead_)
      return k;
  return nullptr;
}

TListNode* TWorkList::LastChild(TListNode* parent) {
  materialise(parent);
  auto& kids = parent->kids_;
  for (auto it = kids.rbegin(); it != kids.rend(); ++it)
    if (!(*it)->dead_)
      return *it;
  return nullptr;
}

TListNode* TWorkList::NextSibling(TListNode* node) {
  TListNode* parent = node->parent_;
  if (!parent)
    return nullptr;
  ensureRows(parent);
  auto& kids = parent->kids_;
  for (size_t i = static_cast<size_t>(node->row_) + 1; i < kids.size(); ++i)
    if (!kids[i]->dead_)
      return kids[i];
  return nullptr;
}

TListNode* TWorkList::PrevSibling(TListNode* node) {
  TListNode* parent = node->parent_;
  if (!parent)
    return nullptr;
  ensureRows(parent);
  auto& kids = parent->kids_;
  for (int i = node->row_ - 1; i >= 0; --i)
    if (!kids[static_cast<size_t>(i)]->dead_)
      return kids[static_cast<size_t>(i)];
  return nullptr;
}

int TWorkList::RowOf(TListNode* node) {
  TListNode* parent = node->parent_;
  if (!parent)
    return 0;
  ensureRows(parent);
  if (parent->kids_.deadKids() == 0)
    return node->row_;
  int row = 0;
  for (TListNode* k : parent->kids_) {
    if (k == node)
      return row;
    if (!k->dead_)
      ++row;
  }
  return row;
}

TListNode* TWorkList::GetFirst() {
  // A walk over every line: the kept waypoints' lines are made at once, not cache by cache.
  materialiseAll();
  return FirstChild(&root_);
}

TListNode* TWorkList::GetNext(TListNode* node) {
  if (TListNode* c = FirstChild(node))
    return c;
  return nextSkipChildren(node);
}

TListNode* TWorkList::GetNextMade(TListNode* node) {
  if (!node->kids_.kept())
    if (TListNode* c = FirstChild(node))
      return c;
  return nextSkipChildren(node);
}

TListNode* TWorkList::nextSkipChildren(TListNode* node) {
  while (node && node != &root_) {
    if (TListNode* s = NextSibling(node))
      return s;
    node = node->parent_;
  }
  return nullptr;
}

int TWorkList::TotalCount() {
  int n = 0;
  for (TListNode* r : root_.kids_) {
    if (r->dead_)
      continue;
    n += 1 + static_cast<int>(r->kids_.kept() ? r->kids_.keptCount() : r->kids_.size() - r->kids_.deadKids());
  }
  return n;
}

void TWorkList::ForEach(const std::function<void(TListNode*)>& fn) {
  materialiseAll();
  forEachMade(fn);
}

void TWorkList::forEachMade(const std::function<void(TListNode*)>& fn) {
  for (TListNode* r : root_.kids_) {
    if (r->dead_)
      continue;
    fn(r);
    for (TListNode* c : r->kids_)
      if (!c->dead_)
        fn(c);
  }
}

TListNode* TWorkList::lastDescendant(TListNode* node) {
  while (TListNode* c = LastChild(node))
    node = c;
  return node;
}

TListNode* TWorkList::nextMade(TListNode* node) {
  for (TListNode* k : node->kids_)
    if (!k->dead_)
      return k;
  return nextSkipChildren(node);
}

TListNode* TWorkList::lastMadeDescendant(TListNode* node) {
  for (;;) {
    auto& kids = node->kids_;
    auto it = std::find_if(kids.rbegin(), kids.rend(), [](TListNode* k) { return !k->dead_; });
    if (it == kids.rend())
      return node;
    node = *it;
  }
}

bool TWorkList::visible(TListNode* node) const {
  for (TListNode* p = node->parent_; p && p != &root_; p = p->parent_)
    if (!p->expanded_)
      return false;
  return true;
}

TListNode* TWorkList::nextVisible(TListNode* node) {
  for (node = GetNext(node); node && !visible(node); node = GetNext(node)) {
  }
  return node;
}

TListNode* TWorkList::addChild(TListNode* parent) {
  // A new child comes after the kept ones' lines.
  materialise(parent);
  auto& kids = parent->kids_;
  int row = ChildCount(parent);
  if (observer_)
    observer_->ListBeforeInsert(parent, row);
  TListNode* p = pool_.take();
  p->parent_ = parent;
  p->row_ = static_cast<int>(kids.size());
  const bool rowsValid = kids.validRows() == kids.size();
  {
    auto lock = lockForFields();
    kids.push_back(p);
  }
  if (rowsValid)
    kids.setValidRows(kids.validRows() + 1);
  if (observer_)
    observer_->ListAfterInsert();
  return p;
}

TListNode* TWorkList::NewGeoNode() {
  return addChild(&root_);
}

TListNode* TWorkList::NewWptNode(TListNode* parent) {
  if (!HX_ASSERT(parent))
    return nullptr;
  return addChild(parent);
}

void TWorkList::BeginUpdate() {
  if (updateDepth_++ == 0 && observer_)
    observer_->ListBracketBegin();
}

void TWorkList::EndUpdate() {
  if (!HX_ASSERT(updateDepth_ > 0))
    return;
  if (--updateDepth_ > 0)
    return;
  if (needCompact_) {
    compact(&root_);
    for (TListNode* r : root_.kids_)
      if (r->kids_.deadKids())
        compact(r);
    needCompact_ = false;
  }
  releaseGraveyard();
  if (observer_)
    observer_->ListBracketEnd();
  if (stateDirty_) {
    stateDirty_ = false;
    if (observer_)
      observer_->ListStateChanged();
  }
}

void TWorkList::releaseGraveyard() {
  for (TListNode* n : graveyard_)
    pool_.give(n);
  graveyard_.clear();
}

void TWorkList::compact(TListNode* parent) {
  auto& kids = parent->kids_;
  if (kids.deadKids() == 0)
    return;
  kids.eraseIf([this](TListNode* k) {
    const bool dead = k->dead_;
    if (dead)
      pool_.give(k);  // clears the flag
    return dead;
  });
  kids.setDeadKids(0);
  kids.setValidRows(0);
}

void TWorkList::stateChanged() {
  if (InUpdate())
    stateDirty_ = true;
  else if (observer_)
    observer_->ListStateChanged();
}

// ----- thread-safe copies
// ----------------------------------------------------------------------------------------

size_t TWorkList::SafeHashCount() const {
  std::shared_lock lock(index_.Lock());
  return index_.memHashCount();
}

std::optional<TTreeData> TWorkList::SafeCopyById(const std::string& code) const {
  std::shared_lock lock(index_.Lock());
  if (TListNode* n = index_.memNodeById(code))
    return static_cast<const TTreeData&>(n->rec);
  return std::nullopt;
}

std::optional<TTreeData> TWorkList::SafeCopyByIdWpt(const std::string& code) const {
  return SafeCopyById(code + "@");
}

std::optional<TTreeData> TWorkList::SafeCopyByKey(int64_t key) const {
  std::shared_lock lock(index_.Lock());
  if (TListNode* n = index_.memNodeByKey(key))
    return static_cast<const TTreeData&>(n->rec);
  return std::nullopt;
}

// ----- look-ups
// ------------------------------------------------------------------------------------------------

TListNode* TWorkList::memNodeByIdWpt(const std::string& code) {
  TListNode* n = index_.memNodeByIdWpt(code);
  if (!n && keptLines_ > 0) {
    materialiseAll();
    n = index_.memNodeByIdWpt(code);
  }
  return n;
}

TListNode* TWorkList::FindWptNode(const std::string& parentCode, int64_t key) {
  TListNode* parent = memNodeById(parentCode);
  if (!parent)
    return nullptr;
  materialise(parent);
  for (TListNode* c : parent->kids_)
    if (!c->dead_ && c->rec.key == key)
      return c;
  return nullptr;
}

TListNode* TWorkList::GetCacheNode(TListNode* node) const {
  if (node && node->rec.iswaypoint && node->parent_ && node->parent_ != &root_)
    return node->parent_;
  return node;
}

int64_t TWorkList::GetCachekey(TListNode* node) const {
  TListNode* n = GetCacheNode(node);
  return n ? n->rec.key : 0;
}

// ----- records of lines
// ----------------------------------------------------------------------------------------

bool TWorkList::readDeferredGeo(PTreeRec data) {
  if (!data->geo && data->geoDeferred && !data->dummy && !data->iswaypoint) {
    // Only a line's record is left to read its copy, and a line begins with its record.
    auto* node = reinterpret_cast<TListNode*>(data);
    if (!HX_ASSERT(&node->rec == data))
      return false;
    TGeoCopy copy = NewGeoCopy();
    copy->LoadByKeyGC(data->key, data->id);
    copy->Node = node;
    data->geo = std::move(copy);
  }
  return data->geo != nullptr;
}

TGeo* TWorkList::GetNodeGeo(PTreeRec data) {
  if (!HX_ASSERT(data))
    return nullptr;
  if (readDeferredGeo(data))
    return data->geo.get();
  auto geo = std::make_unique<TGeo>();
  if (data->iswaypoint)
    geo->LoadByGC(data->id);
  else
    geo->LoadByKeyGC(data->key, data->id);
  return geo.release();
}

TGeo* TWorkList::GetNodeGeoLite(PTreeRec data) {
  if (!HX_ASSERT(data))
    return nullptr;
  if (readDeferredGeo(data))
    return data->geo.get();
  auto geo = std::make_unique<TGeo>();
  geo->SetID(data->id);
  return geo.release();
}

void TWorkList::FreeNodeGeo(PTreeRec data, TGeo* geo) {
  if (geo && (!data || geo != data->geo.get()))
    delete geo;
}

// ----- filling lines
// -------------------------------------------------------------------------------------------

namespace {

int64_t IdNumOf(std::string_view code) {
  return code.size() > 2 ? id2num(code.substr(2)) : 0;
}

// UtfToAnsi leaves plain ASCII as it is, and most stored texts are: skip its decoding for them.
bool IsAscii(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string AnsiText(const std::string& value) {
  return IsAscii(value) ? value : UtfToAnsi(value);
}

// assignShared(UtfToAnsi(value)); plain ASCII straight from the record.
void AssignAnsiShared(TLineText& text, const std::string& value) {
  if (IsAscii(value))
    text.assignShared(value);
  else
    text.assignShared(UtfToAnsi(value));
}

std::string WptCode(const std::string& prefix, const std::string& parentId) {
  return prefix + (parentId.size() > 2 ? parentId.substr(2) : std::string());
}

}  // namespace

void AssignLineTrimmed(TLineText& text, const std::string& value) {
  if (IsAscii(value))
    text = TrimView(value);
  else
    text = TrimView(UtfToAnsi(value));
}

bool LineHasCode(const TListNode* node, std::string_view code) {
  const TTreeRec& r = node->rec;
  if (!r.iswaypoint)
    return r.id == code;
  // WptCode(prefixid, id) + "@", compared piece by piece.
  const std::string_view prefix = r.prefixid.view();
  const std::string_view id = r.id.view();
  const std::string_view rest = id.size() > 2 ? id.substr(2) : std::string_view();
  return code.size() == prefix.size() + rest.size() + 1 && code.starts_with(prefix) &&
         code.substr(prefix.size(), rest.size()) == rest && code.back() == '@';
}

void TNodeIndex::memHashAddCodesLocked(std::span<TListNode* const> roots) {
  size_t lines = roots.size();
  for (TListNode* r : roots)
    lines += r->kids_.size();
  // Sized once for what comes: a table sized ahead from the row count held twice the slots it needed.
  byId_.reserve(byId_.size() + lines);
  std::string entry;
  auto add = [&](TListNode* n) {
    const TTreeRec& r = n->rec;
    if (r.id.empty())
      return;  // a line left unfilled by a failure
    if (r.iswaypoint) {
      // As memHashAddWpt enters a waypoint line.
      entry = WptCode(r.prefixid, r.id);
      entry += '@';
      byId_.assign(entry, n);
    } else {
      byId_.assign(r.id.view(), n);
    }
  };
  // In steps, so that the misses of many lines are awaited at once: the line, then its code's characters,
  // then the code's slot, each fetched some lines before it is read.
  constexpr size_t kLine = 3 * kLinesAhead, kText = 2 * kLinesAhead, kSlot = kLinesAhead;
  const size_t n = roots.size();
  for (size_t i = 0; i < n; ++i) {
    PrefetchLine(roots, i + kLine);
    if (i + kText < n)
      roots[i + kText]->rec.id.prefetch();
    if (i + kSlot < n && !roots[i + kSlot]->rec.iswaypoint)
      byId_.prefetch(roots[i + kSlot]->rec.id.view());
    add(roots[i]);
    for (TListNode* c : roots[i]->kids_)
      add(c);
  }
}

void TNodeIndex::memHashAddKeysLocked(std::span<TListNode* const> roots) {
  // Root lines are cache lines and dummy lines; only those of a cache record have a key.
  byKey_.reserve(byKey_.size() + roots.size());
  const size_t count = roots.size();
  for (size_t i = 0; i < count; ++i) {
    // The line and then its key's slot fetched ahead, as for the codes.
    PrefetchLine(roots, i + 2 * kLinesAhead);
    if (i + kLinesAhead < count)
      byKey_.prefetch(roots[i + kLinesAhead]->rec.key);
    TListNode* n = roots[i];
    if (!n->rec.iswaypoint && !n->rec.dummy && n->rec.key > 0)
      byKey_.assign(n->rec.key, n);
  }
}

std::unique_lock<TWriterFirstMutex> TWorkList::lockForFields() {
  std::unique_lock lock(index_.Lock(), std::defer_lock);
  // No reader can reach a line of a bulk fill before its end.
  if (!bulk_)
    lock.lock();
  return lock;
}

const TDistanceFrom& TWorkList::distanceFrom() const {
  if (!from_ || from_->lat() != refx || from_->lon() != refy)
    from_.emplace(refx, refy);
  return *from_;
}

void TWorkList::setDistance(TTreeData& d) const {
  long double az = 0;
  d.distance = distanceFrom().To(d.x, d.y, az);
  d.azimut = az;
}

namespace {

// Runs the tasks at once, the first on this thread; returns when all have ended and passes on the first
// failure. Where no thread can be had, a task runs here after the others.
void RunTogether(std::vector<std::function<void()>>& tasks) {
  std::vector<std::future<void>> running;
  std::vector<std::function<void()>*> here;
  for (size_t i = 1; i < tasks.size(); ++i) {
    try {
      running.push_back(std::async(std::launch::async, tasks[i]));
    } catch (const std::system_error&) {
      here.push_back(&tasks[i]);
    }
  }
  std::exception_ptr failure;
  auto runHere = [&](const std::function<void()>& task) {
    try {
      task();
    } catch (...) {
      if (!failure)
        failure = std::current_exception();
    }
  };
  if (!tasks.empty())
    runHere(tasks[0]);
  for (auto* task : here)
    runHere(*task);
  for (auto& r : running)
    runHere([&r] { r.get(); });
  if (failure)
    std::rethrow_exception(failure);
}

}  // namespace

void TWorkList::finishBulkLines() {
  if (!bulk_)
    return;
  bulk_ = false;
  const std::span<TListNode* const> roots(root_.kids_);
  if (roots.empty())
    return;
  std::unique_lock lock(index_.Lock());
  // Counted before anything can fail: making or dropping them takes them off again.
  size_t kept = 0;
  for (size_t i = 0; i < roots.size(); ++i) {
    PrefetchLine(roots, i + kLinesAhead);
    kept += index_.keptCodes(roots[i]);
  }
  index_.addKeptTotal(static_cast<ptrdiff_t>(kept));
  const TDistanceFrom& from = distanceFrom();
  // Each task writes only what no other touches: the code map, the key map, the distances of its own lines.
  std::vector<std::function<void()>> tasks;
  tasks.emplace_back([&] { index_.memHashAddCodesLocked(roots); });
  tasks.emplace_back([&] { index_.memHashAddKeysLocked(roots); });
  constexpr size_t kDistanceTasks = 4;
  const size_t step = (roots.size() + kDistanceTasks - 1) / kDistanceTasks;
  for (size_t begin = 0; begin < roots.size(); begin += step) {
    tasks.emplace_back([roots, &from, begin, end = std::min(roots.size(), begin + step)] {
      auto measure = [&from](TTreeRec& r) {
        if (r.dummy)
          return;
        long double az = 0;
        r.distance = from.To(r.x, r.y, az);
        r.azimut = az;
      };
      for (size_t i = begin; i < end; ++i) {
        PrefetchLine(roots, i + kLinesAhead);
        measure(roots[i]->rec);
        for (TListNode* c : roots[i]->kids_)
          measure(c->rec);
      }
    });
  }
  RunTogether(tasks);
}

void TWorkList::doCodesDuringFill() {
  auto calls = std::exchange(codesDuringFill_, {});
  for (const auto& [add, code] : calls) {
    if (add)
      AddorFocusID(code);
    else
      DelID(code);
  }
}

void TWorkList::keepGeo(TListNode* node, TGeo& geo, bool deferred) {
  node->rec.geoDeferred = false;
  // Above the limit lines carry only their fields; records are re-read on demand.
  if (static_cast<uint32_t>(RootCount()) > ConfigRec().cachelimit) {
    if (node->rec.geo.get() != &geo)
      node->rec.geo.reset();
    return;
  }
  // A copy the line holds already is refreshed in place: a caller may hold it.
  if (deferred && !node->rec.geo) {
    node->rec.geoDeferred = true;
    return;
  }
  if (!node->rec.geo)
    node->rec.geo = NewGeoCopy();
  node->rec.geo->assign(geo);
  node->rec.geo->Node = node;
}

void TWorkList::forgetOldEntries(TListNode* node, const std::string& newEntry, int64_t newKey) {
  const TTreeRec& r = node->rec;
  if (r.id.empty())
    return;  // a new line
  const std::string oldEntry = r.iswaypoint ? WptCode(r.prefixid, r.id) + "@" : r.id.str();
  if (oldEntry != newEntry)
    index_.memHashDel(oldEntry, node);
  if (!r.iswaypoint && r.key > 0 && r.key != newKey)
    index_.memHashDelKey(r.key, node);
}

void TWorkList::Updategeoline(TListNode* node, TGeo& geo) {
  fillGeoLine(node, geo, nullptr);
}

std::string_view TWorkList::TTagMemo::tag(const TGeo& geo) {
  const bool oFamily = !geo.ID().empty() && geo.ID()[0] == 'O';
  auto e = std::find_if(entries_.begin(), entries_.end(),
                        [&](const Entry& x) { return x.oFamily == oFamily && x.type == geo.CacheType(); });
  if (e == entries_.end()) {
    // Texts a database should not hold as types: the search stays short however many come.
    if (entries_.size() == 64)
      entries_.clear();
    entries_.push_back({oFamily, geo.CacheType(), geo.TypeID()});
    e = entries_.end() - 1;
  }
  tag_ = geo.IDTagWithType(e->letter);
  return tag_;
}

void TWorkList::fillGeoLine(TListNode* node, TGeo& geo, const TGeoFacts* facts) {
  if (!HX_ASSERT(node))
    return;
  if (!bulk_)
    forgetOldEntries(node, geo.ID(), geo.Key());
  // Values that may read the database or the disk, before the record is locked.
  const bool haveattach = !(facts && facts->noAttachments) && geo.HaveAttachment();
  const bool havertf = haveattach && geo.HaveRTFAttachment();
  const bool havewaypoint = facts ? facts->havewaypoint : geo.HaveWaypoint();
  const bool havefinal = facts ? facts->havefinal : geo.HaveFinal();
  const bool listing = facts ? facts->listing : geo.HaveListing();
  {
    auto lock = lockForFields();
    TTreeRec& r = node->rec;
    r.dummy = false;
    r.ghost = geo.Key() == 0;
    r.key = geo.Key();
    r.id = geo.ID();
    r.idnum = geo.Family() == "GC" ? IdNumOf(geo.ID()) : 0;
    if (facts && facts->tags)
      r.info.assignShared(facts->tags->tag(geo));
    else
      r.info.assignShared(geo.IDTag());
    r.prefixid.clear();
    r.haveattach = haveattach;
    r.havertf = havertf;
    r.cachestatus = static_cast<int8_t>(std::clamp(geo.CacheStatus(), -128, 127));
    r.havewaypoint = havewaypoint;
    r.isuserwaypoint = r.iswaypoint = r.isvisitedWaypoint = false;
    r.havefinal = havefinal;
    r.isfinal = false;
    r.listing = listing;
    r.comment = !geo.Comment().empty();
    r.isfound = geo.IsFound();
    r.isowner = geo.IsOwner();
    r.found = geo.Found() + geo.FoundTime();
    if (facts && facts->name)
      r.name = std::move(*facts->name);
    else
      AssignLineTrimmed(r.name, geo.Name());
    if (facts && facts->author)
      r.author = std::move(*facts->author);
    else
      AssignLineTrimmed(r.author, geo.Author());
    r.created = geo.Hidden();
    r.x = geo.LatNum();
    r.y = geo.LonNum();
    r.guid = geo.GUID();
    AssignAnsiShared(r.cachetype, geo.CacheType());
    r.cachesize.assignShared(geo.Size());
    r.diff.assignShared(geo.Difficulty());
    r.terr.assignShared(geo.Terrain());
    r.lastfound = geo.LastFound();
    r.updated = geo.Updated();
    AssignAnsiShared(r.country, geo.Country());
    AssignAnsiShared(r.state, geo.State());
    if (!bulk_) {
      setDistance(r);
      // Entered with the record whole: readers on other threads never see a half-filled line.
      index_.memHashAddLocked(geo.ID(), node, geo.Key());
    }
  }
  keepGeo(node, geo, facts != nullptr);
  if (observer_)
    observer_->ListLineChanged(node);
}

void TWorkList::UpdateWptline(TListNode* node, TWpt& wpt) {
  fillWptLine(node, wpt, nullptr);
}

void TWorkList::fillWptLine(TListNode* node, TWpt& wpt, TLineText* name) {
  if (!HX_ASSERT(node))
    return;
  // The index entry of a waypoint line: its code with "@" appended (as memHashAddWpt makes it), built once.
  std::string entry;
  if (!bulk_) {
    entry = WptCode(wpt.PrefixID(), wpt.ParentID()) + "@";
    forgetOldEntries(node, entry, 0);
  }
  const std::string fullName = name ? std::string() : wpt.FullName();
  {
    auto lock = lockForFields();
    TTreeRec& r = node->rec;
    r.dummy = r.ghost = false;
    r.key = wpt.Key();
    r.id = wpt.ParentID();
    r.idnum = r.id.rfind("GC", 0) == 0 ? IdNumOf(r.id) : 0;
    r.info.assignShared(wpt.TypeID());
    r.prefixid.assignShared(wpt.PrefixID());
    r.haveattach = r.havertf = r.havewaypoint = r.havefinal = r.listing = r.isfound = r.isowner = false;
    r.cachestatus = 0;
    r.isuserwaypoint = wpt.IsUserWaypoint();
    r.isvisitedWaypoint = wpt.IsVisitedWaypoint();
    r.isfinal = wpt.IsFinal();
    r.iswaypoint = true;
    r.comment = !wpt.Comment().empty();
    r.found = r.created = 0;
    if (name)
      r.name = std::move(*name);
    else
      AssignLineTrimmed(r.name, fullName);
    r.author.clear();
    r.x = wpt.LatNum();
    r.y = wpt.LonNum();
    r.guid = wpt.GUID();
    AssignAnsiShared(r.cachetype, wpt.WptType());
    r.cachesize.clear();
    r.diff.clear();
    r.terr.clear();
    r.country.clear();
    r.state.clear();
    r.lastfound = 0;
    r.updated = wpt.Updated();
    if (!bulk_) {
      setDistance(r);
      index_.memHashAddLocked(entry, node, 0);
    }
  }
  if (observer_)
    observer_->ListLineChanged(node);
}

void TWorkList::UpdateDummyline(TListNode* node, TWpt& wpt) {
  if (!HX_ASSERT(node))
    return;
  if (!bulk_)
    forgetOldEntries(node, wpt.ParentID(), node->rec.key);
  const std::string name = AnsiText(wpt.ParentName());
  {
    auto lock = lockForFields();
    TTreeRec& r = node->rec;
    r.id = wpt.ParentID();
    r.dummy = true;
    r.ghost = r.iswaypoint = false;
    r.idnum = r.id.rfind("GC", 0) == 0 ? IdNumOf(r.id) : 0;
    r.name = name;
  }
  if (!bulk_)
    index_.memHashAdd(wpt.ParentID(), node, 0);
  if (observer_)
    observer_->ListLineChanged(node);
}

void TWorkList::UpdateDummyGeoline(TListNode* node, TGeo& geo) {
  if (!HX_ASSERT(node))
    return;
  forgetOldEntries(node, geo.ID(), node->rec.key);
  {
    std::unique_lock lock(index_.Lock());
    TTreeRec& r = node->rec;
    r.id = geo.ID();
    r.dummy = true;
    r.ghost = geo.Key() == 0;
    r.iswaypoint = false;
    r.idnum = geo.Family() == "GC" ? IdNumOf(geo.ID()) : 0;
    r.name = AnsiText(geo.Name());
  }
  index_.memHashAdd(geo.ID(), node, 0);
  if (observer_)
    observer_->ListLineChanged(node);
}

TListNode* TWorkList::NewWptline(TWpt& wpt) {
  TListNode* parent = memNodeById(wpt.ParentID());
  if (!parent) {
    parent = NewGeoNode();
    UpdateDummyline(parent, wpt);
  }
  materialise(parent);
  for (TListNode* c : parent->kids_)
    if (!c->dead_ && c->rec.key == wpt.Key())
      return c;
  return NewWptNode(parent);
}

void TWorkList::UpdateGeoNode(TListNode* node) {
  if (!HX_ASSERT(node))
    return;
  if (node->rec.iswaypoint) {
    TWpt wpt;
    wpt.LoadByKey(node->rec.key);
    // A waypoint that is gone leaves its line as it was.
    if (wpt.Key() > 0)
      UpdateWptline(node, wpt);
    return;
  }
  TGeo geo;
  geo.LoadByKeyGC(node->rec.key, node->rec.id);
  if (node->rec.dummy)
    UpdateDummyGeoline(node, geo);
  else
    Updategeoline(node, geo);
}

void TWorkList::UpdateGeoID(const std::string& code) {
  TListNode* node = memNodeById(code);
  if (!node)
    return;
  if (!node->rec.dummy)
    UpdateGeoNode(node);
  materialise(node);
  // By index: refreshing never adds or removes lines.
  for (size_t i = 0; i < node->kids_.size(); ++i)
    if (!node->kids_[i]->dead_)
      UpdateGeoNode(node->kids_[i]);
}

void TWorkList::UpdateCurrLine() {
  if (!HX_ASSERT(focused_))
    return;
  UpdateGeoNode(focused_);
}

void TWorkList::UpdateCurrCache() {
  TListNode* node = GetCacheNode(focused_);
  if (!node)
    return;
  UpdateGeoNode(node);
  materialise(node);
  for (size_t i = 0; i < node->kids_.size(); ++i)
    if (!node->kids_[i]->dead_)
      UpdateGeoNode(node->kids_[i]);
}

void TWorkList::SetGUIfilter(TGeoFilter& filter) {
  filter_ = TListFilter{};
  filter_.FilterGeo = [&filter](TGeo& g) { return filter.FilterGeo(g); };
  filter_.FilterWpt = [&filter](TWpt& w) { return filter.FilterWpt(w); };
  filter_.SelectByFilter = [&filter](TSQLiteDatabase& db) { return filter.PassingQuery(db); };
  nameOf_ = [&filter] { return filter.FilterName(); };
  handlingOf_ = [&filter] { return filter.WaypointHandling(); };
}

bool TWorkList::filtercache(TGeo& geo) {
  return !filter_.FilterGeo || filter_.FilterGeo(geo);
}

bool TWorkList::filterwaypoint(TWpt& wpt) {
  return !filter_.FilterWpt || filter_.FilterWpt(wpt);
}

TListNode* TWorkList::AddCache(TGeo& geo) {
  const bool filtered = FindFilter;
  const int handling = WaypointHandling();
  TListNode* node = memNodeById(geo.ID());
  if (filtered && !filtercache(geo))
    return nullptr;
  TListNode* result = nullptr;
  if (!(filtered && handling == 1)) {
    if (node)
      SetSelected(node, true);
    else
      node = NewGeoNode();
    Updategeoline(node, geo);
    result = node;
  }
  if (filtered && handling == 2)
    return result;
  TWptList& wpts = geo.Waypoints();
  for (int i = 0; i < wpts.Count(); ++i) {
    TWpt& w = *wpts[i];
    if (filtered && !filterwaypoint(w))
      continue;
    if (TListNode* wn = FindWptNode(geo.ID(), w.Key())) {
      SetSelected(wn, true);
      UpdateWptline(wn, w);
      result = wn;
      continue;
    }
    if (!node) {
      node = NewGeoNode();
      UpdateDummyline(node, w);
      result = node;
    }
    UpdateWptline(NewWptNode(node), w);
  }
  return result;
}

void TWorkList::AddorFocusCache(TGeo& geo) {
  FocusNode(AddCache(geo));
}

void TWorkList::AddorFocusID(const std::string& code) {
  if (bulk_) {
    codesDuringFill_.emplace_back(true, code);
    return;
  }
  TGeo geo;
  geo.clear();
  geo.SetID(code);
  TSQLiteDatabase& db = GeoDB();
  db.AddParamText(":id", code);
  auto tab = db.GetTable("SELECT * FROM geocache WHERE (id=:id) LIMIT 1");
  if (!tab->Eof())
    geo.LoadCurrent(*tab);
  AddorFocusCache(geo);
}

void TWorkList::AddorFocusJustGeo(TGeo& geo) {
  TListNode* node = memNodeById(geo.ID());
  if (node) {
    SetSelected(node, true);
    FocusNode(node);
  } else {
    node = NewGeoNode();
  }
  Updategeoline(node, geo);
}

void TWorkList::AddorFocusJustWpt(TWpt& wpt) {
  TListNode* node = FindWptNode(wpt.ParentID(), wpt.Key());
  if (node) {
    SetSelected(node, true);
    FocusNode(node);
  } else {
    node = NewWptline(wpt);
  }
  UpdateWptline(node, wpt);
}

// ----- kept waypoints
// ------------------------------------------------------------------------------------------

struct TWorkList::TWptRow {
  std::unique_ptr<TWpt> wpt;
  bool noPrefix = false;  // the stored prefix is NULL
};

namespace {

// The waypoint rows of a cache, as a fill reads them; name and key of the cache in columns of their own.
const std::string& keptRowsSql() {
  static const std::string sql =
      "SELECT w.*, g.key AS hx_gkey, g.name AS hx_gname FROM geocache g CROSS JOIN waypoint w ON w.id=" +
      RecordCodeSql("g.id");
  return sql;
}

// One waypoint row of keptRowsSql, as the fill's reader takes it.
template <class Row>
void readKeptRow(TSQLiteTable& tab, const TWptColumns& cols, std::vector<Row>& rows) {
  Row& row = rows.emplace_back();
  row.wpt = std::make_unique<TWpt>();
  row.wpt->LoadCurrent(tab, cols);
  row.noPrefix = tab.FieldIsNull(cols.prefixid);
}

// Turns off a list's observer for a scope: lines made from kept waypoints are not told one by one.
class TQuietObserver {
 public:
  explicit TQuietObserver(IWorkListObserver*& observer) : observer_(observer), saved_(observer) {
    observer_ = nullptr;
  }
  ~TQuietObserver() { observer_ = saved_; }
  TQuietObserver(const TQuietObserver&) = delete;
  TQuietObserver& operator=(const TQuietObserver&) = delete;

 private:
  IWorkListObserver*& observer_;
  IWorkListObserver* saved_;
};

}  // namespace

void TWorkList::materialise(TListNode* node) {
  if (!node->kids_.kept())
    return;
  TSQLiteDatabase& db = GeoDB();
  db.AddParamInt(":key", node->rec.key);
  auto tab = db.GetTable(keptRowsSql() + " WHERE g.key=:key");
  std::vector<TWptRow> rows;
  std::string parentName;
  if (!tab->Eof()) {
    const TWptColumns cols(*tab);
    parentName = tab->FieldAsString(static_cast<unsigned>(tab->FieldIndex("hx_gname")));
    for (; !tab->Eof(); tab->Next())
      readKeptRow(*tab, cols, rows);
  }
  tab.reset();
  makeKeptLines(node, rows, parentName);
}

void TWorkList::materialiseAll() {
  if (keptLines_ == 0)
    return;
  // The index grows once for all the lines to come.
  index_.memHashReserve(index_.keptTotal());
  {
    // The caches in key order, each with its waypoints: one pass, no sort.
    TSQLiteDatabase& db = GeoDB();
    auto tab = db.GetTable(keptRowsSql() + " ORDER BY g.key");
    std::optional<TWptColumns> cols;
    unsigned keyCol = 0, nameCol = 0;
    std::vector<TWptRow> rows;
    std::string parentName;
    TListNode* parent = nullptr;
    int64_t gkey = 0;
    bool first = true;
    auto flush = [&] {
      if (parent)
        makeKeptLines(parent, rows, parentName);
      rows.clear();
    };
    for (; !tab->Eof() && keptLines_ > 0; tab->Next()) {
      if (!cols) {
        cols.emplace(*tab);
        keyCol = static_cast<unsigned>(tab->FieldIndex("hx_gkey"));
        nameCol = static_cast<unsigned>(tab->FieldIndex("hx_gname"));
      }
      const int64_t key = tab->FieldAsInteger(keyCol);
      if (first || key != gkey) {
        flush();
        first = false;
        gkey = key;
        parent = memNodeByKey(key);
        if (parent && (parent->rec.iswaypoint || !parent->kids_.kept()))
          parent = nullptr;
        if (parent)
          parentName = tab->FieldAsString(nameCol);
      }
      if (!parent)
        continue;
      readKeptRow(*tab, *cols, rows);
    }
    flush();
  }
  // Lines the pass did not reach (their waypoints gone, or not the line the key names) on their own.
  for (size_t i = 0; keptLines_ > 0 && i < root_.kids_.size(); ++i)
    materialise(root_.kids_[i]);
}

void TWorkList::makeKeptLines(TListNode* parent, std::vector<TWptRow>& rows, const std::string& parentName) {
  TLineKids& kids = parent->kids_;
  if (!kids.kept())
    return;
  // The cache's waypoints as its loader gives them, the order a fill makes their lines in: by prefix,
  // unnamed ones lettered by position.
  std::sort(rows.begin(), rows.end(), [](const TWptRow& a, const TWptRow& b) {
    return StoredPrefixBefore(a.noPrefix, *a.wpt, b.noPrefix, *b.wpt);
  });
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].wpt->PrefixID().empty())
      rows[i].wpt->SetPrefixID(UnnamedWaypointPrefix(static_cast<int>(i)));
  // A waypoint whose row is gone gets no line.
  std::vector<std::pair<TListNode*, TWpt*>> made;
  try {
    for (TWptRow& row : rows) {
      if (!index_.keptHas(kids, row.wpt->Key()))
        continue;
      TListNode* p = pool_.take();
      p->parent_ = parent;
      made.emplace_back(p, row.wpt.get());
    }
    // Made and entered before they stand for the kept keys: a reader finds each waypoint all the time.
    TQuietObserver quiet(observer_);
    TLineText name;
    for (auto [p, w] : made) {
      AssignLineTrimmed(name, w->Name() + " (" + parentName + ")");
      fillWptLine(p, *w, &name);
    }
  } catch (...) {
    for (auto [p, w] : made) {
      releaseNode(p);
      pool_.give(p);
    }
    throw;
  }
  {
    std::unique_lock lock(index_.Lock());
    index_.addKeptTotal(-static_cast<ptrdiff_t>(index_.takeKeptCodes(parent)));
    kids.clear();
    kids.reserve(made.size());
    for (auto [p, w] : made)
      kids.push_back(p);
    for (const TLineCompare& compare : keptSorts_)
      compare.Sort(kids);
    kids.setValidRows(0);
  }
  keptLineDone();
  if (observer_)
    observer_->ListChildrenMade(parent);
}

void TWorkList::dropKept(TListNode* node) {
  TLineKids& kids = node->kids_;
  if (!kids.kept())
    return;
  {
    std::unique_lock lock(index_.Lock());
    index_.addKeptTotal(-static_cast<ptrdiff_t>(index_.takeKeptCodes(node)));
    kids.clear();
  }
  keptLineDone();
}

void TWorkList::keptLineDone() {
  if (!HX_ASSERT(keptLines_ > 0) || --keptLines_ > 0)
    return;
  keptSorts_.clear();
  std::unique_lock lock(index_.Lock());
  index_.clearKept();
}

// ----- removing
// ------------------------------------------------------------------------------------------------

void TWorkList::releaseNode(TListNode* node) {
  dropKept(node);
  for (TListNode* c : node->kids_)
    if (!c->dead_)
      releaseNode(c);
  TTreeRec& r = node->rec;
  // Inside a bracket the line stays allocated until the bracket ends, and a walk may hold its record
  // (TNodeGeo, an export's current cache that its script removes): the record goes with the line then.
  if (!InUpdate()) {
    r.geo.reset();
    r.geoDeferred = false;
  }
  if (r.iswaypoint) {
    index_.memHashDelWpt(WptCode(r.prefixid, r.id), node);
  } else {
    index_.memHashDel(r.id, node);
    index_.memHashDelKey(r.key, node);
  }
  if (focused_ == node)
    focused_ = nullptr;
  node->dead_ = true;
}

void TWorkList::DeleteNode(TListNode* node) {
  if (!node || node->dead_ || node == &root_)
    return;
  TListNode* parent = node->parent_;
  if (!HX_ASSERT(parent))
    return;
  if (InUpdate()) {
    // Kept allocated until the bracket ends: walks that hold the line stay valid.
    if (observer_)
      observer_->ListBeforeRemove(parent, -1);
    releaseNode(node);
    parent->kids_.setDeadKids(parent->kids_.deadKids() + 1);
    needCompact_ = true;
    if (observer_)
      observer_->ListAfterRemove();
    return;
  }
  const int row = RowOf(node);
  if (observer_)
    observer_->ListBeforeRemove(parent, row);
  releaseNode(node);
  {
    std::unique_lock lock(index_.Lock());
    auto& kids = parent->kids_;
    kids.erase(kids.begin() + node->row_);
    pool_.give(node);
    kids.setValidRows(std::min(kids.validRows(), static_cast<uint32_t>(row)));
  }
  if (observer_)
    observer_->ListAfterRemove();
}

void TWorkList::DelID(const std::string& code) {
  if (bulk_) {
    codesDuringFill_.emplace_back(false, code);
    return;
  }
  DeleteNode(memNodeById(code));
}

void TWorkList::Clear() {
  if (observer_)
    observer_->ListBeforeReset();
  index_.memHashClear();
  keptLines_ = 0;
  keptSorts_.clear();
  focused_ = nullptr;
  if (InUpdate()) {
    for (TListNode* r : root_.kids_) {
      r->dead_ = true;
      // Kept keys may lie in the index's store, which the next fill fills anew: none stay on a line that
      // goes.
      if (r->kids_.kept())
        r->kids_.clear();
      for (TListNode* c : r->kids_)
        c->dead_ = true;
      graveyard_.push_back(r);
    }
  } else {
    for (TListNode* r : root_.kids_)
      pool_.give(r);
  }
  root_.kids_.clear();
  root_.kids_.setDeadKids(0);
  root_.kids_.setValidRows(0);
  if (observer_)
    observer_->ListAfterReset();
}

// ----- selection, focus, expansion
// -------------------------------------------------------------------------------

void TWorkList::SetFocused(TListNode* node) {
  focused_ = node;
  stateChanged();
}

void TWorkList::FocusNode(TListNode* node) {
  if (!node)
    return;
  focused_ = node;
  stateChanged();
  if (observer_)
    observer_->ListFocusRequested(node);
}

void TWorkList::SetSelected(TListNode* node, bool value) {
  if (!node || node->selected_ == value)
    return;
  node->selected_ = value;
  stateChanged();
}

void TWorkList::ClearSelection() {
  // Only made lines can be selected.
  forEachMade([](TListNode* n) { n->selected_ = false; });
  stateChanged();
}

void TWorkList::SetExpanded(TListNode* node, bool value) {
  if (!node || node->expanded_ == value)
    return;
  // The view asks for an expanded line's children.
  if (value)
    materialise(node);
  node->expanded_ = value;
  stateChanged();
}

int TWorkList::SelectedCount() {
  int n = 0;
  forEachMade([&](TListNode* node) { n += node->selected_ ? 1 : 0; });
  return n;
}

// ----- reference point
// -------------------------------------------------------------------------------------------

void TWorkList::SetRefPoint(const std::string& lat, const std::string& lon, const std::string& name) {
  // Kept lines are sorted when made by the distances of that day; made now, they stand in the order their
  // sorts gave them, as lines made at once do.
  if (keptLines_ > 0 && !keptSorts_.empty())
    materialiseAll();
  refx = strtofl(lat);
  refy = strtofl(lon);
  reflonglen = CoordDistance(refx, refy, refx, refy + 1);
  refname = name;
  // The filters' distance tests read the same point.
  MainRefPoint() = TRefPoint{refx, refy, reflonglen};
  RefreshDistance();
}

void TWorkList::RefreshDistance() {
  if (RootCount() == 0)
    return;
  IBusy& busy = Busy();
  busy.BusyCaption(_("Recalculating distances..."));
  busy.BusyKind(_("Wait a moment, please!"));
  busy.BusyValue("");
  BusyScope scope;
  TListUpdate update(*this);
  // Kept waypoints are measured from the point of the day when their lines are made.
  int total = 0;
  forEachMade([&](TListNode*) { ++total; });
  int count = 0;
  for (TListNode* n = FirstChild(&root_); n; n = nextMade(n)) {
    // A dummy line keeps no position of its own.
    if (!n->rec.dummy) {
      std::unique_lock lock(index_.Lock());
      setDistance(n->rec);
    }
    if (observer_)
      observer_->ListLineChanged(n);
    busy.BusyProgress(++count, total);
    if (busy.TestBusy())
      break;
  }
}

}  // namespace hx
