/*
 * Checks and advances the values typed into the point, waypoint and found dialogs. The two checks
 * tidy their argument in place, so the caller's string may change even when an error text comes
 * back. They ask the database whether the value is taken; the other functions work on their
 * arguments alone.
 */
#include "model/pointedit.h"

#include "core/db/sqlitewrap.h"
#include "core/util/codes.h"
#include "core/util/delphifmt.h"
#include "core/util/i18n.h"
#include "core/util/textutil.h"

namespace hx {

std::string CheckPointID(TSQLiteDatabase& db, std::string& id, const std::string& origId, bool isNew) {
  id = Trim(id);
  if (!isNew && id == origId)
    return {};
  const std::string family = UpperCase(id.substr(0, 2));
  if (family == "GC" || family == "WM")
    id = UpperCase(id);
  if (!IsvalidID(id))
    return _("Invalid point ID!");
  db.AddParamText(":id", id);
  if (db.GetTableValue("SELECT count(*) FROM geocache WHERE id=:id LIMIT 1") > 0)
    return _("This point ID does exists in the database!");
  return {};
}

std::string CheckWptPrefix(TSQLiteDatabase& db, const std::string& parentId, std::string& prefix,
                           int64_t editKey) {
  // Padding comes first so that prefix[0] exists even for empty input: "" becomes two blanks and
  // is refused, "A" becomes "A " and goes on.
  if (prefix.size() < 2)
    prefix.append(2 - prefix.size(), ' ');
  if (prefix[0] == ' ')
    return _("Please, fill the Prefix field!");
  db.AddParamText(":id", parentId);
  db.AddParamText(":pr", prefix);
  auto tab = db.GetTable("SELECT key FROM waypoint WHERE (id=:id) AND (prefixid=:pr) LIMIT 1");
  if (!tab->Eof() && (editKey == 0 || tab->FieldAsInteger(0) != editKey))
    return _("The Prefix must be unique!");
  return {};
}

char IncChar(char c) {
  if (c == '9')
    return 'A';
  if (c == 'Z')
    return '0';
  if ((c >= '0' && c < '9') || (c >= 'A' && c < 'Z'))
    return static_cast<char>(c + 1);
  return '1';
}

void IncPrefixName(std::string& prefix, std::string& name) {
  if (prefix.size() < 2)
    prefix.append(2 - prefix.size(), ' ');
  // The old character is kept to recognise it at the end of the name: "S9" with "Stage 9" gives
  // "SA" and "Stage A". A name ending otherwise just grows: "P1" with "Parking" gives "P2" and
  // "Parking2". Nothing carries into the first character, so "AZ" becomes "A0".
  const char old = prefix[1];
  prefix[1] = IncChar(old);
  if (!name.empty() && name.back() == old)
    name.pop_back();
  name += prefix[1];
}

std::string FoundStateText(TDateTime dtfound, TDateTime dtfoundtime) {
  if (dtfound <= 0)
    return _("Not found");
  return _("Found at") + std::string("   ") + FormatDateTime("dd.mm.yyyy hh:nn", dtfound + dtfoundtime);
}

}  // namespace hx
