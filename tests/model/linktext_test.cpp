/*
 * Checks which requests ParseLinkText makes from copied text and which addresses PackageUrlAllowed
 * accepts for a package. The first test runs a table: each text goes in with the monitor flag and
 * a guid lookup, and the whole request list must match, order included. The lookup stands in for
 * the database, so a guid link can be resolved without one. The second test looks at the scheme
 * and the host part of an address alone.
 */
#include "model/linktext.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace hx {
namespace {

using R = TLinkRequest;

TEST(LinkTextTest, RequestsOfCopiedText) {
  const std::string guid = "0b4e7d3c-1a2b-4c5d-8e9f-001122334455";
  // Knows a single guid and answers an empty string for others, which the parser must treat as not
  // found: the unknown guid case expects no request.
  const auto lookup = [&](const std::string& g) {
    return g == guid ? std::string("GC7KNOWN") : std::string();
  };
  struct Case {
    const char* what;
    std::string text;
    bool monitor;
    std::vector<R> expected;
  };
  // Lines end at CR, with or without a following LF; a lone LF does not split, so two links joined
  // by it give nothing. Codes come out in upper case (gc12ab becomes GC12AB). With the monitor off
  // a cache link ends the reading, so a package after it is lost while one before it is still
  // installed.
  const Case cases[] = {
      {"cache page by code",
       "https://www.geocaching.com/geocache/GC12AB_name-of-cache",
       true,
       {{R::Add, "GC12AB"}}},
      {"printable page opens the point window",
       "https://www.geocaching.com/seek/cdpf.aspx?wp=gc12ab&lc=10",
       true,
       {{R::Open, "GC12AB"}}},
      {"details by wp",
       "http://www.geocaching.com/seek/cache_details.aspx?wp=GC55&x=1",
       true,
       {{R::Add, "GC55"}}},
      {"details by known guid",
       "https://www.geocaching.com/seek/cache_details.aspx?guid=" + guid,
       true,
       {{R::Add, "GC7KNOWN"}}},
      {"unknown guid",
       "https://www.geocaching.com/seek/cache_details.aspx?guid=11111111-2222-3333-4444-555555555555",
       true,
       {}},
      {"short link", "https://coord.info/GCABCD", true, {{R::Add, "GCABCD"}}},
      {"short link not GC", "https://coord.info/PR1234", true, {}},
      {"waymark", "https://www.waymarking.com/waymarks/WM1X2Y_some_place", true, {{R::Add, "WM1X2Y"}}},
      {"invalid code", "https://coord.info/GC", true, {}},
      {"not http", "www.geocaching.com/geocache/GC12AB_x", true, {}},
      {"empty line ends the text",
       "https://coord.info/GC111\r\n\r\nhttps://coord.info/GC222",
       true,
       {{R::Add, "GC111"}}},
      {"CR LF lines",
       "https://coord.info/GC111\r\n  https://coord.info/GC222  \r\n",
       true,
       {{R::Add, "GC111"}, {R::Add, "GC222"}}},
      {"LF alone is one line", "https://coord.info/GC111\nhttps://coord.info/GC222", true, {}},
      {"package always",
       "https://example.org/files/Tools.HIP",
       false,
       {{R::Install, "https://example.org/files/Tools.HIP"}}},
      {"package page download",
       "https://example.org/doku.php?id=user:skript:tool&do=x?download",
       false,
       {{R::Install, "https://example.org/doku.php?id=user:skript:tool&do=x?download"}}},
      {"download without the page marker",
       "https://example.org/doku.php?id=User:Skript:tool?download",
       true,
       {}},
      {"monitor off stops at a cache link", "https://coord.info/GC111\rhttps://example.org/a.hip", false, {}},
      {"package before cache link with monitor off",
       "https://example.org/a.hip\rhttps://coord.info/GC111",
       false,
       {{R::Install, "https://example.org/a.hip"}}},
      {"empty", "", true, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseLinkText(c.text, c.monitor, lookup), c.expected) << c.what;
}

TEST(LinkTextTest, PackagesComeOnlyOverHttps) {
  EXPECT_TRUE(PackageUrlAllowed("https://example.org/a.hip"));
  // The scheme is compared without regard to case.
  EXPECT_TRUE(PackageUrlAllowed("HTTPS://example.org/a.hip"));
  EXPECT_FALSE(PackageUrlAllowed("http://example.org/a.hip"));
  // The right scheme with no host after it is still refused.
  EXPECT_FALSE(PackageUrlAllowed("https://"));
  EXPECT_FALSE(PackageUrlAllowed("file:///tmp/a.hip"));
}

}  // namespace
}  // namespace hx
