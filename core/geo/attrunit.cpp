/*
 * Translates cache attributes between four notations: icon name, numeric id, pq text and web text.
 * All of them stand side by side in one constant table, and each public conversion names the
 * column to search and the column to return. The search goes through hash indexes built from the
 * table on first use, so the table is the single place to edit when an attribute is added. A value
 * that is not found gives an empty string, not an error.
 */
#include "core/geo/attrunit.h"

#include <array>
#include <iterator>
#include <string>
#include <unordered_map>

#include "core/util/textutil.h"

namespace hx {
namespace {

// The columns are icon, id, pq and web. A "-no" row negates its "-yes" partner: the id gets a
// minus sign and the pq text a leading "-", as in "-32" and "-bicycles". Some attributes have just
// the "-yes" row, so "-4" is not found although "4" is. Texts must match whole, blanks and
// spelling included, so changing one here changes which input is recognised. Row order matters
// where a text repeats: id "18" belongs to both snakes-yes and dangerousanimals-yes, and the
// earlier row answers for it.
const TAttributeRow kRows[] = {
    {"available-no", "-13", "-available at all times", "not 24-7"},
    {"available-yes", "13", "available at all times", "available 24-7"},
    {"bicycles-no", "-32", "-bicycles", "no bikes"},
    {"bicycles-yes", "32", "bicycles", "bikes allowed"},
    {"boat-yes", "4", "boat", "boat required"},
    {"campfires-no", "-38", "-campfires", "no campfires"},
    {"campfires-yes", "38", "campfires", "campfires allowed"},
    {"camping-no", "-31", "-camping available", "no camping"},
    {"camping-yes", "31", "camping available", "camping available"},
    {"cliff-yes", "21", "cliff / falling rocks", "cliffs/falling rocks  nearby"},
    {"climbing-no", "-10", "-difficult climbing", "no difficult climbing"},
    {"climbing-yes", "10", "difficult climbing", "difficult climbing"},
    {"cow-yes", "43", "watch for livestock", "watch for livestock"},
    {"danger-yes", "23", "dangerous area", "dangerous area"},
    {"dogs-no", "-1", "-dogs", "no dogs"},
    {"dogs-yes", "1", "dogs", "dogs allowed"},
    {"fee-yes", "2", "access or parking fee", "access/parking fees"},
    {"firstaid-yes", "42", "needs maintenance", "needs maintenance"},
    {"flashlight-yes", "44", "flashlight required", "flashlight required"},
    {"hiking-no", "-9", "-significant hike", "easy hike"},
    {"hiking-yes", "9", "significant hike", "signicifant hike"},
    {"horses-no", "-37", "-horses", "no horses"},
    {"horses-yes", "37", "horses", "horses allowed"},
    {"hunting-yes", "22", "hunting", "hunting area"},
    {"jeeps-no", "-35", "-off-road vehicles", "no off-road vehicles"},
    {"jeeps-yes", "35", "off-road vehicles", "off-road vehicles allowed"},
    {"kids-no", "-6", "-recommended for kids", "no kids"},
    {"kids-yes", "6", "recommended for kids", "kid friendly"},
    {"mine-yes", "20", "abandoned mines", "abandoned mine nearby"},
    {"motorcycles-no", "-33", "-motorcycles", "no motorcycles"},
    {"motorcycles-yes", "33", "motorcycles", "motorcycles allowed"},
    {"night-no", "-14", "-recommended at night", "not recommended at night"},
    {"night-yes", "14", "recommended at night", "recommended at night"},
    {"onehour-no", "-7", "-takes less than an hour", "takes more than 1 hour"},
    {"onehour-yes", "7", "takes less than an hour", "takes less than 1 hour"},
    {"parking-no", "-25", "-parking available", "no parking available"},
    {"parking-yes", "25", "parking available", "parking available"},
    {"phone-no", "-29", "-telephone nearby", "no telephone"},
    {"phone-yes", "29", "telephone nearby", "telephone nearby"},
    {"picnic-no", "-30", "-picnic tables nearby", "no picnic tables"},
    {"picnic-yes", "30", "picnic tables nearby", "picnic tables available"},
    {"poisonoak-no", "-17", "-poison plants", "no poison plants"},
    {"poisonoak-yes", "17", "poison plants", "poison plants!"},
    {"public-yes", "26", "public transportation", "public transit available"},
    {"quads-no", "-34", "-quads", "no quads"},
    {"quads-yes", "34", "quads", "quads allowed"},
    {"rappelling-yes", "3", "climbing gear", "climbing gear"},
    {"restrooms-no", "-28", "-public restrooms nearby", "no public restrooms"},
    {"restrooms-yes", "28", "public restrooms nearby", "restrooms available"},
    {"scenic-no", "-8", "-scenic view", "no view"},
    {"scenic-yes", "8", "scenic view", "scenic view"},
    {"scuba-yes", "5", "scuba gear", "requires scuba gear"},
    {"snakes-yes", "18", "snakes", "snakes!"},
    {"snowmobiles-no", "-36", "-snowmobiles", "no snowmobiles"},
    {"snowmobiles-yes", "36", "snowmobiles", "snowmobiles allowed"},
    {"stealth-no", "-40", "-stealth required", "no stealth required"},
    {"stealth-yes", "40", "stealth required", "stealth required"},
    {"stroller-no", "-41", "-stroller accessible", "not stroller accessible"},
    {"stroller-yes", "41", "stroller accessible", "stroller accessible"},
    {"swimming-yes", "12", "may require swimming", "may require swimming"},
    {"thorn-yes", "39", "thorns", "thorns!"},
    {"ticks-yes", "19", "ticks", "ticks!"},
    {"wading-yes", "11", "may require wading", "may require wading"},
    {"water-no", "-27", "-drinking water nearby", "no drinking water"},
    {"water-yes", "27", "drinking water nearby", "drinking water nearby"},
    {"wheelchair-no", "-24", "-wheelchair accessible", "not wheelchair accessible"},
    {"wheelchair-yes", "24", "wheelchair accessible", "wheelchair accessible"},
    {"winter-no", "-15", "-available during winter", "not available for winter"},
    {"winter-yes", "15", "available during winter", "available in winter"},
    {"landf-no", "-45", "-lost and found tour", "not part of lost and found tour"},
    {"landf-yes", "45", "lost and found tour", "is part of lost and found tour"},
    {"rv-no", "-46", "-truck driver/rv", "not truck driver\\rv accessible"},
    {"rv-yes", "46", "truck driver/rv", "truck driver\\rv accessible"},
    {"field_puzzle-no", "-47", "-field puzzle", "not field puzzle"},
    {"field_puzzle-yes", "47", "field puzzle", "is field puzzle"},
    {"abandonedbuilding-no", "-54", "-abandoned structure", "not in abandoned structure"},
    {"abandonedbuilding-yes", "54", "abandoned structure", "in abandoned structure"},
    {"food-no", "-59", "-food nearby", "no food nearby"},
    {"food-yes", "59", "food nearby", "food nearby"},
    {"fuel-no", "-58", "-fuel nearby", "no fuel nearby"},
    {"fuel-yes", "58", "fuel nearby", "fuel nearby"},
    {"hike_long-no", "-57", "-long hike (+10km)", "hike less than 10km"},
    {"hike_long-yes", "57", "long hike (+10km)", "hike greater than 10km"},
    {"hike_med-no", "-56", "-medium hike (1km-10km)", "not medium hike"},
    {"hike_med-yes", "56", "medium hike (1km-10km)", "hike between 1km-10km"},
    {"hike_short-no", "-55", "-short hike (less than 1km)", "hike greater than 1km"},
    {"hike_short-yes", "55", "short hike (less than 1km)", "hike shorter than 1km"},
    {"nightcache-no", "-52", "-night cache", "not night cache"},
    {"nightcache-yes", "52", "night cache", "night cache"},
    {"parkngrab-no", "-53", "-park and grab", "not a park and grab"},
    {"parkngrab-yes", "53", "park and grab", "park and grab"},
    {"skiis-yes", "50", "cross country skis", "may require skiis"},
    {"snowshoes-yes", "49", "snowshoes", "may require snowshoes"},
    {"s-tool-yes", "51", "special tool required", "special tool required"},
    {"uv-yes", "48", "uv light required", "uv light required"},
    {"dangerousanimals-yes", "18", "dangerous animals", "dangerous animals!"},
    {"wirelessbeacon-yes", "60", "wireless beacon", "wireless beacon required"},
    {"partnership-no", "-61", "-partnership cache", "not a partnership cache"},
    {"partnership-yes", "61", "partnership cache", "is a partnership cache"},
    {"seasonal-no", "-62", "-seasonal access", "available all year"},
    {"seasonal-yes", "62", "seasonal access", "seasonal access only"},
    {"touristok-no", "-63", "-tourist friendly", "not recommended for tourists"},
    {"touristok-yes", "63", "tourist friendly", "recommended for tourists"},
    {"treeclimbing-no", "-64", "-tree climbing", "no tree climbing required"},
    {"treeclimbing-yes", "64", "tree climbing", "tree climbing required"},
    {"frontyard-no", "-65", "-front yard (private residence)", "not in front yard"},
    {"frontyard-yes", "65", "front yard (private residence)", "in front yard (with permission)"},
    {"teamwork-no", "-66", "-teamwork required", "no teamwork required"},
    {"teamwork-yes", "66", "teamwork required", "teamwork required"},
    {"geotour-no", "-67", "-geotour", "is not part of a geotour"},
    {"geotour-yes", "67", "geotour", "is part of a geotour"},
    {"bonuscache-yes", "69", "bonus cache", "bonus cache"},
    {"powertrail-yes", "70", "power trail", "part of a power trail"},
    {"challengecache-yes", "71", "challenge cache", "challenge cache"},
    {"hqsolutionchecker-yes", "72", "geocaching.com solution checker",
     "geocaching.com solution checker enabled"},
};

// The values 0 to 3 serve as positions in the index array of findRow, and its loop runs from kIcon
// to kWeb. A further column needs a larger array, a new loop end and a case in field.
enum Column { kIcon, kId, kPq, kWeb };

// The web column is reached through the default branch, so a new Column without its own case would
// silently return web texts. The pointer refers to constant table data; the caller must not free
// it.
const char* field(const TAttributeRow& r, Column c) {
  switch (c) {
    case kIcon:
      return r.icon;
    case kId:
      return r.id;
    case kPq:
      return r.pq;
    default:
      return r.web;
  }
}

// Every attribute of every imported cache is looked up: an index per column by the lower-cased text (the
// table's texts are ASCII, so this is the table's case-blind comparison), the first row of a text winning.
const TAttributeRow* findRow(std::string_view value, Column from) {
  using Index = std::unordered_map<std::string, const TAttributeRow*>;
  // Built once, on the first lookup, and the language makes that safe when several threads arrive
  // together. Afterwards the maps are just read, so lookups need no lock. The stored row pointers
  // stay valid because kRows lives as long as the program. emplace leaves an existing key alone,
  // which is what lets the first row win.
  static const std::array<Index, 4> indexes = [] {
    std::array<Index, 4> out;
    for (int c = kIcon; c <= kWeb; ++c)
      for (const auto& r : kRows)
        out[static_cast<size_t>(c)].emplace(AnsiLowerCase(field(r, static_cast<Column>(c))), &r);
    return out;
  }();
  const Index& index = indexes[static_cast<size_t>(from)];
  // The value is lower-cased by the same function as the keys, so "Dogs" finds "dogs". Nothing is
  // trimmed: "dogs " with a blank at the end is not found.
  auto it = index.find(AnsiLowerCase(value));
  return it == index.end() ? nullptr : it->second;
}

// Finds the row by one column and reads another from it: "32" from kId to kIcon gives
// "bicycles-yes". No table text is empty, so an empty result can only mean that there was no
// match.
std::string lookup(std::string_view value, Column from, Column to) {
  const TAttributeRow* r = findRow(value, from);
  return r ? field(*r, to) : std::string();
}

}  // namespace

// Hands out the table itself, not a copy. The count comes from the array's size, so it follows
// when rows are added; valid positions are 0 to count - 1.
const TAttributeRow* AttributeTable(size_t& count) {
  count = std::size(kRows);
  return kRows;
}

// Accepts both text notations and tries pq first, then web. "-dogs" is found at once as "dogs-no";
// "no dogs" is no pq text and reaches the same icon through the web column.
std::string AttributeToIcon(std::string_view value) {
  std::string found = lookup(value, kPq, kIcon);
  if (!found.empty())
    return found;
  // The comparisons below are case-sensitive, unlike the lookup, so the value has to be
  // lower-cased before them.
  std::string v = AnsiLowerCase(value);
  // Three variant wordings are turned into the table's own before the web lookup. For example,
  // "takes less than 1  hour" with two blanks gets one blank and then finds "onehour-yes", and
  // "not difficult climbing" leads to "climbing-no". If one of the table's texts on the right
  // changes, its counterpart here must change too, or the variant is no longer found.
  if (v == "snomobiles allowed")
    v = "snowmobiles allowed";
  else if (v == "takes less than 1  hour")
    v = "takes less than 1 hour";
  else if (v == "not difficult climbing")
    v = "no difficult climbing";
  // Any other wording reaches this lookup unchanged apart from letter case, and an unknown one
  // gives an empty string.
  return lookup(v, kWeb, kIcon);
}

// The id is compared as text, not as a number: "-9" gives "hiking-no", but "09" or "+9" finds
// nothing. Since id "18" is shared, it gives "snakes-yes", and "dangerousanimals-yes" does not
// survive a trip through its id and back.
std::string AttributeIDToIcon(std::string_view value) {
  return lookup(value, kId, kIcon);
}

// The negation is part of the result: "dogs-no" gives "-dogs", with the leading minus sign.
std::string IconToAttributePQ(std::string_view value) {
  return lookup(value, kIcon, kPq);
}

// The result is the table's text as it stands, special characters included: "rv-yes" gives "truck
// driver\rv accessible" with a single backslash. A caller that puts it into a page or script must
// do its own escaping.
std::string IconToAttributeWEB(std::string_view value) {
  return lookup(value, kIcon, kWeb);
}

// The id comes back as text with its sign, such as "-24" for "wheelchair-no". An unknown icon
// gives an empty string, so a caller that wants a number must check for that before converting.
std::string IconToAttributeID(std::string_view value) {
  return lookup(value, kIcon, kId);
}

}  // namespace hx
