#include "platform/xlsx/xml_stream.h"

#include <expat.h>

#include <cstring>
#include <limits>

#include "platform/error.h"
#include "platform/lang/message.h"

namespace offerscan {
namespace {

// Names are matched by their local part, whatever prefix a file gives them;
// expat's namespace processing is left off, which a long sheet pays for in
// every element, so the prefix is dropped here.
std::string_view local_of(const XML_Char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? std::string_view(colon + 1) : std::string_view(name);
}

bool is_namespace_declaration(const XML_Char* name) {
  return std::strncmp(name, "xmlns", 5) == 0 && (name[5] == '\0' || name[5] == ':');
}

bool is_utf8_name(const char* encoding) {
  static constexpr char kUtf8[] = "utf-8";
  for (std::size_t i = 0; i < sizeof kUtf8; ++i) {
    char c = encoding[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kUtf8[i]) return false;
  }
  return true;
}

}  // namespace

const char* find_attribute(const char** attributes, std::string_view local_name) {
  for (; attributes[0]; attributes += 2) {
    if (!is_namespace_declaration(attributes[0]) && local_of(attributes[0]) == local_name) {
      return attributes[1];
    }
  }
  return nullptr;
}

struct XmlStream::Impl {
  XML_Parser parser = nullptr;
  XmlStreamHandler* handler = nullptr;
  XmlStream* owner = nullptr;
  std::string error;
  bool first_chunk = true;
  bool stopped = false;

  static void on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    static_cast<Impl*>(data)->handler->start(local_of(name), attributes);
  }
  static void on_end(void* data, const XML_Char* name) {
    static_cast<Impl*>(data)->handler->end(local_of(name));
  }
  static void on_text(void* data, const XML_Char* text, int length) {
    static_cast<Impl*>(data)->handler->text(
        std::string_view(text, static_cast<std::size_t>(length)));
  }
  static void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* self = static_cast<Impl*>(data);
    self->owner->fail(tr("part {0} declares a DTD", self->owner->part()));
  }
  static void on_declaration(void* data, const XML_Char*, const XML_Char* encoding, int) {
    auto* self = static_cast<Impl*>(data);
    if (encoding && !is_utf8_name(encoding)) {
      self->owner->fail(tr("part {0} is not UTF-8", self->owner->part()));
    }
  }
};

XmlStream::XmlStream(std::string part, XmlStreamHandler& handler)
    : part_(std::move(part)), impl_(std::make_unique<Impl>()) {
  // Forcing UTF-8 makes expat ignore the declared encoding; on_declaration refuses
  // any other declared one.
  impl_->parser = XML_ParserCreate("UTF-8");
  if (!impl_->parser) throw std::bad_alloc();
  impl_->handler = &handler;
  impl_->owner = this;
  XML_SetUserData(impl_->parser, impl_.get());
  XML_SetElementHandler(impl_->parser, &Impl::on_start, &Impl::on_end);
  XML_SetCharacterDataHandler(impl_->parser, &Impl::on_text);
  XML_SetStartDoctypeDeclHandler(impl_->parser, &Impl::on_doctype);
  XML_SetXmlDeclHandler(impl_->parser, &Impl::on_declaration);
  XML_SetParamEntityParsing(impl_->parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmlStream::~XmlStream() {
  XML_ParserFree(impl_->parser);
}

void XmlStream::fail(std::string reason) {
  if (impl_->error.empty()) impl_->error = std::move(reason);
  XML_StopParser(impl_->parser, XML_FALSE);
}

void XmlStream::stop() {
  if (impl_->stopped || !impl_->error.empty()) return;
  impl_->stopped = true;
  XML_StopParser(impl_->parser, XML_FALSE);
}

void XmlStream::feed(std::string_view chunk) {
  if (impl_->stopped) return;
  if (impl_->first_chunk && !chunk.empty()) {
    impl_->first_chunk = false;
    if (chunk.size() >= 2 && ((chunk[0] == '\xFF' && chunk[1] == '\xFE') ||
                              (chunk[0] == '\xFE' && chunk[1] == '\xFF'))) {
      throw SpreadsheetError(tr("part {0} is not UTF-8", part_));
    }
  }
  while (true) {
    const std::size_t size =
        std::min<std::size_t>(chunk.size(), std::numeric_limits<int>::max() / 2);
    const bool last = chunk.data() == nullptr;
    if (XML_Parse(impl_->parser, chunk.data(), static_cast<int>(size), last) != XML_STATUS_OK) {
      if (!impl_->error.empty()) throw SpreadsheetError(impl_->error);
      if (impl_->stopped) return;
      throw SpreadsheetError(tr("damaged part {0} (line {1}: {2})", part_,
                                XML_GetCurrentLineNumber(impl_->parser),
                                XML_ErrorString(XML_GetErrorCode(impl_->parser))));
    }
    if (!impl_->error.empty()) throw SpreadsheetError(impl_->error);
    chunk.remove_prefix(size);
    if (chunk.empty()) break;
  }
}

void XmlStream::finish() {
  feed(std::string_view());
}

}  // namespace offerscan
