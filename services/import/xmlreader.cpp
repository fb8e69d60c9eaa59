#include "services/import/xmlreader.h"

#include <expat.h>
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

#include "core/util/i18n.h"

namespace hx {

const std::string* TXmlNode::attr(std::string_view attrName) const {
  for (const auto& [k, v] : attrs)
    if (k == attrName)
      return &v;
  return nullptr;
}

std::string TXmlNode::path() const {
  std::string p = name;
  for (const TXmlNode* n = parent; n && !n->name.empty(); n = n->parent)
    p = n->name + "\\" + p;
  return p;
}

void TXmlNode::clearContent() {
  attrs.clear();
  children.clear();
  text.clear();
}

struct TXmlStreamReader::State {
  TXmlStreamReader* self = nullptr;
  XML_Parser parser = nullptr;
  TXmlNode root;  // a nameless holder above the document element
  TXmlNode* current = &root;
  int depth = 0;
  int openRecords = 0;
  int64_t size = 0;
  std::exception_ptr error;

  void fail(std::exception_ptr e) {
    if (!error)
      error = e;
    XML_StopParser(parser, XML_FALSE);
  }
  std::string where() const {
    return " (" + std::string(_("line")) + " " + std::to_string(XML_GetCurrentLineNumber(parser)) + ", " +
           _("column") + " " + std::to_string(XML_GetCurrentColumnNumber(parser)) + ")";
  }
};

namespace {

void XMLCALL startElement(void* user, const XML_Char* name, const XML_Char** atts) {
  auto* s = static_cast<TXmlStreamReader::State*>(user);
  if (s->error)
    return;
  try {
    if (++s->depth > TXmlStreamReader::kMaxDepth)
      throw EXmlError(_("Elements are nested too deep") + s->where());
    auto node = std::make_unique<TXmlNode>();
    node->name = name;
    for (int i = 0; atts[i]; i += 2)
      node->attrs.emplace_back(atts[i], atts[i + 1]);
    node->parent = s->current;
    s->current->hadChild = true;
    TXmlNode* raw = node.get();
    s->current->children.push_back(std::move(node));
    s->current = raw;
    if (s->self->onBegin)
      s->self->onBegin(*raw);
    if (!s->self->recordTag.empty() && raw->name == s->self->recordTag)
      ++s->openRecords;
  } catch (...) {
    s->fail(std::current_exception());
  }
}

void XMLCALL endElement(void* user, const XML_Char*) {
  auto* s = static_cast<TXmlStreamReader::State*>(user);
  if (s->error)
    return;
  try {
    TXmlNode* node = s->current;
    TXmlNode* parent = node->parent;
    bool isRecord = !s->self->recordTag.empty() && node->name == s->self->recordTag;
    if (isRecord && s->openRecords > 0)
      --s->openRecords;
    if (s->self->onEnd)
      s->self->onEnd(*node, XML_GetCurrentByteIndex(s->parser), s->size);
    --s->depth;
    s->current = parent;
    if (isRecord)
      node->clearContent();
    // Outside a record nothing needs an element once it has ended.
    if (s->openRecords == 0 && parent && !parent->children.empty() && parent->children.back().get() == node)
      parent->children.pop_back();
  } catch (...) {
    s->fail(std::current_exception());
  }
}

void XMLCALL characterData(void* user, const XML_Char* data, int len) {
  auto* s = static_cast<TXmlStreamReader::State*>(user);
  if (s->error)
    return;
  TXmlNode* node = s->current;
  // Text between the records of a container is never read; keeping it would grow with the file.
  if (s->openRecords == 0 && node->hadChild)
    return;
  if (node->text.size() + static_cast<size_t>(len) > TXmlStreamReader::kMaxText) {
    s->fail(std::make_exception_ptr(EXmlError(_("A text of the file is too long") + s->where())));
    return;
  }
  node->text.append(data, static_cast<size_t>(len));
}

// Single-byte code pages that expat does not know (windows-1250 ...), through iconv. Multi-byte sets are
// refused: expat then reports the encoding as unknown.
int XMLCALL unknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
  iconv_t cd = iconv_open("UTF-32LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1))
    return XML_STATUS_ERROR;
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    char out[8];
    char* ip = &in;
    char* op = out;
    size_t il = 1, ol = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    if (r == static_cast<size_t>(-1) && errno == EINVAL) {
      iconv_close(cd);
      return XML_STATUS_ERROR;  // a lead byte of a multi-byte set
    }
    if (r == static_cast<size_t>(-1) || sizeof out - ol != 4) {
      info->map[b] = -1;
      continue;
    }
    auto u = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(out[i])); };
    info->map[b] = static_cast<int>(u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24);
  }
  iconv_close(cd);
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  return XML_STATUS_OK;
}

}  // namespace

void TXmlStreamReader::run(const std::function<bool(State&)>& feed, int64_t size) {
  State s;
  s.self = this;
  s.size = size;
  s.parser = XML_ParserCreate(nullptr);
  if (!s.parser)
    throw std::bad_alloc();
  std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> guard(s.parser, XML_ParserFree);
  XML_SetUserData(s.parser, &s);
  XML_SetElementHandler(s.parser, startElement, endElement);
  XML_SetCharacterDataHandler(s.parser, characterData);
  XML_SetUnknownEncodingHandler(s.parser, unknownEncoding, nullptr);
  // No external entities or DTDs are ever fetched (expat's default); internal entity expansion stays
  // bounded by expat's own amplification limit.
  bool more = true;
  while (more) {
    more = feed(s);
    if (s.error)
      break;
  }
  if (s.error) {
    // Drop the partial tree from the leaves up: a deep chain must not recurse in the destructors.
    for (TXmlNode* n = s.current; n && n != &s.root; n = n->parent)
      n->children.clear();
    std::rethrow_exception(s.error);
  }
}

namespace {

void checkBom(std::string_view head) {
  auto starts = [&](std::string_view p) { return head.substr(0, p.size()) == p; };
  if (starts(std::string_view("\x00\x00\xFE\xFF", 4)) || starts(std::string_view("\xFF\xFE\x00\x00", 4)))
    throw EXmlError(_("The file is in UTF-32, which cannot be read"));
  if (starts("\xFE\xFF") || starts("\xFF\xFE"))
    throw EXmlError(_("The file is in UTF-16, which cannot be read"));
}

void parseChunk(TXmlStreamReader::State& s, const char* data, size_t len, bool final) {
  if (XML_Parse(s.parser, data, static_cast<int>(len), final ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR) {
    if (s.error)
      return;
    s.error = std::make_exception_ptr(
        EXmlError(std::string(XML_ErrorString(XML_GetErrorCode(s.parser))) + s.where()));
  }
}

}  // namespace

void TXmlStreamReader::ReadFile(const std::string& fileName) {
  std::ifstream in(std::filesystem::path(fileName), std::ios::binary);
  if (!in)
    throw EXmlError(_("The file cannot be opened"));
  std::error_code ec;
  auto size = static_cast<int64_t>(std::filesystem::file_size(fileName, ec));
  std::string buf(256 * 1024, '\0');
  bool first = true;
  run(
      [&](State& s) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        size_t got = static_cast<size_t>(in.gcount());
        if (first) {
          checkBom(std::string_view(buf.data(), got));
          first = false;
        }
        bool final = got < buf.size();
        parseChunk(s, buf.data(), got, final);
        return !final;
      },
      ec ? 0 : size);
}

void TXmlStreamReader::ReadBytes(std::string_view bytes) {
  checkBom(bytes);
  run(
      [&](State& s) {
        parseChunk(s, bytes.data(), bytes.size(), true);
        return false;
      },
      static_cast<int64_t>(bytes.size()));
}

}  // namespace hx
