#include "scripting/host/bindhelp.h"

#include "core/util/delphifmt.h"
#include "scripting/engine/classes/classes.h"

namespace hx::hxb {

void Fail(const std::string& message) {
  throw pse::NativeException("Exception", message);
}

void CheckIndex(std::int64_t index, std::int64_t count) {
  if (index < 0 || index >= count)
    Fail(Format("List index out of bounds (%d)", {index}));
}

std::vector<std::string> FromStrings(const pse::TStrings& list) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(list.GetCount()));
  for (int i = 0; i < list.GetCount(); ++i)
    out.push_back(pse::utf16ToUtf8(list.Get(i)));
  return out;
}

void FillStrings(pse::TStrings& list, const std::vector<std::string>& values) {
  list.BeginUpdate();
  list.Clear();
  for (const std::string& v : values)
    list.Add(pse::utf8ToUtf16(v));
  list.EndUpdate();
}

std::string MemberName(const char* decl) {
  std::string d(decl);
  size_t i = d.find_first_of(" \t");
  i = d.find_first_not_of(" \t", i);
  size_t e = d.find_first_of(" \t(:;", i);
  return d.substr(i, e == std::string::npos ? std::string::npos : e - i);
}

}  // namespace hx::hxb
