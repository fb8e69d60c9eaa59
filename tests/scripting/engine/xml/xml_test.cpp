// The XML document classes as scripts use them: documents written by scripts read back by another XML reader
// (Python's xml.etree), a hand-written file read with typed values, the written form, the bounds on what is
// read, and errors for bad indexes and for elements that are gone.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "scripting/engine/xml/simplexml.h"
#include "scripting/engine/xml/simplexml_lib.h"
#include "tests/scripting/engine/libscript.h"
#include "tests/support/tempenv.h"

namespace {

namespace fs = std::filesystem;
using pse::test::LibScript;

// Exercises the XML classes along two paths: run() compiles a small script against the SimpleXML
// library and returns what it printed, while other tests call the native classes directly. Script
// failures come back from run() as text in the same string as the output, so one comparison covers
// success and failure. etreeDump() gives saved files to Python as a second reader, which shows
// mistakes that the writer and reader here could share and so hide from a round trip. Fixed input
// comes from the test folder below, and files that tests write go under a TempEnv of their own.
const fs::path kDir = PSE_XML_TEST_DIR;

// Runs a program that names SIMPLEXML; its output, or the error.
std::string run(const std::string& vars, const std::string& body) {
  // The declarations come without their last semicolon and the body without begin and end, because
  // this line adds them.
  LibScript s("uses SimpleXML;\nvar " + vars + ";\nbegin\n" + body + "\nend.", {},
              {{"SIMPLEXML", &pse::simpleXmlLibrary()}});
  if (!s.loaded)
    return "compile: " + s.errors;
  std::string err = s.run();
  // The output stays in front of the error. A result that begins with "error: " therefore proves
  // that the script printed nothing before it failed, which several tests rely on.
  return err.empty() ? s.out : s.out + "error: " + err;
}

// Makes a script string literal of a path. Apostrophes are not doubled, so the path has to be free
// of them.
std::string lit(const fs::path& p) {
  return "'" + p.string() + "'";
}

// What Python's XML reader sees in the files; nullopt when there is no Python.
std::optional<std::string> etreeDump(const fs::path& a, const fs::path& b) {
  // The single quotes keep the shell from splitting paths at spaces, and 2>&1 brings Python's own
  // error text into the returned string, where a failed comparison shows it.
  const std::string cmd =
      "python3 '" + (kDir / "etree_dump.py").string() + "' '" + a.string() + "' '" + b.string() + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p)
    return std::nullopt;
  std::string out;
  char buf[4096];
  // The pipe is read to its end before pclose waits for the child; a child with more output than
  // the pipe holds could otherwise not finish.
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
    out.append(buf, n);
  const int status = pclose(p);
  // The shell exits with 127 when it does not find the command. That case becomes nullopt, while a
  // Python script that ran and failed gives a text that matches no expectation.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    return std::nullopt;
  return status == 0 ? out : "python failed: " + out;
}

// The part of a script that builds the common document. It expects X and E to be declared, leaves
// E on the group element and does not free X, so the caller appends its own steps and then X.Free.
// The values hold what a writer has to treat specially: both kinds of quote, a tab and a line feed
// in an attribute, ]]> in a CDATA section and -- in a comment.
const char* kBuild = R"(
  X := TJclSimpleXML.Create;
  X.Root.Name := 'plugin';
  X.Root.Properties.Add('quote', 'He said "a < b" & ''c''');
  X.Root.Properties.Add('lines', 'one'#9'two'#10'three');
  X.Root.Properties.Add3('n', -12);
  E := X.Root.Items.Add11('text', 'x & y <z> >w< 5 > 3');
  E.Properties.Add4('ok', True);
  X.Root.Items.Add11('unicode', 'Grüße, 東京, ☃');
  E := X.Root.Items.Add10('group');
  E.Items.Add12('int', 7);
  E.Items.Add13('bool', False);
  E.Items.Add10('empty');
  E.Items.AddCData('raw', 'keep <this> & ]]> that');
  E.Items.AddComment('c', 'not data -- at all');
)";

TEST(ScriptXml, DocumentsWrittenByScriptsReadTheSameInAnotherReader) {
  hx::test::TempEnv env;
  const fs::path utf8 = env.root() / "utf8.xml", utf16 = env.root() / "utf16.xml";
  // Both files come from the same document object, so they can differ only in how the text is
  // encoded.
  ASSERT_EQ("", run("X: TJclSimpleXML; E: TJclSimpleXMLElem", std::string(kBuild) + "X.SaveToFile(" +
                                                                  lit(utf8) + ", seUTF8, 0);\nX.SaveToFile(" +
                                                                  lit(utf16) + ", seUTF16, 0);\nX.Free;"));
  // The dump has no line for the comment or for the CDATA text after the last child of group, so
  // the CDATA section is looked for in the file itself further down.
  const std::string expected =
      "plugin quote='He said \"a < b\" & \\'c\\'' lines='one\\ttwo\\nthree' n='-12'\n"
      "  text ok='True' text='x & y <z> >w< 5 > 3'\n"
      "  unicode text='Grüße, 東京, ☃'\n"
      "  group\n"
      "    int text='7'\n"
      "    bool text='False'\n"
      "    empty\n";
  const auto seen = etreeDump(utf8, utf16);
  if (!seen)
    FAIL() << "python3 is needed as the second reader (scripts/packages.txt lists it)";
  // One expected text serves for both files, since the encoding must not change what a reader
  // sees.
  EXPECT_EQ(expected + "--\n" + expected + "--\n", *seen);
  // The CDATA section came through whole, split where it had to be.
  const std::string text = hx::test::ReadFileBytes(utf8);
  // A CDATA section ends at the first ]]> in it. The writer therefore closes it after ]] and opens
  // a new one for the >, and a reader that joins the two gets the original text.
  EXPECT_NE(std::string::npos, text.find("<![CDATA[keep <this> & ]]]]><![CDATA[> that]]>")) << text;
}

TEST(ScriptXml, TheWrittenForm) {
  // IndentString is printed before it is changed, which pins its default of two spaces. E still
  // points to group, so 'mixed' becomes a value beside child elements, and clearing the root
  // afterwards shows the short form of an empty element.
  const std::string out =
      run("X: TJclSimpleXML; E: TJclSimpleXMLElem", std::string(kBuild) +
                                                        "X.Prolog.AddComment('made by a test');\n"
                                                        "X.Prolog.AddStyleSheet('text/xsl', 'a.xsl');\n"
                                                        "WriteLn('[' + X.IndentString + ']');\n"
                                                        "X.IndentString := #9;\n"
                                                        "E.Value := 'mixed';\n"
                                                        "WriteLn(X.SaveToString);\n"
                                                        "X.Prolog.StandAlone := True;\n"
                                                        "X.Prolog.Version := '1.1';\n"
                                                        "X.Root.Items.Clear;\n"
                                                        "X.Root.Properties.Clear;\n"
                                                        "WriteLn(X.SaveToString);\n"
                                                        "X.Free;");
  // Document lines end in \r\n, and the single \n after each document comes from WriteLn. The tab
  // and line feed in the attribute are written as &#9; and &#10; because an XML reader turns raw
  // ones into spaces. The comment's -- becomes - - since XML forbids two hyphens in a row there.
  // The standalone entry appears only in the second document, after StandAlone was set to True.
  EXPECT_EQ(
      "[  ]\n"
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<!--made by a test-->\r\n"
      "<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\"?>\r\n"
      "<plugin quote=\"He said &quot;a &lt; b&quot; &amp; &apos;c&apos;\" lines=\"one&#9;two&#10;three\" "
      "n=\"-12\">\r\n"
      "\t<text ok=\"True\">x &amp; y &lt;z&gt; &gt;w&lt; 5 &gt; 3</text>\r\n"
      "\t<unicode>Grüße, 東京, ☃</unicode>\r\n"
      "\t<group>mixed\r\n"
      "\t\t<int>7</int>\r\n"
      "\t\t<bool>False</bool>\r\n"
      "\t\t<empty/>\r\n"
      "\t\t<![CDATA[keep <this> & ]]]]><![CDATA[> that]]>\r\n"
      "\t\t<!--not data - - at all-->\r\n"
      "\t</group>\r\n"
      "</plugin>\r\n"
      "\n"
      "<?xml version=\"1.1\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<!--made by a test-->\r\n"
      "<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\"?>\r\n"
      "<plugin/>\r\n"
      "\n",
      out);
}

TEST(ScriptXml, AGivenFileReadsWithTypedValuesNamedListsAndAttributes) {
  // The 99 is the default passed for the absent element 'missing', and the -1 is the index of a
  // name that the list lacks. The blob 00FF41 is hexadecimal and gives 3 bytes in the stream,
  // which the script creates and frees itself. TJclSimpleXMLElem has 17 letters, so Copy from
  // position 18 leaves only the kind, such as CData or Comment. The loop joins the tags with a
  // comma and a space, and StringReplace then removes those spaces but not the one after the
  // colon.
  EXPECT_EQ(
      "settings 3 True\n"
      "example.org 8080 0.25 8080\n"
      "1500 99 True -2500\n"
      "3: first,second & third,fourth x\n"
      "2 -1\n"
      "00FF41 3\n"
      "CData <not> & markup\n"
      "Zürich\n"
      "ISO-8859-1 1.0 True Comment\n",
      run("X: TJclSimpleXML; R, E: TJclSimpleXMLElem; N: TJclSimpleXMLNamedElems; M: TMemoryStream; i: "
          "Integer; s: string",
          "X := TJclSimpleXML.Create;\n"
          "X.LoadFromFile(" +
              lit(kDir / "plugin.xml") +
              ", seAuto, 0);\n"
              "R := X.Root;\n"
              "WriteLn(R.Name + ' ' + IntToStr(R.Properties.IntValue('version', 0)) + ' ' +"
              "  BoolToStr(R.Properties.BoolValue('enabled', False), True));\n"
              "E := R.Items.ItemNamed['server'];\n"
              "WriteLn(E.Value + ' ' + E.Properties.Value('port', '') + ' ' +"
              "  FloatToStr(E.Properties.FloatValue('ratio', 0)) + ' ' + "
              "IntToStr(E.Properties.ItemNamed['port'].IntValue));\n"
              "WriteLn(IntToStr(R.Items.IntValue('limit', 0)) + ' ' + IntToStr(R.Items.IntValue('missing', "
              "99)) + ' ' +"
              "  BoolToStr(R.Items.BoolValue('verbose', False), True) + ' ' + "
              "FloatToStr(R.Items.FloatValue('scale', 0)));\n"
              "N := R.Items.NamedElems['tag'];\n"
              "s := IntToStr(N.Count) + ':';\n"
              "for i := 0 to N.Count - 1 do begin if i > 0 then s := s + ','; s := s + ' ' + N[i].Value; "
              "end;\n"
              "WriteLn(StringReplace(s, ', ', ',', [rfReplaceAll]) + ' ' + N[2].Properties.Value('kind', "
              "'-'));\n"
              "WriteLn(IntToStr(N.IndexOf2('fourth')) + ' ' + IntToStr(N.IndexOf2('none')));\n"
              "M := TMemoryStream.Create;\n"
              "R.Items.BinaryValue('blob', M);\n"
              "WriteLn(R.Items.Value('blob', '') + ' ' + IntToStr(M.Size));\n"
              "M.Free;\n"
              "E := R.Items.ItemNamed['note'].Items[0];\n"
              "WriteLn(Copy(E.ClassName, 18, 10) + ' ' + E.Value);\n"
              "WriteLn(R.Items.ItemNamed['city'].Value);\n"
              "WriteLn(X.Prolog.Encoding + ' ' + X.Prolog.Version + ' ' + BoolToStr(X.Prolog.StandAlone, "
              "True) + ' ' +"
              "  Copy(X.Prolog[1].ClassName, 18, 10));\n"
              "X.Free;"));
}

// An element or attribute whose name no XML reader takes (empty, with a space or markup, starting with a
// digit, a character names cannot hold, bytes that are not UTF-8) is refused when it is written, with an
// error the script catches; a file already there keeps its bytes. Names the grammar allows are written, and
// another reader takes them.
TEST(ScriptXml, NamesNoReaderTakesAreRefusedOnWriting) {
  hx::test::TempEnv env;
  // The file exists beforehand so that the test can tell whether a refused save touched it.
  const fs::path file = env.writeFile("kept.xml", "<old/>");
  // Each pair is one script statement and the part of the message it leads to. The message gives
  // the full name with its namespace: with NameSpace 'n s' the element ok is reported as "n s:ok",
  // and an empty name in ns as "ns:".
  const char* const bad[][2] = {
      {"E.Name := ''", "element \"\""},
      {"E.Name := 'a b'", "element \"a b\""},
      {"E.Name := '1x'", "element \"1x\""},
      {"E.Name := 'x>y'", "element \"x>y\""},
      {"E.Name := 'a/b'", "element \"a/b\""},
      {"E.Name := 'a×b'", "element \"a×b\""},
      {"E.NameSpace := 'n s'", "element \"n s:ok\""},
      {"E.NameSpace := 'ns'; E.Name := ''", "element \"ns:\""},
      {"X.Root.Name := 'r r'", "element \"r r\""},
      {"E.Properties.Add('', '1')", "attribute \"\""},
      {"E.Properties.Add('a=b', '1')", "attribute \"a=b\""},
  };
  for (const auto& c : bad) {
    const std::string out =
        run("X: TJclSimpleXML; E: TJclSimpleXMLElem",
            "X := TJclSimpleXML.Create;\nX.Root.Name := 'r';\nE := X.Root.Items.Add10('ok');\n" +
                std::string(c[0]) + ";\ntry X.SaveToFile(" + lit(file) +
                ", seUTF8, 0); except WriteLn(ExceptionParam); end;\n"
                "try WriteLn(X.XMLData); except WriteLn(ExceptionParam); end;\nX.Free;");
    // Each script writes twice, once to the file and once through XMLData, so the same refusal has
    // to appear two times; both ways of writing must check names.
    const std::string refused = std::string("Cannot write the ") + c[1] + ": not a valid XML name\n";
    EXPECT_EQ(refused + refused, out) << c[0];
  }
  // Checked after all the cases, so a single save that emptied or replaced the file before it
  // checked the names would show here.
  EXPECT_EQ("<old/>", hx::test::ReadFileBytes(file));
  pse::xml::TJclSimpleXML doc;
  // The byte FF occurs nowhere in UTF-8. The name is set on the native object, without passing
  // through a script string.
  doc.Root().Name = "a\xFF";
  EXPECT_THROW(doc.SaveToString(), pse::NativeException);

  const fs::path good = env.root() / "good.xml";
  // These names lie at the edge of what is allowed: a leading underscore, a hyphen and a dot after
  // the first letter, and letters outside ASCII in both an element and an attribute.
  ASSERT_EQ("", run("X: TJclSimpleXML; E: TJclSimpleXMLElem",
                    "X := TJclSimpleXML.Create;\nX.Root.Name := '_r';\nE := X.Root.Items.Add10('x-1.y');\n"
                    "E.Properties.Add('Grüße', '1');\nX.Root.Items.Add10('東京');\nX.SaveToFile(" +
                        lit(good) + ", seUTF8, 0);\nX.Free;"));
  // The dump takes two paths, so the one file is passed twice and the expected text below is
  // doubled.
  const auto seen = etreeDump(good, good);
  if (!seen)
    FAIL() << "python3 is needed as the second reader (scripts/packages.txt lists it)";
  const std::string expected = "_r\n  x-1.y Grüße='1'\n  東京\n--\n";
  EXPECT_EQ(expected + expected, *seen);
}

// On Linux a folder can often be opened for reading and only the read itself fails, so success in
// opening is not enough to accept a path. The script has to get the same kind of message as for a
// file that cannot be opened.
TEST(ScriptXml, AFolderIsAFileThatCannotBeOpened) {
  EXPECT_EQ("Cannot open file " + kDir.string() + "\n",
            run("X: TJclSimpleXML", "X := TJclSimpleXML.Create;\ntry X.LoadFromFile(" + lit(kDir) +
                                        ", seAuto, 0); except WriteLn(ExceptionParam); end;\nX.Free;"));
}

TEST(ScriptXml, ListsDocumentsAndElementKinds) {
  // After the reload the list is first, a, b, and Add15 puts the comment C at index 3. Move(2, 0)
  // gives b, first, a, C and Move(2, 1) then gives b, a, first, C. So 'first' is at index 2, and
  // Remove of element 1 returns 1. Before it is added, C has index -1, printed as 0 because the
  // script adds 1. K is never added, so the script frees it; C belongs to the list from Add15 on
  // and is not freed by the script.
  EXPECT_EQ(
      "first,a,b\n"
      "True\n"
      "TJclSimpleXMLElemComment TJclSimpleXMLElemClassic\n"
      "True 0\n"
      "b a first\n"
      "2 1\n"
      "<x k=\"v\">\r\n  <y>1</y>\r\n</x>\r\n\n",
      run("X: TJclSimpleXML; C, K, E: TJclSimpleXMLElem; s: string; i: Integer",
          "X := TJclSimpleXML.Create;\n"
          "X.Root.Name := 'r';\n"
          "X.Root.Items.Add10('a');\n"
          "X.Root.Items.Add10('b');\n"
          "X.Root.Items.AddFirst2('first');\n"
          "WriteLn(X.Root.Items[0].Name + ',' + X.Root.Items[1].Name + ',' + X.Root.Items[2].Name);\n"
          "X.XMLData := X.SaveToString;\n"
          "WriteLn(BoolToStr(X.XMLData = X.SaveToString, True));\n"
          // The constructor follows the class it is called on; the parent does not list it until added.
          "C := TJclSimpleXMLElemComment.Create(X.Root);\n"
          "K := TJclSimpleXMLElemClassic.Create(X.Root);\n"
          "WriteLn(C.ClassName + ' ' + K.ClassName);\n"
          "WriteLn(BoolToStr(C.Parent = X.Root, True) + ' ' + IntToStr(X.Root.Items.IndexOf3(C) + 1));\n"
          "C.Value := 'note';\n"
          "X.Root.Items.Add15(C);\n"
          "K.Free;\n"
          "X.Root.Items.Move(2, 0);\n"
          "X.Root.Items.Move(2, 1);\n"
          "s := '';\n"
          "for i := 0 to 2 do s := s + X.Root.Items[i].Name + ' ';\n"
          "WriteLn(Trim(s));\n"
          "WriteLn(IntToStr(X.Root.Items.IndexOf4('first')) + ' ' + "
          "IntToStr(X.Root.Items.Remove(X.Root.Items[1])));\n"
          "E := TJclSimpleXMLElemClassic.Create(nil);\n"
          "E.LoadFromString('<x k=\"v\"><y>1</y></x>');\n"
          "WriteLn(E.SaveToString);\n"
          "E.Free;\n"
          "X.Free;"));
}

TEST(ScriptXml, AnAttributeTheScriptMakesBelongsToNoListUntilItIsGivenOne) {
  // Setting Parent is what puts the attribute into the list: the lookup by the full name ns:k then
  // finds 5 and the count is 1. The script frees P while the list still holds it and frees X
  // afterwards, so an attribute that goes before its list is covered too.
  EXPECT_EQ(
      "ns:k 5 True True\n"
      "5 1\n",
      run("X: TJclSimpleXML; P: TJclSimpleXMLProp",
          "X := TJclSimpleXML.Create;\n"
          "P := TJclSimpleXMLProp.Create;\n"
          "P.Name := 'k'; P.NameSpace := 'ns'; P.IntValue := 5;\n"
          "WriteLn(P.FullName + ' ' + P.Value + ' ' + BoolToStr(P.Parent = nil, True) + ' ' + "
          "BoolToStr(P.GetSimpleXML = nil, True));\n"
          "P.Parent := X.Root.Properties;\n"
          "WriteLn(X.Root.Properties.Value('ns:k', '') + ' ' + IntToStr(X.Root.Properties.Count));\n"
          "P.Free;\n"
          "X.Free;"));
}

TEST(ScriptXml, BadIndexesAndElementsThatAreGoneAreRunTimeErrors) {
  // The list holds a, b and c at indexes 0 to 2 and the root has one attribute, so 3 and 1 are the
  // first indexes out of range. Insert5 is tried with 4 because 3 is the place right after the
  // last element. The prolog has no items yet, which makes even index 0 bad, and the list of
  // elements named a has just one.
  const char* const cases[][2] = {
      {"E := L.Item[3]", "List index out of bounds (3)"},
      {"E := L[-1]", "List index out of bounds (-1)"},
      {"L.Delete3(3)", "List index out of bounds (3)"},
      {"L.Move(0, 3)", "List index out of bounds (3)"},
      {"L.Insert5('z', 4)", "List index out of bounds (4)"},
      {"L.Insert4(TJclSimpleXMLElemClassic.Create(nil), -2)", "List index out of bounds (-2)"},
      {"X.Root.Properties.Delete(1)", "List index out of bounds (1)"},
      {"E := X.Prolog[0]", "List index out of bounds (0)"},
      {"E := L.NamedElems['a'][1]", "List index out of bounds (1)"},
      // Gone: deleted from its list, cleared with it, or freed with the document.
      {"E := L[0]; L.Delete3(0); WriteLn(E.Name)", "Access violation"},
      {"E := L[1]; X.Root.Items.Clear; E.Value := 'x'", "Access violation"},
      {"E := L[2]; L.Delete4('c'); WriteLn(E.Name)", "Access violation"},
      {"E := L[0]; X.Free; X := nil; WriteLn(E.Name)", "Access violation"},
      {"E := X.Root; L.Add15(E)", "cannot be moved"},
      {"L.Add15(L[0].Items.Add10('deep')); L[0].Items.Add15(L[0])", "below itself"},
      {"X.LoadFromResourceName(0, 'DATA', seAuto, 0)", "Resources are not available on this system"},
  };
  for (const auto& c : cases) {
    const std::string out =
        run("X: TJclSimpleXML; L: TJclSimpleXMLElems; E: TJclSimpleXMLElem",
            "X := TJclSimpleXML.Create;\nX.Root.Name := 'r';\nL := X.Root.Items;\n"
            "L.Add10('a'); L.Add10('b'); L.Add10('c');\nX.Root.Properties.Add('p', '1');\n" +
                std::string(c[0]) + ";\nWriteLn('went on');");
    // With the error at position 0 nothing was printed, so neither the WriteLn(E.Name) of a case
    // nor 'went on' took effect. A script that did not compile would start with "compile: " and
    // fail here as well.
    EXPECT_EQ(0u, out.find("error: ")) << c[0] << " -> " << out;
    EXPECT_NE(std::string::npos, out.find(c[1])) << c[0] << " -> " << out;
  }
}

// The line breaks and indentation the writer puts around a value or a text between elements are not part of
// it when the document is read again: saving and loading any number of times keeps the same document. Text in
// a document without that layout is read as it stands.
TEST(ScriptXml, ValuesAndTextsBesideChildrenReadBackAsWritten) {
  using pse::xml::ElemKind;
  pse::xml::TJclSimpleXML x;
  x.Root().Name = "r";
  x.Root().Value = "value";
  pse::xml::TJclSimpleXMLElem* g = x.Root().Items().Insert(ElemKind::Classic, "g");
  // The blanks at both ends belong to the value, so the reader has to take off the writer's layout
  // without trimming these as well.
  g->Value = " inner ";
  g->Items().Insert(ElemKind::Classic, "leaf")->Value = "1";
  // A Text element after g puts plain text between the end of one element and the end of its
  // parent, where the writer also adds line breaks and indentation.
  x.Root().Items().Insert(ElemKind::Text, "")->Value = "tail text";
  const std::string saved = x.SaveToString();
  pse::xml::TJclSimpleXML again;
  again.LoadFromString(saved);
  EXPECT_EQ("value", again.Root().Value);
  EXPECT_EQ(" inner ", again.Root().Items().Item(0)->Value);
  EXPECT_EQ("tail text", again.Root().Items().Item(1)->Value);
  // Equal text after a second save shows that layout does not pile up from one round to the next.
  EXPECT_EQ(saved, again.SaveToString());

  // A value of white space alone is a value too; white space between elements is not.
  x.Root().Items().Clear();
  x.Root().Items().Insert(ElemKind::Classic, "space")->Value = " ";
  x.Root().Items().Insert(ElemKind::Classic, "tab")->Value = "\t";
  again.LoadFromString(x.SaveToString());
  // The line breaks that the writer puts around the two elements must not come back as Text
  // elements, which would raise this count.
  ASSERT_EQ(2, again.Root().ChildsCount());
  EXPECT_EQ(" ", again.Root().Items().Item(0)->Value);
  EXPECT_EQ("\t", again.Root().Items().Item(1)->Value);

  // This text has bare line feeds and its own indentation. The value of g is all that precedes
  // <b/>, so it keeps "\n ", and what follows <b/> becomes a Text element at index 1 with its
  // white space intact.
  again.LoadFromString("<r><g>v\n <b/>\n t\n</g></r>");
  EXPECT_EQ("v\n ", again.Root().Items().Item(0)->Value);
  EXPECT_EQ("\n t\n", again.Root().Items().Item(0)->Items().Item(1)->Value);

  // The same round trip through the script property: XMLData is loaded from a saved text, then
  // from its own result, and still has to equal the first text.
  EXPECT_EQ("True\n", run("X: TJclSimpleXML; s: string",
                          "X := TJclSimpleXML.Create;\nX.Root.Name := 'r';\nX.Root.Value := 'v';\n"
                          "X.Root.Items.Add11('c', 'w');\ns := X.SaveToString;\nX.XMLData := s;\n"
                          "X.XMLData := X.XMLData;\nWriteLn(BoolToStr(X.XMLData = s, True));\nX.Free;"));
}

// Bytes are read in the set their byte-order mark names, whatever encoding the script passes; without a mark,
// in the one the declaration names.
TEST(ScriptXml, BytesReadInTheSetTheirMarkOrDeclarationNames) {
  // The length is given because the text holds zero bytes, at which a plain C string would end. It
  // is 2 bytes of mark and 8 characters of 2 bytes each, 18 in all.
  const std::string u16le("\xFF\xFE<\0r\0>\0\xE4\0<\0/\0r\0>\0", 18);
  const std::string u16be("\xFE\xFF\0<\0r\0>\0\xE4\0<\0/\0r\0>", 18);
  const struct {
    std::string bytes;
    pse::xml::TJclStringEncoding encoding;
  } cases[] = {
      {"\xEF\xBB\xBF<r>\xC3\xA4</r>", pse::xml::seAuto},
      {"\xEF\xBB\xBF<r>\xC3\xA4</r>", pse::xml::seUTF16},
      {"\xEF\xBB\xBF<r>\xC3\xA4</r>", pse::xml::seAnsi},
      {u16le, pse::xml::seAuto},
      {u16le, pse::xml::seUTF16},
      {u16be, pse::xml::seUTF16},
      {u16be, pse::xml::seUTF8},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE4</r>", pse::xml::seAuto},
  };
  for (const auto& c : cases) {
    pse::xml::TJclSimpleXML x;
    try {
      x.LoadFromBytes(c.bytes, c.encoding);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "encoding " << c.encoding << ": " << e.what();
      // A failed load leaves no value worth comparing, and going on lets the remaining rows report
      // their own results.
      continue;
    }
    // Values are held as UTF-8 whatever the source encoding was, so one expected text fits all the
    // rows.
    EXPECT_EQ("\xC3\xA4", x.Root().Value) << "encoding " << c.encoding;
  }
}

// A prolog owns its items: one of a prolog the script made itself cannot be put into a list as well, which
// would leave the item with two owners (freed twice).
TEST(ScriptXml, PrologItemsCannotBeMovedIntoLists) {
  // The three ways to give an element to a list: append it, insert it at an index, or set its
  // Container. Each has to refuse the item on its own.
  for (const char* move :
       {"X.Root.Items.Add15(E)", "X.Root.Items.Insert4(E, 0)", "E.Container := X.Root.Items"}) {
    const std::string out = run("X: TJclSimpleXML; P: TJclSimpleXMLElemsProlog; E: TJclSimpleXMLElem",
                                "X := TJclSimpleXML.Create;\nX.Root.Name := 'r';\n"
                                "P := TJclSimpleXMLElemsProlog.Create;\nE := P.AddComment('c');\n"
                                "try\n  " +
                                    std::string(move) +
                                    ";\nexcept\n  WriteLn('refused');\nend;\n"
                                    "P.Free;\nWriteLn(IntToStr(X.Root.Items.Count));\nX.Free;");
    // P.Free runs after the refusal and takes the comment with it. The count of 0 shows that the
    // root's list did not keep a pointer to it.
    EXPECT_EQ("refused\n0\n", out) << move;
  }
}

// A child list given another parent (or none) still lies where its element put it: what is added to it is
// bounded by that place, and no element can be put below itself through it.
TEST(ScriptXml, AChildListWithAnotherParentKeepsTheTreeBoundedAndFreeOfLoops) {
  // In the first case each list loses its Parent before the next element goes in, so a depth
  // counted through Parent would start afresh each time and 300 rounds would pass the limit of
  // 256. In the second, b lies in A's list; adding A below b would close the loop A, b, A,
  // although the list no longer names A as its parent.
  const char* const cases[][2] = {
      {"E := X.Root;\nfor i := 1 to 300 do begin L := E.Items; L.Parent := nil; E := L.Add10('a') end",
       "nesting deeper than 256 levels"},
      {"A := TJclSimpleXMLElemClassic.Create(nil);\nE := A.Items.Add10('b');\nA.Items.Parent := nil;\n"
       "E.Items.Add15(A)",
       "below itself"},
  };
  for (const auto& c : cases) {
    const std::string out = run(
        "X: TJclSimpleXML; L: TJclSimpleXMLElems; A, E: TJclSimpleXMLElem; i: Integer",
        "X := TJclSimpleXML.Create;\nX.Root.Name := 'r';\n" + std::string(c[0]) + ";\nWriteLn('went on');");
    // The error at the very start means that 'went on' was not printed, so the statement itself
    // failed.
    EXPECT_EQ(0u, out.find("error: ")) << c[0] << " -> " << out;
    EXPECT_NE(std::string::npos, out.find(c[1])) << c[0] << " -> " << out;
  }
}

// No DTD is loaded and no declared entity is expanded: a reference stays literal and a local file is never
// read; nesting and size are bounded.
TEST(ScriptXml, UntrustedDocumentsAreReadSafely) {
  hx::test::TempEnv env;
  const fs::path secret = env.writeFile("secret.txt", "TOP SECRET");
  // The document declares an external entity and a parameter entity that both point to the local
  // file, and an internal entity with plain text. It uses &word; in an attribute as well as in the
  // element text, since the two are read in different places.
  const fs::path doc = env.writeFile(
      "evil.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n  <!ENTITY local SYSTEM \"file://" +
                      secret.string() +
                      "\">\n  <!ENTITY word \"expanded\">\n  <!ENTITY % p SYSTEM \"file://" +
                      secret.string() + "\"> %p;\n]>\n<r a=\"&word;\">&local;|&word;|&lt;&#65;&#x42;</r>\n");
  pse::xml::TJclSimpleXML x;
  x.LoadFromFile(doc.string(), pse::xml::seAuto);
  // Only the predefined &lt; and the character references are decoded: &#65; gives A and &#x42;
  // gives B. The declared names stay as written, even word, whose text stands in the document.
  EXPECT_EQ("&local;|&word;|<AB", x.Root().Value);
  EXPECT_EQ("&word;", x.Root().Properties().Value("a", ""));
  EXPECT_EQ(std::string::npos, x.SaveToString().find("TOP SECRET"));

  std::string deep;
  // Exactly kMaxDepth nested elements still load. Wrapping the same text in <r> below adds one
  // level and crosses the bound, so the two loads pin the limit from both sides.
  for (int i = 0; i < pse::xml::kMaxDepth; ++i)
    deep += "<a>";
  for (int i = 0; i < pse::xml::kMaxDepth; ++i)
    deep += "</a>";
  EXPECT_NO_THROW(x.LoadFromString(deep));
  const std::string tooDeep = "<r>" + deep + "</r>";
  try {
    x.LoadFromString(tooDeep);
    ADD_FAILURE() << "no error for nesting beyond the bound";
  } catch (const pse::NativeException& e) {
    // The class name is checked as well as the message, because it is what a script sees of a
    // native exception.
    EXPECT_EQ("EJclSimpleXMLError", e.className());
    EXPECT_NE(std::string::npos, std::string(e.what()).find("nesting deeper than 256 levels")) << e.what();
  }
  EXPECT_EQ("a", x.Root().Name);  // the document kept what it had

  // White space after the root element is allowed, so the blanks keep the document well formed and
  // its size, one byte over the bound, is the only reason to refuse it.
  std::string huge(pse::xml::kMaxDocumentBytes + 1, ' ');
  huge.replace(0, 4, "<r/>");
  try {
    x.LoadFromString(huge);
    ADD_FAILURE() << "no error for a document beyond the size bound";
  } catch (const pse::NativeException& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("too large")) << e.what();
  }
  EXPECT_THROW(x.LoadFromString("<r><unclosed></r>"), pse::NativeException);
}

// Only markup may stand beside the root element: text or a CDATA section before or after it makes no XML
// document, like a second root element. White space and comments there are fine.
TEST(ScriptXml, TextOutsideTheRootElementIsAnError) {
  // References count as text too: &amp; before the root and &#65; after it are refused like plain
  // letters. The case with an XML declaration and the one with a comment make sure that text is
  // still noticed after permitted markup.
  for (const char* text : {"abc<a/>", "<?xml version=\"1.0\"?>x<a/>", "<!--c-->x<a/>", "<a/>tail",
                           "<![CDATA[x]]><a/>", "<a/><![CDATA[x]]>", "&amp;<a/>", "<a/>&#65;"}) {
    pse::xml::TJclSimpleXML x;
    try {
      x.LoadFromString(text);
      ADD_FAILURE() << text << " loaded";
    } catch (const pse::NativeException& e) {
      EXPECT_EQ("EJclSimpleXMLError", e.className()) << text;
    }
  }
  pse::xml::TJclSimpleXML x;
  // All that may surround the root is here at once, on both sides of it, and the value shows that
  // the element itself was read as usual.
  EXPECT_NO_THROW(x.LoadFromString(" \r\n<!--c-->\t<a>v</a>\n<!--d-->\n "));
  EXPECT_EQ("v", x.Root().Value);
}

// The pseudo-attributes of a style sheet end where one is malformed, its name too: a document that loaded
// can be saved again.
TEST(ScriptXml, AStyleSheetKeepsThePseudoAttributesBeforeOneNoReaderTakes) {
  // The second and fifth rows keep nothing, because the first entry is already malformed. In the
  // third, the name 1x starts with a digit, so reading stops there and the well-formed href after
  // it is dropped too. In the fourth, p: has nothing after its colon. The first row is well
  // formed, and its single quotes come back as double ones.
  const struct {
    const char* pi;
    const char* kept;
  } cases[] = {
      {"type=\"text/xsl\" href='a.xsl'", " type=\"text/xsl\" href=\"a.xsl\""},
      {"]]>type=\"text/css\" href=\"s.css\"", ""},
      {"type=\"text/css\" 1x=\"2\" href=\"s.css\"", " type=\"text/css\""},
      {"type=\"text/css\" p:=\"2\"", " type=\"text/css\""},
      {"type=text/css\" href=\"s.css\"", ""},
  };
  for (const auto& c : cases) {
    pse::xml::TJclSimpleXML x;
    x.LoadFromString(std::string("<?xml-stylesheet ") + c.pi + "?><r/>");
    std::string saved;
    ASSERT_NO_THROW(saved = x.SaveToString()) << c.pi;
    // The closing ?> is part of the text searched for, so anything written after the kept
    // attributes would make the search fail.
    EXPECT_NE(std::string::npos, saved.find(std::string("<?xml-stylesheet") + c.kept + "?>")) << saved;
  }
}

// A document read as it came (bytes that are not UTF-8 in attribute and processing-instruction values, an
// attribute named ":") is written so that the same reader takes it back, with the same names and values.
TEST(ScriptXml, ADocumentWithBytesThatAreNotUtf8ReadsBackAfterSaving) {
  std::ifstream in(kDir / "../../../fixtures/fuzz/simplexml/crash-non-utf8-attribute-and-pi-values.xml",
                   std::ios::binary);
  // Without the file the load below would run on an empty text, so the test stops here with a
  // plain failure.
  ASSERT_TRUE(in);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  pse::xml::TJclSimpleXML doc;
  doc.LoadFromBytes(bytes, pse::xml::seAuto);
  const std::string saved = doc.SaveToString();
  pse::xml::TJclSimpleXML again;
  // The saved text is read by the same class that wrote it; the comparisons after this need a
  // loaded document, hence the assertion that ends the test.
  ASSERT_NO_THROW(again.LoadFromString(saved));
  EXPECT_EQ(doc.Root().FullName(), again.Root().FullName());
  // The loop below reads both lists with one index, so their counts have to agree before it
  // starts.
  ASSERT_EQ(doc.Root().Properties().Count(), again.Root().Properties().Count());
  for (int i = 0; i < doc.Root().Properties().Count(); ++i)
    EXPECT_EQ(doc.Root().Properties().Item(i)->Value, again.Root().Properties().Item(i)->Value) << i;
  pse::xml::TJclSimpleXMLElem* d = again.Root().Items().ItemNamed("d");
  ASSERT_NE(nullptr, d);
  // A name that is only a colon has nothing on either side of it, yet it has to come back from
  // FullName unchanged and work as a key for Value.
  EXPECT_EQ(":", d->Properties().Item(0)->FullName());
  EXPECT_EQ("-12", d->Properties().Value(":", ""));
}

TEST(ScriptXml, LoadingEventsReachTheScript) {
  // The first load reports the tags a, b and c, then the value of c, the only element with one.
  // OnValue loads another document into the same object in the middle of this. The second load has
  // a handler that frees the object which is still loading.
  LibScript s(R"(uses SimpleXML;
var X: TJclSimpleXML; Seen: string;
procedure OnTag(Sender: TObject; const Name: string);
begin
  Seen := Seen + Name + ' ';
end;
procedure OnValue(Sender: TObject; const Name, Value: string);
begin
  Seen := Seen + Name + '=' + Value + ' ';
  X.LoadFromString('<nested/>');  // no events of its own: a handler cannot recurse without end
end;
procedure FreeIt(Sender: TObject; const Name: string);
begin
  X.Free;
end;
begin
  X := TJclSimpleXML.Create;
  X.OnTagParsed := @OnTag;
  X.OnValueParsed := @OnValue;
  X.LoadFromString('<a><b/><c>v</c></a>');
  WriteLn(Seen + X.Root.Name);
  X.OnTagParsed := @FreeIt;
  X.LoadFromString('<a/>');
end.)",
              {}, {{"SIMPLEXML", &pse::simpleXmlLibrary()}});
  ASSERT_TRUE(s.loaded) << s.errors;
  const std::string err = s.run();
  // The last a is the root's name after the first load. The outer document is in place at the end,
  // not the nested one that the handler loaded meanwhile.
  EXPECT_EQ("a b c c=v a\n", s.out);
  // The loader has to notice that its object is gone when the handler returns; the script then
  // gets an error it can name in place of a use of freed memory.
  EXPECT_NE(std::string::npos, err.find("freed by its own event handler")) << err;
}

TEST(ScriptXml, TextRoutines) {
  // SimpleXMLDecode changes its variable in place, and with True it also trims, so '  b &lt;  '
  // becomes 'b <'. A name that is not predefined stays as written, and so does &#0;, since XML has
  // no character with code 0.
  EXPECT_EQ("&lt;a href=&quot;x&quot;&gt;&amp;&apos;\n<a>&B é\nb <\n&unknown; &#0;\n",
            run("s: string",
                "WriteLn(SimpleXMLEncode('<a href=\"x\">&'''));\n"
                "WriteLn(XMLDecode('&lt;a&gt;&amp;&#66; &#xE9;'));\n"
                "s := '  b &lt;  ';\n"
                "SimpleXMLDecode(s, True);\n"
                "WriteLn(s);\n"
                "WriteLn(EntityDecode('&unknown; &#0;'));"));
}

}  // namespace
