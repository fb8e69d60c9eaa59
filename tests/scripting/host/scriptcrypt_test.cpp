/*
 * Checks the encrypted script format from both sides. Expected files are assembled from parts (a
 * readable header, then password, 0x1A and zlib stream enciphered by a second cipher built on
 * OpenSSL), so writer and reader are not merely tested against each other. Later tests cover input
 * that must pass unchanged, damage that must throw, and the choice between the built-in key and
 * one set in harlixboot.ini. The fixture at the end points ProgDir at a temporary folder and
 * registers the decrypt service, through which shape files are then loaded too.
 */
#include "scripting/host/scriptcrypt.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <array>
#include <string>

#include "core/base/appstate.h"
#include "core/coord/shapes.h"
#include "core/util/crypto.h"
#include "scripting/host/encryptedscripts.h"
#include "tests/support/serviceslot.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

using namespace std::string_literals;

// Must hold 24 bytes: OpenSSL reads that many from the bare pointer RefCipher passes and gets no
// length to check against.
const std::string kKey = "0123456789ABCDEFGHIJKLMN";

// Reference cipher: OpenSSL's DES-EDE3 (K1, K2, K3 = bytes 1-8, 9-16, 17-24) on single blocks, chained as the
// format says: CV starts as E(0), C = E(P xor CV), a short tail is xored with E(last CV).
class RefCipher {
 public:
  explicit RefCipher(const std::string& key) {
    EVP_EncryptInit_ex(enc_, EVP_des_ede3_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                       nullptr);
    EVP_DecryptInit_ex(dec_, EVP_des_ede3_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                       nullptr);
    EVP_CIPHER_CTX_set_padding(enc_, 0);
    // With padding on, decryption would hold back a whole block until a final call, which block()
    // never makes, so its output would lag behind its input.
    EVP_CIPHER_CTX_set_padding(dec_, 0);
  }
  ~RefCipher() {
    EVP_CIPHER_CTX_free(enc_);
    EVP_CIPHER_CTX_free(dec_);
  }
  std::string encrypt(const std::string& p) { return run(p, true); }
  std::string decrypt(const std::string& c) { return run(c, false); }

 private:
  // Expects 8 bytes of input. ECB keeps nothing between blocks, so one context serves any number
  // of calls and the chaining stays in run().
  std::string block(EVP_CIPHER_CTX* ctx, const std::string& in) {
    std::string out(8, '\0');
    int len = 0;
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                     reinterpret_cast<const unsigned char*>(in.data()), 8);
    return out;
  }
  // For 20 bytes the loop handles the blocks at 0 and 8 and stops at 16, because 24 exceeds 20;
  // the 4 bytes left go through the tail step. The output is as long as the input.
  std::string run(const std::string& in, bool encrypting) {
    std::string cv = block(enc_, std::string(8, '\0'));
    std::string out;
    size_t i = 0;
    for (; i + 8 <= in.size(); i += 8) {
      std::string b = in.substr(i, 8);
      if (encrypting) {
        for (int k = 0; k < 8; ++k)
          b[k] ^= cv[k];
        cv = block(enc_, b);
        out += cv;
      } else {
        std::string p = block(dec_, b);
        for (int k = 0; k < 8; ++k)
          p[k] ^= cv[k];
        out += p;
        // Decryption chains on the cipher block it has just read, not on the plain text, so cv
        // takes the same values as it did while encrypting.
        cv = b;
      }
    }
    if (i < in.size()) {
      // The encrypting context is right for both directions: xor with the same bytes undoes
      // itself, and cv is the last cipher block either way. Input shorter than 8 bytes never
      // enters the loop, so its tail is xored with E(E(0)).
      cv = block(enc_, cv);
      for (size_t k = i; k < in.size(); ++k)
        out.push_back(static_cast<char>(in[k] ^ cv[k - i]));
    }
    return out;
  }
  EVP_CIPHER_CTX* enc_ = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* dec_ = EVP_CIPHER_CTX_new();
};

std::string zlibStream(const std::string& s, int level) {
  // An upper limit to allocate by; compress2 then overwrites size with the real length, and the
  // resize below cuts off the unused rest.
  uLongf size = compressBound(s.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(s.data()), s.size(),
            level);
  out.resize(size);
  return out;
}

std::string binaryScript() {
  std::string s;
  // As 7 and 256 share no factor, the first 256 steps produce each byte value once; 0x1A, for
  // instance, comes at i = 150 (1050 - 4 * 256 = 26).
  for (int i = 0; i < 1000; ++i)
    s.push_back(static_cast<char>(i * 7 % 256));  // holds 0x00 and 0x1A
  return s;
}

TEST(EncryptedScript, LayoutAndCipherMatchTheReference) {
  // These prove that the inputs reach both endings of the cipher. An empty script packs to 8
  // bytes, so password "pw" gives 2 + 1 + 8 = 11 bytes with a tail of 3, while "7 bytes" gives 7 +
  // 1 + 8 = 16, two whole blocks.
  bool sawShortTail = false, sawWholeBlocks = false;
  for (const std::string& script : {""s, "x"s, "begin end."s, "program p; begin end.\r\n"s, binaryScript()}) {
    for (const auto& [password, comment] : {std::pair{"pw"s, ""s}, {"pw"s, "by Ann"s}, {"7 bytes"s, ""s}}) {
      SCOPED_TRACE(script.size());
      const std::string file = ScriptEncrypt(script, password, kKey, comment);
      // The comment stays readable ahead of the cipher text, set off by 0x09; without one, 0x1A
      // follows the magic directly.
      const std::string header = comment.empty() ? "HXENCRYPT\x1A"s : "HXENCRYPT\x09"s + comment + "\x1A";
      ASSERT_EQ(file.substr(0, header.size()), header);
      const std::string plain = password + "\x1A" + zlibStream(script, Z_DEFAULT_COMPRESSION);
      const std::string cipher = file.substr(header.size());
      ASSERT_EQ(cipher.size(), plain.size());  // no padding
      (plain.size() % 8 ? sawShortTail : sawWholeBlocks) = true;
      EXPECT_EQ(cipher, RefCipher(kKey).encrypt(plain));
      EXPECT_EQ(RefCipher(kKey).decrypt(cipher), plain);

      EXPECT_EQ(ScriptDecrypt(file, kKey), script);
      EXPECT_EQ(ScriptPassword(file, kKey), password);
      EXPECT_EQ(ScriptComment(file), comment);
    }
  }
  EXPECT_TRUE(sawShortTail);
  EXPECT_TRUE(sawWholeBlocks);
}

TEST(EncryptedScript, EmptyScriptHoldsPasswordAndTheEmptyStream) {
  const std::string file = ScriptEncrypt("", "secret", kKey);
  // Skips the header without a comment: nine letters and 0x1A.
  const std::string plain = RefCipher(kKey).decrypt(file.substr(10));
  // The s suffix keeps the zero bytes in the literal. After the separator come the zlib header 78
  // 9C, an empty final block 03 00 and the checksum of no data, 00 00 00 01.
  EXPECT_EQ(plain, "secret\x1A\x78\x9C\x03\x00\x00\x00\x00\x01"s);
  EXPECT_EQ(ScriptDecrypt(file, kKey), "");
  // The best level of hxencrypt writes another header; readers take any level.
  const std::string best = ScriptEncrypt("abc", "p", kKey, "", 9);
  // Position 2 lies behind the password "p" and its 0x1A, where the two zlib header bytes stand.
  EXPECT_EQ(RefCipher(kKey).decrypt(best.substr(10)).substr(2, 2), "\x78\xDA");
  EXPECT_EQ(ScriptDecrypt(best, kKey), "abc");
}

TEST(EncryptedScript, PlainTextPassesUnchanged) {
  // The near misses count as plain text: the magic in lower case, and the magic one letter short.
  for (const std::string& text :
       {""s, "program x;"s, "hxencrypt\x1A garbage"s, "HXENCRYP"s, "\x00\x1A\xFF"s}) {
    EXPECT_FALSE(ScriptIsEncrypted(text));
    EXPECT_EQ(ScriptDecrypt(text, kKey), text);
    EXPECT_EQ(ScriptPassword(text, kKey), "");
    EXPECT_EQ(ScriptComment(text), "");
  }
  const std::string once = ScriptEncrypt("begin end.", "a", kKey);
  EXPECT_EQ(ScriptEncrypt(once, "other", kKey, "note"), once);  // never encrypted twice
}

TEST(EncryptedScript, DamagedOrForeignFilesThrowNeverReturnText) {
  const std::string script(5000, 'a');
  const std::string file = ScriptEncrypt(script + "end.", "pw", kKey);
  std::string flipped = file;
  flipped[file.size() / 2] ^= 0x40;
  // The case cut in the header keeps just the nine magic letters. That is enough to count as
  // encrypted, so it must throw and not pass through as plain text.
  const std::pair<std::string, std::string> cases[] = {
      {"another key", file},
      {"truncated", file.substr(0, file.size() - 9)},
      {"cut in the header", file.substr(0, 9)},
      {"bytes appended", file + "12345678"},
      {"one bit flipped", flipped},
      {"garbage after the magic", "HXENCRYPT\x1A" + std::string(64, '\x5A')},
      {"no separator at all", "HXENCRYPT" + std::string(40, 'q')},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    // The two branches differ in type, so the result is a temporary string, which this reference
    // keeps alive to the end of the loop body.
    const std::string& key = what == "another key" ? "ABCDEFGHIJKLMNOPQRSTUVWX" : kKey;
    EXPECT_THROW(ScriptDecrypt(bytes, key), EZlibError);
  }
}

TEST(EncryptedScript, SeparatorInPasswordOrCommentIsRefused) {
  // The literal is split because a hex escape takes in as many hex digits as follow, and "b" is
  // one. A password holding 0x1A could not be told from its own end when read back.
  EXPECT_THROW(ScriptEncrypt("x",
                             "a\x1A"
                             "b",
                             kKey),
               EScriptCrypt);
  EXPECT_THROW(ScriptEncrypt("x", "a", kKey, "c\x1A"), EScriptCrypt);
}

TEST(ScriptKey, BuiltInUnlessTheBootFileSetsOne) {
  test::TempEnv env;
  EXPECT_EQ(BuiltInScriptKey().size(), 24u);
  EXPECT_EQ(ScriptKeyOfInstallation(env.root().string()), BuiltInScriptKey());
  env.writeFile("harlixboot.ini", "[keys]\r\nscriptkey=ABCDEFGHIJKLMNOPQRSTUVWX\r\n");
  EXPECT_EQ(ScriptKeyOfInstallation(env.root().string()), "ABCDEFGHIJKLMNOPQRSTUVWX");
}

// harlix's side: the registered service and the key-less routines read the key of harlixboot.ini in ProgDir.
class HostDecrypt : public ::testing::Test {
 protected:
  void SetUp() override {
    savedProgDir_ = ProgDir();
    // ProgDir is shared by the whole process, hence the saved copy that TearDown puts back.
    ProgDir() = env_.root().string() + "/";
    RegisterScriptDecrypt();
  }
  void TearDown() override { ProgDir() = savedProgDir_; }

  test::TempEnv env_;
  std::string savedProgDir_;
  // Built before SetUp runs and destroyed after TearDown, so it spans the registration made in
  // SetUp.
  test::RestoreServiceSlot<IScriptDecrypt> restore_;
};

TEST_F(HostDecrypt, RegisteredServiceDecryptsWithTheInstallationKey) {
  EXPECT_EQ(hx::ScriptDecrypt("plain"s), "plain");
  const std::string builtIn = ScriptEncrypt("begin end.", "pw");
  EXPECT_EQ(hx::ScriptDecrypt(builtIn), "begin end.");
  EXPECT_EQ(ScriptDecrypt(builtIn, BuiltInScriptKey()), "begin end.");
  EXPECT_EQ(ScriptPassword(builtIn), "pw");

  env_.writeFile("harlixboot.ini", "[keys]\nscriptkey=ABCDEFGHIJKLMNOPQRSTUVWX\n");
  // Nothing is registered again after the boot file appears, so this shows that the key is looked
  // up at the time of the call.
  EXPECT_THROW(hx::ScriptDecrypt(builtIn), EZlibError);
  const std::string own = ScriptEncrypt("x", "pw");
  EXPECT_EQ(ScriptDecrypt(own, "ABCDEFGHIJKLMNOPQRSTUVWX"), "x");
}

TEST_F(HostDecrypt, ShapeFilesAreReadThroughIt) {
  const std::string shape = "#@ Encrypted area\r\n50.5 14.25\r\n50.75 14.5\r\n";
  TCoordList list;
  list.LoadFromFile(env_.writeFile("area.txt", ScriptEncrypt(shape, "pw")));
  EXPECT_EQ(list.Name(), "Encrypted area");
  ASSERT_EQ(list.Count(), 2);

  TCoordList damaged;
  std::string bytes = ScriptEncrypt(shape, "pw");
  // A zlib stream ends in a four-byte checksum, so this cut removes most of it; loading must fail
  // even though the coordinates come earlier in the stream.
  bytes.resize(bytes.size() - 3);
  EXPECT_THROW(damaged.LoadFromFile(env_.writeFile("bad.txt", bytes)), EZlibError);
}

}  // namespace
}  // namespace hx
