/*
 * Runs the POP3 and IMAP downloads against small local servers that hold the mails and record the
 * commands they get. A typical test gives a server some mails, saves a profile for it, runs
 * PopDown or ImapDown, then compares the commands, the files in pq, the remembered ids in the uidl
 * file and the mails still on the server. That last comparison matters because a mail may be
 * deleted there once its attachments are saved. The closing test checks the subject rule that
 * decides which mails are fetched.
 */
#include "services/download/maildown.h"

#include "core/env/files.h"
#include "tests/services/download/mail_fixture.h"
#include "tests/support/fulldisk.h"

namespace hx::test {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using Pop3Test = MailTest;

// u1 and u3 carry a subject mark and u2 does not. The name a.zip occurs three times to force
// numbering, and the last name tries to climb out of the folder.
std::vector<MailMessage> PopMails() {
  return {
      {"u1", 0, Mail("Subject: Re: [GEO] Pocket Query: Weekend", {{"filename=\"a.zip\"", "PK\x03\x04one"}})},
      {"u2", 0, Mail("Subject: Lunch on Friday", {{"filename=\"b.zip\"", "PK\x03\x04two"}})},
      {"u3", 0,
       Mail("Subject: [GPX] Trip files", {{"filename=\"a.zip\"", "PK\x03\x04three"},
                                          {"filename=\"a.zip\"", "PK\x03\x04four"},
                                          {"filename=\"../../evil.gpx\"", "<gpx/>"}})},
  };
}

TEST_F(Pop3Test, PocketQueryMailsAreSavedRememberedAndDeleted) {
  MiniPop3Server server(PopMails(), "joe", "s3cret pw");
  TPqDownConfig p = profile("Mail", 0, server.server());
  p.pop3del = true;
  PopDown(info, p);
  EXPECT_THAT(messages_.calls, IsEmpty());
  // u1 takes a.zip, so the two of u3 become a_0.zip and a_1.zip, and evil.gpx loses its folders.
  EXPECT_THAT(pqFiles(), ElementsAre("a.zip", "a_0.zip", "a_1.zip", "evil.gpx"));
  EXPECT_EQ(ReadFileBytes(data("pq/a_0.zip")), "PK\x03\x04three");
  EXPECT_EQ(ReadFileBytes(data("pq/a.zip")), "PK\x03\x04one");
  // Two levels above data/pq is the root, where the name would lead if used as sent.
  EXPECT_FALSE(fs::exists(env_.root() / "evil.gpx"));
  EXPECT_EQ(ReadFileBytes(data("pqdown/Mail.uidl.txt")), "u1\r\nu3\r\n");
  const std::vector<std::string> cmds = server.commands();
  EXPECT_THAT(cmds, Contains("PASS ***"));
  // TOP with 0 lines brings the header alone, enough to judge the subject.
  EXPECT_THAT(cmds, Contains("TOP 2 0"));
  EXPECT_THAT(cmds, Not(Contains("RETR 2"))) << "a mail that is not a pocket query is not fetched";
  EXPECT_THAT(cmds, Contains("DELE 1"));
  EXPECT_THAT(cmds, Contains("DELE 3"));
  // A POP3 server removes the marked mails at QUIT, so the deletions need it as the last command.
  EXPECT_EQ(cmds.back(), "QUIT");
  ASSERT_EQ(server.messages().size(), 1u);
  EXPECT_EQ(server.messages()[0].uidl, "u2");
  EXPECT_EQ(server.connections(), 1);
  PqDownLoad("Mail", p);
  EXPECT_GT(p.lastrun, 0);
  EXPECT_FALSE(fs::exists(data("pq/temp")) && !fs::is_empty(data("pq/temp"))) << "no message left in temp";
}

TEST_F(Pop3Test, NewOnlySkipsRememberedMailsAndDropsStaleUidls) {
  MiniPop3Server server(PopMails(), "joe", "s3cret pw");
  // u1 is known and is skipped before its header is asked for; gone is no longer on the server, so
  // its line is dropped. u1 keeps its line although it was not fetched.
  writeData("pqdown/Mail.uidl.txt", "u1\r\ngone\r\n");
  TPqDownConfig p = profile("Mail", 0, server.server());
  PopDown(info, p);
  EXPECT_THAT(server.commands(), Not(Contains("TOP 1 0")));
  EXPECT_THAT(server.commands(), Contains("RETR 3"));
  EXPECT_EQ(ReadFileBytes(data("pqdown/Mail.uidl.txt")), "u1\r\nu3\r\n");
  EXPECT_EQ(server.messages().size(), 3u) << "without delete nothing goes";

  // With this off the remembered ids no longer hold a mail back.
  p.pop3unread = false;
  PopDown(info, p);
  EXPECT_THAT(server.commands(), Contains("RETR 1")) << "all mails when not new only";
}

TEST_F(Pop3Test, WithoutUidlEveryPocketQueryMailComesEachTime) {
  MiniPop3Server server(PopMails(), "joe", "s3cret pw");
  server.uidl = false;
  TPqDownConfig p = profile("Mail", 0, server.server());
  PopDown(info, p);
  PopDown(info, p);
  // Two runs of four files each: with no ids to remember, the second run saves the same mails
  // under new numbers.
  EXPECT_EQ(pqFiles().size(), 8u) << ::testing::PrintToString(server.commands());
  EXPECT_FALSE(fs::exists(data("pqdown/Mail.uidl.txt")));
}

TEST_F(Pop3Test, EncodedFoldedSubjectsAndEncodedFileNames) {
  // The subject is split into two encoded words on folded lines. The white space between them does
  // not count, so the name reads Weekend without a gap.
  MiniPop3Server server(
      {{"e1", 0,
        Mail("Subject: =?UTF-8?B?W0dFT10gUG9ja2V0IFF1ZXJ5OiBXZWVr?=\r\n =?UTF-8?Q?end_caf=C3=A9?=",
             {{"filename*=UTF-8''caf%C3%A9.gpx", "<gpx/>"}})}},
      "joe", "s3cret pw");
  PopDown(info, profile("Mail", 0, server.server()));
  EXPECT_THAT(pqFiles(), ElementsAre("caf\xC3\xA9.gpx"));
  EXPECT_THAT(busy_.calls, Contains("BusyKind(Downloading: Weekend caf\xC3\xA9)"));
}

// n1 has nothing to save and n2 is over the limit, so both stay on the server without a uidl line
// and are considered again by the next run.
TEST_F(Pop3Test, BadMailsAreLeftOnTheServerAndNotRemembered) {
  std::vector<MailMessage> mails = {
      {"n1", 0, Mail("Subject: [GPX] nothing attached")},
      {"n2", 0, Mail("Subject: [GPX] too big", {{"filename=\"big.zip\"", std::string(1200000, 'x')}})},
      {"n3", 0, Mail("Subject: [GPX] fine", {{"filename=\"ok.zip\"", "PK\x03\x04ok"}})},
  };
  MiniPop3Server server(mails, "joe", "s3cret pw");
  ConfigRec().maxunpack = 1;
  TPqDownConfig p = profile("Mail", 0, server.server());
  p.pop3del = true;
  PopDown(info, p);
  EXPECT_THAT(pqFiles(), ElementsAre("ok.zip"));
  const std::vector<std::string> cmds = server.commands();
  // The size is already known from LIST, so not even the header is fetched.
  EXPECT_THAT(cmds, Not(Contains("TOP 2 0"))) << "too large: skipped unfetched";
  EXPECT_THAT(cmds, Not(Contains("RETR 2")));
  EXPECT_THAT(cmds, Not(Contains("DELE 1")));
  EXPECT_THAT(cmds, Contains("DELE 3"));
  EXPECT_EQ(ReadFileBytes(data("pqdown/Mail.uidl.txt")), "n3\r\n");
  EXPECT_EQ(server.messages().size(), 2u);
  EXPECT_THAT(info.FileList, Contains(HasSubstr("larger than the unpack limit")));
}

// A mail that cannot be written to the disk while it arrives is an error for the user, and it stays on the
// server, neither deleted nor remembered.
TEST_F(Pop3Test, AMailThatCannotBeWrittenIsAnErrorAndStaysOnTheServer) {
  std::vector<MailMessage> mails = {
      {"b1", 0, Mail("Subject: [GPX] big", {{"filename=\"big.zip\"", std::string(200000, 'x')}})}};
  MiniPop3Server server(mails, "joe", "s3cret pw");
  TPqDownConfig p = profile("Mail", 0, server.server());
  p.pop3del = true;
  {
    ScopedFullDisk full;
    // A mail that is bad in itself is skipped, but a full disk ends the run with an exception,
    // before the mail is deleted or remembered.
    EXPECT_THROW(PopDown(info, p), EFileError);
  }
  EXPECT_THAT(server.commands(), Not(Contains("DELE 1")));
  EXPECT_EQ(server.messages().size(), 1u);
  EXPECT_FALSE(fs::exists(data("pqdown/Mail.uidl.txt")));
}

// An attachment the disk cannot take is an error and leaves no cut file in the folder the next import reads.
TEST_F(Pop3Test, AnAttachmentTheDiskCannotTakeLeavesNoCutFile) {
  const fs::path mail = env_.writeFile(
      "big.eml", Mail("Subject: [GPX] big", {{"filename=\"big.zip\"", std::string(20000, 'x')}}));
  {
    ScopedFullDisk full;
    // The mail was written before the disk filled up, so the failing write is that of the
    // attachment.
    EXPECT_THROW(PopProcess(info, mail.string()), EFileError);
  }
  EXPECT_THAT(pqFiles(), IsEmpty());
}

TEST_F(Pop3Test, AnOverlongAttachmentNameIsShortenedNotFatal) {
  // No file system takes a name of more than 255 bytes; the sender chooses the name.
  const std::string longName = std::string(300, 'n') + ".zip";
  MiniPop3Server server(
      {{"l1", 0, Mail("Subject: [GPX] long", {{"filename=\"" + longName + "\"", "PK\x03\x04l"}})},
       {"l2", 0, Mail("Subject: [GPX] next", {{"filename=\"" + longName + "\"", "PK\x03\x04m"}})}},
      "joe", "s3cret pw");
  TPqDownConfig p = profile("Mail", 0, server.server());
  p.pop3del = true;
  // The second mail brings the same name, so the number that keeps the two files apart must fit in
  // the 255 bytes too, with .zip still at the end.
  EXPECT_NO_THROW(PopDown(info, p));
  const std::vector<std::string> files = pqFiles();
  ASSERT_EQ(files.size(), 2u);
  for (const std::string& f : files) {
    EXPECT_LE(f.size(), 255u);
    EXPECT_THAT(f, ::testing::EndsWith(".zip"));
  }
  EXPECT_TRUE(server.messages().empty()) << "both mails were taken";
}

// The zip sits one level down, in a mail that is itself a part (message/rfc822) with its own
// boundary.
TEST_F(Pop3Test, AttachmentsOfAForwardedMailAreFound) {
  const std::string inner =
      Mail("Subject: [GEO] Pocket Query: Inner", {{"filename=\"in.zip\"", "PK\x03\x04in"}});
  const std::string outer =
      "From: me@example.org\r\nSubject: Fwd: [GEO] Pocket Query: Inner\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"OUTER\"\r\n\r\n"
      "--OUTER\r\nContent-Type: text/plain\r\n\r\nForwarded.\r\n"
      "--OUTER\r\nContent-Type: message/rfc822\r\n\r\n" +
      inner + "\r\n--OUTER--\r\n";
  MiniPop3Server server({{"f1", 0, outer}}, "joe", "s3cret pw");
  PopDown(info, profile("Mail", 0, server.server()));
  EXPECT_THAT(pqFiles(), ElementsAre("in.zip"));
}

// Many parts of one name are numbered on from the last number taken (past the names the folder holds), and a
// mail saves at most [mail] MaxParts of harlixboot.ini: the rest is reported, and the mail is remembered but
// stays on the server.
TEST_F(Pop3Test, ManyPartsOfOneNameAreNumberedOnceAndBounded) {
  env_.writeFile("prog/harlixboot.ini", "[mail]\nMaxParts=6\n");
  // m.gpx and m_1.gpx are taken, so the six saved parts go to m_0 and then m_2 to m_6: part 0 to
  // m_0, part 1 to m_2, part 5 to m_6. The other 9 - 6 = 3 are reported.
  writeData("pq/m.gpx", "old");
  writeData("pq/m_1.gpx", "old");
  std::vector<std::pair<std::string, std::string>> parts;
  for (int i = 0; i < 9; ++i)
    parts.emplace_back("filename=\"m.gpx\"", "<gpx>" + std::to_string(i) + "</gpx>");
  MiniPop3Server server({{"u1", 0, Mail("Subject: [GPX] Many", parts)}}, "joe", "s3cret pw");
  TPqDownConfig p = profile("Mail", 0, server.server());
  p.pop3del = true;
  PopDown(info, p);
  EXPECT_THAT(pqFiles(), ElementsAre("m.gpx", "m_0.gpx", "m_1.gpx", "m_2.gpx", "m_3.gpx", "m_4.gpx",
                                     "m_5.gpx", "m_6.gpx"));
  EXPECT_EQ(ReadFileBytes(data("pq/m_0.gpx")), "<gpx>0</gpx>");
  EXPECT_EQ(ReadFileBytes(data("pq/m_1.gpx")), "old");
  EXPECT_EQ(ReadFileBytes(data("pq/m_6.gpx")), "<gpx>5</gpx>");
  EXPECT_THAT(info.FileList, Contains(HasSubstr("3 attachments not saved, a mail saves at most 6: Mail #1")));
  // Deleting would lose the three unsaved parts; the uidl line keeps the next new-only run from
  // saving the first six again.
  EXPECT_THAT(server.commands(), Not(Contains("DELE 1")));
  EXPECT_EQ(server.messages().size(), 1u);
  EXPECT_EQ(ReadFileBytes(data("pqdown/Mail.uidl.txt")), "u1\r\n");
}

// A header past 1 MB (a 2 MB subject line) is refused before anything parses it, whether the server's header
// answer or the whole mail brings it; the connection stays in step for the next mail.
TEST_F(Pop3Test, AnOversizedHeaderIsRefusedUnparsed) {
  // A little over 2 MB is still below the maxunpack of 4 set by the fixture, so the header limit
  // has to stop this mail, not the size limit.
  const std::string huge = "Subject: [GPX] " + std::string(2 * 1024 * 1024, 'x');
  MiniPop3Server server({{"h1", 0, Mail(huge, {{"filename=\"h.zip\"", "PK\x03\x04h"}})},
                         {"h2", 0, Mail("Subject: [GPX] fine", {{"filename=\"ok.zip\"", "PK\x03\x04ok"}})}},
                        "joe", "s3cret pw");
  TPqDownConfig p = profile("Mail", 0, server.server());
  p.pop3del = true;
  PopDown(info, p);
  EXPECT_THAT(pqFiles(), ElementsAre("ok.zip"));
  const std::vector<std::string> cmds = server.commands();
  EXPECT_THAT(cmds, Not(Contains("RETR 1")));
  EXPECT_THAT(cmds, Not(Contains("DELE 1")));
  EXPECT_THAT(cmds, Contains("DELE 2"));
  EXPECT_EQ(ReadFileBytes(data("pqdown/Mail.uidl.txt")), "h2\r\n");
  EXPECT_THAT(info.FileList, Contains(HasSubstr("header is larger than 1 MB: Mail #1")));

  info.Clear();
  // The same mail from a file, with no header answer of a server before it: PopProcess has to find
  // the header too large itself.
  writeData("big.eml", Mail(huge, {{"filename=\"h.zip\"", "PK\x03\x04h"}}));
  EXPECT_FALSE(PopProcess(info, data("big.eml").string()));
  EXPECT_THAT(pqFiles(), ElementsAre("ok.zip"));
  EXPECT_THAT(info.FileList, Contains(HasSubstr("header is larger than 1 MB: big.eml")));
}

TEST_F(Pop3Test, CancelMidListResetsTheDeletionMarks) {
  MiniPop3Server server(PopMails(), "joe", "s3cret pw");
  TPqDownConfig p = profile("Mail", 0, server.server());
  p.pop3del = true;
  // Progress reaches 2 as the second mail comes up, when the first is saved and marked for
  // deletion.
  busy_.cancelAt = 2;
  PopDown(info, p);
  const std::vector<std::string> cmds = server.commands();
  EXPECT_THAT(cmds, Contains("DELE 1"));
  EXPECT_THAT(cmds, Not(Contains("TOP 2 0")));
  // RSET takes the marks back. u1 thus stays on the server, but its uidl line keeps a new-only run
  // from saving it twice.
  EXPECT_THAT(cmds, Contains("RSET"));
  EXPECT_EQ(server.messages().size(), 3u) << "no deletion committed";
  EXPECT_EQ(ReadFileBytes(data("pqdown/Mail.uidl.txt")), "u1\r\n") << "only the saved mail is remembered";
}

// Cancel pressed once data of the named download arrives, so the transfer itself is stopped.
class CancelOnDownloadBusy : public ProgressCancelBusy {
 public:
  std::string cancelOn;
  // True from the announcement of the awaited download until another text is shown.
  bool armed = false;
  void BusyKind(const std::string& text) override {
    armed = text == cancelOn;
    RecordingBusy::BusyKind(text);
  }
  bool SocketStatus(SocketReason reason, const std::string& value, int64_t size) override {
    if (armed && reason == SocketReason::Read)
      cancelled = true;
    return RecordingBusy::SocketStatus(reason, value, size);
  }
};

TEST_F(Pop3Test, CancelDuringATransferCommitsNoDeletion) {
  MiniPop3Server server(PopMails(), "joe", "s3cret pw");
  server.delayMs = 100;
  CancelOnDownloadBusy busy;
  busy.cancelOn = "Downloading: Trip files";
  TPqDownConfig p = profile("Mail", 0, server.server());
  p.pop3del = true;
  PopDown(info, p);
  const std::vector<std::string> cmds = server.commands();
  EXPECT_THAT(cmds, Contains("DELE 1"));
  EXPECT_THAT(cmds, Contains("RETR 3"));
  // With no QUIT the server forgets the mark that DELE 1 set, so all three mails stay.
  EXPECT_THAT(cmds, Not(Contains("QUIT"))) << ::testing::PrintToString(cmds);
  EXPECT_EQ(server.messages().size(), 3u);
  EXPECT_EQ(ReadFileBytes(data("pqdown/Mail.uidl.txt")), "u1\r\n");
  EXPECT_THAT(pqFiles(), ElementsAre("a.zip"));
}

TEST_F(Pop3Test, ALostConnectionEndsTheProfile) {
  MiniPop3Server server(PopMails(), "joe", "s3cret pw");
  server.dropAfter = 8;  // CAPA USER PASS NOOP LIST UIDL TOP RETR, then the DELE meets a closed connection
  TPqDownConfig p = profile("Mail", 0, server.server());
  p.pop3del = true;
  PopDown(info, p);
  // At most one new connection is tried, and no further mail is asked for.
  EXPECT_LE(server.connections(), 2);
  EXPECT_THAT(server.commands(), Not(Contains("TOP 2 0")));
  EXPECT_EQ(server.messages().size(), 3u);
  EXPECT_THAT(info.FileList, Contains(HasSubstr("connection was lost")));
}

TEST_F(Pop3Test, TlsIsVerifiedAndNeverFallsBackToClearText) {
  SetHttpCAFile(ca_.caFile().string());
  {
    MiniPop3Server implicit(PopMails(), "joe", "s3cret pw", MailServerBase::Tls::Implicit, &ca_);
    // The last argument of profile picks the encryption: 2 is TLS from the first byte, 1 is STLS
    // on a clear connection, 0 is none.
    PopDown(info, profile("Implicit", 0, implicit.server(), 2));
    EXPECT_THAT(implicit.commands(), Contains("RETR 1"));
  }
  {
    MiniPop3Server stls(PopMails(), "joe", "s3cret pw", MailServerBase::Tls::StartTls, &ca_);
    PopDown(info, profile("Explicit", 0, stls.server(), 1));
    EXPECT_THAT(stls.commands(), Contains("STLS"));
    EXPECT_THAT(stls.commands(), Contains("RETR 1"));
  }
  EXPECT_THAT(messages_.calls, IsEmpty());
  {
    // The profile asks for STLS and the server does not offer it: the run must fail rather than
    // send the password in clear.
    MiniPop3Server noStls(PopMails(), "joe", "s3cret pw", MailServerBase::Tls::StartTls, &ca_);
    noStls.offerStls = false;
    const std::string where = noStls.server();
    PopDown(info, profile("NoStls", 0, where, 1));
    EXPECT_THAT(noStls.commands(), Not(Contains("PASS ***"))) << "no login in clear text";
    EXPECT_THAT(messages_.calls, ElementsAre("MyErrorMessage(Unable to connect server: " + where + ")"));
  }
  messages_.calls.clear();
  SetHttpCAFile("");
  {
    MiniPop3Server untrusted(PopMails(), "joe", "s3cret pw", MailServerBase::Tls::Implicit, &ca_);
    PopDown(info, profile("Untrusted", 0, untrusted.server(), 2));
    // The certificate is no longer trusted, so the handshake fails before a command is sent.
    EXPECT_THAT(untrusted.commands(), IsEmpty());
    EXPECT_EQ(messages_.calls.size(), 1u);
  }
  {
    MiniPop3Server wrong(PopMails(), "joe", "other");
    PopDown(info, profile("Login", 0, wrong.server()));
    EXPECT_THAT(messages_.calls.back(), HasSubstr("Unable to connect server: "));
    EXPECT_THAT(wrong.commands(), Not(Contains("LIST")));
  }
  // Four files each from the Implicit and Explicit runs; the three failed ones add none.
  EXPECT_TRUE(pqFiles().size() == 8u);
}

// ---- IMAP ----

using ImapTest = MailTest;

// Only 11 is unseen, marked and with an attachment. 12 lacks the mark, 13 is already seen and 14
// has nothing attached.
std::vector<MailMessage> ImapMails() {
  return {
      {"", 11, Mail("Subject: [GEO] Pocket Query: Weekend", {{"filename=\"w.zip\"", "PK\x03\x04w"}}), {}},
      {"", 12, Mail("Subject: Lunch", {{"filename=\"l.zip\"", "PK\x03\x04l"}}), {}},
      {"", 13, Mail("Subject: [GPX] Old", {{"filename=\"o.gpx\"", "<gpx/>"}}), {"\\Seen"}},
      {"", 14, Mail("Subject: [GPX] Empty"), {}},
  };
}

TEST_F(ImapTest, UnseenPocketQueryMailsAreTakenMarkedAndExpunged) {
  MiniImapServer server(ImapMails(), "joe", "s3cret pw");
  TPqDownConfig p = profile("Box", 1, server.server());
  p.pop3del = true;
  ImapDown(info, p);
  EXPECT_THAT(messages_.calls, IsEmpty());
  EXPECT_THAT(pqFiles(), ElementsAre("w.zip"));
  const std::vector<std::string> cmds = server.commands();
  // IMAP commands start with a tag that differs from one to the next, so the end of the line is
  // compared.
  auto has = [&](const std::string& tail) {
    return std::any_of(cmds.begin(), cmds.end(), [&](const std::string& c) {
      return c.size() >= tail.size() && c.compare(c.size() - tail.size(), tail.size(), tail) == 0;
    });
  };
  EXPECT_TRUE(has("SELECT INBOX")) << "INBOX when no folder is named";
  EXPECT_TRUE(has("UID SEARCH UNSEEN"));
  EXPECT_TRUE(has("UID STORE 11 +FLAGS (\\Seen)"));
  EXPECT_TRUE(has("UID STORE 11 +FLAGS (\\Deleted)"));
  // CLOSE is what removes the mails flagged as deleted.
  EXPECT_TRUE(has("CLOSE"));
  EXPECT_FALSE(has("UID STORE 14 +FLAGS (\\Deleted)")) << "a mail without attachment stays";
  const std::vector<MailMessage> left = server.messages();
  ASSERT_EQ(left.size(), 3u);
  for (const MailMessage& m : left) {
    if (m.uid == 12 || m.uid == 14) {
      // Looking at these mails must not set the seen flag, as a plain BODY fetch would.
      EXPECT_FALSE(m.flags.count("\\Seen")) << m.uid << " stays unread";
    }
    if (m.uid == 13) {
      EXPECT_TRUE(m.flags.count("\\Seen"));
    }
  }
  PqDownLoad("Box", p);
  EXPECT_GT(p.lastrun, 0);
}

TEST_F(ImapTest, AMailThatCannotBeWrittenIsAnErrorAndStaysUnread) {
  std::vector<MailMessage> mails = {
      {"", 11, Mail("Subject: [GPX] big", {{"filename=\"big.zip\"", std::string(200000, 'x')}}), {}}};
  MiniImapServer server(mails, "joe", "s3cret pw");
  TPqDownConfig p = profile("Box", 1, server.server());
  p.pop3del = true;
  {
    ScopedFullDisk full;
    EXPECT_THROW(ImapDown(info, p), EFileError);
  }
  const std::vector<MailMessage> left = server.messages();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_FALSE(left[0].flags.count("\\Seen")) << "an unread mail stays unread";
  EXPECT_FALSE(left[0].flags.count("\\Deleted"));
}

// IMAP UIDs are unsigned 32-bit numbers. 3000000000 is past the signed limit of 2147483647 and
// 4294967295 is the largest one, so a signed conversion would lose both.
TEST_F(ImapTest, UidsUpToTheLargest32BitValueAreTaken) {
  MiniImapServer server(
      {{"", 999999999u, Mail("Subject: [GPX] Nine", {{"filename=\"n.zip\"", "PK\x03\x04n"}}), {}},
       {"", 3000000000u, Mail("Subject: [GPX] Big", {{"filename=\"b.zip\"", "PK\x03\x04b"}}), {}},
       {"", 4294967295u, Mail("Subject: [GPX] Top", {{"filename=\"t.zip\"", "PK\x03\x04t"}}), {}}},
      "joe", "s3cret pw");
  ImapDown(info, profile("Box", 1, server.server()));
  EXPECT_THAT(pqFiles(), ElementsAre("b.zip", "n.zip", "t.zip"));
}

TEST_F(ImapTest, AllMailsOfANamedFolderOverStartTls) {
  SetHttpCAFile(ca_.caFile().string());
  MiniImapServer server(ImapMails(), "joe", "s3cret pw", MailServerBase::Tls::StartTls, &ca_);
  server.folders = {"PQ mails"};
  TPqDownConfig p = profile("Box", 1, server.server(), 1);
  p.pop3unread = false;
  // The blanks around the name are cut off; the one inside belongs to it.
  p.pop3mailbox = " PQ mails ";
  ImapDown(info, p);
  EXPECT_THAT(messages_.calls, IsEmpty());
  // Asking for all mails brings in the seen 13 with o.gpx; without delete the four mails stay.
  EXPECT_THAT(pqFiles(), ElementsAre("o.gpx", "w.zip"));
  const std::vector<std::string> cmds = server.commands();
  EXPECT_THAT(cmds, Contains(HasSubstr("STARTTLS")));
  EXPECT_THAT(cmds, Contains(HasSubstr("UID SEARCH ALL")));
  EXPECT_EQ(server.messages().size(), 4u);

  MiniImapServer noTls(ImapMails(), "joe", "s3cret pw", MailServerBase::Tls::StartTls, &ca_);
  noTls.offerStartTls = false;
  ImapDown(info, profile("Clear", 1, noTls.server(), 1));
  // No STARTTLS on offer means no LOGIN.
  EXPECT_THAT(noTls.commands(), Not(Contains(HasSubstr("LOGIN"))));
  EXPECT_THAT(messages_.calls, ElementsAre(HasSubstr("Unable to connect server: ")));
}

// A subject counts when it holds [GPX], or [GEO] followed by Pocket Query:, also after a Re: or
// Fwd: and in any case of letters; the name is the trimmed rest. [GEO] alone is not enough.
TEST(PqSubject, MarksAndNames) {
  struct Case {
    const char* subject;
    bool pq;
    const char* name;
  };
  const Case cases[] = {
      {"Re: [GEO] Pocket Query: Weekend", true, "Weekend"},
      {"[geo] pocket query:  Trip 2 ", true, "Trip 2"},
      {"[GPX] Trip files", true, "Trip files"},
      {"Fwd: [gpx]x", true, "x"},
      {"[GEO] Notification: Found it", false, ""},
      {"Pocket Query: no brackets", false, ""},
  };
  for (const Case& c : cases) {
    std::string name = "?";
    EXPECT_EQ(PqSubjectName(c.subject, name), c.pq) << c.subject;
    // The name is compared for matching subjects alone; what it holds otherwise is left open.
    if (c.pq) {
      EXPECT_EQ(name, c.name) << c.subject;
    }
  }
}

}  // namespace
}  // namespace hx::test
