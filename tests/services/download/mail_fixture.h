/*
 * Builds multipart mails and the fixture for tests that download them from local mail servers. A
 * test passes the mails to a server, saves a profile that points to it, runs the download and
 * looks at the files in the pq folder; the busy and message doubles of the fixture record what the
 * user would see.
 */
#pragma once

#include <gmock/gmock.h>

#include <string>
#include <utility>
#include <vector>

#include "core/net/http.h"
#include "core/util/crypto.h"
#include "services/download/maildown.h"
#include "services/download/pqdownconfig.h"
#include "services/import/importinfo.h"
#include "tests/services/download/download_fixture.h"
#include "tests/support/doubles.h"
#include "tests/support/loopback/mailservers.h"

namespace hx::test {

// A mail with the subject line as given (already encoded when it should be) and base64 attachments.
inline std::string Mail(const std::string& subjectLine,
                        const std::vector<std::pair<std::string, std::string>>& attachments = {},
                        const std::string& type = "application/zip") {
  std::string m = "From: pq@example.org\r\nTo: me@example.org\r\n" + subjectLine +
                  "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"BOUND\"\r\n\r\n"
                  "--BOUND\r\nContent-Type: text/plain\r\n\r\nYour pocket query.\r\n";
  // The first string of an attachment is pasted in as the whole disposition parameter, so a caller
  // can choose filename= or the encoded filename*=.
  for (const auto& [name, bytes] : attachments)
    m += "--BOUND\r\nContent-Type: " + type + "\r\nContent-Transfer-Encoding: base64\r\n" +
         "Content-Disposition: attachment; " + name + "\r\n\r\n" + EncodeBase64(bytes) + "\r\n";
  return m + "--BOUND--\r\n";
}

// A busy double whose Cancel is pressed when the progress reaches cancelAt (0: never).
class ProgressCancelBusy : public RecordingBusy {
 public:
  int cancelAt = 0;
  bool cancelled = false;
  bool TestBusy() override { return cancelled; }
  void BusyProgress(int value, int max) override {
    // Stays set once reached, so later TestBusy calls keep answering true.
    if (cancelAt > 0 && value >= cancelAt)
      cancelled = true;
    RecordingBusy::BusyProgress(value, max);
  }
};

class MailTest : public DownloadTest {
 protected:
  MailTest() : ca_(env_.path("ca/x").parent_path()) { ConfigRec().maxunpack = 4; }
  ~MailTest() override { SetHttpCAFile(""); }

  TPqDownConfig profile(const std::string& name, int kind, const std::string& server, int crypt = 0) {
    TPqDownConfig p;
    p.name = name;
    p.pop3type = kind;
    p.pop3server = server;
    p.pop3user = "joe";
    p.pop3pass = "s3cret pw";
    p.pop3crypt = crypt;
    PqDownSave(p);
    // Read back, so that the caller gets what the stored profile holds.
    PqDownLoad(name, p);
    return p;
  }
  std::vector<std::string> pqFiles() const {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code a missing pq folder gives an empty list instead of an exception; pq/temp
    // is no regular file and is left out.
    for (const auto& e : std::filesystem::directory_iterator(data("pq"), ec))
      if (e.is_regular_file())
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  TestCA ca_;
  ProgressCancelBusy busy_;
  RecordingMessages messages_;
};

}  // namespace hx::test
