/*
 * Wraps a script in an encrypted container and takes it apart again. The layout is the magic, an
 * optional mark with a comment, a 0x1A, then the 3DES ciphertext of password, 0x1A and zlib
 * stream. The comment therefore reads without a key, while password and script need the one used
 * for encryption. Input without the magic counts as plain: decrypting returns it unchanged, and
 * its password and comment are empty.
 */
#include "scripting/host/scriptcrypt.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>

#include "core/util/crypto.h"
#include "core/util/i18n.h"
#include "core/util/inifile.h"

namespace hx {
namespace {

std::string compress(std::string_view bytes, int level) {
  // compressBound is the worst case, so the output always fits; compress2 then sets size to the
  // length really used, and the resize below cuts the rest.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                     reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()), level);
  if (rc != Z_OK)
    throw EZlibError(zError(rc));
  out.resize(size);
  return out;
}

EZlibError damaged(const char* why) {
  return EZlibError(std::string(_("The encrypted script cannot be read: ")) + why);
}

// Inflates the whole body and nothing less: a body that is no zlib stream, ends early, fails its checksum or
// goes on after the stream's end is damaged (or was enciphered under another key). Its partial output is
// never returned.
std::string inflateAll(std::string_view body) {
  if (body.empty())
    return {};
  z_stream z{};
  if (inflateInit(&z) != Z_OK)
    throw EZlibError("zlib: inflateInit failed");
  // Releases the inflate state on every way out, the throws below included.
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = static_cast<uInt>(body.size());
  std::string out(std::max<size_t>(body.size() * 4, 256), '\0');
  size_t produced = 0;
  for (;;) {
    // Set anew on each pass, since the resize below may move the buffer; produced is where output
    // goes on.
    z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    z.avail_out = static_cast<uInt>(out.size() - produced);
    int rc = inflate(&z, Z_NO_FLUSH);
    produced = out.size() - z.avail_out;
    if (rc == Z_STREAM_END)
      break;
    // A full buffer means more output may follow, so it doubles: a 100-byte body starts with 400
    // bytes, then gets 800. Room left without Z_STREAM_END means the input ran out.
    if (rc == Z_OK || (rc == Z_BUF_ERROR && z.avail_out == 0)) {
      if (z.avail_out != 0)
        throw damaged(_("the data ends early"));
      out.resize(out.size() * 2);
      continue;
    }
    if (rc == Z_BUF_ERROR)
      throw damaged(_("the data ends early"));
    throw damaged(z.msg ? z.msg : zError(rc));
  }
  if (z.avail_in != 0)
    throw damaged(_("data follows the end of the compressed script"));
  out.erase(produced);
  return out;
}

// The bytes after the first 0x1A, or all of them when there is none.
std::string_view afterEof(std::string_view s) {
  size_t p = s.find(kScriptEof);
  return p == std::string_view::npos ? s : s.substr(p + 1);
}

std::string plaintext(std::string_view file, std::string_view key) {
  // The ciphertext may hold 0x1A bytes itself, so only the first one, which ends the header,
  // counts.
  return Decrypt3des(afterEof(file), key);
}

}  // namespace

bool ScriptIsEncrypted(std::string_view bytes) {
  return bytes.substr(0, kScriptMagic.size()) == kScriptMagic;
}

std::string ScriptEncrypt(std::string_view script, std::string_view password, std::string_view key,
                          std::string_view comment, int level) {
  if (ScriptIsEncrypted(script))
    return std::string(script);
  // Readers cut at the first 0x1A: a password "ab", 0x1A, "cd" would come back as "ab", and "cd"
  // would land in front of the zlib stream.
  if (password.find(kScriptEof) != std::string_view::npos)
    throw EScriptCrypt(_("The password cannot contain the character #26."));
  if (comment.find(kScriptEof) != std::string_view::npos)
    throw EScriptCrypt(_("The comment cannot contain the character #26."));
  std::string p(password);
  p += kScriptEof;
  p += compress(script, level);
  std::string out(kScriptMagic);
  if (!comment.empty()) {
    out += kScriptCommentMark;
    out += comment;
  }
  out += kScriptEof;
  out += Encrypt3des(p, key);
  return out;
}

std::string ScriptDecrypt(std::string_view bytes, std::string_view key) {
  if (!ScriptIsEncrypted(bytes))
    return std::string(bytes);
  std::string p = plaintext(bytes, key);
  return inflateAll(afterEof(p));
}

std::string ScriptPassword(std::string_view bytes, std::string_view key) {
  if (!ScriptIsEncrypted(bytes))
    return {};
  std::string p = plaintext(bytes, key);
  // Without a 0x1A, find gives npos and the whole plaintext is returned.
  return p.substr(0, p.find(kScriptEof));
}

std::string ScriptComment(std::string_view bytes) {
  if (!ScriptIsEncrypted(bytes) || bytes.size() <= kScriptMagic.size() ||
      bytes[kScriptMagic.size()] != kScriptCommentMark)
    return {};
  std::string_view rest = bytes.substr(kScriptMagic.size() + 1);
  return std::string(rest.substr(0, rest.find(kScriptEof)));
}

std::string BuiltInScriptKey() {
  // Kept in the form of a GUID and cut at run time, so the key never stands in the binary as one piece.
  static const char kGuid[] = "5B1E07C2-9A4D-4E3F-B86A-2D71C0F95E38";
  // Scripts encrypted under this fallback key stay readable only while both the literal and the
  // length 24 are unchanged.
  return std::string(kGuid, 24);
}

std::string ScriptKeyOfInstallation(const std::string& progDir) {
  TMemIniFile ini((std::filesystem::path(progDir) / "harlixboot.ini").string());
  std::string key = ini.ReadString("keys", kScriptKeyName, "");
  // A missing entry and an empty one both select the built-in key.
  return key.empty() ? BuiltInScriptKey() : key;
}

}  // namespace hx
