#pragma once

// What one import runs with, handed from the file import down to every record instead of read from globals:
// the readers of other kinds of files plugged in, whether the file is read ahead on threads of its own, and
// the name of the file being imported.

#include <cstddef>
#include <functional>
#include <string>

namespace hx {

struct TXmlNode;
struct TParseRec;

// Readers of other kinds of import plug in here. Each slot is optional: an empty one reads nothing (the file
// or record is then left out as an unknown one). They are called on the importing thread, inside the file's
// savepoint, with the result window (InfoForm) open for their counts and warnings.
struct TImportReaders {
  // An HTML file, tried as a waymark list page, then as a single waymark page: true when the reader
  // recognised the page and stored it.
  std::function<bool(const std::string& file)> waymarkListPage;
  std::function<bool(const std::string& file)> waymarkPage;
  // A TXT file of field notes: false when it failed (reported).
  std::function<bool(const std::string& file)> fieldNotes;
  // A record of a "WaymarkDataSet" XML file; fileName is the imported file's name.
  std::function<void(const TXmlNode& waymark, const std::string& fileName)> waymarkDataSet;
  // A GPX point whose symbol is "Waymark" and whose name is a waymark code, with what was read of the point.
  std::function<void(const TXmlNode& wpt, TParseRec& rec, const std::string& fileName)> gpxWaymark;
};

// How an import runs, chosen by whoever starts it.
struct TImportOptions {
  // The readers plugged in; none: every slot is empty.
  const TImportReaders* readers = nullptr;
  // On: an XML file is parsed on threads of its own, its records prepared (and their texts packed) there,
  // while the importing thread stores them in file order; off: all of it on the importing thread. Both store
  // the same.
  bool readAhead = true;
  // A cache's logs beyond this many are taken out of its record while the file is read, kept aside on disk
  // and stored in batches of this many, so that memory stays bounded whatever one record holds. Stored the
  // same.
  size_t logBatch = 4096;

  const TImportReaders& Readers() const {
    static const TImportReaders kNone;
    return readers ? *readers : kNone;
  }
};

// One file's import: its options, and the file's name (without folder), which every cache written gets as
// its tag "import".
struct TImportContext {
  TImportOptions options;
  std::string fileName;
};

}  // namespace hx
