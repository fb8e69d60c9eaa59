#pragma once

// A script's option files: "<stem>.default.pas" shipped with the script and "<stem>.config.pas" with the
// user's values, both a Pascal "const" section of string constants whose line comment is the option's hint.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace hx {

class TSCOption {
 public:
  void Assign(const TSCOption& value) { *this = value; }

  std::string OptionName;
  int32_t OptionType = 0;   // the reader leaves it 0
  std::string OptionValue;  // without quotes
  std::string OptionHint;   // the comment after its "//", with the blank that follows the slashes
};

class TSCOList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  const TSCOption& GetItem(int index) const { return items_.at(static_cast<size_t>(index)); }
  TSCOption& GetItem(int index) { return items_.at(static_cast<size_t>(index)); }
  void SetItem(int index, const TSCOption& value) { items_.at(static_cast<size_t>(index)) = value; }
  void Add(const TSCOption& value) { items_.push_back(value); }
  void Delete(int index) {
    if (index < 0 || index >= Count())
      throw std::out_of_range("TSCOList::Delete");
    items_.erase(items_.begin() + index);
  }
  void Clear() { items_.clear(); }

  void Assign(const TSCOList& value) { items_ = value.items_; }
  // Empties the list and reads the file; a missing or empty file gives an empty list.
  void LoadFromFile(const std::string& value);
  // The same from the file's bytes (a byte-order mark selects UTF-16; without one the text is UTF-8).
  void LoadFromText(const std::string& bytes);
  // Writes GetText, replacing the file; throws EFileError when it cannot be written.
  void SaveToFile(const std::string& value) const;
  // "const" CR LF, then "  NAME = 'VALUE';" with " //HINT" when there is a hint, each line ended by CR LF;
  // empty without options.
  std::string GetText() const;
  // Merges the defaults into this (the user's) list: the user's options in the user's order for the names
  // both have, then the defaults' new options; options the defaults no longer have are dropped.
  void Merge(const TSCOList& value);
  // Index of the first option of exactly that name (case-sensitive); -1 when none.
  int IndexOfName(const std::string& value) const;

 private:
  std::vector<TSCOption> items_;
};

}  // namespace hx
