#include <gtest/gtest.h>

#include <limits>

#include "core/util/codes.h"
#include "core/util/crypto.h"

using namespace hx;

TEST(Codes, CacheIdsBothWays) {
  struct Case {
    std::int64_t n;
    const char* code;
  } cases[] = {{1, "1"},          {255, "FF"},         {65535, "FFFF"},
               {65536, "G000"},   {100000, "H4VQ"},    {512400, "ZZZZ"},
               {512401, "10000"}, {10000000, "B8EKJ"}, {4000000000LL, "4FPNGP0"}};
  for (const auto& c : cases) {
    EXPECT_EQ(num2id(c.n), c.code) << c.n;
    EXPECT_EQ(id2num(c.code), c.n) << c.code;
  }
  EXPECT_EQ(num2id(0), "");
  EXPECT_EQ(num2id(-5), "");
  const std::int64_t big = 1000000000000000LL;
  EXPECT_EQ(id2num(num2id(big)), big);
  // An id from outside can be any 64-bit number: the offset added must not overflow.
  EXPECT_EQ(num2id(std::numeric_limits<std::int64_t>::max()), "BP03J95HJQXX5");
  // The codes of the largest ids read beyond 64 bits before the offset comes off, and must still read back.
  for (std::int64_t n :
       {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max() - 411119})
    EXPECT_EQ(id2num(num2id(n)), n) << n;
  EXPECT_EQ(id2num("BP03J95HJQXX6"), 0);  // one past them

  EXPECT_EQ(id2num("1G"), 32);  // hexadecimal reading, G counts 16
  EXPECT_EQ(id2num("GZ1-X"), 16 * 961 + 30 * 31 + 1 - 411120);
  EXPECT_EQ(id2num("g000"), 0);
  EXPECT_EQ(id2num("AgZ"), 30);  // the lower-case g ends the reading
  EXPECT_EQ(id2num(""), 0);
  EXPECT_EQ(id2num("-12"), 0);
  // Far too long for 64 bits: no wrapped, negative or wrong id.
  EXPECT_EQ(id2num("ZZZZZZZZZZZZZZZZZZZZ"), 0);
  EXPECT_EQ(id2num("ZZZZZZZZZZZZ"), 787662783788549760LL - 411120);
}

TEST(Codes, ValidityTests) {
  struct Case {
    const char* text;
    bool gc, wm, id;
  } cases[] = {
      {"GC12AB", true, false, true},  {"gc12ab", false, false, true},  {"GC12IO", false, false, true},
      {"GC", false, false, false},    {"WM1234", false, true, true},   {"GC123456789", false, false, true},
      {"GC 12", false, false, false}, {"OC$!_[]", false, false, true}, {"AB", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsvalidGC(c.text), c.gc) << c.text;
    EXPECT_EQ(IsvalidWM(c.text), c.wm) << c.text;
    EXPECT_EQ(IsvalidID(c.text), c.id) << c.text;
  }
  EXPECT_TRUE(IsValidGS("x12"));  // the first character is not tested
  EXPECT_TRUE(IsvalidID(std::string(64, 'a')));
  EXPECT_FALSE(IsvalidID(std::string(65, 'a')));
  EXPECT_FALSE(IsvalidID("ab\xC3\xA4"));
  EXPECT_TRUE(IsGuid("0F8FAD5B-D9CB-469F-A165-70867728950E"));
  EXPECT_TRUE(IsGuid(std::string(36, '-')));
  EXPECT_FALSE(IsGuid("0F8FAD5B-D9CB-469F-A165-70867728950"));
  EXPECT_FALSE(IsGuid("0F8FAD5B-D9CB-469F-A165-70867728950G"));
}

TEST(Codes, DelAddWptCutsAtTheLastHeading) {
  std::string html =
      "desc<p>Additional Hidden Waypoints</p>x<p>Additional Waypoints</p>a<p>Additional Waypoints</p>b";
  DelAddWpt(html, 1);
  EXPECT_EQ(html, "desc<p>Additional Hidden Waypoints</p>x<p>Additional Waypoints</p>a");
  std::string hidden = "desc\r\nAdditional Hidden Waypoints\r\nlist";
  DelAddWpt(hidden, 0);
  EXPECT_EQ(hidden, "desc");
  std::string plain = "desc<p>Additional Waypoints</p>b";
  DelAddWpt(plain, 0);  // the plain-text form only
  EXPECT_EQ(plain, "desc<p>Additional Waypoints</p>b");
}

TEST(Zlib, RoundTripsAndErrors) {
  std::string binary;
  for (int i = 0; i < 300000; ++i)
    binary += static_cast<char>((i % 251) * 7919 % 251);
  for (const std::string& s : {std::string(), std::string("a"), std::string("hello \0 world", 13), binary}) {
    std::string z = zCompress(s);
    ASSERT_GE(z.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(z[0]), 0x78);
    EXPECT_EQ(static_cast<unsigned char>(z[1]), 0x9C);
    EXPECT_EQ(zDecompress(z), s);
  }
  EXPECT_EQ(zDecompress(""), "");
  EXPECT_THROW(zDecompress("not zlib"), EZlibError);
  std::string z = zCompress(binary);
  EXPECT_THROW(zDecompress(z.substr(0, z.size() / 2)), EZlibError);
  // A text that unpacks past the bound is refused, one that reaches it exactly is not.
  const std::string zeros(1 << 20, '\0');
  EXPECT_EQ(zDecompress(zCompress(zeros), zeros.size()), zeros);
  EXPECT_THROW(zDecompress(zCompress(zeros + "x"), zeros.size()), EZlibError);
}

TEST(TripleDes, KnownAnswerAndChaining) {
  const std::string key(
      "\x01\x23\x45\x67\x89\xAB\xCD\xEF\xFE\xDC\xBA\x98\x76\x54\x32\x10\x89\xAB\xCD\xEF\x01\x23\x45\x67", 24);
  // Computed block by block with another DES implementation: C1 = E(P1 xor E(0)), tail xor E(C1).
  EXPECT_EQ(Encrypt3des("Harlix!!abc", key), std::string("\x03\x0a\xe7\x05\xd9\x04\x08\xe4\xe9\x7f\x49", 11));

  const std::string p = "01234567abc";
  const std::string c = Encrypt3des(p, key);
  ASSERT_EQ(c.size(), 11u);
  EXPECT_EQ(Encrypt3des(p.substr(0, 8), key), c.substr(0, 8));
  // A zero second block encrypts to E(C1 xor 0) = E(C1): the tail's key stream.
  const std::string ec1 = Encrypt3des(p.substr(0, 8) + std::string(8, '\0'), key).substr(8);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(static_cast<char>(p[8 + i] ^ ec1[i]), c[8 + i]);

  for (size_t n = 0; n <= 40; ++n) {
    std::string plain;
    for (size_t i = 0; i < n; ++i)
      plain += static_cast<char>(i * 37 + 1);
    std::string enc = Encrypt3des(plain, "some key");
    EXPECT_EQ(enc.size(), n);
    EXPECT_EQ(Decrypt3des(enc, "some key"), plain) << n;
    if (n >= 8) {
      EXPECT_NE(enc, plain);
    }
  }
}

TEST(TripleDes, KeyRule) {
  const std::string k16 = "0123456789abcdef";
  const std::string msg = "a message of some length";
  EXPECT_EQ(Encrypt3des(msg, k16), Encrypt3des(msg, k16 + k16.substr(0, 8)));
  const std::string k5 = "abcde";
  const std::string k5full =
      std::string("abcde\0\0\0", 8) + std::string(8, '\0') + std::string("abcde\0\0\0", 8);
  EXPECT_EQ(Encrypt3des(msg, k5), Encrypt3des(msg, k5full));
  EXPECT_EQ(Encrypt3des(msg, k16 + "ABCDEFGHxyz"), Encrypt3des(msg, k16 + "ABCDEFGH"));  // cut to 24
  EXPECT_NE(Encrypt3des(msg, k16 + "ABCDEFGH"), Encrypt3des(msg, k16));
  EXPECT_EQ(Decrypt3des(Encrypt3des(msg, ""), ""), msg);
}

TEST(StoredPassword, FormAndFallbacks) {
  EXPECT_EQ(EncodeStoredPassword(""), ".");
  EXPECT_EQ(DecodeStoredPassword("."), "");
  EXPECT_EQ(DecodeStoredPassword("plain secret"), "plain secret");
  EXPECT_EQ(DecodeStoredPassword(""), "");
  for (std::string pw : {"a", "p\xC3\xA4ssw0rd!", "exactly8", "a longer password with blanks"}) {
    std::string stored = EncodeStoredPassword(pw);
    EXPECT_EQ(stored[0], '.');
    EXPECT_EQ(stored.find(pw), std::string::npos);
    EXPECT_EQ(DecodeStoredPassword(stored), pw);
    EXPECT_NE(DecodeStoredPassword(stored, "another key of 24 bytes!"), pw);
  }
  EXPECT_EQ(EncodeStoredPassword("x", "k"), "." + EncodeBase64(Encrypt3des("x", "k")));
}

// Passwords stored by other installations' settings files read back: the default key is the format's own.
// Expected values computed with the openssl command line (des-ede3 blocks chained as the format chains them).
TEST(StoredPassword, TheDefaultKeyIsTheFormatsKey) {
  const std::pair<const char*, const char*> cases[] = {{"proxy pw", ".PNreJdXQehc="},
                                                       {"s3cret", ".q9ev/oHo"},
                                                       {"a longer secret!x", ".+IwGBvYGOHPF4RpXz8evOk8="}};
  for (auto [plain, stored] : cases) {
    EXPECT_EQ(EncodeStoredPassword(plain), stored);
    EXPECT_EQ(DecodeStoredPassword(stored), plain);
  }
}

TEST(Base64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, enc] : cases) {
    EXPECT_EQ(EncodeBase64(plain), enc);
    EXPECT_EQ(DecodeBase64(enc), plain);
  }
  EXPECT_EQ(DecodeBase64("Zm9v\r\nYmFy"), "foobar");
}
