/*
 * Turns a main text and its includes into one output, with a table of segments that leads offsets
 * back to their source. process() resets the per-run state and run() walks the tokens of one file,
 * calling itself for an include, so defines and the segment table are shared across files while
 * open conditionals belong to one file. Text that is dropped is replaced by blanks of equal
 * length; this is what lets mapPosition() work by plain addition within a segment. The first
 * failure is recorded by fail() and ends the run.
 */
#include "scripting/engine/preprocessor.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace pse {

namespace {
std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
  return r;
}
std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
    ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
    --e;
  return std::string(s.substr(b, e - b));
}
constexpr int kMaxIncludeDepth = 32;
// A quick test that may also hit on a directive-like sequence inside a string; that only costs a
// full pass through the tokenizer.
bool hasDirective(std::string_view text) {
  return text.find("{$") != std::string_view::npos || text.find("(*$") != std::string_view::npos;
}
}  // namespace

bool PreProcessor::readIncludeFile(const std::string& path, std::string& text, std::string& why) {
  namespace fs = std::filesystem;
  text.clear();
  why.clear();
  std::error_code ec;
  // The type is checked before the size and the opening, so a device or folder is turned away
  // without being read.
  const fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st))
    return false;
  if (!fs::is_regular_file(st)) {
    why = "Include file '" + path + "' is not a regular file";
    return false;
  }
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size > kMaxIncludeBytes) {
    why = "Include file '" + path + "' is larger than " + std::to_string(kMaxIncludeBytes) + " bytes";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  text.resize(static_cast<size_t>(size));
  // The file may grow between the look and the read: what is read stays within the size looked at.
  in.read(text.data(), static_cast<std::streamsize>(size));
  // Cuts the text to what was really read, in case the file shrank after its size was taken.
  text.resize(static_cast<size_t>(in.gcount()));
  if (!in && !in.eof()) {
    why = "Unable to read file '" + path + "'";
    return false;
  }
  return true;
}

PreProcessor::PreProcessor() = default;
PreProcessor::~PreProcessor() = default;

void PreProcessor::addDefine(std::string_view name) {
  defines_.insert(upper(trim(name)));
}
void PreProcessor::removeDefine(std::string_view name) {
  defines_.erase(upper(trim(name)));
}
bool PreProcessor::isDefined(std::string_view name) const {
  return defines_.count(upper(trim(name))) != 0;
}

void PreProcessor::reset() {
  defines_.clear();
  segments_.clear();
  files_.clear();
  fileNames_.clear();
  error_.clear();
  errorFile_.clear();
}

// Only the first error is kept. Callers split the "row:col" ending off the message, so its format
// must stay.
void PreProcessor::fail(std::int32_t file, std::uint32_t offset, const std::string& msg) {
  if (!error_.empty())
    return;
  std::int32_t row = 0, col = 0;
  files_[static_cast<size_t>(file)].lines->locate(offset, row, col);
  errorFile_ = files_[static_cast<size_t>(file)].name;
  error_ = msg + " at " + std::to_string(row) + ":" + std::to_string(col);
}

// Defines survive from one run to the next, including those a script made itself; only reset() or
// clearDefines() drops them all. The main file must be entry 0, since process() runs index 0.
void PreProcessor::start() {
  segments_.clear();
  files_.clear();
  fileNames_.clear();
  error_.clear();
  errorFile_.clear();
  files_.push_back({mainFileName, nullptr, static_cast<std::uint32_t>(mainText.size()),
                    std::make_unique<LineMap>(mainText)});
  fileNames_.push_back(mainFileName);
}

bool PreProcessor::process(std::string& output) {
  start();
  output.clear();
  return run(0, mainText, output, 0);
}

bool PreProcessor::process(std::string_view& text) {
  if (!hasDirective(mainText)) {
    start();
    // One segment maps the output one to one onto the main file, so mapPosition() works here too.
    segments_.push_back({0, 0, 0});
    text = mainText;
    return true;
  }
  if (!process(output_))
    return false;
  text = output_;
  return true;
}

bool PreProcessor::run(std::int32_t file, std::string_view text, std::string& out, int depth) {
  // A copy: files_ may grow (and move) while includes are read.
  const std::string fileName = files_[static_cast<size_t>(file)].name;
  struct Cond {
    bool parentActive;
    bool active;
    bool seenElse;
    std::uint32_t pos;
  };
  // Local to this call: an {$IFDEF} opened in an include must be closed there, and an include
  // can't close one of its parent.
  std::vector<Cond> conds;
  bool active = true;
  auto startSegment = [&](std::uint32_t src) {
    segments_.push_back({static_cast<std::uint32_t>(out.size()), file, src});
  };
  // Replaces a region by blanks, keeping line ends, so rows and columns in this file stay as they were.
  auto blank = [&](std::string_view part) {
    for (char c : part)
      out.push_back(c == '\r' || c == '\n' ? c : ' ');
  };
  startSegment(0);
  // A text without a directive comes through as it is.
  if (!hasDirective(text)) {
    out += text;
    return true;
  }
  out.reserve(out.size() + text.size());
  Tokenizer tk(text, true);
  for (;;) {
    Token t = tk.next();
    if (t.kind == Tok::Eof)
      break;
    std::string_view tx = tk.text(t);
    if (t.kind != Tok::Directive) {
      if (active)
        out.append(tx);
      else
        blank(tx);
      continue;
    }
    // {$NAME param} or (*$NAME param*)
    std::string_view body = tx[0] == '{' ? tx.substr(2, tx.size() - 3) : tx.substr(3, tx.size() - 5);
    // For "{$IFDEF X}" the body is "IFDEF X": k stops at 5, giving the name "IFDEF" and, once
    // trimmed, the param "X".
    size_t k = 0;
    while (k < body.size() && static_cast<unsigned char>(body[k]) > ' ')
      ++k;
    std::string name = upper(body.substr(0, k));
    std::string param = trim(body.substr(k));
    bool handled = true;
    if (name == "IFDEF" || name == "IFNDEF") {
      bool parent = active;
      bool cond = isDefined(param);
      if (name == "IFNDEF")
        cond = !cond;
      // Conditionals are pushed in inactive text as well, so that a nested {$ENDIF} closes its own
      // {$IFDEF} and not an outer one.
      conds.push_back({parent, parent && cond, false, t.pos});
      blank(tx);
      active = conds.back().active;
      continue;
    }
    if (name == "ELSE") {
      if (conds.empty() || conds.back().seenElse) {
        fail(file, t.pos, "Unexpected {$ELSE}");
        return false;
      }
      conds.back().seenElse = true;
      // Under an inactive parent both branches stay off; otherwise {$ELSE} flips the branch.
      conds.back().active = conds.back().parentActive && !conds.back().active;
      active = conds.back().active;
      blank(tx);
      continue;
    }
    if (name == "ENDIF") {
      if (conds.empty()) {
        fail(file, t.pos, "Unexpected {$ENDIF}");
        return false;
      }
      active = conds.back().parentActive;
      conds.pop_back();
      blank(tx);
      continue;
    }
    if (!active) {
      // Other directives in a branch not taken: the hook may still want to see them.
      if (name != "DEFINE" && name != "UNDEF" && name != "I" && name != "INCLUDE" && onProcessDirective) {
        // The hook's answer is dropped: in an inactive branch the directive is blanked either way.
        bool h = false;
        onProcessDirective(*this, false, name, param, h);
      }
      blank(tx);
      continue;
    }
    if (name == "DEFINE") {
      addDefine(param);
    } else if (name == "UNDEF") {
      removeDefine(param);
    } else if (name == "I" || name == "INCLUDE") {
      std::string fname = param;
      if (fname.size() >= 2 && fname.front() == '\'' && fname.back() == '\'')
        fname = fname.substr(1, fname.size() - 2);
      std::string inc;
      bool ok = false;
      // The main file runs at depth 0, so 32 levels of includes are allowed. This also ends a file
      // that includes itself.
      if (depth >= kMaxIncludeDepth) {
        fail(file, t.pos, "Too many nested include files");
        return false;
      }
      // Cleared before the hook runs, so that a refusal seen below belongs to this include. A
      // refusal wins even if the hook returns true.
      includeError_.clear();
      if (onNeedFile)
        ok = onNeedFile(*this, fileName, fname, inc);
      if (!includeError_.empty()) {
        fail(file, t.pos, includeError_);
        return false;
      }
      if (ok && inc.size() > kMaxIncludeBytes) {
        fail(file, t.pos,
             "Include file '" + fname + "' is larger than " + std::to_string(kMaxIncludeBytes) + " bytes");
        return false;
      }
      if (!ok) {
        fail(file, t.pos, "Unable to find file '" + fname + "'");
        return false;
      }
      blank(tx);
      auto idx = static_cast<std::int32_t>(files_.size());
      // The line map and the size are taken before inc is moved from. The text sits behind a
      // unique_ptr because nested includes may move the entries of files_ while run() still holds
      // a view of it.
      auto lines = std::make_unique<LineMap>(inc);
      auto size = static_cast<std::uint32_t>(inc.size());
      files_.push_back({fname, std::make_unique<std::string>(std::move(inc)), size, std::move(lines)});
      fileNames_.push_back(fname);
      if (!run(idx, *files_.back().own, out, depth + 1))
        return false;
      // Text after the include continues in this file just past the directive, so it needs a
      // segment of its own.
      startSegment(t.pos + t.len);
      continue;
    } else {
      handled = false;
      if (onProcessDirective)
        onProcessDirective(*this, true, name, param, handled);
      if (!error_.empty())
        return false;
    }
    if (handled)
      blank(tx);
    else
      out.append(tx);
  }
  if (!conds.empty()) {
    // Reports the innermost conditional still open, at the place where it was opened.
    fail(file, conds.back().pos, "Missing {$ENDIF}");
    return false;
  }
  return true;
}

bool PreProcessor::mapPosition(std::uint32_t offset, std::string& file, std::int32_t& row,
                               std::int32_t& col) const {
  std::int32_t idx = 0;
  if (!mapPosition(offset, idx, row, col))
    return false;
  file = files_[static_cast<size_t>(idx)].name;
  return true;
}

bool PreProcessor::mapPosition(std::uint32_t offset, std::int32_t& file, std::int32_t& row,
                               std::int32_t& col) const {
  if (segments_.empty())
    return false;
  auto it = std::upper_bound(segments_.begin(), segments_.end(), offset,
                             [](std::uint32_t o, const Segment& s) { return o < s.outStart; });
  if (it == segments_.begin())
    return false;
  --it;
  const FileInfo& f = files_[static_cast<size_t>(it->file)];
  std::uint32_t src = it->srcStart + (offset - it->outStart);
  // An offset past the end of the output is held at the end of the file.
  if (src > f.size)
    src = f.size;
  file = it->file;
  f.lines->locate(src, row, col);
  return true;
}

}  // namespace pse
