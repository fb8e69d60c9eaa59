#include "scripting/host/psresources.h"

#include "core/util/delphifmt.h"
#include "core/util/utf.h"
#include "scripting/engine/types.h"

namespace hx {

namespace {

using pse::BaseType;
using pse::Declaration;
using pse::TK;
using pse::Type;

// Enumerations and Boolean are one kind for the printer: ordinals named by constants.
bool isEnumLike(const Type* t) {
  return t && (t->k == TK::Enum || t->k == TK::Bool);
}

// The name of the constant of type t with ordinal value v; empty when the compiler holds none.
std::string constantNamed(const TPSDeclarations& compiler, const Type* t, std::int64_t v) {
  for (const Declaration& d : compiler)
    if (d.kind == Declaration::Kind::Constant && d.type == t && d.intValue == v)
      return d.name;
  return {};
}

std::string typeName(const Type* t) {
  return t ? t->name : std::string();
}

}  // namespace

std::string TPSUtils::GetMethodParametersDeclaration(const pse::ProcSig& decl) {
  std::string out;
  for (size_t i = 0; i < decl.params.size(); ++i) {
    const pse::Param& p = decl.params[i];
    if (i)
      out += "; ";
    if (p.mode == pse::ParamMode::Out)
      out += "out ";
    else if (p.mode == pse::ParamMode::Var)
      out += "var ";
    out += p.name;
    if (p.type)
      out += ": " + p.type->name;
  }
  if (!decl.params.empty())
    out = "(" + out + ")";
  if (decl.result)
    out += ":" + decl.result->name;
  return out;
}

std::string TPSUtils::GetMethodDeclaration(const std::string& name, const pse::ProcSig& decl) {
  return std::string(decl.result ? "function " : "procedure ") + name + GetMethodParametersDeclaration(decl);
}

bool TPSUtils::GetEnumBounds(const TPSDeclarations& compiler, const Type* type, std::string& high,
                             std::string& low) {
  high.clear();
  low.clear();
  for (const Declaration& d : compiler)
    if (d.kind == Declaration::Kind::Constant && d.type == type) {
      if (low.empty())
        low = d.name;
      high = d.name;
    }
  return !high.empty();
}

std::string TPSUtils::GetPSTypeName(const TPSDeclarations& compiler, const Type* type) {
  if (!type)
    return {};
  switch (type->k) {
    case TK::Record:
      return "record";
    case TK::DArray:
    case TK::OArray:
      return "array of " + GetPSTypeName(compiler, type->elem);
    case TK::Proc:
      return type->sig ? GetMethodDeclaration(type->name, *type->sig) : type->name;
    case TK::Class:
      return type->cls && type->cls->parent ? "class(" + type->cls->parent->name + ")" : "class";
    case TK::Enum:
    case TK::Bool: {
      std::string high, low;
      if (GetEnumBounds(compiler, type, high, low))
        return low + ".." + high;
      return "0.." + std::to_string(type->hi);
    }
    default:
      return type->name;
  }
}

TPSValue TPSUtils::GetValue(const Declaration& constant) {
  TPSValue v;
  const Type* t = constant.type;
  if (!t)
    return v;
  switch (t->bt) {
    case BaseType::U8:
      v.vt = TPSValue::varByte;
      v.i = constant.intValue;
      break;
    case BaseType::S8:
      v.vt = TPSValue::varShortInt;
      v.i = constant.intValue;
      break;
    case BaseType::U16:
      v.vt = TPSValue::varWord;
      v.i = constant.intValue;
      break;
    case BaseType::S16:
      v.vt = TPSValue::varSmallint;
      v.i = constant.intValue;
      break;
    case BaseType::U32:
    case BaseType::Enum:
    case BaseType::Bool:
      v.vt = TPSValue::varLongWord;
      v.i = constant.intValue;
      break;
    case BaseType::S32:
      v.vt = TPSValue::varInteger;
      v.i = constant.intValue;
      break;
    case BaseType::S64:
      v.vt = TPSValue::varInt64;
      v.i = constant.intValue;
      break;
    case BaseType::Single:
      v.vt = TPSValue::varSingle;
      v.f = constant.floatValue;
      break;
    case BaseType::Double:
    case BaseType::Extended:
      v.vt = TPSValue::varDouble;
      v.f = constant.floatValue;
      break;
    case BaseType::Currency:
      v.vt = TPSValue::varCurrency;
      v.f = constant.floatValue;
      break;
    case BaseType::String:
    case BaseType::AnsiString:
    case BaseType::PChar:
      v.vt = TPSValue::varUString;
      v.s = Utf16ToUtf8(constant.stringValue);
      break;
    case BaseType::AnsiChar:
    case BaseType::WideChar:
      v.vt = TPSValue::varUString;
      v.s = Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(constant.intValue)));
      break;
    default:
      break;
  }
  return v;
}

std::string TPSUtils::GetAsString(const TPSDeclarations& compiler, const Declaration& constant) {
  const Type* t = constant.type;
  if (!t)
    return {};
  std::string text;
  if (isEnumLike(t)) {
    text = Format("%s(%d)", {t->name, constant.intValue});
  } else {
    switch (t->bt) {
      case BaseType::U8:
      case BaseType::S8:
      case BaseType::U16:
      case BaseType::S16:
      case BaseType::S32:
      case BaseType::S64:
        text = std::to_string(constant.intValue);
        break;
      case BaseType::U32:
        text = std::to_string(static_cast<std::uint32_t>(constant.intValue));
        break;
      case BaseType::Single:
      case BaseType::Double:
      case BaseType::Extended:
      case BaseType::Currency:
        text = FloatToStr(constant.floatValue);
        break;
      case BaseType::String:
      case BaseType::AnsiString:
      case BaseType::PChar:
        text = Utf16ToUtf8(constant.stringValue);
        break;
      case BaseType::AnsiChar:
      case BaseType::WideChar:
        text = Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(constant.intValue)));
        break;
      case BaseType::Set: {
        text = "[";
        bool first = true;
        for (int ord = 0; ord < 32; ++ord)
          if (constant.setBits[0] >> ord & 1) {
            const std::string name = constantNamed(compiler, t->elem, ord);
            if (name.empty())
              continue;
            if (!first)
              text += ",";
            text += name;
            first = false;
          }
        text += "]";
        break;
      }
      default:
        break;
    }
  }
  // A control character would break the pane's line: print its code instead.
  if (!text.empty() && static_cast<unsigned char>(text[0]) < 32)
    text = "#" + std::to_string(static_cast<unsigned char>(text[0]));
  return text;
}

std::vector<std::string> TPSUtils::DeclarationLines(const TPSDeclarations& compiler) {
  std::vector<std::string> lines;
  for (const Declaration& d : compiler)
    if (d.kind == Declaration::Kind::Type)
      lines.push_back("type " + d.name + ": " + GetPSTypeName(compiler, d.type) + ";");
  for (const Declaration& d : compiler)
    if (d.kind == Declaration::Kind::Variable)
      lines.push_back("var " + d.name + ": " + typeName(d.type) + ";");
  for (const Declaration& d : compiler)
    if (d.kind == Declaration::Kind::Constant)
      lines.push_back("const " + d.name + ": " + GetAsString(compiler, d) + ";");
  for (const Declaration& d : compiler)
    if (d.kind == Declaration::Kind::Procedure && d.sig)
      lines.push_back((d.sig->result ? "function " : "procedure ") + d.name +
                      GetMethodParametersDeclaration(*d.sig) + ";");
  return lines;
}

}  // namespace hx
