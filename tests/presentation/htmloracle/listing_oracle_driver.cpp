// Builds each cache of a file in a fresh database and prints its listing page entry by entry, with the values
// of other routines the page is made of (cache tag, address, display coordinates, distances, attribute ids,
// the owner's name as stored),
// for listingoracle.py to compare with its model. A case is a block of tab-separated lines ended by "end":
// a key and its fields, texts as hexadecimal UTF-8 ("-" for the empty text). Answers: "F" lines (facts),
// "E" lines (the entries), "C" lines (the entries after ConvertHXfile), "U" lines (map addresses), "end".

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/configrec.h"
#include "core/coord/geodesy.h"
#include "core/coord/gpscoord.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/attrunit.h"
#include "core/geo/geo.h"
#include "core/geo/geolog.h"
#include "core/geo/vocabulary.h"
#include "core/geo/wpt.h"
#include "core/util/delphifmt.h"
#include "core/util/formatsettings.h"
#include "core/util/numbers.h"
#include "presentation/geolisting.h"
#include "tests/support/oraclewire.h"

namespace {

hx::TDateTime listingOracleDate(const std::string& yyyymmdd) {
  const int v = std::stoi(yyyymmdd);
  if (v == 0)
    return 0;
  return hx::EncodeDate(v / 10000, v / 100 % 100, v % 100);
}

std::string listingOracleNum(long double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17Lg", v);
  return buf;
}

// One case: the lines up to "end".
void listingOracleCase(const std::vector<std::vector<std::string>>& block) {
  hx::CacheDB = std::make_unique<hx::TSQLiteDatabase>(":memory:");
  hx::CreateTable(*hx::CacheDB);
  hx::ConfigRec().home.clear();
  auto g = std::make_unique<hx::TGeo>();
  std::vector<std::pair<std::string, std::string>> nearPoints;
  std::vector<std::string> attributes;
  std::string desc[3];
  bool listing = false;
  std::string comment;
  hx::TDateTime found = 0;
  for (const auto& f : block) {
    auto t = [&](std::size_t i) { return hx::test::OracleText(f.at(i)); };
    const std::string& k = f.at(0);
    if (k == "config") {
      hx::ConfigRec().genmap = f.at(1) == "1";
      hx::ConfigRec().hint = std::stoi(f.at(2));
      hx::ConfigRec().metricsystem = std::stoi(f.at(3));
      if (f.at(4) != "-")
        hx::ConfigRec().home = {t(4)};
    } else if (k == "cache") {
      g->SetID(t(1));
      g->SetDefault();
      g->SetName(t(2));
      g->SetCacheType(t(3));
      g->SetSize(t(4));
      g->SetDifficulty(t(5));
      g->SetTerrain(t(6));
      g->SetLat(t(7));
      g->SetLon(t(8));
      g->SetAuthor(t(9));
      g->SetOwnerID(t(10));
      g->SetCountry(t(11));
      g->SetState(t(12));
      g->SetCacheStatus(std::stoi(f.at(13)));
      g->SetHidden(listingOracleDate(f.at(14)));
      g->SetUpdated(listingOracleDate(f.at(15)));
      found = listingOracleDate(f.at(16));
      comment = t(17);
      g->Save();
    } else if (k == "desc") {
      listing = true;
      desc[0] = t(1);
      desc[1] = t(2);
      desc[2] = t(3);
    } else if (k == "tag") {
      g->TagAdd(t(1), t(2));
      if (t(1) == "attribute")
        attributes.push_back(t(2));
    } else if (k == "near") {
      hx::TGeo n;
      n.SetID(t(1));
      n.SetDefault();
      n.SetName(t(2));
      n.SetCacheType(t(3));
      n.SetLat(t(4));
      n.SetLon(t(5));
      n.SetCacheStatus(std::stoi(f.at(6)));
      n.SetAuthor(t(7));
      n.Save();
      if (f.at(8) != "0")
        n.UpdateFound(listingOracleDate(f.at(8)));
      nearPoints.emplace_back(t(4), t(5));
      std::cout << "F\tnear\t" << hx::test::OracleHex(n.url()) << '\t' << hx::test::OracleHex(n.IDTag())
                << '\t' << (n.IsOwner() ? 1 : 0) << '\n';
    }
  }
  if (found != 0)
    g->UpdateFound(found);
  if (!comment.empty())
    g->UpdateComment(comment);
  if (listing && !g->UpdateListing(desc[1], desc[0], desc[2], 1, 1))
    throw std::runtime_error("listing not stored");
  auto loaded = std::make_unique<hx::TGeo>();
  loaded->LoadByKey(g->Key());
  hx::TGeo& c = *loaded;
  // Waypoints and logs after the load, kept in memory as a point window holds them.
  for (const auto& f : block) {
    auto t = [&](std::size_t i) { return hx::test::OracleText(f.at(i)); };
    if (f.at(0) == "wpt") {
      auto w = std::make_unique<hx::TWpt>();
      w->SetParentID(c.ID());
      w->SetDefault();
      w->SetPrefixID(t(1));
      w->SetWptType(t(2));
      w->SetLat(t(3));
      w->SetLon(t(4));
      w->SetFlags(std::stoll(f.at(5)));
      w->SetName(t(6));
      w->SetDescription(t(7));
      w->AttachParent(&c, c.Key());
      hx::TWpt* added = c.Waypoints().Add(std::move(w));
      if (f.at(8) != "-")
        added->UpdateComment(t(8));
      std::cout << "F\twpt\t" << hx::test::OracleHex(added->TypeID()) << '\t'
                << hx::test::OracleHex(hx::FormatCoordNum(hx::strtofl(t(3)), hx::strtofl(t(4)))) << '\n';
    } else if (f.at(0) == "log") {
      hx::TGeoLog* log = c.AddLog();
      log->Setdate(listingOracleDate(f.at(1)));
      log->Setlogtype(t(2));
      log->Setfinder(t(3));
      log->SetLogID(t(4));
      log->Settext(t(5));
    }
  }
  std::cout << "F\tcache\t" << hx::test::OracleHex(c.url()) << '\t' << hx::test::OracleHex(c.IDTag()) << '\t'
            << hx::GetIDbyCacheType(c.CacheType()) << '\t'
            << hx::test::OracleHex(hx::FormatCoordNum(hx::strtofl(c.Lat()), hx::strtofl(c.Lon()))) << '\t'
            << hx::test::OracleHex(c.Author()) << '\n';
  for (const std::string& a : attributes)
    std::cout << "F\tattr\t" << hx::test::OracleHex(a) << '\t'
              << hx::test::OracleHex(hx::IconToAttributeID(a)) << '\n';
  // Distances the page shows: from the reference point, to each waypoint, to each stored neighbour.
  auto distance = [&](const std::string& la, const std::string& lo) {
    long double az = 0;
    const long double km =
        hx::CoordDistance(hx::strtofl(c.Lat()), hx::strtofl(c.Lon()), hx::strtofl(la), hx::strtofl(lo), az);
    std::cout << "F\tdist\t" << listingOracleNum(km) << '\t' << listingOracleNum(az) << '\n';
  };
  if (!hx::ConfigRec().home.empty()) {
    std::string h = hx::ConfigRec().home.front();
    const std::string la = hx::Fetch(h, " ");
    const std::string lo = hx::Fetch(h, " ");
    long double az = 0;
    const long double km =
        hx::CoordDistance(hx::strtofl(la), hx::strtofl(lo), hx::strtofl(c.Lat()), hx::strtofl(c.Lon()), az);
    std::cout << "F\thome\t" << listingOracleNum(km) << '\t' << listingOracleNum(az) << '\n';
  }
  for (const auto& f : block)
    if (f.at(0) == "wpt")
      distance(hx::test::OracleText(f.at(3)), hx::test::OracleText(f.at(4)));
  for (const auto& [la, lo] : nearPoints)
    distance(la, lo);
  hx::TListingLines lines{"left over"};
  hx::GenHtmlListing(lines, c);
  for (const std::string& l : lines)
    std::cout << "E\t" << hx::test::OracleHex(l) << '\n';
  // The page as the offline mirror stores it, and map addresses centred past the waypoint list.
  hx::ConvertHXfile(lines, "../../");
  for (const std::string& l : lines)
    std::cout << "C\t" << hx::test::OracleHex(l) << '\n';
  const int count = static_cast<int>(c.Waypoints().Count());
  std::cout << "U\t" << hx::test::OracleHex(hx::GenMapSemiURL(count, 1, c)) << '\n';
  std::cout << "U\t" << hx::test::OracleHex(hx::GenMapSemiURL(count + 7, 0, c)) << '\n';
  std::cout << "end\n";
}

}  // namespace

int main(int argc, char** argv) {
  // --images FILE: the image-tag rewrite of each line (hexadecimal UTF-8), printed the same way.
  if (argc == 3 && std::string(argv[1]) == "--images") {
    std::ifstream images(argv[2]);
    std::string line;
    while (std::getline(images, line))
      std::cout << hx::test::OracleHex(hx::RewriteImageTags(hx::test::OracleText(line))) << '\n';
    std::cout.flush();
    return images.eof() && std::cout ? 0 : 2;
  }
  if (argc != 2) {
    std::cerr << "usage: listing_oracle_driver CASES | --images FILE\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << '\n';
    return 2;
  }
  // A user's date form and decimal comma: the page shows dates the user's way and distances with a point.
  hx::TFormatSettings fs = hx::TFormatSettings::Invariant();
  fs.ShortDateFormat = "d.M.yyyy";
  fs.DateSeparator = ".";
  fs.DecimalSeparator = ",";
  fs.ThousandSeparator = ".";
  hx::SetFormatSettings(fs);
  hx::ConfigRec().gowner = "MyName";
  std::vector<std::vector<std::string>> block;
  std::string line;
  try {
    while (std::getline(in, line)) {
      if (line == "end") {
        listingOracleCase(block);
        block.clear();
      } else {
        block.push_back(hx::test::OracleFields(line));
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "bad case near '" << line << "': " << e.what() << '\n';
    return 2;
  }
  hx::CacheDB.reset();
  std::cout.flush();
  return std::cout ? 0 : 2;
}
