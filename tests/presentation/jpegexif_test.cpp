/*
 * Checks how Exif data in a JPEG is parsed, edited and rebuilt, for both byte orders. Tiff lays
 * directories out into a block, JpegWithExif wraps it into a file, and TFullJpeg::parse turns that
 * into sections and directories of tags. Edits act on those tags, and build writes the file anew,
 * so many tests parse the result a second time to see what was really stored. The later tests feed
 * damaged, looping or oversized blocks, where reading has to end and writing has to give a usable
 * file or leave the photo alone.
 */
#include "presentation/jpegexif.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "presentation/imagejpeg.h"
#include "tests/presentation/jpegfixture.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

using test::Entry;
using test::Tiff;

class JpegExifOrder : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter is the byte order, true for big-endian (MM). Expected values must be encoded
  // through t so that they match the block.
  Tiff t{GetParam()};
};

// A photo's Exif block: IFD0 (make, a LONG of all ones, Exif and GPS pointers) chained to IFD1 with a
// thumbnail; the Exif directory with a capture date and a maker note; a GPS directory.
std::string photoBlock(const Tiff& t) {
  // Directories refer to each other by their index in this vector: the fifth field of an entry is
  // the directory it points to, and next is the one chained behind. Reordering the vector means
  // changing these numbers.
  std::vector<test::Dir> dirs(4);
  dirs[0].entries = {{271, kTypeAscii, 6, std::string("Canon\0", 6)},
                     {256, kTypeLong, 1, t.u32(0xFFFFFFFFu)},
                     {kTagExifIFD, kTypeLong, 1, {}, 2},
                     {kTagGPSIFD, kTypeLong, 1, {}, 3}};
  dirs[0].next = 1;
  dirs[1].entries = {{kTagThumbnail, kTypeLong, 1, "THUMBNAIL-BYTES!"},
                     {kTagThumbnailLength, kTypeLong, 1, t.u32(16)}};
  // The entry announces a single LONG, but what it holds is the position of the 16 thumbnail
  // bytes. They therefore go elsewhere in the block, with their offset in the entry.
  dirs[1].entries[0].forceOffset = true;
  dirs[2].entries = {{36867, kTypeAscii, 20, std::string("2021:07:04 13:45:30\0", 20)},
                     {kTagMakerNote, kTypeUndefined, 40, std::string(40, 'M')}};
  dirs[3].entries = {{1, kTypeAscii, 2, std::string("N\0", 2)},
                     {2, kTypeRational, 3, t.rat(49, 1) + t.rat(30, 1) + t.rat(0, 100)},
                     {3, kTypeAscii, 2, std::string("E\0", 2)},
                     {4, kTypeRational, 3, t.rat(16, 1) + t.rat(7, 1) + t.rat(2444, 100)}};
  return t.layout(dirs);
}

TEST_P(JpegExifOrder, ReadsEveryDirectoryOfAPhoto) {
  std::string file = test::JpegWithExif(photoBlock(t));
  TFullJpeg jpeg;
  jpeg.parse(file);
  ASSERT_NE(jpeg.findexif(), nullptr);
  EXPECT_EQ(jpeg.Get0IFD()->bswap, GetParam());
  EXPECT_EQ(jpeg.Findtag(271)->ReadString(), "Canon");
  EXPECT_EQ(jpeg.Get0IFD()->Findtag(256)->ReadInteger(), 0xFFFFFFFFu);
  EXPECT_EQ(jpeg.Get1IFD()->Findtag(kTagThumbnail)->tagvalue, "THUMBNAIL-BYTES!");
  // Dates are days with the time as a fraction. 44381 is 4 July 2021 counted from 30 December
  // 1899, and 13:45:30 is 49530 of 86400 seconds.
  EXPECT_DOUBLE_EQ(ImageExifDateRead(file), 44381 + (13 * 3600 + 45 * 60 + 30) / 86400.0);
  long double lat = 0, lon = 0;
  ImageGPSRead(file, lat, lon);
  EXPECT_NEAR(static_cast<double>(lat), 49.5, 1e-9);
  EXPECT_NEAR(static_cast<double>(lon), 16 + 7 / 60.0 + 24.44 / 3600, 1e-9);
}

TEST_P(JpegExifOrder, RewriteKeepsOtherSegmentsAndValues) {
  std::string file = test::JpegWithExif(photoBlock(t));
  TFullJpeg jpeg;
  jpeg.parse(file);
  jpeg.Get0IFD()->Findtag(256)->tagValueIndex = 0;
  std::string out = jpeg.build().value();

  // Everything but the Exif segment is byte for byte the same, the image data included.
  EXPECT_EQ(out.substr(0, test::kBeforeExif.size()), test::kBeforeExif);
  EXPECT_TRUE(out.ends_with(test::kAfterExif));

  TFullJpeg again;
  again.parse(out);
  TIfd* ifd0 = again.Get0IFD();
  ASSERT_NE(ifd0, nullptr);
  EXPECT_EQ(ifd0->bswap, GetParam());
  // The byte order mark follows 10 bytes of segment header: marker 2, length 2 and the 6 bytes of
  // "Exif" with two zeros.
  EXPECT_EQ(out.substr(test::kBeforeExif.size() + 10, 2), GetParam() ? "MM" : "II");
  EXPECT_EQ(ifd0->Findtag(256)->ReadInteger(), 0xFFFFFFFFu);
  EXPECT_EQ(again.Get1IFD()->Findtag(kTagThumbnail)->tagvalue, "THUMBNAIL-BYTES!");
  EXPECT_EQ(again.GetExifIFD()->Findtag(kTagMakerNote)->tagvalue, std::string(40, 'M'));
  EXPECT_EQ(ImageExifDateRead(out), ImageExifDateRead(file));
}

TEST_P(JpegExifOrder, DeletingTheMakerNoteMovesLaterData) {
  std::string file = test::JpegWithExif(photoBlock(t));
  TFullJpeg jpeg;
  jpeg.parse(file);
  // The size is compared with a rebuilt file, not with the fixture's, so that a difference in
  // layout between the two does not count. The same object is then built a second time after the
  // edit.
  std::string before = jpeg.build().value();
  jpeg.GetExifIFD()->Deletetag(kTagMakerNote);
  std::string out = jpeg.build().value();
  EXPECT_EQ(before.size() - out.size(), 52u);  // the 40 bytes of data and the 12-byte entry
  EXPECT_EQ(out.find(std::string(40, 'M')), std::string::npos);
  TFullJpeg again;
  again.parse(out);
  EXPECT_EQ(again.GetExifIFD()->Findtag(kTagMakerNote), nullptr);
  // The thumbnail is found through an offset, so reading it back whole shows that offsets were
  // worked out again for the shorter block.
  EXPECT_EQ(again.Get1IFD()->Findtag(kTagThumbnail)->tagvalue, "THUMBNAIL-BYTES!");
  EXPECT_EQ(again.Get1IFD()->Findtag(kTagThumbnailLength)->ReadInteger(), 16u);
  EXPECT_EQ(again.Findtag(271)->ReadString(), "Canon");
  long double lat = 0, lon = 0;
  ImageGPSRead(out, lat, lon);
  EXPECT_NEAR(static_cast<double>(lat), 49.5, 1e-9);
}

TEST_P(JpegExifOrder, TagsAddedToADirectoryTakeItsByteOrder) {
  std::string file = test::JpegWithExif(photoBlock(t));
  std::string out = ImageGPSWrite(file, -33.5, 151.25);
  TFullJpeg jpeg;
  jpeg.parse(out);
  // Tag 18 is not in the original GPS directory, so it was created by the write and has to take
  // over the directory's byte order. The same write also drops the maker note.
  TTag* datum = jpeg.GetGPSIFD()->Findtag(18);
  ASSERT_NE(datum, nullptr);
  EXPECT_EQ(datum->bswap, GetParam());
  TTag* altitude = jpeg.GetGPSIFD()->Findtag(6);
  EXPECT_EQ(altitude->tagvalue, t.rat(0, 1));
  EXPECT_EQ(jpeg.GetExifIFD()->Findtag(kTagMakerNote), nullptr);
  long double lat = 0, lon = 0;
  ImageGPSRead(out, lat, lon);
  EXPECT_NEAR(static_cast<double>(lat), -33.5, 1e-9);
  EXPECT_NEAR(static_cast<double>(lon), 151.25, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, JpegExifOrder, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "MM" : "II"; });

// Up to four bytes fit into the directory entry itself and are stored as given; "WGS-84" has six
// and becomes seven with its zero. "N" brings its own zero, hence the explicit length 2.
TEST(JpegExif, WriteStringAddsAZeroOnlyAfterFourBytes) {
  struct Case {
    std::string text;
    size_t stored;
  } cases[] = {{std::string("N\0", 2), 2}, {"WGS-84", 7}, {"0220", 4}};
  for (const Case& c : cases) {
    TTag tag;
    tag.tagtype = kTypeAscii;
    tag.WriteString(c.text);
    EXPECT_EQ(tag.tagvalue.size(), c.stored) << c.text;
    EXPECT_EQ(tag.taglength, c.stored);
  }
}

TEST(JpegExif, WriteGPSStoresTruncatedDegreesMinutesAndHundredthsOfSeconds) {
  struct Case {
    double value;
    uint32_t parts[6];
  } cases[] = {
      {49.5, {49, 1, 30, 1, 0, 100}}, {16.123456, {16, 1, 7, 1, 2444, 100}}, {0, {0, 1, 0, 1, 0, 100}}};
  for (bool big : {false, true}) {
    Tiff t{big};
    for (const Case& c : cases) {
      TTag tag(big);
      tag.tagtype = kTypeAscii;
      tag.WriteGPS(c.value);
      EXPECT_EQ(tag.tagtype, kTypeRational);
      EXPECT_EQ(tag.taglength, 3u);
      EXPECT_EQ(tag.tagvalue,
                t.rat(c.parts[0], c.parts[1]) + t.rat(c.parts[2], c.parts[3]) + t.rat(c.parts[4], c.parts[5]))
          << c.value;
    }
  }
  TTag tag;
  tag.WriteGPS(16.123456);
  EXPECT_NEAR(tag.ReadGPS(), 16 + 7 / 60.0 + 24.44 / 3600, 1e-12);
  // Cutting off instead of rounding makes the value read back slightly smaller: 24.44 seconds
  // instead of 24.4416.
  EXPECT_LT(tag.ReadGPS(), 16.123456);
}

TEST(JpegExif, FloatToFractionAndRationals) {
  struct Case {
    int64_t n;
    double x;
    int64_t num, den;
  } cases[] = {{10000, 72, 72, 1},     {10000, 0.5, 1, 2},
               {10000, 1.0 / 3, 1, 3}, {100, 3.14159265358, 311, 99},
               {1, 0.25, 1, 4},        {10000, 0.000001, 1, 10000}};
  for (const Case& c : cases) {
    int64_t num = 0, den = 0;
    floattofrac(c.n, c.x, num, den);
    EXPECT_EQ(num, c.num) << c.x;
    EXPECT_EQ(den, c.den) << c.x;
  }
  TTag tag;
  tag.tagtype = kTypeRational;
  tag.WriteFloat(2.5);
  EXPECT_DOUBLE_EQ(tag.ReadFloat(), 2.5);
  // 1.239 over 100 is cut to 123/100, not rounded to 124/100. The zero denominator below must read
  // as 0 instead of being divided by.
  tag.WriteFloatDenom(1.239, 100);
  EXPECT_DOUBLE_EQ(tag.ReadFloat(), 1.23);
  tag.tagvalue = Tiff{false}.rat(5, 0);
  EXPECT_EQ(tag.ReadFloat(), 0);
}

TEST(JpegExif, CaptureDateInAnotherFormReadsZero) {
  // Only the first text has the form and the ranges of a capture date. Wrong separators, month 13,
  // the blanks of an unset date and an empty text all read as 0.
  for (const char* text :
       {"2021:07:04 13:45:30", "2021-07-04", "2021:13:04 13:45:30", "    :  :     :  :  ", ""}) {
    TTag tag;
    tag.tagtype = kTypeAscii;
    tag.WriteString(text);
    if (std::string(text) == "2021:07:04 13:45:30")
      EXPECT_GT(tag.ReadDateTime(), 0);
    else
      EXPECT_EQ(tag.ReadDateTime(), 0) << text;
  }
  TTag tag;
  tag.WriteDateTime(44381.5);
  EXPECT_EQ(tag.ReadString(), "2021:07:04 12:00:00");
  EXPECT_EQ(tag.tagvalue.size(), 20u);
}

TEST(JpegExif, JpegWithoutExifGetsItFirstInTheFile) {
  std::string plain = test::kBeforeExif + test::kAfterExif;
  std::string out = ImageGPSWrite(plain, 49.5, 16.123456);
  TFullJpeg jpeg;
  jpeg.parse(out);
  ASSERT_GE(jpeg.sections().size(), 2u);
  // The new segment stands in front of the sections the file already had.
  EXPECT_EQ(jpeg.sections()[0].get(), jpeg.findexif());
  std::vector<uint16_t> ifd0, exif, gps;
  for (const auto& tag : jpeg.Get0IFD()->Tags)
    ifd0.push_back(tag->tag);
  for (const auto& tag : jpeg.GetExifIFD()->Tags)
    exif.push_back(tag->tag);
  for (const auto& tag : jpeg.GetGPSIFD()->Tags)
    gps.push_back(tag->tag);
  // The tags are compared in the order they have in the block, so moving one fails just as a
  // missing one does.
  EXPECT_EQ(ifd0, (std::vector<uint16_t>{282, 283, 296, 34665, 34853}));
  EXPECT_EQ(exif, (std::vector<uint16_t>{36864, 40960, 40961}));
  EXPECT_EQ(gps, (std::vector<uint16_t>{0, 18, 1, 2, 3, 4, 5, 6}));
  EXPECT_FALSE(jpeg.Get0IFD()->bswap);
  EXPECT_EQ(jpeg.GetExifIFD()->Findtag(40961)->ReadInteger(), 65535u);
  EXPECT_EQ(ImageExifRemove(out), plain);
}

TEST(JpegExif, OtherDataIsLeftAlone) {
  const std::string png = "\x89PNG\r\n\x1a\n0000";
  EXPECT_EQ(ImageGPSWrite(png, 1, 2), png);
  EXPECT_EQ(ImageExifRemove(png), png);
  EXPECT_EQ(ImageExifDateRead(png), 0);
  long double x = 5, y = 5;
  ImageGPSRead(png, x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  TFullJpeg jpeg;
  jpeg.parse(png);
  EXPECT_TRUE(jpeg.sections().empty());
  // Data without a JPEG start marker leaves no sections, and building from none gives the bare
  // start marker.
  EXPECT_EQ(jpeg.build().value(), "\xFF\xD8");
}

TEST(JpegExif, FillBytesAndEntropyDataAreNotSegments) {
  // FF FF fill before a marker; inside the scan data an FF E1 "Exif" that must stay image data.
  std::string scan = std::string("\x01\x02\xFF\x00\xFF\xE1\x00\x10", 8) + "Exif" + std::string("\0\0MM", 4) +
                     std::string("\xFF\xD9", 2);
  std::string file = std::string("\xFF\xD8\xFF\xFF\xFF\xE0\x00\x04JF", 10) +
                     std::string("\xFF\xDA\x00\x04\x01\x00", 6) + scan;
  TFullJpeg jpeg;
  jpeg.parse(file);
  // The sections are the FF E0 segment, the scan header FF DA and the image data up to the end of
  // the file. Once the scan begins, markers inside it must no longer start a segment.
  ASSERT_EQ(jpeg.sections().size(), 3u);
  EXPECT_EQ(jpeg.findexif(), nullptr);
  EXPECT_EQ(jpeg.sections()[2]->SectionData, scan);
  // The fill bytes are dropped, everything else is kept.
  EXPECT_EQ(jpeg.build().value(), std::string("\xFF\xD8\xFF\xE0\x00\x04JF", 8) + file.substr(10));
}

TEST(JpegExif, IgnoreExifKeepsTheSegmentAsItStands) {
  std::string file = test::JpegWithExif(photoBlock(Tiff{true}));
  TFullJpeg jpeg;
  // Has to be set before parse, which is where the Exif segment is taken apart.
  jpeg.IgnoreExif = true;
  jpeg.parse(file);
  EXPECT_EQ(jpeg.findexif(), nullptr);
  EXPECT_EQ(jpeg.build().value(), file);
}

TEST(JpegExif, HostileBlocksEndTheReading) {
  for (bool big : {false, true}) {
    Tiff t{big};
    std::vector<std::pair<const char*, std::string>> blocks;
    {
      std::vector<test::Dir> d(1);
      d[0].entries = {{271, kTypeAscii, 2, std::string("A\0", 2)}};
      d[0].next = 0;  // IFD0 chains to itself
      blocks.emplace_back("chain loop", t.layout(d));
    }
    {
      std::vector<test::Dir> d(2);
      d[0].entries = {{kTagExifIFD, kTypeLong, 1, {}, 1}};
      // Directory 1 points back to IFD0 and to itself, and its chain leads to IFD0 again, so
      // following any of the three without remembering visited directories would not end.
      d[1].entries = {{kTagGPSIFD, kTypeLong, 1, {}, 0}, {kTagInteropIFD, kTypeLong, 1, {}, 1}};
      d[1].next = 0;
      blocks.emplace_back("pointer loop", t.layout(d));
    }
    {
      std::vector<test::Dir> d(1);
      // 0x20000001 rationals: count times size overflows 32 bits to 8 bytes.
      d[0].entries = {{2, kTypeRational, 0x20000001u, t.u32(8)}, {271, kTypeAscii, 0xFFFFFFFFu, t.u32(0)}};
      d[0].entries[0].rawField = d[0].entries[1].rawField = true;
      blocks.emplace_back("huge counts", t.layout(d));
    }
    {
      std::string b = t.layout({test::Dir{}});
      // Offset 8 is where IFD0 starts, right behind the 8-byte TIFF header, and its first two
      // bytes are the number of entries.
      b.replace(8, 2, t.u16(65535));  // 65535 entries announced, none there
      blocks.emplace_back("entry count", b);
    }
    {
      std::vector<test::Dir> d(1);
      // Two of the three offsets lead back to IFD0 at 8, and the middle one lies far past the end
      // of the block.
      d[0].entries = {{kTagSubIFDs, kTypeLong, 3, t.u32(8) + t.u32(0xFFFFFFF0u) + t.u32(8)},
                      {kTagThumbnail, kTypeLong, 1, t.u32(0xFFFFFFF0u)},
                      {kTagThumbnailLength, kTypeShort, 1, t.u16(4)}};
      d[0].entries[1].rawField = true;
      blocks.emplace_back("bad offsets", t.layout(d));
    }
    for (const auto& [name, block] : blocks) {
      std::string file = test::JpegWithExif(block);
      // Every truncation of the file too.
      for (size_t cut = file.size(); cut > 0; cut -= std::max<size_t>(1, cut / 16)) {
        TFullJpeg jpeg;
        jpeg.parse(file.substr(0, cut));
        std::optional<std::string> out = jpeg.build();
        ASSERT_TRUE(out.has_value()) << name;
        TFullJpeg again;
        again.parse(*out);
        // The result is not looked at: writing a position into a damaged file merely has to come
        // to an end.
        ImageGPSWrite(file.substr(0, cut), 1, 2);
      }
      TFullJpeg jpeg;
      jpeg.parse(file);
      ASSERT_NE(jpeg.Get0IFD(), nullptr) << name;
      EXPECT_EQ(jpeg.Findtag(999), nullptr) << name;
    }
  }
}

// IFD0 with a maker and a GPS pointer whose directory cannot be read: past the end of the block, or back at
// IFD0 itself. Writing a position must neither crash nor keep the broken pointer.
TEST(JpegExif, ADamagedGpsPointerGetsANewDirectory) {
  for (bool big : {false, true}) {
    Tiff t{big};
    for (uint32_t target : {0x1000u, 8u, 0xFFFFFFFFu}) {
      std::vector<test::Dir> d(1);
      d[0].entries = {{271, kTypeAscii, 2, std::string("A\0", 2)}, {kTagGPSIFD, kTypeLong, 1, t.u32(target)}};
      d[0].entries[1].rawField = true;
      // Takes the bare Exif segment out of the fixture's file: marker and length 4, "Exif" with
      // zeros 6, TIFF header 8, and a directory of 2 + 2 * 12 + 4 = 30 bytes. With the start and
      // end markers, 2 bytes each, that makes 52.
      const std::string app1 = test::JpegWithExif(t.layout(d)).substr(20, 4 + 6 + 8 + 30);
      const std::string file = std::string("\xFF\xD8", 2) + app1 + std::string("\xFF\xD9", 2);
      SCOPED_TRACE(testing::Message() << "big " << big << " target " << target);
      ASSERT_EQ(file.size(), 52u);  // the size of the file that ended the program
      std::string out = ImageGPSWrite(file, -33.5, 151.25);
      long double x = 0, y = 0;
      ImageGPSRead(out, x, y);
      EXPECT_NEAR(static_cast<double>(x), -33.5, 1e-6);
      EXPECT_NEAR(static_cast<double>(y), 151.25, 1e-6);
      TFullJpeg jpeg;
      jpeg.parse(out);
      ASSERT_NE(jpeg.Get0IFD(), nullptr);
      EXPECT_EQ(jpeg.Get0IFD()->Findtag(271)->ReadString(), "A");
      EXPECT_EQ(jpeg.Get0IFD()->bswap, big);
    }
  }
}

// Entries of overlapping directories that all point at one large value: a small block must not become
// gigabytes of copies. What is read stays within a few times the block.
TEST(JpegExif, OverlappingValuesAreReadWithinABudget) {
  Tiff t{false};
  std::vector<test::Dir> d(1);
  // Each entry claims the same 40000 bytes from offset 8, so copying them all would take 4000 *
  // 40000 = 160 million bytes from one small block.
  for (int i = 0; i < 4000; ++i)
    d[0].entries.push_back({kTagThumbnail, kTypeUndefined, 40000, t.u32(8)});
  for (auto& e : d[0].entries)
    e.rawField = true;
  std::string block = t.layout(d) + std::string(40000, 'v');
  // The cut to 65000 keeps the block within what a segment's two-byte length can express. The
  // claimed range ends at 40008, so it still lies inside and the values cannot be refused for
  // their position.
  const std::string file = test::JpegWithExif(block.substr(0, 65000));
  TFullJpeg jpeg;
  jpeg.parse(file);
  ASSERT_NE(jpeg.Get0IFD(), nullptr);
  size_t bytes = 0;
  for (const auto& tag : jpeg.Get0IFD()->Tags)
    bytes += tag->tagvalue.size();
  // 5 * 65000 = 325000 bytes leave room for eight of the large values. The directory must not come
  // out empty either, so entries are read until the budget is used up.
  EXPECT_LE(bytes, 5u * 65000);
  EXPECT_FALSE(jpeg.Get0IFD()->Tags.empty());
}

// The kept seeds (photos and inputs that once crashed): each is read, written and stripped; a written
// position reads back.
TEST(JpegExif, KeptSeedsAreReadAndWritten) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(test::SourceDir() / "tests/fixtures/jpeg")) {
    if (entry.path().extension() != ".jpg")
      continue;
    ++files;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string file = test::ReadFileBytes(entry.path());
    long double x = 0, y = 0;
    ImageGPSRead(file, x, y);
    ImageExifDateRead(file);
    const std::string out = ImageGPSWrite(file, 12.25, -7.5);
    ImageGPSRead(out, x, y);
    EXPECT_NEAR(static_cast<double>(x), 12.25, 1e-6);
    EXPECT_NEAR(static_cast<double>(y), -7.5, 1e-6);
    TFullJpeg stripped;
    stripped.parse(ImageExifRemove(out));
    EXPECT_EQ(stripped.findexif(), nullptr);
  }
  // Guards against a folder with no seeds, with which the loop would check nothing and still pass.
  EXPECT_GE(files, 4);
}

// Other pointers whose directory was refused are left out of the rebuilt block rather than pointing at
// whatever lies at their old offset in the new layout.
TEST(JpegExif, UnreadablePointersAreNotWrittenBack) {
  Tiff t{false};
  std::vector<test::Dir> d(1);
  // The Exif pointer and both sub-directory offsets lead back to IFD0 at 8, and 0x7000 lies past
  // the end. raw fields put the numbers into the entries unchanged; the two LONGs need 8 bytes and
  // are stored outside the entry.
  d[0].entries = {{kTagExifIFD, kTypeLong, 1, t.u32(8)},
                  {kTagInteropIFD, kTypeLong, 1, t.u32(0x7000)},
                  {kTagSubIFDs, kTypeLong, 2, t.u32(8) + t.u32(8)},
                  {271, kTypeAscii, 2, std::string("B\0", 2)}};
  d[0].entries[0].rawField = d[0].entries[1].rawField = true;
  const std::string file = test::JpegWithExif(t.layout(d));
  TFullJpeg jpeg;
  jpeg.parse(file);
  // Parsing keeps all four tags in memory. It is build that leaves out the pointers without a
  // directory, so just tag 271 is left after the second parse.
  ASSERT_EQ(jpeg.Get0IFD()->Tags.size(), 4u);
  TFullJpeg again;
  again.parse(jpeg.build().value());
  std::vector<uint16_t> tags;
  for (const auto& tag : again.Get0IFD()->Tags)
    tags.push_back(tag->tag);
  EXPECT_EQ(tags, std::vector<uint16_t>{271});
  EXPECT_EQ(ImageExifDateRead(file), 0);
  EXPECT_NE(ImageExifRemove(file), file);
}

TEST(JpegExif, ABlockTooLargeForASegmentLeavesThePhotoAsItWas) {
  Tiff t{false};
  std::vector<test::Dir> d(1);
  // A segment's length is at most 65535, including its own 2 bytes and the 6 of the Exif header,
  // which leaves 65527 for the block. This one takes 8 + 18 + 65400 = 65426, so it fits, but a GPS
  // directory on top does not.
  d[0].entries = {{270, kTypeAscii, 65400, std::string(65399, 'd') + '\0'}};
  std::string file = test::JpegWithExif(t.layout(d));
  TFullJpeg jpeg;
  jpeg.parse(file);
  ASSERT_NE(jpeg.findexif(), nullptr);
  EXPECT_TRUE(jpeg.build().has_value());
  // Compared inside EXPECT_TRUE, so a failure does not print two strings of 65 KB.
  EXPECT_TRUE(ImageGPSWrite(file, 49.5, 16.5) == file);
  jpeg.Get0IFD()->Findtag(270)->WriteString(std::string(65500, 'd'));
  EXPECT_FALSE(jpeg.build().has_value());
  // When the block does not fit, buildfile reports failure and must not leave a file behind.
  EXPECT_FALSE(jpeg.buildfile(std::filesystem::temp_directory_path() / "hx_never_written.jpg"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::temp_directory_path() / "hx_never_written.jpg"));
}

// exiftool (Debian's libimage-exiftool-perl) reads what was written.
TEST(JpegExif, ExiftoolReadsTheWrittenPosition) {
  if (std::system("exiftool -ver >/dev/null 2>&1") != 0)
    FAIL() << "exiftool is not installed (scripts/packages.txt lists libimage-exiftool-perl)";
  for (bool big : {false, true}) {
    auto path = std::filesystem::temp_directory_path() / (big ? "hx_exif_mm.jpg" : "hx_exif_ii.jpg");
    {
      // The inner block closes the file, so that all bytes are on disk before exiftool opens it.
      std::ofstream out(path, std::ios::binary);
      out << ImageGPSWrite(test::JpegWithExif(photoBlock(Tiff{big})), -33.5, 151.25);
    }
    std::string cmd =
        "exiftool -q -q -n -s3 -GPSLatitude -GPSLongitude -GPSMapDatum -Make -ThumbnailLength "
        "-DateTimeOriginal -ExifByteOrder -Warning " +
        path.string();
    // The pipe is closed by pclose on leaving the scope, also when the assertion returns early.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::string text;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, pipe.get()))
      text.append(buf, n);
    EXPECT_EQ(text, std::string("-33.5\n151.25\nWGS-84\nCanon\n16\n2021:07:04 13:45:30\n") +
                        (big ? "MM\n" : "II\n"));
    std::filesystem::remove(path);
  }
}

}  // namespace
}  // namespace hx
