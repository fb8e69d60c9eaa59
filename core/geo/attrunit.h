#pragma once

// The cache attribute table: each known attribute under its icon name (the value of the tag category
// "attribute"), its signed numeric id, its pocket-query text and its web text, and the lookups between them.
// Every lookup ignores letter case and answers an empty text when nothing matches.

#include <string>
#include <string_view>

namespace hx {

struct TAttributeRow {
  const char* icon;
  const char* id;
  const char* pq;
  const char* web;
};

// The 115 rows in table order (the id 18 occurs twice; lookups take the first).
const TAttributeRow* AttributeTable(size_t& count);

// By pocket-query text, then by web text (three known variant spellings accepted).
std::string AttributeToIcon(std::string_view value);
std::string AttributeIDToIcon(std::string_view value);
std::string IconToAttributePQ(std::string_view value);
std::string IconToAttributeWEB(std::string_view value);
std::string IconToAttributeID(std::string_view value);

}  // namespace hx
