#pragma once

// The working list: the lines (caches, their waypoints, dummy lines), the index by code and by database key,
// and every operation through which the rest of the program finds, adds, refreshes and removes lines.
// The list belongs to the GUI thread. Other threads read it only through the Safe* copies below, which take
// the index lock and hand out field copies, never line pointers.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/base/mainwindow.h"
#include "core/coord/geodesy.h"
#include "core/util/clock.h"
#include "core/util/rwlock.h"
#include "model/geofilter.h"
#include "model/listmemory.h"
#include "model/worklisttext.h"

namespace hx {

class TGeo;
class TWpt;

// The plain fields of a line: what the list draws, sorts and searches without the database. Texts are
// TLineText: a line is read and copied as with strings, at an eighth of their size. Fields of a size lie
// together: a long list holds 200 000 lines, and gaps between fields were a tenth of each.
struct TTreeData {
  int64_t key = 0;
  int64_t idnum = 0;
  TDateTime updated = 0;
  TLineDate found;
  TLineDate created;
  TLineDate lastfound;
  TLineText id;
  TLineText info;
  TLineText prefixid;
  TLineText name;
  TLineText author;
  TLineText guid;
  TLineText cachetype;
  TLineText cachesize;
  TLineText diff;
  TLineText terr;
  TLineText country;
  TLineText state;
  // 0, 1 (disabled) or 2 (archived) as the record has it; a stored value beyond a byte's range is held at
  // its end, still none of those.
  int8_t cachestatus = 0;
  TLineFloat distance;
  TLineFloat azimut;
  TLineFloat x;
  TLineFloat y;
  // Flags in bits.
  bool havewaypoint : 1 = false;
  bool iswaypoint : 1 = false;
  bool isuserwaypoint : 1 = false;
  bool isvisitedWaypoint : 1 = false;
  bool havefinal : 1 = false;
  bool listing : 1 = false;
  bool comment : 1 = false;
  bool isfound : 1 = false;
  bool isowner : 1 = false;
  bool haveattach : 1 = false;
  bool havertf : 1 = false;
  bool dummy : 1 = false;
  bool ghost : 1 = false;
  bool isfinal : 1 = false;

  // Back to a new line's values; the texts keep their memory for the line's next use.
  void Reset();
};

// Trim(UtfToAnsi(value)) as a line's text, without a copy for plain ASCII: a line's name or author. Any
// thread.
void AssignLineTrimmed(TLineText& text, const std::string& value);

// The cache copies of lines come from ListMemory(); this gives one back.
struct TGeoCopyRelease {
  void operator()(TGeo* geo) const;
};
using TGeoCopy = std::unique_ptr<TGeo, TGeoCopyRelease>;
TGeoCopy NewGeoCopy();

// The node record of a line: its fields and the records it may own.
struct TTreeRec : TTreeData {
  // A line filled within the cache limit by a bulk fill: its copy is read when first asked for, not by the
  // fill (most lines of a long list are never asked). False once the line keeps no copy. Before `geo`: it
  // fits in the end of the fields above.
  bool geoDeferred = false;
  TGeoCopy geo;  // a copy of the cache while the list is within the cache limit
  TTreeRec();
  ~TTreeRec();
};
using PTreeRec = TTreeRec*;

class TWorkList;

// The children of a line, in a block of their own: one pointer in the line, the count and room at the
// block's head (most lines have no children). As a vector of line pointers, without its copies.
// A bulk fill may leave a cache line's waypoints unmade: the block then holds their keys instead of lines,
// and reads as empty until the list makes the lines. Keys that lie close together (as a cache's waypoints
// stored together do) fit in the pointer itself, the others lie in the index's store: no block of its own
// for most lines of a long list, which stay so.
class TLineKids {
 public:
  TLineKids() noexcept = default;
  ~TLineKids();
  TLineKids(const TLineKids&) = delete;
  TLineKids& operator=(const TLineKids&) = delete;

  size_t size() const noexcept { return head() ? head()->size : 0; }
  bool empty() const noexcept { return size() == 0; }
  TListNode** data() noexcept { return head() ? head()->items : nullptr; }
  TListNode* const* data() const noexcept { return head() ? head()->items : nullptr; }
  TListNode** begin() noexcept { return data(); }
  TListNode** end() noexcept { return data() + size(); }
  TListNode* const* begin() const noexcept { return data(); }
  TListNode* const* end() const noexcept { return data() + size(); }
  std::reverse_iterator<TListNode**> rbegin() noexcept { return std::reverse_iterator(end()); }
  std::reverse_iterator<TListNode**> rend() noexcept { return std::reverse_iterator(begin()); }
  TListNode*& operator[](size_t i) noexcept { return head()->items[i]; }
  TListNode* operator[](size_t i) const noexcept { return head()->items[i]; }

  void reserve(size_t n);
  void push_back(TListNode* node) {
    if (size() == capacity())
      reserve(std::max<size_t>(4, 2 * capacity()));
    head()->items[head()->size++] = node;
  }
  void erase(TListNode** at) noexcept;
  // Keeps the block for the next children; forgets kept waypoints.
  void clear() noexcept {
    if (kept())
      bits_ = 0;
    else if (Head* h = head())
      h->size = h->validRows = h->deadKids = 0;
  }
  // The children [0, validRows()) carry their right row_; without children there is none to carry.
  uint32_t validRows() const noexcept { return head() ? head()->validRows : 0; }
  void setValidRows(uint32_t n) noexcept {
    if (head())
      head()->validRows = n;
  }
  // Children removed inside an update bracket, still here until its end.
  uint32_t deadKids() const noexcept { return head() ? head()->deadKids : 0; }
  void setDeadKids(uint32_t n) noexcept {
    if (head())
      head()->deadKids = n;
  }
  // Removes the children pred takes, keeping the others' order.
  template <class Pred>
  void eraseIf(Pred pred) {
    TListNode** out = begin();
    for (TListNode* k : *this)
      if (!pred(k))
        *out++ = k;
    if (head())
      head()->size = static_cast<uint32_t>(out - begin());
  }

  // Waypoint keys kept instead of lines: inline, keys from keptBase() on as the bits of keptMask(); else
  // keptCount() keys of a store from keptFirst() on. A block of lines the line had goes.
  static constexpr int kInlineKeys = 24;
  static constexpr int64_t kInlineBaseEnd = int64_t{1} << 38;
  bool kept() const noexcept { return (bits_ & 1) != 0; }
  bool keptInline() const noexcept { return (bits_ & 3) == 1; }
  int64_t keptBase() const noexcept { return static_cast<int64_t>(bits_ >> 26); }
  uint32_t keptMask() const noexcept { return static_cast<uint32_t>(bits_ >> 2) & ((1u << kInlineKeys) - 1); }
  uint32_t keptFirst() const noexcept { return static_cast<uint32_t>(bits_ >> 32); }
  uint32_t keptCount() const noexcept {
    if (!kept())
      return 0;
    return keptInline() ? static_cast<uint32_t>(std::popcount(keptMask()))
                        : static_cast<uint32_t>(bits_ >> 2) & 0x3FFFFFFF;
  }
  // base in [0, kInlineBaseEnd), mask not 0.
  void setKeptInline(int64_t base, uint32_t mask);
  // count in (0, 2^30).
  void setKeptStored(uint32_t first, uint32_t count);

 private:
  struct Head {
    uint32_t size;
    uint32_t capacity;
    uint32_t validRows;
    uint32_t deadKids;
    TListNode* items[1];
  };
  size_t capacity() const noexcept { return head() ? head()->capacity : 0; }
  Head* head() const noexcept {
    return kept() ? nullptr : reinterpret_cast<Head*>(static_cast<uintptr_t>(bits_));
  }
  // The block's address; for kept keys (base << 26 | mask << 2 | 1) inline, (first << 32 | count << 2 | 3)
  // stored.
  uint64_t bits_ = 0;
};

// One line of the list. Root lines are children of the list's hidden root.
class TListNode {
 public:
  TTreeRec rec;

  TListNode* Parent() const { return parent_; }
  bool Selected() const { return selected_; }
  bool Expanded() const { return expanded_; }
  // The line was removed inside an update bracket; it goes at the bracket's end.
  bool Deleted() const { return dead_; }

 private:
  friend class TWorkList;
  friend class TNodeIndex;
  TListNode* parent_ = nullptr;
  TLineKids kids_;  // from the list's node pool
  int row_ = 0;
  bool selected_ = false;
  bool expanded_ = false;
  bool dead_ = false;
};
using PVirtualNode = TListNode*;

// Whether code is the code a line is entered under in the list's index: its code, or for a waypoint line its
// waypoint code with "@" appended (as memHashAddWpt enters it).
bool LineHasCode(const TListNode* node, std::string_view code);

// A map key -> line with open addressing: a look-up reads one slot array instead of a bucket and a node, and
// a reload adds 100 000s of entries without an allocation each. A text key is the line's own code
// (LineHasCode): a slot keeps only a 32-bit hash of it beside the line, 12 bytes instead of a copy of the
// code; an integer key is kept whole, 16 bytes. Tables take any size, not just powers of two, so that one
// sized for a long list holds no more than a third in room. Not thread-safe by itself.
template <class Key>
class TLineMap {
  static constexpr bool kText = std::is_same_v<Key, std::string>;
  // What look-ups take: a text key is read as a view, an integer as itself.
  using Probe = std::conditional_t<kText, std::string_view, Key>;
  // What a slot keeps beside its line: the hash of a text key, an integer key itself.
  using Extra = std::conditional_t<kText, uint32_t, Key>;

 public:
  explicit TLineMap(std::pmr::memory_resource* memory) : nodes_(memory), extras_(memory) {}

  TListNode* find(Probe key) const {
    if (size_ == 0)
      return nullptr;
    const uint32_t h = hashOf(key);
    for (size_t i = home(h);; i = next(i)) {
      if (!nodes_[i])
        return nullptr;
      if (matches(i, h, key))
        return nodes_[i];
    }
  }
  // Asks the memory for the slot a look-up or an entry of key starts at, ahead of it.
  void prefetch(Probe key) const {
    if (nodes_.empty())
      return;
    const size_t i = home(hashOf(key));
    __builtin_prefetch(&nodes_[i], 1);
    __builtin_prefetch(&extras_[i], 1);
  }
  // Adds the entry or replaces the line of an existing one; no line means no entry. A text key must be the
  // line's code.
  void assign(Probe key, TListNode* node) {
    if (!node) {
      erase(key);
      return;
    }
    if ((size_ + 1) * 4 > nodes_.size() * 3)
      rehash(std::max<size_t>(64, nodes_.size() * 2));
    const uint32_t h = hashOf(key);
    for (size_t i = home(h);; i = next(i)) {
      if (!nodes_[i]) {
        nodes_[i] = node;
        extras_[i] = extraOf(h, key);
        ++size_;
        return;
      }
      if (matches(i, h, key)) {
        nodes_[i] = node;
        return;
      }
    }
  }
  // Removes the entry; with onlyIf set, only while it names that line.
  void erase(Probe key, const TListNode* onlyIf = nullptr) {
    if (size_ == 0)
      return;
    const uint32_t h = hashOf(key);
    size_t i = home(h);
    for (;; i = next(i)) {
      if (!nodes_[i])
        return;
      if (matches(i, h, key))
        break;
    }
    if (onlyIf && nodes_[i] != onlyIf)
      return;
    // Backward shift: later entries of the probe run move up, so that no look-up stops at the gap.
    for (size_t j = next(i); nodes_[j]; j = next(j)) {
      const size_t at = home(slotHash(j));
      const bool stays = i <= j ? (i < at && at <= j) : (i < at || at <= j);
      if (stays)
        continue;
      nodes_[i] = nodes_[j];
      extras_[i] = extras_[j];
      i = j;
    }
    nodes_[i] = nullptr;
    --size_;
  }
  void clear() {
    if (size_ == 0)
      return;
    std::fill(nodes_.begin(), nodes_.end(), nullptr);
    size_ = 0;
  }
  void reserve(size_t entries) {
    const size_t want = std::max<size_t>(64, entries + entries / 3 + 1);
    if (want > nodes_.size())
      rehash(want);
  }
  size_t size() const { return size_; }

 private:
  static uint32_t hashOf(Probe key) {
    uint64_t h;
    if constexpr (kText)
      h = std::hash<std::string_view>()(key);
    else
      h = static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ULL;  // integers hash to themselves otherwise
    return static_cast<uint32_t>(h ^ (h >> 32));
  }
  static Extra extraOf(uint32_t h, Probe key) {
    if constexpr (kText)
      return h;
    else
      return key;
  }
  static uint32_t hashOfExtra(Extra e) {
    if constexpr (kText)
      return e;
    else
      return hashOf(e);
  }
  uint32_t slotHash(size_t i) const { return hashOfExtra(extras_[i]); }
  bool matches(size_t i, uint32_t h, Probe key) const {
    if constexpr (kText)
      return extras_[i] == h && LineHasCode(nodes_[i], key);
    else
      return extras_[i] == key;
  }
  // The slot a hash starts from: the hash scaled to the table, which then takes any size.
  size_t home(uint32_t h) const { return static_cast<size_t>((uint64_t{h} * nodes_.size()) >> 32); }
  size_t next(size_t i) const { return i + 1 == nodes_.size() ? 0 : i + 1; }
  void rehash(size_t capacity) {
    std::pmr::vector<TListNode*> oldNodes(capacity, nullptr, nodes_.get_allocator());
    std::pmr::vector<Extra> oldExtras(capacity, Extra{}, extras_.get_allocator());
    oldNodes.swap(nodes_);
    oldExtras.swap(extras_);
    for (size_t k = 0; k < oldNodes.size(); ++k) {
      if (!oldNodes[k])
        continue;
      size_t i = home(hashOfExtra(oldExtras[k]));
      while (nodes_[i])
        i = next(i);
      nodes_[i] = oldNodes[k];
      extras_[i] = oldExtras[k];
    }
  }

  std::pmr::vector<TListNode*> nodes_;  // nullptr: the slot is free
  std::pmr::vector<Extra> extras_;
  size_t size_ = 0;
};

// Index of the lines by code and by database key (the list's "dbmem"). A code entered is the line's own
// (LineHasCode): the index reads it from the line, which must keep it while entered under it.
class TNodeIndex {
 public:
  void memHashAdd(const std::string& code, TListNode* node, int64_t key);
  // memHashAdd for a caller that holds Lock() exclusively (a line's fields and its entry change at once).
  void memHashAddLocked(const std::string& code, TListNode* node, int64_t key);
  void memHashAddWpt(const std::string& code, TListNode* node, int64_t key);
  void memHashDel(const std::string& code);
  void memHashDelWpt(const std::string& code);
  void memHashDelKey(int64_t key);
  // Each removes the entry only while it still names that line: a newer line of the same code or key keeps
  // its entry when an older line goes.
  void memHashDel(const std::string& code, const TListNode* node);
  void memHashDelWpt(const std::string& code, const TListNode* node);
  void memHashDelKey(int64_t key, const TListNode* node);
  void memHashClear();
  TListNode* memNodeById(const std::string& code) const;
  TListNode* memNodeByIdWpt(const std::string& code) const;
  TListNode* memNodeByKey(int64_t key) const;
  // Kept waypoints count as the code entries their lines will have.
  size_t memHashCount() const { return byId_.size() + keptTotal_; }
  // Whether the line of that cache code keeps the waypoint of that key without a line. Under the lock as
  // the look-ups.
  bool memHasKeptWpt(std::string_view parentCode, int64_t key) const;

  // ----- kept waypoint keys (TLineKids): changed under the exclusive lock, or by a bulk fill before any
  // reader can reach its lines.
  // Keeps keys (sorted, not empty) under node; codes: the code entries their lines will have (two waypoints
  // of one prefix share one).
  void keepKeys(TListNode* node, std::span<const int64_t> keys, uint32_t codes);
  bool keptHas(const TLineKids& kids, int64_t key) const;
  // The code entries the line's kept keys stand for; takeKeptCodes also forgets what keepKeys noted of them.
  uint32_t keptCodes(const TListNode* node) const;
  uint32_t takeKeptCodes(const TListNode* node);
  // Code entries kept in all (counted in memHashCount).
  size_t keptTotal() const { return keptTotal_; }
  void addKeptTotal(ptrdiff_t n) { keptTotal_ = static_cast<size_t>(static_cast<ptrdiff_t>(keptTotal_) + n); }
  void clearKept();
  // A bulk fill's lines (root lines and their children) entered at its end under the caller's exclusive
  // Lock(): the code map and the key map apart, so that two threads may fill them at once; each map is sized
  // once for the lines it gets.
  void memHashAddCodesLocked(std::span<TListNode* const> roots);
  void memHashAddKeysLocked(std::span<TListNode* const> roots);
  // Room for more lines under their codes, made once ahead of many.
  void memHashReserve(size_t more);
  void memStart() {}
  void memStop() {}

  // Held exclusively by the GUI thread while it changes the index or a record; shared by readers elsewhere
  // (who do not take it again while they hold it).
  TWriterFirstMutex& Lock() const { return lock_; }

 private:
  // Changed only under the exclusive lock.
  TLineMap<std::string> byId_{&ListMemory()};
  TLineMap<int64_t> byKey_{&ListMemory()};
  std::vector<int64_t> keptKeys_;  // the keys that do not fit a line's pointer
  // Lines whose kept waypoints share code entries: how many keys more than entries (rare).
  std::unordered_map<const TListNode*, uint32_t> keptShared_;
  size_t keptTotal_ = 0;
  mutable TWriterFirstMutex lock_;
};

// What the list tells its view. "in bracket" calls come only between ListBracketBegin and ListBracketEnd;
// inside a bracket removed lines stay allocated (Deleted()) until the bracket's end.
class IWorkListObserver {
 public:
  virtual ~IWorkListObserver() = default;
  virtual void ListBracketBegin() = 0;
  virtual void ListBracketEnd() = 0;
  // One line inserted at row under parent (the root for root lines).
  virtual void ListBeforeInsert(TListNode* parent, int row) = 0;
  virtual void ListAfterInsert() = 0;
  virtual void ListBeforeRemove(TListNode* parent, int row) = 0;
  virtual void ListAfterRemove() = 0;
  // Order of siblings changes (moves, sorting).
  virtual void ListBeforeLayout() = 0;
  virtual void ListAfterLayout() = 0;
  // Everything changes (clearing).
  virtual void ListBeforeReset() = 0;
  virtual void ListAfterReset() = 0;
  virtual void ListLineChanged(TListNode* node) = 0;
  // The lines of the waypoints a fill kept under parent were made (no insert is told: the view asks for the
  // count only when it shows them).
  virtual void ListChildrenMade(TListNode* parent) { (void)parent; }
  // Selection, focus or expansion changed in the list (not through the view).
  virtual void ListStateChanged() = 0;
  // The line should be scrolled into view, centred.
  virtual void ListFocusRequested(TListNode* node) = 0;
};

// A filter as the list uses it: the exact tests, the SQL pre-selection, the waypoint handling. The program
// fills the list by its GUI filter (a TGeoFilter, SetGUIfilter); tests may give plain functions.
struct TListFilter {
  std::string name;
  // 0 "Show points and waypoints", 1 "Show waypoints only", 2 "Do not show waypoints".
  int WaypointHandling = 0;
  std::function<bool(TGeo&)> FilterGeo;
  std::function<bool(TWpt&)> FilterWpt;
  // where empty or beginning " WHERE ", values as parameters; the argument is the database the list fills
  // from.
  std::function<TFilterQuery(TSQLiteDatabase&)> SelectByFilter;
};

// The list's sort order, set by the list display: "a before b", and optionally a sorter that orders a run of
// sibling lines at once (from keys it makes once per line instead of reading two records per comparison). A
// sorter gives exactly the order std::stable_sort by the "before" test gives. Any callable "before" converts.
class TLineCompare {
 public:
  using Less = std::function<bool(const TTreeRec& a, const TTreeRec& b)>;
  using Sorter = std::function<void(std::span<TListNode*> lines)>;

  TLineCompare() = default;
  template <class F>
  requires(!std::is_same_v<std::decay_t<F>, TLineCompare> &&
           std::is_invocable_r_v<bool, const F&, const TTreeRec&, const TTreeRec&>) TLineCompare(F less)
      : less_(std::move(less)) {}
  TLineCompare(Less less, Sorter sorter) : less_(std::move(less)), sorter_(std::move(sorter)) {}

  explicit operator bool() const { return static_cast<bool>(less_); }
  bool operator()(const TTreeRec& a, const TTreeRec& b) const { return less_(a, b); }
  // Stable sort of the lines by this order.
  void Sort(std::span<TListNode*> lines) const;

 private:
  Less less_;
  Sorter sorter_;
};

class TWorkList {
 public:
  TWorkList();
  ~TWorkList();
  TWorkList(const TWorkList&) = delete;
  TWorkList& operator=(const TWorkList&) = delete;

  void SetObserver(IWorkListObserver* observer) { observer_ = observer; }
  TNodeIndex& Index() { return index_; }

  // ----- structure -----------------------------------------------------------------------------------------
  TListNode* Root() { return &root_; }
  // Root lines; children of a line. Both count removed-but-pending lines out. Asking for the children of a
  // line whose waypoints a fill kept makes their lines first (as every walk into them does).
  int RootCount() const { return ChildCount(&root_); }
  int ChildCount(const TListNode* node) const;
  // Whether the line has children, made or still kept, without making any.
  bool HasChildren(const TListNode* node) const;
  // Whether the line's children are still kept waypoints, not lines.
  bool ChildrenKept(const TListNode* node) const { return node->kids_.kept(); }
  // Makes the lines of every kept waypoint in one pass, ahead of something that asks for all of them
  // (expanding every line) and would otherwise make them cache by cache.
  void MakeKeptLines() { materialiseAll(); }
  TListNode* Child(TListNode* parent, int i);
  TListNode* FirstChild(TListNode* parent);
  TListNode* LastChild(TListNode* parent);
  TListNode* NextSibling(TListNode* node);
  TListNode* PrevSibling(TListNode* node);
  // Position among the live siblings.
  int RowOf(TListNode* node);
  // Every line in list order (root lines each followed by their children).
  TListNode* GetFirst();
  TListNode* GetNext(TListNode* node);
  // The lines made so far in list order, kept waypoints left as they are: for a walk that wants only cache
  // lines or selected lines (a kept waypoint is neither), which then makes no line.
  TListNode* GetFirstMade() { return FirstChild(&root_); }
  TListNode* GetNextMade(TListNode* node);
  // Lines and kept waypoints.
  int TotalCount();
  // Calls fn on every live line in list order; fn must not change the structure.
  void ForEach(const std::function<void(TListNode*)>& fn);

  // Update bracket: nested; the view is told once, at the outermost level.
  void BeginUpdate();
  void EndUpdate();
  bool InUpdate() const { return updateDepth_ > 0; }

  // ----- index look-ups (GUI thread) -----------------------------------------------------------------------
  TListNode* memNodeById(const std::string& code) const { return index_.memNodeById(code); }
  // A look-up that finds no line makes those of every kept waypoint first: it may be one of them.
  TListNode* memNodeByIdWpt(const std::string& code);
  TListNode* memNodeByKey(int64_t key) const { return index_.memNodeByKey(key); }
  size_t memHashCount() const { return index_.memHashCount(); }
  TListNode* FindGeoID(const std::string& code) const { return memNodeById(code); }
  TListNode* FindGeoNode(int64_t key) const { return memNodeByKey(key); }
  TListNode* FindWptNode(const std::string& parentCode, int64_t key);
  TListNode* GetCacheNode(TListNode* node) const;
  int64_t GetCachekey(TListNode* node) const;
  bool NodeIsDummy(ListNode node) const { return node && node->rec.dummy; }
  bool NodeIsSelected(ListNode node) const { return node && node->selected_; }

  // ----- thread-safe copies (any thread) -------------------------------------------------------------------
  size_t SafeHashCount() const;
  std::optional<TTreeData> SafeCopyById(const std::string& code) const;
  // Lines only: a kept waypoint has none to copy.
  std::optional<TTreeData> SafeCopyByIdWpt(const std::string& code) const;
  std::optional<TTreeData> SafeCopyByKey(int64_t key) const;

  // ----- records of lines ----------------------------------------------------------------------------------
  // The line's own copy, else a record loaded from the database; always give it back with FreeNodeGeo.
  TGeo* GetNodeGeo(PTreeRec data);
  // The line's own copy, else an empty record that carries only the code.
  TGeo* GetNodeGeoLite(PTreeRec data);
  void FreeNodeGeo(PTreeRec data, TGeo* geo);

  // ----- adding and refreshing -----------------------------------------------------------------------------
  TListNode* NewGeoNode();
  TListNode* NewWptNode(TListNode* parent);
  TListNode* NewWptline(TWpt& wpt);
  void Updategeoline(TListNode* node, TGeo& geo);
  void UpdateWptline(TListNode* node, TWpt& wpt);
  void UpdateDummyline(TListNode* node, TWpt& wpt);
  void UpdateDummyGeoline(TListNode* node, TGeo& geo);
  void UpdateGeoNode(TListNode* node);
  void UpdateGeoID(const std::string& code);
  void UpdateCurrLine();
  void UpdateCurrCache();
  // Puts a cache and its waypoints into the list under the "Filtered search" rules; the line added or
  // refreshed last, or nullptr.
  TListNode* AddCache(TGeo& geo);
  void AddorFocusCache(TGeo& geo);
  void AddorFocusID(const std::string& code);
  void AddorFocusJustGeo(TGeo& geo);
  void AddorFocusJustWpt(TWpt& wpt);
  bool filtercache(TGeo& geo);
  bool filterwaypoint(TWpt& wpt);

  // ----- removing -----------------------------------------------------------------------------------------
  // Removes the line with its children.
  void DeleteNode(TListNode* node);
  void DelID(const std::string& code);
  void Clear();

  // ----- selection, focus, expansion -----------------------------------------------------------------------
  TListNode* FocusedNode() const { return focused_; }
  void SetFocused(TListNode* node);
  void FocusNode(TListNode* node);
  void SetSelected(TListNode* node, bool value);
  void ClearSelection();
  void SetExpanded(TListNode* node, bool value);
  int SelectedCount();
  // What the view did: no notification back to it.
  void ViewSetSelected(TListNode* node, bool value) { node->selected_ = value; }
  void ViewSetExpanded(TListNode* node, bool value) { node->expanded_ = value; }
  void ViewSetFocused(TListNode* node) { focused_ = node; }

  // ----- reference point -----------------------------------------------------------------------------------
  void SetRefPoint(const std::string& lat, const std::string& lon, const std::string& name);
  void RefreshDistance();
  long double refx = 0, refy = 0, reflonglen = 0;
  std::string refname;

  // ----- filling and list actions --------------------------------------------------------------------------
  // The filter is read live at each use; the TGeoFilter must outlive the list or be replaced first.
  void SetGUIfilter(TGeoFilter& filter);
  void SetGUIfilter(TListFilter filter) {
    filter_ = std::move(filter);
    nameOf_ = nullptr;
    handlingOf_ = nullptr;
  }
  std::string FilterName() const { return nameOf_ ? nameOf_() : filter_.name; }
  int WaypointHandling() const { return handlingOf_ ? handlingOf_() : filter_.WaypointHandling; }
  // The check mark of "Filtered search".
  bool FindFilter = false;
  void SetLineCompare(TLineCompare compare) { compare_ = std::move(compare); }

  void FillListExecute();
  void FillListAddExecute();
  void FillListSubExecute();
  void DeleteListExecute();
  void DeleteLineExecute();
  void DeleteAllNextExecute();
  void InvertActionExecute();
  void NextSelectActionExecute();
  void PrevSelectActionExecute();
  void RefreshListActionExecute();
  void ResortList();
  void MoveUpActionExecute();
  void MoveDownActionExecute();

 private:
  // Exchanges the focused line with its sibling other (nothing for nullptr).
  void swapFocusedWith(TListNode* other);
  // What a cache line shows beyond the record, when the caller read it in bulk.
  class TTagMemo;
  struct TGeoFacts {
    // The line's name and author as the line shows them, made ahead by the reader; taken by the line.
    TLineText* name = nullptr;
    TLineText* author = nullptr;
    bool havewaypoint = false;
    bool havefinal = false;
    bool listing = false;
    bool noAttachments = false;  // the attachment folder does not exist: no cache has one
    TTagMemo* tags = nullptr;    // the type tags made so far
  };
  // The type tags (TGeo::IDTag) of a fill. Making one reads through the whole type vocabulary for its type
  // letter; its other letters are a character each. A list holds a handful of types but thousands of
  // combinations of type, size and ratings: the type letters are kept by what they depend on (the type and
  // whether the code begins with "O"), the rest made each time.
  class TTagMemo {
   public:
    // Valid until the next call.
    std::string_view tag(const TGeo& geo);

   private:
    struct Entry {
      bool oFamily = false;  // the code begins with "O": no type letter
      std::string type, letter;
    };
    std::vector<Entry> entries_;  // searched in order: a few dozen at most
    std::string tag_;
  };
  void fillGeoLine(TListNode* node, TGeo& geo, const TGeoFacts* facts);
  // name: the line's name made ahead (taken by the line), or nullptr.
  void fillWptLine(TListNode* node, TWpt& wpt, TLineText* name);
  // Drops the index entries a refilled line held under a code or key it no longer has.
  void forgetOldEntries(TListNode* node, const std::string& newEntry, int64_t newKey);
  TListNode* addChild(TListNode* parent);
  void ensureRows(TListNode* parent);
  void releaseNode(TListNode* node);
  void detach(TListNode* node);
  void compact(TListNode* parent);
  // Gives the root lines cleared inside the bracket back to the pool.
  void releaseGraveyard();
  // ----- kept waypoints
  // A fill into an empty list showing points and waypoints keeps the keys of each cache's waypoints that
  // pass the filter and makes their lines, from the rows as they are then and in the loader's order (the
  // fill's), when anything first asks for the line's children. Most lines of a long list are never expanded.
  struct TWptRow;
  // Makes the lines of node's kept waypoints.
  void materialise(TListNode* node);
  // Makes those of every line, reading the waypoints in one statement.
  void materialiseAll();
  // The lines of the kept waypoints among rows under parent, without telling the view.
  // rows: the cache's waypoint rows, as read; parentName: the cache's stored name.
  void makeKeptLines(TListNode* parent, std::vector<TWptRow>& rows, const std::string& parentName);
  // Drops a line's kept waypoints without making them (the line goes).
  void dropKept(TListNode* node);
  void keptLineDone();
  // Walks over the lines made so far, never making any: what only made lines can be (selected) is found
  // so.
  void forEachMade(const std::function<void(TListNode*)>& fn);
  TListNode* nextMade(TListNode* node);
  TListNode* lastMadeDescendant(TListNode* node);
  int keptLines_ = 0;
  // The orders the list was sorted in since the fill, in turn: lines made later are sorted by each, as
  // their siblings were. Past kMaxKeptSorts every kept line is made instead.
  std::vector<TLineCompare> keptSorts_;
  static constexpr size_t kMaxKeptSorts = 32;

  void setDistance(TTreeData& d) const;
  const TDistanceFrom& distanceFrom() const;
  // Set while a fill into an empty list makes its lines: it measures their distances and enters them in the
  // index at its end (finishBulkLines), several threads at once; until then no reader finds them.
  bool bulk_ = false;
  void finishBulkLines();
  // Codes added (true) or removed (false) by name while a bulk fill runs (the events its busy test lets
  // through: the map page's list buttons). Lines unknown to the index yet would be listed twice or missed:
  // they are done when the fill has entered its lines.
  std::vector<std::pair<bool, std::string>> codesDuringFill_;
  void doCodesDuringFill();
  // The index lock, held while a line's fields change.
  std::unique_lock<TWriterFirstMutex> lockForFields();
  void commitFields(TListNode* node, TTreeData&& fields);
  // deferred: a bulk fill, which leaves a line without a copy to read it when first asked for.
  void keepGeo(TListNode* node, TGeo& geo, bool deferred = false);
  // Reads the copy a line was left to read; true when the line has a copy.
  bool readDeferredGeo(PTreeRec data);
  void stateChanged();
  TListNode* lastDescendant(TListNode* node);
  bool visible(TListNode* node) const;
  TListNode* nextVisible(TListNode* node);
  TListNode* nextSkipChildren(TListNode* node);

  // Lines come from chunks (of ListMemory) and go back to a free list: a reload of 100 000 lines makes no
  // per-line allocation of the node itself. Chunks grow with the list.
  class TNodePool {
   public:
    TNodePool() = default;
    ~TNodePool();
    TNodePool(const TNodePool&) = delete;
    TNodePool& operator=(const TNodePool&) = delete;
    TListNode* take();
    // Gives the line and its children back; their records are released.
    void give(TListNode* node);

   private:
    struct Chunk {
      TListNode* lines;
      size_t capacity;
      size_t used;  // constructed lines
    };
    std::vector<Chunk> chunks_;
    std::vector<TListNode*> free_;
  };

  TNodePool pool_;
  TListNode root_;
  TNodeIndex index_;
  IWorkListObserver* observer_ = nullptr;
  TListNode* focused_ = nullptr;
  int updateDepth_ = 0;
  bool stateDirty_ = false;
  // Root lines removed as a whole inside a bracket (clearing); freed at its end.
  std::vector<TListNode*> graveyard_;
  bool needCompact_ = false;
  TListFilter filter_;
  std::function<std::string()> nameOf_;
  std::function<int()> handlingOf_;
  TLineCompare compare_;
  // Distances from the reference point, remade when refx or refy change.
  mutable std::optional<TDistanceFrom> from_;
};

// RAII pair of GetNodeGeo / FreeNodeGeo.
class TNodeGeo {
 public:
  TNodeGeo(TWorkList& list, TListNode* node) : list_(list), rec_(&node->rec), geo_(list.GetNodeGeo(rec_)) {}
  ~TNodeGeo() { list_.FreeNodeGeo(rec_, geo_); }
  TNodeGeo(const TNodeGeo&) = delete;
  TNodeGeo& operator=(const TNodeGeo&) = delete;
  TGeo& operator*() const { return *geo_; }
  TGeo* operator->() const { return geo_; }

 private:
  TWorkList& list_;
  PTreeRec rec_;
  TGeo* geo_;
};

// Holds an update bracket for its life.
class TListUpdate {
 public:
  explicit TListUpdate(TWorkList& list) : list_(list) { list_.BeginUpdate(); }
  ~TListUpdate() { list_.EndUpdate(); }
  TListUpdate(const TListUpdate&) = delete;
  TListUpdate& operator=(const TListUpdate&) = delete;

 private:
  TWorkList& list_;
};

}  // namespace hx
