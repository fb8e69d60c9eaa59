// libFuzzer harness: the XML document model of scripts loading arbitrary bytes (files and downloads a
// script reads). A bad document may only raise the model's error and leave the document as it was; a
// document that loaded is written (or refused as a whole), and what is written loads again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "scripting/engine/runtime.h"
#include "scripting/engine/xml/simplexml.h"

namespace {
using namespace pse::xml;

int walk(TJclSimpleXMLElem& e) {
  int n = 1;
  (void)IntOf(e.Value, 0);
  (void)BoolOf(e.Value, false);
  (void)FloatOf(e.Value, 0);
  if (e.HasProperties())
    for (int i = 0; i < e.Properties().Count(); ++i)
      (void)SimpleXMLDecode(e.Properties().Item(i)->Value, true);
  for (int i = 0; i < e.ChildsCount(); ++i)
    n += walk(*e.Items().Item(i));
  return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TJclSimpleXML doc;
  try {
    doc.LoadFromBytes(bytes, seAuto);
  } catch (const pse::NativeException&) {
    return 0;
  }
  (void)walk(doc.Root());
  // A document without a root element is written as its declaration alone, which no reader takes; one with a
  // root must read back.
  if (doc.Root().Name.empty())
    return 0;
  // The reader takes some names no other reader would (bytes that are not UTF-8, characters names cannot
  // hold); the writer refuses them with the model's error rather than write a document nobody reads.
  std::string saved;
  try {
    saved = doc.SaveToString();
  } catch (const pse::NativeException&) {
    return 0;
  }
  TJclSimpleXML again;
  try {
    again.LoadFromString(saved);
  } catch (const pse::NativeException&) {
    std::abort();  // the writer made a document its own reader refuses
  }
  (void)again.SaveToBytes(seUTF16);
  // An element's own text round (a script's Elem.SaveToString / LoadFromString).
  if (doc.Root().ChildsCount() > 0) {
    TJclSimpleXMLElem& first = *doc.Root().Items().Item(0);
    try {
      first.LoadFromString(first.SaveToString());
    } catch (const pse::NativeException&) {
    }
  }
  return 0;
}
