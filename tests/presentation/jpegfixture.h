#pragma once

// Small JPEG and TIFF byte fixtures, laid out by hand in either byte order.

#include <cstdint>
#include <string>
#include <vector>

namespace hx::test {

struct Entry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::string data;  // value bytes; up to 4 go into the field, more are placed after the directories
  int sub = -1;      // the field points at this directory
  bool forceOffset = false;  // the data is placed outside even when short
  bool rawField = false;     // data is the 4-byte field itself
};

struct Dir {
  std::vector<Entry> entries;
  int next = -1;
};

struct Tiff {
  bool big = false;

  std::string num(uint32_t v, int size) const {
    std::string s(size, '\0');
    for (int i = 0; i < size; ++i)
      s[i] = static_cast<char>((v >> (8 * (big ? size - 1 - i : i))) & 0xFF);
    return s;
  }
  std::string u16(uint32_t v) const { return num(v, 2); }
  std::string u32(uint32_t v) const { return num(v, 4); }
  std::string rat(uint32_t n, uint32_t d) const { return u32(n) + u32(d); }

  // The TIFF block: header, the directories one after the other from offset 8, then their data.
  std::string layout(const std::vector<Dir>& dirs) const {
    std::vector<uint32_t> at;
    uint32_t pos = 8;
    for (const Dir& d : dirs) {
      at.push_back(pos);
      pos += 6 + 12 * static_cast<uint32_t>(d.entries.size());
    }
    std::string out = std::string(big ? "MM" : "II") + u16(42) + u32(8);
    std::string data;
    for (const Dir& d : dirs) {
      out += u16(static_cast<uint32_t>(d.entries.size()));
      for (const Entry& e : d.entries) {
        out += u16(e.tag) + u16(e.type) + u32(e.count);
        if (e.sub >= 0) {
          out += u32(at[e.sub]);
        } else if (e.rawField) {
          out += e.data;
        } else if (e.data.size() <= 4 && !e.forceOffset) {
          out += e.data + std::string(4 - e.data.size(), '\0');
        } else {
          if (data.size() % 2)
            data += '\0';
          out += u32(pos + static_cast<uint32_t>(data.size()));
          data += e.data;
        }
      }
      out += u32(d.next >= 0 ? at[d.next] : 0);
    }
    return out + data;
  }
};

inline const std::string kBeforeExif = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\0\x01\x01\x00\x00\x48\x00\x48\0\0", 20);
inline const std::string kAfterExif =
    std::string("\xFF\xDB\x00\x05\x00\x10\x20", 7) + std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10) +
    std::string("\x12\x34\xFF\x00\x56\xFF\xD0\x78\xFF\xD9", 10);

inline std::string JpegWithExif(const std::string& tiffBlock) {
  std::string payload = std::string("Exif\0\0", 6) + tiffBlock;
  uint32_t len = static_cast<uint32_t>(payload.size() + 2);
  std::string seg = std::string("\xFF\xE1", 2) + static_cast<char>(len >> 8) + static_cast<char>(len & 0xFF);
  return kBeforeExif + seg + payload + kAfterExif;
}

}  // namespace hx::test
