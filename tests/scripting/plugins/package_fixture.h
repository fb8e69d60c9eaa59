/*
 * Builds zip files by handing entries to a Python script and serves prepared bodies over HTTPS
 * from this machine. A test registers bodies with answer(), points the code under test at url(),
 * then reads asked() to see which requests arrived and in what order. The request handler and the
 * test share the answers and the request record, so both reach them under one mutex.
 */
#pragma once

// Package test helpers: zip archives written by Python's zipfile (an independent writer) and the maker's site
// as a loopback HTTPS fake.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/loopback.h"
#include "tests/support/loopback_http.h"

namespace hx::test {

struct Entry {
  std::string name, content;
  bool symlink = false;  // content is the link's target
};

// Writes a zip with Python's zipfile; symlinks carry the Unix link mode in their external attributes.
inline void makeZip(const std::filesystem::path& zip, const std::vector<Entry>& entries) {
  // The listing carries the entries to Python, as file contents could not pass through a command
  // line.
  const std::filesystem::path listing = zip.string() + ".entries";
  {
    // The inner scope closes the stream, so the whole listing is on disk before Python reads it.
    std::ofstream out(listing, std::ios::binary);
    // Each record is a kind letter, the name, a NUL, the decimal size, a NUL and the raw bytes: a
    // file "a" holding "hi" becomes F, a, NUL, 2, NUL, hi. The size lets content hold NULs itself.
    for (const Entry& e : entries)
      out << (e.symlink ? "L" : "F") << e.name << '\0' << e.content.size() << '\0' << e.content;
  }
  const std::string py =
      "import sys,zipfile\n"
      "d=open(sys.argv[1],'rb').read();z=zipfile.ZipFile(sys.argv[2],'w',zipfile.ZIP_DEFLATED);i=0\n"
      "while i<len(d):\n"
      " k=d[i:i+1];i+=1;j=d.index(b'\\0',i);n=d[i:j].decode();i=j+1;j=d.index(b'\\0',i);l=int(d[i:j]);i=j+1\n"
      " c=d[i:i+l];i+=l;zi=zipfile.ZipInfo(n)\n"
      " if k==b'L': zi.external_attr=(0o120777<<16)\n"
      " z.writestr(zi,c)\n"
      "z.close()\n";
  const std::filesystem::path script = zip.string() + ".py";
  // The temporary stream closes at the end of this statement, before the script is started.
  std::ofstream(script) << py;
  // The quotes let the paths hold blanks; a path must not contain a single quote.
  const std::string cmd =
      "python3 '" + script.string() + "' '" + listing.string() + "' '" + zip.string() + "'";
  // A failure returns from here, leaving listing and script on disk, and the caller carries on
  // unless it checks for it.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::filesystem::remove(listing);
  std::filesystem::remove(script);
}

// Text in extra continues the [info] section unless it opens a section of its own.
inline std::string meta(const std::string& version, const std::string& extra = "") {
  return "[info]\r\nversion=" + version + "\r\ndescription=test package\r\n" + extra;
}

// The maker's site on loopback: answers by path and first query key ("path?key"), records what was asked.
class FakeSite {
 public:
  explicit FakeSite(const TestCA& ca) : server_(ca) {
    server_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      // Only the name of the first parameter in sorted order counts, not its value: "/get?b=1&a=2"
      // looks up "/get?a".
      std::string key = req.path;
      if (!req.params.empty())
        key += "?" + req.params.begin()->first;
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before the lookup, so requests answered with 404 show up too.
      asked_.push_back(key);
      const auto it = answers_.find(key);
      if (it == answers_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second.first, "application/octet-stream");
      if (!it->second.second.empty())
        res.set_header("Content-Disposition", "attachment; filename=\"" + it->second.second + "\"");
    });
    server_.start();
  }
  // A second call with the same key replaces the first; an empty fileName sends no
  // Content-Disposition header.
  void answer(const std::string& key, const std::string& body, const std::string& fileName = "") {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[key] = {body, fileName};
  }
  std::vector<std::string> asked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
  }
  // Trailing slashes go, so a path that starts with one, such as page() returns, can be appended
  // directly.
  std::string url() const {
    std::string u = server_.url("");
    while (!u.empty() && u.back() == '/')
      u.pop_back();
    return u;
  }
  static std::string page(const std::string& name) { return "/doku.php/user:skript:" + name; }

 private:
  LoopbackHttpServer server_;
  std::mutex mutex_;
  std::map<std::string, std::pair<std::string, std::string>> answers_;
  std::vector<std::string> asked_;
};

}  // namespace hx::test
