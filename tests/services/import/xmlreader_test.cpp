#include "services/import/xmlreader.h"

#include <gtest/gtest.h>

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

TEST_F(ThreadedReaderTest, PrepareRunsOnTheReadingThreadAndItsWorkArrives) {
  struct Mark : TXmlPrepared {
    std::thread::id by;
  };
  std::string file = write("<gpx>" + records(200) + "</gpx>");
  TXmlStreamReader reader;
  reader.recordTag = "wpt";
  reader.onPrepare = [](TXmlNode& node) {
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

TEST_F(ThreadedReaderTest, ReaderErrorComesAfterEveryRecordBeforeIt) {
  // More records than the queue holds, then a broken tag.
  std::string file = write("<gpx>" + records(300) + "<wpt></gpx>");
  TXmlStreamReader reader;
  reader.recordTag = "wpt";
  int n = 0;
  reader.onEnd = [&](TXmlNode& node, int64_t, int64_t) { n += node.name == "wpt"; };
  EXPECT_THROW(reader.ReadFileThreaded(file), EXmlError);
  EXPECT_EQ(n, 300);
  EXPECT_THROW(reader.ReadFileThreaded(env_.path("missing.gpx").string()), EXmlError);
}

TEST_F(ThreadedReaderTest, ConsumerFailureStopsTheReadingThread) {
  // The reading thread is blocked on a full queue when the consumer gives up: it must end, not hang.
  std::string file = write("<gpx>" + records(5000) + "</gpx>");
  TXmlStreamReader reader;
  reader.recordTag = "wpt";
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

}  // namespace
}  // namespace hx::test
