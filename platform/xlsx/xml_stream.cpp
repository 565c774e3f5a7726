#include "platform/xlsx/xml_stream.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "platform/error.h"
#include "platform/lang/message.h"

namespace offerscan {
namespace {

std::string_view local_of(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? std::string_view(colon + 1) : std::string_view(name);
}

const char* chars(const xmlChar* text) {
  return reinterpret_cast<const char*>(text);
}

}  // namespace

const char* find_attribute(const char** attributes, std::string_view local_name) {
  for (; attributes[0]; attributes += 2) {
    if (local_of(attributes[0]) == local_name) return attributes[1];
  }
  return nullptr;
}

struct XmlStream::Impl {
  xmlParserCtxtPtr parser = nullptr;
  XmlStreamHandler* handler = nullptr;
  XmlStream* owner = nullptr;
  std::string error;
  bool stopped = false;
  bool document_started = false;
  // Of the element being reported: its prefix, and whether the call is its start.
  const xmlChar* prefix = nullptr;
  bool at_start = false;
  std::vector<std::string> attribute_text;  // each attribute's prefixed name and value
  std::vector<const char*> attributes;

  std::uint64_t offset() const {
    const xmlParserInputPtr input = parser->input;
    return static_cast<std::uint64_t>(input->consumed) +
           static_cast<std::uint64_t>(input->cur - input->base);
  }

  static void on_start_document(void* data) {
    auto* self = static_cast<Impl*>(data);
    self->document_started = true;
    // libxml2 has switched to a decoder for a declared or detected encoding
    // other than UTF-8 (UTF-16 by its mark, or a declared GBK or Latin-1).
    const xmlParserInputPtr input = self->parser->input;
    if (input->encoding || (input->buf && input->buf->encoder)) {
      self->owner->fail(tr_refusal("part {0} is not UTF-8", self->owner->part()));
    }
  }

  static void on_start(void* data, const xmlChar* local, const xmlChar* prefix, const xmlChar*, int,
                       const xmlChar**, int count, int, const xmlChar** given) {
    auto* self = static_cast<Impl*>(data);
    // Values are not NUL-terminated in the parser's buffer, so they are copied,
    // with the prefixed names, into strings kept for the next element; the
    // list is sized first, so that none moves once a pointer into it is taken.
    if (self->attribute_text.size() < 2 * static_cast<std::size_t>(count))
      self->attribute_text.resize(2 * static_cast<std::size_t>(count));
    self->attributes.clear();
    for (int i = 0; i < count; ++i) {
      const xmlChar* const* attribute = given + 5 * i;
      std::string& name = self->attribute_text[2 * static_cast<std::size_t>(i)];
      std::string& value = self->attribute_text[2 * static_cast<std::size_t>(i) + 1];
      if (attribute[1]) name.assign(chars(attribute[1])).append(":").append(chars(attribute[0]));
      value.assign(chars(attribute[3]), static_cast<std::size_t>(attribute[4] - attribute[3]));
      self->attributes.push_back(attribute[1] ? name.c_str() : chars(attribute[0]));
      self->attributes.push_back(value.c_str());
    }
    self->attributes.push_back(nullptr);
    self->prefix = prefix;
    self->at_start = true;
    self->handler->start(chars(local), self->attributes.data());
  }
  static void on_end(void* data, const xmlChar* local, const xmlChar* prefix, const xmlChar*) {
    auto* self = static_cast<Impl*>(data);
    self->prefix = prefix;
    self->at_start = false;
    self->handler->end(chars(local));
  }
  static void on_text(void* data, const xmlChar* text, int length) {
    static_cast<Impl*>(data)->handler->text(
        std::string_view(chars(text), static_cast<std::size_t>(length)));
  }
  // Called as the DOCTYPE opens, before any declaration in it is read.
  static void on_doctype(void* data, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* self = static_cast<Impl*>(data);
    self->owner->fail(tr_refusal("part {0} declares a DTD", self->owner->part()));
  }
  // Errors and warnings of the parser; only a fatal one (not well-formed)
  // refuses the part: namespace errors such as an undeclared prefix are
  // tolerated, as the names are matched by their local part anyway.
  static void on_error(void* data, xmlErrorPtr error) {
    auto* self = static_cast<Impl*>(data);
    if (error->level != XML_ERR_FATAL || !self->error.empty()) return;
    const bool encoding = error->code == XML_ERR_UNSUPPORTED_ENCODING ||
                          (error->code == XML_ERR_INVALID_ENCODING && !self->document_started);
    // Its first line: some go on with the bytes at fault.
    std::string message = error->message ? error->message : "";
    message.resize(std::min(message.find('\n'), message.size()));
    while (!message.empty() && message.back() == ' ') message.pop_back();
    self->owner->fail(encoding ? tr_refusal("part {0} is not UTF-8", self->owner->part())
                               : tr_refusal("damaged part {0} (line {1}: {2})", self->owner->part(),
                                            error->line, message));
  }
};

XmlStream::XmlStream(std::string part, XmlStreamHandler& handler)
    : part_(std::move(part)), impl_(std::make_unique<Impl>()) {
  // libxml2 sets up its globals on first use; two threads reading two parts
  // of one workbook must not both do it.
  static std::once_flag initialised;
  std::call_once(initialised, [] { xmlInitParser(); });
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startDocument = &Impl::on_start_document;
  sax.startElementNs = &Impl::on_start;
  sax.endElementNs = &Impl::on_end;
  sax.characters = &Impl::on_text;
  sax.ignorableWhitespace = &Impl::on_text;
  sax.cdataBlock = &Impl::on_text;
  sax.internalSubset = &Impl::on_doctype;
  sax.serror = &Impl::on_error;
  impl_->handler = &handler;
  impl_->owner = this;
  impl_->parser = xmlCreatePushParserCtxt(&sax, impl_.get(), nullptr, 0, nullptr);
  if (!impl_->parser) throw std::bad_alloc();
  // No network, no DTD loaded, no entity substituted (the DTD is refused as it opens).
  xmlCtxtUseOptions(impl_->parser, XML_PARSE_NONET);
}

XmlStream::~XmlStream() {
  xmlFreeParserCtxt(impl_->parser);
}

void XmlStream::fail(std::string reason) {
  if (impl_->error.empty()) impl_->error = std::move(reason);
  xmlStopParser(impl_->parser);
}

void XmlStream::stop() {
  if (impl_->stopped || !impl_->error.empty()) return;
  impl_->stopped = true;
  xmlStopParser(impl_->parser);
}

std::string_view XmlStream::prefix() const {
  return impl_->prefix ? chars(impl_->prefix) : std::string_view();
}

std::uint64_t XmlStream::tag_begin() const {
  // Within a tag no "<" can occur, even in an attribute value, and the parser
  // holds the whole tag in its buffer while it reports it.
  const xmlParserInputPtr input = impl_->parser->input;
  const xmlChar* at = input->cur - 1;
  while (at > input->base && *at != '<') --at;
  return impl_->offset() - static_cast<std::uint64_t>(input->cur - at);
}

std::uint64_t XmlStream::tag_end() const {
  // A start is reported at its ">" or "/>", an end once past it.
  if (!impl_->at_start) return impl_->offset();
  return impl_->offset() + (*impl_->parser->input->cur == '/' ? 2 : 1);
}

void XmlStream::feed(std::string_view chunk) {
  const bool last = chunk.data() == nullptr;
  do {
    if (impl_->stopped) return;
    const std::size_t size =
        std::min<std::size_t>(chunk.size(), std::numeric_limits<int>::max() / 2);
    xmlParseChunk(impl_->parser, chunk.data(), static_cast<int>(size), last);
    if (!impl_->error.empty()) throw SpreadsheetError(impl_->error);
    chunk.remove_prefix(size);
  } while (!chunk.empty());
}

void XmlStream::finish() {
  feed(std::string_view());
}

}  // namespace offerscan
