// Runs the cache-code, compression, Triple-DES and encrypted-script routines on the cases of a file and
// prints one answer line per case, for codeoracle.py to compare with its own model. A case is an operation
// and its arguments, tab-separated, texts as hexadecimal bytes ("-" for the empty text); an answer is a text
// in the same form, a number, or "raise" when the routine threw.

#include <cstdint>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/db/murmurhash2.h"
#include "core/util/codes.h"
#include "core/util/crypto.h"
#include "scripting/host/scriptcrypt.h"
#include "tests/support/oraclewire.h"

namespace {

template <class F>
std::string codeOracleOrRaise(F f) {
  try {
    return hx::test::OracleHex(f());
  } catch (const hx::EZlibError&) {
    return "raise zlib";
  } catch (const hx::EScriptCrypt&) {
    return "raise crypt";
  } catch (const std::exception&) {
    return "raise other";
  }
}

std::string codeOracleAnswer(const std::vector<std::string>& f) {
  const std::string& op = f.at(0);
  auto text = [&](std::size_t i) { return hx::test::OracleText(f.at(i)); };
  auto hex = [](const std::string& s) { return hx::test::OracleHex(s); };
  auto flag = [](bool b) { return std::string(b ? "1" : "0"); };

  if (op == "num2id")
    return hex(hx::num2id(std::stoll(f.at(1))));
  if (op == "id2num")
    return std::to_string(hx::id2num(text(1)));
  if (op == "valid") {
    const std::string t = text(1);
    return flag(hx::IsvalidID(t)) + flag(hx::IsValidGS(t)) + flag(hx::IsvalidGC(t)) + flag(hx::IsvalidWM(t)) +
           flag(hx::IsGuid(t));
  }
  if (op == "delwpt") {
    std::string t = text(1);
    hx::DelAddWpt(t, std::stoi(f.at(2)));
    return hex(t);
  }
  if (op == "zc")
    return hex(hx::zCompress(text(1)));
  if (op == "zd")
    return codeOracleOrRaise([&] { return hx::zDecompress(text(1)); });
  if (op == "enc3")
    return hex(hx::Encrypt3des(text(1), text(2)));
  if (op == "dec3")
    return hex(hx::Decrypt3des(text(1), text(2)));
  if (op == "murmur")
    return std::to_string(hx::MurmurHash2(text(1)));
  if (op == "pwenc")
    return hex(f.size() > 2 ? hx::EncodeStoredPassword(text(1), text(2)) : hx::EncodeStoredPassword(text(1)));
  if (op == "pwdec")
    return hex(f.size() > 2 ? hx::DecodeStoredPassword(text(1), text(2)) : hx::DecodeStoredPassword(text(1)));
  if (op == "key")
    return hex(hx::BuiltInScriptKey());
  if (op == "sisenc")
    return flag(hx::ScriptIsEncrypted(text(1)));
  if (op == "senc")
    return codeOracleOrRaise(
        [&] { return hx::ScriptEncrypt(text(1), text(2), text(3), text(4), std::stoi(f.at(5))); });
  if (op == "sdec")
    return codeOracleOrRaise([&] { return hx::ScriptDecrypt(text(1), text(2)); });
  if (op == "spass")
    return codeOracleOrRaise([&] { return hx::ScriptPassword(text(1), text(2)); });
  if (op == "scomment")
    return codeOracleOrRaise([&] { return hx::ScriptComment(text(1)); });
  throw std::runtime_error("unknown operation " + op);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: code_oracle_driver CASES\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string line;
  while (std::getline(in, line))
    std::cout << codeOracleAnswer(hx::test::OracleFields(line)) << '\n';
  return 0;
}
