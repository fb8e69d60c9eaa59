#include "services/import/fieldnotes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/geo/geo.h"
#include "core/util/utf.h"
#include "tests/services/import/import_fixture.h"

namespace hx::test {
namespace {

std::string utf16(const std::u16string& text, bool little, bool bom) {
  std::string out;
  auto put = [&](char16_t u) {
    char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    out += little ? lo : hi;
    out += little ? hi : lo;
  };
  if (bom)
    put(0xFEFF);
  for (char16_t u : text)
    put(u);
  return out;
}

// Encodings by their bytes, independent of our decoder: the text "GC1,Žluť é€" as each device writes it.
TEST(FieldNotesText, ReadsEachEncodingAsValidUtf8) {
  const std::string expected =
      "GC1,\xC5\xBD"
      "lu\xC5\xA5 \xC3\xA9\xE2\x82\xAC";
  const std::u16string u16 = u"GC1,Žluť é€";
  struct Case {
    const char* label;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"UTF-16 LE with mark", utf16(u16, true, true), expected},
      {"UTF-16 BE without mark", utf16(u16, false, false), expected},
      {"UTF-16 LE odd final byte dropped", utf16(u16, true, true) + "G", expected},
      {"UTF-16 lone surrogate", utf16(u"GC1,\xD800x", true, true), "GC1,\xEF\xBF\xBDx"},
      {"UTF-8 with mark", "\xEF\xBB\xBF" + expected, expected},
      {"UTF-8 without mark", expected, expected},
      {"Windows-1252", "GC1,caf\xE9 \x80 \x9F", "GC1,caf\xC3\xA9 \xE2\x82\xAC \xC5\xB8"},
      {"binary", std::string("GC1\xFF\xC0\x01", 6), "GC1\xC3\xBF\xC3\x80\x01"},
  };
  for (const Case& c : cases) {
    std::string text = FieldNotesText(c.bytes);
    EXPECT_EQ(text, c.text) << c.label;
    EXPECT_TRUE(IsValidUtf8(text)) << c.label;
  }
}

class FieldNotesTest : public ImportTest {
 protected:
  std::string row(const std::string& code) {
    return text("SELECT name || '|' || dtfound || '|' || dtfoundtime FROM geocache WHERE id='" + code + "'");
  }
};

TEST_F(FieldNotesTest, MarksFoundInTheCachesZoneAndKeepsTheFirstFind) {
  TGeo ny;
  ny.SetDefault();
  ny.SetID("GC1NY");
  ny.SetName("New York");
  ny.Save();
  ny.TagAdd("timezone", "America/New_York");
  TGeo known;
  known.SetDefault();
  known.SetID("GC2LOC");
  known.SetName("Local");
  known.Save();
  // Across midnight: 23:30 UTC is 19:30 in New York (EDT) and 01:30 next day in Prague (CEST, the machine's
  // zone here).
  importText("notes.txt", utf16(u"GC1NY,2020-05-01T23:30Z,\"Found it\",\"first, with comma\"\r\n"
                                u"GC2LOC,2020-05-01T23:30Z,Attended,plain text\r\n"
                                u"GC3NEW,2020-05-01T10:00Z,Write note,\"a \"\"note\"\"\"\r\n"
                                u"GC1NY,2020-06-01T10:00Z,Found it,second\r\n"
                                u"XX,2020-05-01T10:00Z,Found it,bad code\r\n"
                                u"GC4BAD,not a date,Found it,bad date\r\n"
                                u"GC5BAD,2020-13-45T10:00Z,Found it,impossible date\r\n",
                                true, true));
  EXPECT_EQ(row("GC1NY"), "New York|20200501|1930");
  // Without a zone of its own: the machine's offset as now in force (CET on the fixed clock's day).
  EXPECT_EQ(row("GC2LOC"), "Local|20200502|30");
  EXPECT_EQ(value("SELECT dtfound FROM geocache WHERE id='GC3NEW'"), 0);
  EXPECT_EQ(value("SELECT count(*) FROM geocache WHERE id IN ('XX', 'GC4BAD', 'GC5BAD')"), 0);
  EXPECT_EQ(tags("GC1NY", "fieldnote"), "second");
  EXPECT_EQ(tags("GC2LOC", "fieldnote"), "plain text");
  EXPECT_EQ(tags("GC3NEW", "fieldnote"), "a \"note\"");
  EXPECT_EQ(InfoForm().gccount, 4);
  EXPECT_EQ(InfoForm().gccountadd, 1);
  EXPECT_TRUE(warningLines().empty());
}

// A file that fails while it is stored is reported like any failed file; what came before it stays and the
// next file is imported.
TEST_F(FieldNotesTest, AFailingFileIsReportedAndTheRunGoesOn) {
  db().ExecSQL(
      "CREATE TRIGGER boom BEFORE INSERT ON geotagvalue WHEN NEW.value = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  auto dir = env_.path("run");
  env_.writeFile("run/a.txt",
                 "GC1A,2020-05-01T10:00Z,Found it,fine\nGC1B,2020-05-01T10:00Z,Found it,boom\n"
                 "GC1C,2020-05-01T10:00Z,Found it,never read\n");
  env_.writeFile("run/b.txt", "BBBB");  // a binary or truncated file: nothing valid, no failure
  env_.writeFile("run/c.txt", "GC1D,2020-05-01T10:00Z,Found it,next file\nGC1E,2020-05-0");
  ImportDir(dir.string() + "/");
  EXPECT_EQ(tags("GC1A", "fieldnote"), "fine");
  EXPECT_EQ(value("SELECT count(*) FROM geocache WHERE id='GC1C'"), 0);
  EXPECT_EQ(tags("GC1D", "fieldnote"), "next file");
  EXPECT_EQ(warningLines(), std::vector<std::string>{"#a.txt: Error"});
  EXPECT_EQ(messages.named("MyErrorMessage").size(), 1u);
  ImportFile(env_.path("run/missing.txt").string());
  EXPECT_EQ(warningLines().back(), "#missing.txt: Error");
}

// A line longer than any field note is refused as malformed, and the lines around it are imported.
TEST_F(FieldNotesTest, AnOverlongLineIsRefusedAndTheOthersImported) {
  importText("long.txt",
             "GC1A,2020-05-01T10:00Z,Write note,before\r\n"
             "GC1B,2020-05-01T10:00Z,Found it," +
                 std::string(5 * 1024 * 1024, 'x') +
                 "\r\n"
                 "GC1C,2020-05-01T10:00Z,Write note,after");
  EXPECT_EQ(tags("GC1A", "fieldnote"), "before");
  EXPECT_EQ(tags("GC1C", "fieldnote"), "after");
  EXPECT_EQ(value("SELECT count(*) FROM geocache WHERE id='GC1B'"), 0);
  EXPECT_EQ(warningLines(), std::vector<std::string>{"#long.txt: 1 lines longer than 4 MB skipped"});
}

// The file is read in pieces of 1 MB: a character cut by a piece's end, in each encoding, reads as the whole
// file read at once does, and an 8-bit file is Windows-1252 when a byte past the first piece is not UTF-8.
TEST_F(FieldNotesTest, ACharacterAcrossThePiecesOfALargeFileReadsWhole) {
  constexpr size_t kPiece = 1024 * 1024;
  const std::u16string note = u"caf\u00e9 \u20ac \U0001D11E end";
  const std::u16string before = u"GC1B,2020-05-01T10:00Z,Write note,";
  struct Encoding {
    const char* label;
    size_t unit;  // bytes of an ASCII character
    std::string (*encode)(const std::u16string&);
    std::string note;  // as stored
  };
  const std::string utf8Note = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E end";
  const Encoding encodings[] = {
      {"UTF-8", 1, [](const std::u16string& t) { return "\xEF\xBB\xBF" + Utf16ToUtf8(t); }, utf8Note},
      {"UTF-16 LE", 2, [](const std::u16string& t) { return utf16(t, true, true); }, utf8Note},
      {"UTF-16 BE", 2, [](const std::u16string& t) { return utf16(t, false, false); }, utf8Note},
      {"Windows-1252", 1,
       [](const std::u16string& t) {
         std::string s = Utf16ToUtf8(t);
         const std::string from = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E";
         return s.replace(s.find(from), from.size(), "caf\xE9 \x80 ?");
       },
       "caf\xC3\xA9 \xE2\x82\xAC ? end"},
  };
  for (const Encoding& e : encodings) {
    // Pieces are counted from the byte-order mark's end. The first filler length puts the note's "\u00e9"
    // just after the first piece; the shorter ones move the piece's end across each of its special
    // characters.
    const size_t first = kPiece / e.unit - std::u16string(u"XXXX\r\n").size() - before.size() - 3;
    for (size_t filler = first - 12; filler <= first; ++filler) {
      SCOPED_TRACE(std::string(e.label) + " " + std::to_string(first - filler));
      importText("big.txt", e.encode(u"XXXX" + std::u16string(filler, u'x') + u"\r\n" + before + note));
      EXPECT_EQ(tags("GC1B", "fieldnote"), e.note);
    }
  }
  EXPECT_TRUE(warningLines().empty());
}

}  // namespace
}  // namespace hx::test
