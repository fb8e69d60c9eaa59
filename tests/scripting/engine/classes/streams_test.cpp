// Streams (seek, read and write at and past the edges, buffer errors, copying, files) and components
// (ownership, names).

#include "scripting/engine/classes/streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripting/engine/classes/classes.h"
#include "scripting/engine/value.h"
#include "tests/scripting/engine/classes/errorof.h"
#include "tests/support/fulldisk.h"
#include "tests/support/tempenv.h"

namespace {

using pse::soFromBeginning;
using pse::soFromCurrent;
using pse::soFromEnd;

TEST(MemoryStream, SeekReadWriteAtTheEdges) {
  pse::TMemoryStream m;
  EXPECT_EQ(5, m.Write("hello", 5));
  EXPECT_EQ(5, m.GetPosition());
  struct Case {
    std::int64_t offset;
    int origin;
    std::int64_t pos;
  } seeks[] = {{1, soFromBeginning, 1},        {2, soFromCurrent, 3},     {-2, soFromEnd, 3},
               {0, 7, 3} /* unknown origin */, {10, soFromBeginning, 10}, {-20, soFromCurrent, -10}};
  for (const auto& c : seeks)
    EXPECT_EQ(c.pos, m.Seek(c.offset, c.origin)) << c.offset << "/" << c.origin;

  char buf[8] = {};
  EXPECT_EQ(0, m.Read(buf, 4));   // before the start: nothing
  EXPECT_EQ(0, m.Write("x", 1));  // nor written
  m.SetPosition(3);
  EXPECT_EQ(2, m.Read(buf, 8));  // only what is there
  EXPECT_EQ("lo", std::string(buf, 2));
  EXPECT_EQ(0, m.Read(buf, 8));  // at the end
  m.SetPosition(7);
  m.Write("!", 1);  // past the end: the gap is zeros
  EXPECT_EQ(std::string("hello\0\0!", 8), std::string(m.Bytes()));

  m.SetSize(2);  // the position follows a shrinking end
  EXPECT_EQ(2, m.GetPosition());
  m.SetPosition(1);
  m.SetSize(4);
  EXPECT_EQ(1, m.GetPosition());
  EXPECT_EQ(std::string("he\0\0", 4), std::string(m.Bytes()));
  m.Clear();
  EXPECT_EQ(0, m.GetSize());
  EXPECT_EQ(0, m.GetPosition());
}

TEST(MemoryStream, BufferErrorsAndCopyFrom) {
  pse::TMemoryStream src, dst;
  src.WriteBuffer("abcdef", 6);
  char buf[8];
  src.SetPosition(4);
  EXPECT_EQ("Stream read error", errorOf<pse::EReadError>([&] { src.ReadBuffer(buf, 3); }));
  src.SetPosition(-1);
  EXPECT_EQ("Stream write error", errorOf<pse::EWriteError>([&] { src.WriteBuffer("z", 1); }));
  src.ReadBuffer(buf, 0);  // nothing asked, nothing wrong

  src.SetPosition(2);
  EXPECT_EQ(3, dst.CopyFrom(src, 3));  // from the source's position
  EXPECT_EQ("cde", std::string(dst.Bytes()));
  EXPECT_EQ(6, dst.CopyFrom(src, 0));  // 0: all of it, from the start
  EXPECT_EQ("cdeabcdef", std::string(dst.Bytes()));
  src.SetPosition(5);
  EXPECT_EQ("Stream read error", errorOf<pse::EReadError>([&] { dst.CopyFrom(src, 2); }));

  dst.LoadFromStream(dst);  // loading from itself keeps its content
  EXPECT_EQ("cdeabcdef", std::string(dst.Bytes()));
}

TEST(FileStream, ModesAndRoundTrip) {
  hx::test::TempEnv env;
  std::string name = env.path("data.bin").string();
  {
    pse::TFileStream f(name, pse::fmCreate | pse::fmShareExclusive);
    f.WriteBuffer("0123456789", 10);
    EXPECT_EQ(10, f.GetSize());
    EXPECT_EQ(-1, f.Seek(-1, soFromBeginning));
    EXPECT_EQ(10, f.GetPosition());
    f.SetPosition(2);
    char b[3];
    f.ReadBuffer(b, 3);  // read right after writing in the same stream
    EXPECT_EQ("234", std::string(b, 3));
    f.SetSize(4);
    EXPECT_EQ(4, f.GetSize());
  }
  {
    pse::TFileStream f(name, pse::fmOpenRead | pse::fmShareDenyNone);
    EXPECT_EQ(0, f.Write("x", 1));  // opened for reading only
    EXPECT_EQ("Stream write error", errorOf<pse::EWriteError>([&] { f.WriteBuffer("x", 1); }));
    pse::TMemoryStream m;
    m.LoadFromStream(f);
    EXPECT_EQ("0123", std::string(m.Bytes()));
  }
  {
    pse::TFileStream f(name, pse::fmOpenWrite);
    char b;
    EXPECT_EQ(0, f.Read(&b, 1));  // opened for writing only
    f.Seek(0, soFromEnd);
    f.WriteBuffer("AB", 2);  // an existing file is kept, not truncated
  }
  pse::TMemoryStream m;
  m.LoadFromFile(name);
  EXPECT_EQ("0123AB", std::string(m.Bytes()));
  m.SaveToFile(env.path("copy.bin").string());
  EXPECT_EQ("0123AB", hx::test::ReadFileBytes(env.path("copy.bin")));

  std::string missing = env.path("missing.bin").string();
  EXPECT_EQ(0u, errorOf<pse::EFOpenError>([&] {
                  pse::TFileStream f(missing, pse::fmOpenReadWrite);
                }).find("Cannot open file \"" + missing + "\". "));
  EXPECT_EQ(0u, errorOf<pse::EFOpenError>([&] {
                  pse::TFileStream f(env.root().string(), pse::fmOpenRead);
                }).find("Cannot open file"));
}

// A file stream writes through at once, as the system's file handles do: a write the disk refuses fails
// there, not unseen when the file is closed.
TEST(FileStream, AWriteTheDiskRefusesIsAnError) {
  hx::test::TempEnv env;
  const std::string text = "more than the disk takes";
  pse::TStringList lines;
  lines.Add(u"more than the disk takes");
  pse::TMemoryStream m;
  m.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
  hx::test::ScopedFullDisk full;
  {
    pse::TFileStream f(env.path("stream.bin").string(), pse::fmCreate);
    EXPECT_EQ("Stream write error",
              errorOf<pse::EWriteError>([&] { f.WriteBuffer(text.data(), std::int64_t(text.size())); }));
  }
  EXPECT_EQ("Stream write error",
            errorOf<pse::EWriteError>([&] { lines.SaveToFile(env.path("lines.txt").string()); }));
  EXPECT_EQ("Stream write error",
            errorOf<pse::EWriteError>([&] { m.SaveToFile(env.path("copy.bin").string()); }));
}

TEST(StringStream, DataStringAndText) {
  pse::TStringStream s(u"Grüße");
  EXPECT_EQ(7, s.GetSize());  // UTF-8 bytes
  EXPECT_EQ(0, s.GetPosition());
  EXPECT_EQ(u"Gr", s.ReadString(2));
  EXPECT_EQ(u"üße", s.ReadString(100));
  s.WriteString(u"!");
  EXPECT_EQ(u"Grüße!", s.DataString());
}

TEST(Component, OwnerFreesItsComponentsAndFindsThemByName) {
  struct Probe : pse::TComponent {
    Probe(pse::TComponent* owner, int& freed) : TComponent(owner), freed_(freed) {}
    ~Probe() override { ++freed_; }
    int& freed_;
  };
  int freed = 0;
  auto* owner = new pse::TComponent(nullptr);
  auto* a = new Probe(owner, freed);
  auto* b = new Probe(owner, freed);
  auto* child = new Probe(a, freed);
  a->SetName(u"First");
  b->SetName(u"Second");
  EXPECT_EQ(2, owner->ComponentCount());
  EXPECT_EQ(b, owner->Components(1));
  EXPECT_EQ(1, b->ComponentIndex());
  EXPECT_EQ(a, owner->FindComponent(u"first"));
  EXPECT_EQ(nullptr, owner->FindComponent(u""));
  EXPECT_EQ("List index out of bounds (2)", errorOf<pse::EListError>([&] { owner->Components(2); }));

  EXPECT_EQ("A component named second already exists",
            errorOf<pse::EComponentError>([&] { a->SetName(u"second"); }));
  EXPECT_EQ("'1x' is not a valid component name", errorOf<pse::EComponentError>([&] { a->SetName(u"1x"); }));
  EXPECT_EQ(u"First", a->Name());

  delete b;  // a freed component leaves its owner's list
  EXPECT_EQ(1, owner->ComponentCount());
  EXPECT_EQ(1, freed);
  delete owner;  // frees a, and a frees child
  EXPECT_EQ(3, freed);
  (void)child;
}

TEST(Component, DestroyHookSeesComponentsFreedByTheirOwner) {
  static std::vector<pse::TObject*> seen;
  seen.clear();
  pse::SetObjectDestroyedHook([](pse::TObject* o) { seen.push_back(o); });
  auto* owner = new pse::TComponent(nullptr);
  auto* child = new pse::TComponent(owner);
  auto* grandChild = new pse::TComponent(child);
  delete owner;  // the owner itself is deleted by its holder, who knows it
  pse::SetObjectDestroyedHook(nullptr);
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(static_cast<pse::TObject*>(child), seen[0]);
  EXPECT_EQ(static_cast<pse::TObject*>(grandChild), seen[1]);
}

}  // namespace
