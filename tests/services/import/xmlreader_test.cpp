#include "services/import/xmlreader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tempenv.h"

namespace hx::test {
namespace {

// What the consumer saw of one handed-over node.
struct Seen {
  std::string path;
  std::string text;
  size_t children = 0;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << s.path << " '" << s.text << "' " << s.children;
}

std::string records(int n, int from = 0) {
  std::string out;
  for (int i = from; i < from + n; ++i)
    out += "<wpt n=\"" + std::to_string(i) + "\"><name>R" + std::to_string(i) + "</name><x><y/></x></wpt>";
  return out;
}

class ThreadedReaderTest : public ::testing::Test {
 protected:
  std::string write(const std::string& content) { return env_.writeFile("in.gpx", content).string(); }
  TempEnv env_;
};

TEST_F(ThreadedReaderTest, HandsOverRecordsAndOuterElementsInDocumentOrder) {
  // A record nested in a record is handed over on its own and stays in the outer one emptied, as the
  // synchronous reader's consumer leaves it.
  std::string file = write(
      "<gpx><metadata><name>Q</name></metadata>" + records(2) +
      "<wpt n=\"outer\"><name>O</name><wpt n=\"inner\"><name>I</name></wpt></wpt><trailer>t</trailer></gpx>");
  TXmlStreamReader reader;
  reader.onBegin = [&](TXmlNode& node) {
    if (node.name == "gpx")
      reader.recordTag = "wpt";
  };
  std::vector<Seen> seen;
  std::vector<size_t> innerChildren;
  reader.onEnd = [&](TXmlNode& node, int64_t position, int64_t size) {
    EXPECT_GT(position, 0);
    EXPECT_GT(size, 0);
    seen.push_back({node.path(), node.text, node.children.size()});
    if (node.attr("n") && *node.attr("n") == "outer")
      for (const auto& c : node.children)
        if (c->name == "wpt")
          innerChildren.push_back(c->children.size() + c->attrs.size());
  };
  reader.ReadFileThreaded(file);
  std::vector<Seen> expected = {
      {"gpx\\metadata\\name", "Q", 0},
      {"gpx\\metadata", "", 0},
      {"gpx\\wpt", "", 2},
      {"gpx\\wpt", "", 2},
      {"gpx\\wpt\\wpt", "", 1},
      {"gpx\\wpt", "", 2},
      {"gpx\\trailer", "t", 0},
      {"gpx", "", 0},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(innerChildren, std::vector<size_t>{0});
}

TEST_F(ThreadedReaderTest, PrepareRunsAheadOnAThreadOfItsOwnAndItsWorkArrives) {
  struct Mark : TXmlPrepared {
    std::thread::id by;
  };
  std::string file = write("<gpx>" + records(200) + "</gpx>");
  TXmlStreamReader reader;
  reader.recordTag = "wpt";
  std::thread::id readingThread;
  reader.onBegin = [&](TXmlNode& node) {
    if (node.name == "gpx")  // before any record: nothing else is running then
      readingThread = std::this_thread::get_id();
  };
  reader.onPrepare = [&](TXmlNode& node) {
    EXPECT_NE(std::this_thread::get_id(), readingThread);
    auto m = std::make_unique<Mark>();
    m->by = std::this_thread::get_id();
    node.children.front()->prepared = std::move(m);
  };
  int n = 0;
  reader.onEnd = [&](TXmlNode& node, int64_t, int64_t) {
    if (node.name != "wpt")
      return;
    ASSERT_EQ(*node.attr("n"), std::to_string(n++));
    auto* m = dynamic_cast<Mark*>(node.children.front()->prepared.get());
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m->by, std::this_thread::get_id());
  };
  reader.ReadFileThreaded(file);
  EXPECT_EQ(n, 200);
}

// Each failure case with and without a preparing stage (two threads or three).
const std::function<void(TXmlNode&)> kWithoutPrepare, kWithPrepare = [](TXmlNode&) {};

TEST_F(ThreadedReaderTest, ReaderErrorComesAfterEveryRecordBeforeIt) {
  // More records than the queue holds, then a broken tag.
  std::string file = write("<gpx>" + records(300) + "<wpt></gpx>");
  for (const auto& prepare : {kWithoutPrepare, kWithPrepare}) {
    TXmlStreamReader reader;
    reader.recordTag = "wpt";
    reader.onPrepare = prepare;
    int n = 0;
    reader.onEnd = [&](TXmlNode& node, int64_t, int64_t) { n += node.name == "wpt"; };
    EXPECT_THROW(reader.ReadFileThreaded(file), EXmlError);
    EXPECT_EQ(n, 300);
    EXPECT_THROW(reader.ReadFileThreaded(env_.path("missing.gpx").string()), EXmlError);
  }
}

TEST_F(ThreadedReaderTest, ConsumerFailureStopsTheOtherThreads) {
  // The reading thread is blocked on a full queue when the consumer gives up: it must end, not hang.
  std::string file = write("<gpx>" + records(5000) + "</gpx>");
  for (const auto& prepare : {kWithoutPrepare, kWithPrepare}) {
    TXmlStreamReader reader;
    reader.recordTag = "wpt";
    reader.onPrepare = prepare;
    int n = 0;
    reader.onEnd = [&](TXmlNode& node, int64_t, int64_t) {
      if (node.name == "wpt" && ++n == 3)
        throw std::runtime_error("database full");
    };
    try {
      reader.ReadFileThreaded(file);
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "database full");
    }
    EXPECT_EQ(n, 3);
  }
}

TEST_F(ThreadedReaderTest, PrepareFailureComesAfterEveryRecordBeforeIt) {
  std::string file = write("<gpx>" + records(1000) + "</gpx>");
  for (int failAt : {0, 1, 200, 999}) {
    TXmlStreamReader reader;
    reader.recordTag = "wpt";
    reader.onPrepare = [&](TXmlNode& node) {
      if (*node.attr("n") == std::to_string(failAt))
        throw std::runtime_error("cannot prepare");
    };
    std::vector<int> seen;
    reader.onEnd = [&](TXmlNode& node, int64_t, int64_t) {
      if (node.name == "wpt")
        seen.push_back(std::stoi(*node.attr("n")));
    };
    try {
      reader.ReadFileThreaded(file);
      ADD_FAILURE() << "no exception at " << failAt;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "cannot prepare");
    }
    ASSERT_EQ(seen.size(), static_cast<size_t>(failAt));
    for (int i = 0; i < failAt; ++i)
      ASSERT_EQ(seen[static_cast<size_t>(i)], i);
  }
}

TEST_F(ThreadedReaderTest, FilesAtTheEdgesOfTheReadBlocks) {
  // Files of one whole read block and one byte either side (the last read then gets nothing or one byte),
  // and what is not a readable file.
  for (size_t size : {size_t{256} << 10, (size_t{256} << 10) - 1, (size_t{256} << 10) + 1}) {
    std::string head = "<gpx>" + records(3) + "<!--";
    std::string tail = "--></gpx>";
    std::string content = head + std::string(size - head.size() - tail.size(), 'x') + tail;
    std::string file = write(content);
    for (bool threaded : {false, true}) {
      TXmlStreamReader reader;
      reader.recordTag = "wpt";
      int n = 0;
      reader.onEnd = [&](TXmlNode& node, int64_t, int64_t size) {
        n += node.name == "wpt";
        EXPECT_EQ(size, static_cast<int64_t>(content.size()));
      };
      threaded ? reader.ReadFileThreaded(file) : reader.ReadFile(file);
      EXPECT_EQ(n, 3) << size;
    }
  }
  TXmlStreamReader reader;
  EXPECT_THROW(reader.ReadFile(env_.root().string()), EXmlError);
  EXPECT_THROW(reader.ReadFileThreaded(env_.root().string()), EXmlError);
}

// ----- records rebuilt in the nodes of earlier ones

// A record as written, to compare with what the reader made of it.
struct Model {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::string text;
  std::vector<Model> children;
};

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text)
    out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '"' ? "&quot;" : std::string(1, c);
  return out;
}

std::string xmlOf(const Model& m) {
  std::string out = "<" + m.name;
  for (const auto& [k, v] : m.attrs)
    out += " " + k + "=\"" + escaped(v) + "\"";
  out += ">" + escaped(m.text);
  for (const Model& c : m.children)
    out += xmlOf(c);
  return out + "</" + m.name + ">";
}

const Model& node(const Model& m) {
  return m;
}
const TXmlNode& node(const std::unique_ptr<TXmlNode>& n) {
  return *n;
}

// name[attributes]{text}(children): the form in which records are compared.
template <typename Node>
std::string describe(const Node& n) {
  std::string out = n.name + "[";
  for (const auto& [k, v] : n.attrs)
    out += k + "=" + v + ";";
  out += "]{" + n.text + "}(";
  for (const auto& c : n.children)
    out += describe(node(c));
  return out + ")";
}

std::string dump(const Model& m) {
  return describe(m);
}

// The same form for a node, with what must hold of every node of a handed-over record.
std::string dump(const TXmlNode& n) {
  std::string out = n.name + "[";
  for (const auto& [k, v] : n.attrs)
    out += k + "=" + v + ";";
  out += "]{" + n.text + "}(";
  for (const auto& c : n.children) {
    EXPECT_EQ(c->parent, &n);
    out += dump(*c);
  }
  EXPECT_EQ(n.nameKey, TXmlNode::NameKey(n.name));
  EXPECT_EQ(n.hadChild, !n.children.empty());
  return out + ")";
}

// Records of changing shapes: more and fewer children, attributes and text than the one before, long texts
// and attribute values, and two records larger than a reused record may be.
std::vector<Model> shapes(int n) {
  std::mt19937 rng(7);
  auto pick = [&](int k) { return static_cast<int>(rng() % static_cast<unsigned>(k)); };
  auto text = [&] {
    static const std::string words[] = {"", "a", "x & y", "text < 20 chars", std::string(40, 'w')};
    return pick(8) == 0 ? std::string(static_cast<size_t>(300 + pick(1000)), 'L') : words[pick(5)];
  };
  std::function<Model(int)> node = [&](int depth) {
    static const char* names[] = {"name", "groundspeak:log", "groundspeak:text", "desc", "x"};
    Model m{names[pick(5)], {}, text(), {}};
    for (int a = pick(4); a > 0; --a)
      m.attrs.emplace_back("a" + std::to_string(a), text());
    if (depth < 4)
      for (int c = pick(7 - depth); c > 0; --c)
        m.children.push_back(node(depth + 1));
    return m;
  };
  std::vector<Model> out;
  for (int i = 0; i < n; ++i) {
    Model r = node(0);
    r.name = "wpt";
    r.attrs.insert(r.attrs.begin(), {"n", std::to_string(i)});
    if (i == n / 3)
      r.children.push_back({"big", {}, std::string(300 << 10, 'B'), {}});
    if (i == n / 2)
      r.children.insert(r.children.end(), 5000, Model{"many", {}, "m", {}});
    out.push_back(std::move(r));
  }
  return out;
}

TEST_F(ThreadedReaderTest, RecordsOfChangingShapesArriveWhole) {
  std::vector<Model> models = shapes(300);
  std::string content = "<gpx>";
  std::vector<std::string> expected;
  for (const Model& m : models) {
    content += xmlOf(m) + "<between>b</between>";
    expected.push_back(dump(m));
  }
  content += "</gpx>";
  std::string file = write(content);

  // The work done ahead marks even records and their first children with the record's number; no mark may
  // be left on another record's nodes.
  struct Mark : TXmlPrepared {
    explicit Mark(std::string number) : n(std::move(number)) {}
    std::string n;
  };
  auto prepare = [](TXmlNode& record) {
    const std::string& n = *record.attr("n");
    if (std::stoi(n) % 2)
      return;
    record.NoteChildNames();
    record.prepared = std::make_unique<Mark>(n);
    if (!record.children.empty())
      record.children.front()->prepared = std::make_unique<Mark>(n);
  };
  enum Path { kBytes, kFile, kThreaded, kThreadedPrepared };
  for (Path path : {kBytes, kFile, kThreaded, kThreadedPrepared}) {
    // Half the paths name the record tag when the first record begins, half at the document element.
    for (bool tagAtRecord : {false, true}) {
      SCOPED_TRACE(testing::Message() << "path " << path << (tagAtRecord ? " tag at record" : ""));
      TXmlStreamReader reader;
      // Once records are parsed side by side, the begin hook may only read.
      reader.onBegin = [&](TXmlNode& node) {
        if (reader.recordTag.empty() && node.name == (tagAtRecord ? "wpt" : "gpx"))
          reader.recordTag = "wpt";
      };
      if (path == kThreadedPrepared)
        reader.onPrepare = prepare;
      std::vector<std::string> seen;
      int between = 0;
      reader.onEnd = [&](TXmlNode& node, int64_t, int64_t) {
        between += node.name == "between" && node.text == "b";
        if (node.name != "wpt")
          return;
        seen.push_back(dump(node));
        EXPECT_EQ(node.path(), "gpx\\wpt");
        bool marked = path == kThreadedPrepared && std::stoi(*node.attr("n")) % 2 == 0;
        std::function<void(const TXmlNode&, bool)> marks = [&](const TXmlNode& n, bool expectMark) {
          const auto* m = dynamic_cast<const Mark*>(n.prepared.get());
          EXPECT_EQ(m != nullptr, expectMark) << *node.attr("n");
          if (m) {
            EXPECT_EQ(m->n, *node.attr("n"));
          }
          for (size_t i = 0; i < n.children.size(); ++i)
            marks(*n.children[i], marked && &n == &node && i == 0);
        };
        marks(node, marked);
        // Child names are noted on the marked records only: a node reused from a marked one starts over.
        std::function<void(const TXmlNode&)> names = [&](const TXmlNode& n) {
          uint64_t expected = 0;
          for (const auto& c : n.children) {
            expected |= marked ? uint64_t{1} << (c->nameKey % 64) : 0;
            names(*c);
          }
          EXPECT_EQ(n.childNames, expected) << *node.attr("n") << " " << n.name;
        };
        names(node);
      };
      if (path == kBytes)
        reader.ReadBytes(content);
      else if (path == kFile)
        reader.ReadFile(file);
      else
        reader.ReadFileThreaded(file);
      ASSERT_EQ(seen.size(), expected.size());
      for (size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], expected[i]) << "record " << i;
      EXPECT_EQ(between, 300);
    }
  }
}

// ----- records parsed in parts on several threads

namespace parts {

// The record tag: named before the reading for GPX files (so that a document element can be a record), at the
// document element for others, as the importer does.
void nameRecords(TXmlStreamReader& reader, const std::string& file) {
  if (!file.ends_with(".loc"))
    reader.recordTag = "wpt";
  reader.onBegin = [&reader](TXmlNode& node) {
    if (reader.recordTag.empty() && node.name == "loc")
      reader.recordTag = "waypoint";
  };
}

// Everything a consumer sees of a threaded read: each handed-over node with its position and ancestors, and
// the error that ended the read.
struct Outcome {
  std::vector<std::string> seen;
  std::string error;
};

Outcome readThreaded(const std::string& file, int threads, size_t bytes, bool prepare = false) {
  Outcome o;
  TXmlStreamReader reader;
  reader.parseThreads = threads;
  reader.parseBytes = bytes;
  nameRecords(reader, file);
  if (prepare)
    reader.onPrepare = [](TXmlNode& record) { record.text += "+"; };
  reader.onEnd = [&](TXmlNode& node, int64_t position, int64_t) {
    o.seen.push_back(std::to_string(position) + " " + node.path() + " " + describe(node));
  };
  try {
    reader.ReadFileThreaded(file);
  } catch (const EXmlError& e) {
    o.error = e.what();
  }
  return o;
}

// The message of a read in one pass on the calling thread.
std::string serialError(const std::string& file) {
  TXmlStreamReader reader;
  nameRecords(reader, file);
  try {
    reader.ReadFile(file);
  } catch (const EXmlError& e) {
    return e.what();
  }
  return "";
}

// Reads the file in parts of many sizes (a part per record and less, records cut at every edge) and on one
// thread; the consumer must see the same.
void expectSameInParts(const std::string& file, const std::string& label) {
  SCOPED_TRACE(label);
  Outcome one = readThreaded(file, 1, 0), onePrepared = readThreaded(file, 1, 0, true);
  EXPECT_EQ(one.error, serialError(file));
  for (size_t bytes : {1, 7, 40, 100, 333, 1000, 4096, 0})
    for (int threads : {2, 4}) {
      // With a preparing stage at one size: it sees every record once, before the consumer.
      bool prepare = bytes == 100;
      Outcome many = readThreaded(file, threads, bytes, prepare);
      const Outcome& expected = prepare ? onePrepared : one;
      ASSERT_EQ(many.seen, expected.seen) << "bytes " << bytes << " threads " << threads;
      ASSERT_EQ(many.error, expected.error) << "bytes " << bytes << " threads " << threads;
    }
}

}  // namespace parts

TEST_F(ThreadedReaderTest, RealFilesReadInPartsAsInOnePass) {
  for (const char* name : {"GC7FA4.gpx", "GCGCA8.gpx", "geocaching.gpx", "geocaching.loc", "gl.loc"}) {
    std::filesystem::path p = SourceDir() / "tests/fixtures/gpsbabel" / name;
    parts::expectSameInParts(p.string(), name);
  }
}

TEST_F(ThreadedReaderTest, CutsThatAreNoRecordStartsAreReadInOnePass) {
  const std::string r = records(3);
  const struct {
    const char* label;
    std::string content;
  } cases[] = {
      {"single record", "<gpx><wpt n=\"1\"><name>a</name></wpt></gpx>"},
      {"empty records", "<gpx><wpt/><wpt\n/><wpt\t></wpt><wptx/><wpt>t</wpt></gpx>"},
      {"comment between records", "<gpx>" + r + "<!-- <wpt a=\"1\"> -->" + r + "</gpx>"},
      {"comment in a record", "<gpx>" + r + "<wpt><!-- <wpt> <wpt/> --><name>c</name></wpt>" + r + "</gpx>"},
      {"cdata in a record", "<gpx>" + r + "<wpt><desc><![CDATA[<wpt><wpt>]]></desc></wpt>" + r + "</gpx>"},
      {"instruction", "<gpx>" + r + "<?pi <wpt ?><wpt><?x <wpt>?></wpt>" + r + "</gpx>"},
      {"nested records",
       "<gpx>" + r + "<wpt n=\"o\"><wpt n=\"i\"><name>I</name></wpt><x/></wpt>" + r + "</gpx>"},
      {"records at two depths",
       "<gpx>" + r + "<extensions><wpt n=\"deep\"/><e>t</e></extensions>" + r + "<trk><wpt/></trk></gpx>"},
      {"elements between records",
       "<gpx>" + r + "<between a=\"1\">b<i>c</i></between>" + r + "<tail/></gpx>"},
      {"containers", "<gpx><set a=\"1\">" + r + "</set><set a=\"2\">" + r + "</set></gpx>"},
      {"namespaces on the root",
       "<?xml version=\"1.0\"?>\n<gpx xmlns=\"http://a\" xmlns:g=\"http://g\" g:v=\"1\">\n<name>N</name>" +
           records(2) + "<wpt><g:cache g:id=\"5\"><g:name>G</g:name></g:cache></wpt>" + r + "</gpx>"},
      {"byte-order mark, CRLF", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<gpx>\r\n" + r +
                                    "<wpt><name>\xC3\xA9t\xC3\xA9</name></wpt>\r\n" + r + "</gpx>\r\n"},
      {"code page", "<?xml version=\"1.0\" encoding=\"windows-1250\"?><gpx>" + r +
                        "<wpt><name>\x9A\xE8</name></wpt>" + r + "</gpx>"},
      {"latin-1", "<?xml version='1.0' encoding='ISO-8859-1'?><gpx>" + r + "<wpt a='\xE9'>\xE9</wpt></gpx>"},
      {"document type", "<!DOCTYPE gpx [<!ENTITY e \"ent\"><!ATTLIST wpt d CDATA \"def\">]><gpx>" + r +
                            "<wpt><name>&e;</name></wpt>" + r + "</gpx>"},
      {"text after the root", "<gpx>" + r + "</gpx>\n<!-- <wpt> -->\n"},
  };
  for (const auto& c : cases)
    parts::expectSameInParts(write(c.content), c.label);
}

TEST_F(ThreadedReaderTest, KnownRecordsArriveAsStandInsInOrderAndReadBackAsTheyWere) {
  // Every record known but every 37th: runs of known records between parsed ones, parts that grow while all
  // are known and shrink again; records apart by whitespace as files have them. Each stand-in reads back to
  // the record it stands for, and no longer once its bytes in the file changed.
  std::string content = "<?xml version=\"1.0\"?>\n<gpx>\n";
  const int n = 4000;
  for (int i = 0; i < n; ++i)
    content += records(1, i) + "\n  ";
  content += "</gpx>\n";
  const std::string file = write(content);
  std::set<uint64_t> known;
  for (int pass = 0; pass < 2; ++pass) {
    TXmlStreamReader reader;
    reader.parseBytes = 2048;
    reader.onBegin = [&](TXmlNode& node) {
      if (node.name == "gpx")
        reader.recordTag = "wpt";
    };
    reader.knownRecord = [&](uint64_t hash) { return pass == 1 && known.count(hash) != 0; };
    std::vector<std::string> names;
    int standIns = 0;
    reader.onEnd = [&](TXmlNode& node, int64_t, int64_t) {
      if (node.name != "wpt")
        return;
      const auto* raw = dynamic_cast<const TXmlRawRecord*>(node.prepared.get());
      if (!raw) {
        if (pass == 0 && node.rawHash != 0 && std::stoi(*node.attr("n")) % 37 != 0)
          known.insert(node.rawHash);
        names.push_back(*node.attr("n"));
        return;
      }
      EXPECT_EQ(raw->hash, node.rawHash);
      TXmlStreamReader again;
      again.recordTag = "wpt";
      again.onEnd = [&](TXmlNode& record, int64_t, int64_t) {
        if (record.name == "wpt")
          names.push_back(*record.attr("n"));
      };
      again.ReadRawRecord(*raw);
      if (++standIns == 1000) {
        // One byte of the record changes in the file, and back.
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(raw->offset + 1);
        f.put('W');
        f.flush();
        EXPECT_THROW(raw->bytes(), EXmlError);
        f.seekp(raw->offset + 1);
        f.put('w');
        f.flush();
        EXPECT_NO_THROW(raw->bytes());
      }
    };
    reader.ReadFileThreaded(file);
    ASSERT_EQ(names.size(), static_cast<size_t>(n)) << "pass " << pass;
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(names[static_cast<size_t>(i)], std::to_string(i)) << "pass " << pass;
    if (pass == 1) {
      EXPECT_GT(standIns, n * 9 / 10);
    }
  }
}

TEST_F(ThreadedReaderTest, ErrorsInAPartAreReportedWhereOnePassFindsThem) {
  std::string deep;
  for (int i = 0; i < TXmlStreamReader::kMaxDepth; ++i)
    deep += "<d>";
  const std::string r = records(20);
  const struct {
    const char* label;
    std::string content;
  } cases[] = {
      {"tag mismatch", "<gpx>\n" + r + "\n<wpt><name>x</nam></wpt>\n" + r + "</gpx>"},
      {"after CR and CRLF line ends",
       "<gpx>\r" + r + "\r\n\r<wpt>\r\n<name>\xC3\xA9\xC3\xA9</x></wpt>" + r + "</gpx>"},
      {"on a single line", "<gpx>" + r + "<wpt>\xC5\xA1\xC5\xA1<a b='1' b='2'/></wpt>" + r + "</gpx>"},
      {"record tag in an attribute", "<gpx>" + r + "<wpt a=\"<wpt >\"/>" + r + "</gpx>"},
      {"undefined entity", "<gpx>\n" + r + "<wpt>&nope;</wpt>" + r + "</gpx>"},
      {"nested too deep", "<gpx>" + r + "<wpt>" + deep + "</wpt></gpx>"},
      {"unclosed comment", "<gpx>" + r + "<!-- <wpt>" + r + "</gpx>"},
      {"unclosed root", "<gpx>\n" + r},
      {"junk after the root", "<gpx>" + r + "</gpx><wpt/>"},
      {"records as document elements", "<wpt>a</wpt><wpt>b</wpt>"},
  };
  for (const auto& c : cases) {
    std::string file = write(c.content);
    ASSERT_NE(parts::serialError(file), "") << c.label;
    parts::expectSameInParts(file, c.label);
  }
}

// ----- records prepared on the parsing threads

// Work done ahead on a record, tallied: the records it was made for, and where it was freed.
struct Tally {
  std::mutex mutex;
  std::vector<int> prepared;  // a number per onPrepare call
  std::atomic<int> next{0};
  size_t made = 0, freed = 0, freedElsewhere = 0;
};

struct Tallied : TXmlPrepared {
  Tallied(Tally& t, int number) : tally(t), n(number) {
    std::lock_guard<std::mutex> lock(tally.mutex);
    ++tally.made;
    tally.prepared.push_back(n);
  }
  ~Tallied() override {
    std::lock_guard<std::mutex> lock(tally.mutex);
    ++tally.freed;
    tally.freedElsewhere += std::this_thread::get_id() != by;
  }
  Tally& tally;
  int n;
  std::thread::id by = std::this_thread::get_id();
};

void tallyPrepare(TXmlStreamReader& reader, Tally& tally) {
  reader.onPrepare = [&tally](TXmlNode& record) {
    EXPECT_EQ(record.prepared, nullptr);  // never prepared twice, nor left with another record's work
    record.prepared = std::make_unique<Tallied>(tally, tally.next++);
  };
}

TEST_F(ThreadedReaderTest, EveryRecordHandedOverIsPreparedOnceAndNothingElseIs) {
  // Record tags in comments make parts that parse, though they are no records: those after a part that
  // fails are read again in one pass, and must not have been prepared.
  const std::string r = records(40);
  const struct {
    const char* label;
    std::string content;
  } cases[] = {
      {"plain", "<gpx>" + records(300) + "</gpx>"},
      {"records in a comment", "<gpx>" + r + "<!-- " + records(8) + " -->" + records(40, 40) + "</gpx>"},
      {"nested records",
       "<gpx>" + r + "<wpt n=\"o\"><wpt n=\"i\"><name>I</name></wpt><x/></wpt>" + r + "</gpx>"},
      {"records at two depths", "<gpx>" + r + "<extensions><wpt n=\"deep\"/></extensions>" + r + "</gpx>"},
  };
  for (const auto& c : cases) {
    std::string file = write(c.content);
    for (int threads : {1, 2, 4})
      for (size_t bytes : {1, 40, 333, 0}) {
        SCOPED_TRACE(testing::Message() << c.label << ", threads " << threads << ", bytes " << bytes);
        Tally tally;
        std::vector<int> handedOver;
        {
          TXmlStreamReader reader;
          reader.parseThreads = threads;
          reader.parseBytes = bytes;
          parts::nameRecords(reader, file);
          tallyPrepare(reader, tally);
          reader.onEnd = [&](TXmlNode& node, int64_t, int64_t) {
            if (node.name != "wpt")
              return;
            const auto* t = dynamic_cast<const Tallied*>(node.prepared.get());
            ASSERT_NE(t, nullptr) << describe(node);
            handedOver.push_back(t->n);
          };
          reader.ReadFileThreaded(file);
        }
        std::sort(tally.prepared.begin(), tally.prepared.end());
        std::sort(handedOver.begin(), handedOver.end());
        EXPECT_EQ(tally.prepared, handedOver);
        EXPECT_EQ(tally.freed, tally.made);
      }
  }
}

TEST_F(ThreadedReaderTest, PrepareFailureOnAParsingThreadComesAfterEveryRecordBeforeIt) {
  // Parts after the failing record are parsed and prepared on other threads meanwhile; a broken record
  // further on must not overtake the failure, nor a failure after it the reader's error.
  const int kBroken = 600;
  std::string file =
      write("<gpx>" + records(kBroken) + "<wpt><name>x</nam></wpt>" + records(400, kBroken) + "</gpx>");
  for (int threads : {2, 4})
    for (size_t bytes : {40, 1000})
      for (int failAt : {0, 1, 350, kBroken - 1, kBroken + 10}) {
        SCOPED_TRACE(testing::Message() << "threads " << threads << ", bytes " << bytes << ", at " << failAt);
        TXmlStreamReader reader;
        reader.recordTag = "wpt";
        reader.parseThreads = threads;
        reader.parseBytes = bytes;
        reader.onPrepare = [&](TXmlNode& node) {
          if (node.attr("n") && *node.attr("n") == std::to_string(failAt))
            throw std::runtime_error("cannot prepare");
        };
        std::vector<int> seen;
        reader.onEnd = [&](TXmlNode& node, int64_t, int64_t) {
          if (node.name == "wpt")
            seen.push_back(std::stoi(*node.attr("n")));
        };
        std::string error;
        try {
          reader.ReadFileThreaded(file);
        } catch (const std::exception& e) {
          error = e.what();
        }
        const bool prepareFails = failAt < kBroken;
        EXPECT_EQ(error.starts_with("cannot prepare"), prepareFails) << error;
        ASSERT_EQ(seen.size(), static_cast<size_t>(prepareFails ? failAt : kBroken));
        for (size_t i = 0; i < seen.size(); ++i)
          ASSERT_EQ(seen[i], static_cast<int>(i));
      }
}

TEST_F(ThreadedReaderTest, PreparedWorkIsFreedOnTheThreadThatMadeIt) {
  // Freeing on another thread's heap costs that heap's lock. Only what is still in flight when the reading
  // ends (a few hundred records at most) is freed elsewhere.
  const int kRecords = 20000;
  std::string file = write("<gpx>" + records(kRecords) + "</gpx>");
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    Tally tally;
    {
      TXmlStreamReader reader;
      reader.recordTag = "wpt";
      reader.parseThreads = threads;
      reader.parseBytes = 200;
      tallyPrepare(reader, tally);
      int n = 0;
      reader.onEnd = [&](TXmlNode& node, int64_t, int64_t) { n += node.name == "wpt"; };
      reader.ReadFileThreaded(file);
      EXPECT_EQ(n, kRecords);
    }
    EXPECT_EQ(tally.made, static_cast<size_t>(kRecords));
    EXPECT_EQ(tally.freed, tally.made);
    EXPECT_LT(tally.freedElsewhere, tally.made / 4);
  }
}

}  // namespace
}  // namespace hx::test
