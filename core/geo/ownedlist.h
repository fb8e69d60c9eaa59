#pragma once

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace hx {

// A list that owns its items, as the records keep their logs, waypoints and nearby caches. Items keep their
// address for their whole life; writing an item frees the one it replaces.
template <class T>
class TOwnedList {
 public:
  TOwnedList() = default;
  ~TOwnedList() { Clear(); }
  TOwnedList(const TOwnedList&) = delete;
  TOwnedList& operator=(const TOwnedList&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  bool empty() const { return items_.empty(); }
  T* Items(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
  T* operator[](int index) const { return Items(index); }
  // Replaces the item at index; the previous one is freed after it left the list.
  void SetItems(int index, std::unique_ptr<T> value) {
    std::unique_ptr<T> old = std::move(items_.at(static_cast<size_t>(index)));
    items_[static_cast<size_t>(index)] = std::move(value);
  }
  T* Add(std::unique_ptr<T> value) {
    items_.push_back(std::move(value));
    return items_.back().get();
  }
  // Frees every item. The items are out of the list before the first one is freed, so an item's destructor
  // that looks for itself in the list finds nothing.
  void Clear() {
    std::vector<std::unique_ptr<T>> old;
    old.swap(items_);
    old.clear();
  }
  void Delete(int index) { std::unique_ptr<T> old = Extract(index); }
  // Takes the item out of the list without freeing it.
  std::unique_ptr<T> Extract(int index) {
    std::unique_ptr<T> p = std::move(items_.at(static_cast<size_t>(index)));
    items_.erase(items_.begin() + index);
    return p;
  }
  // Drops the item from the list without freeing it (its owner is freeing it); false when it is not here.
  bool Detach(const T* item) {
    auto it = std::find_if(items_.begin(), items_.end(),
                           [&](const std::unique_ptr<T>& p) { return p.get() == item; });
    if (it == items_.end())
      return false;
    (void)it->release();
    items_.erase(it);
    return true;
  }
  int IndexOf(const T* item) const {
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].get() == item)
        return static_cast<int>(i);
    return -1;
  }
  // Empties the list and appends a copy (create + assign) of every item of value.
  void Assign(const TOwnedList& value) {
    Clear();
    for (const auto& p : value.items_) {
      auto copy = std::make_unique<T>();
      copy->assign(*p);
      items_.push_back(std::move(copy));
    }
  }
  template <class Less>
  void Sort(Less less) {
    std::stable_sort(items_.begin(), items_.end(),
                     [&](const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) { return less(*a, *b); });
  }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<std::unique_ptr<T>> items_;
};

}  // namespace hx
