// A streaming XML parser (libxml2's push parser, SAX2) for the parts of a
// spreadsheet: the bytes are fed chunk by chunk as they inflate, and the
// handler sees element names by their local name whatever their prefix or
// namespace (Transitional, Strict, "x:"-prefixed files). A DTD or an encoding
// other than UTF-8 is refused, nothing is fetched and no entity is declared;
// libxml2's own limits (nesting depth, name and attribute lengths) hold. The
// caller names the file, this names the part and the reason.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace offerscan {

class XmlStreamHandler {
 public:
  virtual ~XmlStreamHandler() = default;
  // `attributes` alternates qualified names and values and ends with nullptr;
  // they live until the call returns.
  virtual void start(std::string_view local_name, const char** attributes) = 0;
  virtual void end(std::string_view local_name) = 0;
  // Text content, in chunks of any size; ignored unless overridden.
  virtual void text(std::string_view) {}
};

// The value of the attribute with this local name, or nullptr.
const char* find_attribute(const char** attributes, std::string_view local_name);

class XmlStream {
 public:
  // `part` names the part in messages.
  XmlStream(std::string part, XmlStreamHandler& handler);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // Throw SpreadsheetError with a reason such as "damaged part P (line 3: ...)",
  // "part P declares a DTD" or whatever fail() was given; the caller prefixes it
  // with the file's path.
  void feed(std::string_view chunk);
  void finish();

  // Called from a handler: stops the parse; feed() then throws `reason`.
  void fail(std::string reason);
  // Called from a handler that has read what it needs: stops the parse;
  // feed() and finish() then return at once.
  void stop();
  const std::string& part() const { return part_; }

  // Called from start() or end(): the prefix of the element's name ("" for
  // none), and the byte offsets in the part of the tag being reported, from
  // its "<" to just past its ">" (an empty element's start and end are the
  // same tag).
  std::string_view prefix() const;
  std::uint64_t tag_begin() const;
  std::uint64_t tag_end() const;

 private:
  struct Impl;
  std::string part_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace offerscan
