/*
 * Keeps the reference points as whole text lines in TConfigRec::home and takes them apart only on
 * demand. Set, get, delete and find look a point up through FindHome, where a negative index means
 * no such point. Edits change the settings object alone; saveini later writes the list to
 * geohome.ini.
 */
#include "model/refpoints.h"

#include "core/util/delphifmt.h"
#include "core/util/numbers.h"

namespace hx {

TRefLine SplitRefLine(std::string_view line) {
  TRefLine r;
  const size_t a = line.find(' ');
  // Without a blank, a is npos, so substr takes the whole line as latitude and the other two parts
  // stay empty.
  r.lat = std::string(line.substr(0, a));
  if (a == std::string_view::npos)
    return r;
  const std::string_view rest = line.substr(a + 1);
  const size_t b = rest.find(' ');
  r.lon = std::string(rest.substr(0, b));
  // "50 14 My home" gives "50", "14" and "My home": later blanks belong to the name.
  if (b != std::string_view::npos)
    r.name = std::string(rest.substr(b + 1));
  return r;
}

std::string RefPointLine(const std::string& name, double x, double y) {
  return fltostr(x) + ' ' + fltostr(y) + ' ' + name;
}

std::vector<std::string> RefPointNames(const TConfigRec& cfg) {
  std::vector<std::string> names;
  cfg.GetHomeNames(names);
  return names;
}

bool RefPointSet(TConfigRec& cfg, const std::string& name, double x, double y) {
  const std::string line = RefPointLine(name, x, y);
  const int i = cfg.FindHome(name);
  if (i < 0) {
    cfg.home.push_back(line);
    return false;
  }
  // Overwritten in place, so the point keeps its position in the list.
  cfg.home[static_cast<size_t>(i)] = line;
  return true;
}

bool RefPointGet(const TConfigRec& cfg, const std::string& name, double& x, double& y) {
  const int i = cfg.FindHome(name);
  if (i < 0)
    return false;
  // Stored lines use '.', so reading must not depend on the user's decimal separator.
  static const TFormatSettings kInvariant = TFormatSettings::Invariant();
  const TRefLine r = SplitRefLine(cfg.home[static_cast<size_t>(i)]);
  x = strtofl(r.lat, kInvariant);
  y = strtofl(r.lon, kInvariant);
  return true;
}

bool RefPointDel(TConfigRec& cfg, const std::string& name) {
  const int i = cfg.FindHome(name);
  if (i < 0)
    return false;
  cfg.home.erase(cfg.home.begin() + i);
  return true;
}

std::string RefPointFind(const TConfigRec& cfg, const std::string& name) {
  const int i = cfg.FindHome(name);
  return i < 0 ? std::string() : cfg.home[static_cast<size_t>(i)];
}

}  // namespace hx
