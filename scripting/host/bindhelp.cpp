#include "scripting/host/bindhelp.h"

#include <stdexcept>

#include "core/util/delphifmt.h"
#include "core/util/textutil.h"
#include "scripting/engine/classes/classes.h"
#include "scripting/engine/library.h"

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

RecordArg::RecordArg(Exec& ex, const pse::Type& type, Slot* first) : ex_(ex), type_(type), first_(first) {
  if (type.k != pse::TK::Record)
    Fail("Record expected");
}

Slot* RecordArg::field(std::string_view name, FieldKind kind) const {
  for (const pse::Field& f : type_.fields) {
    if (!SameText(f.name, name))
      continue;
    const pse::BaseType bt = f.type->bt;
    bool fits = false;
    switch (kind) {
      case FieldKind::Bool:
        fits = f.type->k == pse::TK::Bool;
        break;
      case FieldKind::Int:
        fits = f.type->k == pse::TK::Int;
        break;
      case FieldKind::Double:
        fits = bt == pse::BaseType::Double;
        break;
      case FieldKind::String:
        fits = bt == pse::BaseType::String;
        break;
    }
    if (!fits)
      Fail(Format("Record field %s has type %s", {std::string(name), pse::typeDisplayName(f.type)}));
    return first_ + f.offset;
  }
  Fail(Format("Record %s has no field %s", {type_.name, std::string(name)}));
}

const pse::Type& ParamType(const pse::Library& lib, std::string_view routine, size_t param) {
  lib.freeze();
  for (const pse::HostRoutine& r : lib.routines())
    if (SameText(r.name, routine) && r.sig && param < r.sig->params.size() && r.sig->params[param].type)
      return *r.sig->params[param].type;
  throw std::logic_error("no parameter " + std::to_string(param) + " of " + std::string(routine));
}

}  // namespace hx::hxb
