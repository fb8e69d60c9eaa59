#pragma once

// The pre-processor: include files through a hook, conditional directives, defines (names may contain dots),
// a hook for directives it does not know. Its output is one text whose every offset maps back to the file
// and position it came from; inactive text and handled directives become blanks with their line ends kept.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "scripting/engine/tokenizer.h"

namespace pse {

class PreProcessor {
 public:
  // includingFile: the file that holds the directive. fileName may be replaced by the path found. Returns
  // false when the file cannot be had (a pre-processor error).
  using NeedFile = std::function<bool(PreProcessor&, const std::string& includingFile, std::string& fileName,
                                      std::string& text)>;
  // A directive this pre-processor does not know. Set handled to true to swallow it; otherwise the directive
  // stays in the output (the compiler ignores directives). active tells whether the branch is taken.
  using ProcessDirective = std::function<void(PreProcessor&, bool active, const std::string& name,
                                              const std::string& param, bool& handled)>;

  PreProcessor();
  ~PreProcessor();

  std::string mainFileName;
  std::string mainText;
  NeedFile onNeedFile;
  ProcessDirective onProcessDirective;
  void* data = nullptr;  // free for the owner

  void addDefine(std::string_view name);
  void removeDefine(std::string_view name);
  bool isDefined(std::string_view name) const;
  void clearDefines() { defines_.clear(); }
  // Forgets the last output and the defines; the hooks stay.
  void reset();

  // Runs over the main text, which the hooks must leave as it is while this runs. False on an error; error()
  // then holds a message ending in "row:col".
  bool process(std::string& output);
  // The same, the output as a view: of mainText itself when it holds no directive (a large script is not
  // copied), else of an output kept here until the next run.
  bool process(std::string_view& output);
  const std::string& error() const { return error_; }
  const std::string& errorFile() const { return errorFile_; }

  // The largest include file; a larger one is a pre-processor error.
  static constexpr std::uint64_t kMaxIncludeBytes = 16u << 20;
  // Reads an include file for onNeedFile hooks: only a regular file of at most kMaxIncludeBytes (a device
  // such as /dev/zero never ends, a folder has no text). Otherwise false, with why naming the file (empty
  // when there is no such file: the pre-processor's own message says so).
  static bool readIncludeFile(const std::string& path, std::string& text, std::string& why);
  // From onNeedFile: the include is an error with this message rather than "Unable to find file".
  void refuseInclude(const std::string& why) { includeError_ = why; }

  // Maps an offset of the output back to its file, row and column (1-based).
  bool mapPosition(std::uint32_t offset, std::string& file, std::int32_t& row, std::int32_t& col) const;
  // The same with the file as its index in fileNames().
  bool mapPosition(std::uint32_t offset, std::int32_t& file, std::int32_t& row, std::int32_t& col) const;
  // The names of the files that took part (index 0 is the main file).
  const std::vector<std::string>& fileNames() const { return fileNames_; }

 private:
  struct Segment {
    std::uint32_t outStart;
    std::int32_t file;
    std::uint32_t srcStart;
  };
  struct FileInfo {
    std::string name;
    std::unique_ptr<std::string> own;  // an include file's text (the main file's stays in mainText)
    std::uint32_t size = 0;
    std::unique_ptr<LineMap> lines;
  };
  void start();
  bool run(std::int32_t file, std::string_view text, std::string& out, int depth);
  void fail(std::int32_t file, std::uint32_t offset, const std::string& msg);

  std::set<std::string> defines_;  // upper case
  std::vector<Segment> segments_;
  std::vector<FileInfo> files_;
  std::vector<std::string> fileNames_;
  std::string error_;
  std::string errorFile_;
  std::string includeError_;
  std::string output_;
};

}  // namespace pse
