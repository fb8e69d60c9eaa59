// hxencrypt run as a program: its files, messages and exit codes, and harlix's reader on its output.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/util/crypto.h"
#include "scripting/host/scriptcrypt.h"
#include "tests/support/fulldisk.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The code stays -1 when no exit status was obtained, a value no program can return, since exit
// codes run from 0 to 255.
struct Outcome {
  int code = -1;
  std::string out;
};

// Runs the program with the arguments (no shell in between) and collects its standard output.
Outcome Encrypt(const std::vector<std::string>& args, const std::string& program = HXENCRYPT_PATH) {
  int fds[2];
  if (pipe(fds) != 0)
    return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    // execv wants pointers to non-const characters but does not write through them. They point
    // into program and args, which outlive the call.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and stream buffers copied from
    // the test process, which would otherwise run or be written twice.
    _exit(127);
  }
  // While the parent holds a write end open, read never reports the end of the output and the loop
  // below would hang.
  close(fds[1]);
  Outcome r;
  char buf[4096];
  // The pipe is emptied before waitpid: a program blocked on a full pipe would never exit, and
  // each side would wait for the other.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    r.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// gtest builds a new fixture for each test, so every test has its own TempEnv and the same
// relative names do not clash.
class HxEncrypt : public ::testing::Test {
 protected:
  std::string path(const std::string& rel) { return (env_.root() / rel).string(); }
  std::string write(const std::string& rel, const std::string& bytes) {
    return env_.writeFile(rel, bytes).string();
  }
  // Hides the system call of that name inside the fixture; Encrypt stands outside the class and
  // still gets the system's read.
  std::string read(const std::string& rel) { return test::ReadFileBytes(env_.root() / rel); }
  // The main program's reader with the key both programs have by default.
  std::string decrypt(const std::string& rel) { return ScriptDecrypt(read(rel), BuiltInScriptKey()); }

  test::TempEnv env_;
};

TEST_F(HxEncrypt, UsageWithFewerThanThreeArguments) {
  const std::string usage =
      "Script Encryptor for Harlix\n\nUsage:\nhxencrypt <script_filename> <destination_filename> <password> "
      "[comment]\n\n";
  // Two names are one argument short. Neither file exists, yet the usage text is expected, not the
  // missing file message.
  for (const auto& args : {std::vector<std::string>{}, {path("a"), path("b")}}) {
    Outcome r = Encrypt(args);
    EXPECT_EQ(r.out, usage);
    EXPECT_EQ(r.code, 2);
  }
}

TEST_F(HxEncrypt, RefusesAndWritesNothing) {
  const std::string src = write("s.pas", "begin end.");
  // The folder "out" is not there beforehand, so its absence after each run shows that not even
  // the destination's folder was made.
  const std::string dst = path("out/s.pas");
  // Byte 1A ends both the comment in the header and the password before the compressed script, so
  // neither may contain it.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{path("none.pas"), dst, "pw"}, "ERROR: File \"" + path("none.pas") + "\" does not exists!\n"},
      {{src, dst, ""}, "ERROR: Password cannot be empty!\n"},
      {{src, dst, "p\x1Aw"}, "ERROR: Password cannot contain the character #26!\n"},
      {{src, dst, "pw", "note\x1A"}, "ERROR: Comment cannot contain the character #26!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Outcome r = Encrypt(c.args);
    EXPECT_EQ(r.out, c.message);
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(fs::exists(path("out")));
  }
}

TEST_F(HxEncrypt, FileErrorsEndWithAMessageAndFailure) {
  const std::string src = write("s.pas", "x");
  // A plain file in the folder's place makes the destination impossible whatever rights the test
  // runs with.
  write("blocker", "a file where a folder should be");
  Outcome r = Encrypt({src, path("blocker/out.pas"), "pw"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.starts_with("ERROR: ")) << r.out;
  EXPECT_NE(r.out.find("blocker"), std::string::npos) << r.out;
}

// A write that fails half-way (a full disk) leaves no cut-off file: a script encrypted in place keeps its
// plain text, and a new destination is not made.
TEST_F(HxEncrypt, AFailedWriteKeepsTheFormerFileWhole) {
  std::string noise;  // does not compress, so the encrypted file outgrows the limit
  // Unsigned arithmetic wraps, so the bytes are the same in each run: the first x is 1103527590,
  // whose top byte is 65, 'A'. The top byte is taken because the low bits of such a generator
  // repeat after short periods.
  for (unsigned x = 1; noise.size() < 20000;)
    noise += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  const std::string src = write("w/s.pas", noise);
  for (const std::string& dst : {src, path("w/new.pas")}) {
    SCOPED_TRACE(dst);
    Outcome r;
    {
      // The inner block lifts the limit before the checks read and list the folder.
      test::ScopedFullDisk full(8000);
      r = Encrypt({src, dst, "pw"});
    }
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.out.starts_with("ERROR: ")) << r.out;
    EXPECT_EQ(read("w/s.pas"), noise);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path("w")))
      names.push_back(e.path().filename().string());
    // The exact list also rules out a temporary file left beside the script.
    EXPECT_EQ(names, std::vector<std::string>{"s.pas"});
  }
}

TEST_F(HxEncrypt, FilesRoundTripThroughTheMainProgramsReader) {
  std::string odd = "program odd; begin ShowMessage('x'); end.\r\n";
  // An empty script, ordinary text, and a script made of the separator byte itself: only the first
  // 1A after the password may count as the separator.
  for (const std::string& script : {""s, odd, std::string(10000, '\x1A')}) {
    for (const std::string& comment : {""s, "Made by Ann, v1"s}) {
      SCOPED_TRACE(script.size());
      write("src.pas", script);
      Outcome r = Encrypt(
          comment.empty() ? std::vector<std::string>{path("src.pas"), path("d/e/dst.pas"), "pw"}
                          : std::vector<std::string>{path("src.pas"), path("d/e/dst.pas"), "pw", comment});
      ASSERT_EQ(r.code, 0);
      EXPECT_EQ(r.out, "");
      const std::string file = read("d/e/dst.pas");
      // The tenth byte tells the two headers apart: 1A ends the header at once, 09 announces a
      // comment that runs up to the next 1A.
      EXPECT_EQ(file.substr(0, 10), comment.empty() ? "HXENCRYPT\x1A" : "HXENCRYPT\x09");
      EXPECT_EQ(ScriptComment(file), comment);
      EXPECT_EQ(decrypt("d/e/dst.pas"), script);
      EXPECT_EQ(ScriptPassword(file, BuiltInScriptKey()), "pw");
      // Best compression: the zlib header after "pw" + 0x1A is 78 DA.
      const std::string plain = Decrypt3des(file.substr(file.find('\x1A') + 1), BuiltInScriptKey());
      EXPECT_EQ(plain.substr(2, 3), "\x1A\x78\xDA");
    }
  }
}

TEST_F(HxEncrypt, AnEncryptedFileIsCopiedUnchanged) {
  write("s.pas", "begin end.");
  ASSERT_EQ(Encrypt({path("s.pas"), path("once.pas"), "pw"}).code, 0);
  // The second run's password and comment must leave no trace: the output equals the first file
  // byte for byte.
  ASSERT_EQ(Encrypt({path("once.pas"), path("twice.pas"), "other", "a comment"}).code, 0);
  EXPECT_EQ(read("twice.pas"), read("once.pas"));
}

TEST_F(HxEncrypt, FolderSourceWithOrWithoutTrailingSeparator) {
  write("pkg/a.pas", "unit a;");
  write("pkg/b.hxp.pas", "program b;");
  write("pkg/sub/c.pas", "unit c;");
  // Shares the folder's name as a prefix, so a search for names starting with "pkg" would wrongly
  // pick it up.
  write("pkgother.pas", "not in the folder");
  for (const std::string& suffix : {"/"s, ""s}) {
    SCOPED_TRACE("suffix '" + suffix + "'");
    // Without this the second pass could succeed on files left by the first.
    fs::remove_all(path("dist"));
    Outcome r = Encrypt({path("pkg") + suffix, path("dist/enc") + suffix, "pw", "c"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(decrypt("dist/enc/a.pas"), "unit a;");
    EXPECT_EQ(decrypt("dist/enc/b.hxp.pas"), "program b;");
    EXPECT_FALSE(fs::exists(path("dist/enc/sub")));  // sub-folders are not entered
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path("dist")))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"enc"});  // no "encNAME" files beside the folder
  }
}

TEST_F(HxEncrypt, KeyFromTheBootFileBesideTheProgram) {
  // A copy of the program in a folder of its own, whose harlixboot.ini sets another key.
  write("bin/harlixboot.ini", "[keys]\r\nscriptkey=ABCDEFGHIJKLMNOPQRSTUVWX\r\n");
  fs::copy_file(HXENCRYPT_PATH, path("bin/hxencrypt"), fs::copy_options::overwrite_existing);
  write("s.pas", "begin end.");
  ASSERT_EQ(Encrypt({path("s.pas"), path("s.enc"), "pw"}, path("bin/hxencrypt")).code, 0);
  EXPECT_EQ(ScriptDecrypt(read("s.enc"), "ABCDEFGHIJKLMNOPQRSTUVWX"), "begin end.");
  // decrypt uses the built-in key, which turns this file into bytes that are no zlib stream. The
  // throw shows that the key from the ini file replaced the default.
  EXPECT_THROW(decrypt("s.enc"), EZlibError);
}

}  // namespace
}  // namespace hx
