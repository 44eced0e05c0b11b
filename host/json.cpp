/*
 * Builds JSON text into one string as calls arrive. Each value method first calls BeforeValue.
 * That either uses up the pending key, so the value follows ": ", or calls BeforeItem to add the
 * comma and, inside an open level, a new indented line. Begin and End push and pop one Level per
 * object or array. Each Level records whether its items go on lines of their own and how many have
 * been written.
 */
#include "host/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace host {

std::string JsonQuote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
          out += escaped;
        } else {
          out += c;  // UTF-8 passes through as it is
        }
    }
  }
  return out + "\"";
}

void JsonWriter::BeforeItem() {
  if (levels_.empty()) return;
  Level& level = levels_.back();
  // The first item of a level gets no comma. An open level puts the comma at the end of the line,
  // and a one-line level uses ", ".
  if (level.items++ > 0) out_ += level.open ? "," : ", ";
  if (level.open) {
    out_ += '\n';
    out_.append(static_cast<size_t>(indent_) * levels_.size(), ' ');
  }
}

void JsonWriter::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
  } else {
    BeforeItem();
  }
}

JsonWriter& JsonWriter::Begin(char bracket) {
  BeforeValue();
  out_ += bracket;
  // Whether the level is open is decided before the push, from the number of enclosing levels.
  // With open_depth 1, only the outermost container spreads its items over lines.
  const bool open = indent_ > 0 && static_cast<int>(levels_.size()) < open_depth_;
  levels_.push_back({open});
  return *this;
}

JsonWriter& JsonWriter::End(char bracket) {
  if (levels_.empty()) return *this;
  const Level level = levels_.back();
  levels_.pop_back();
  // An empty container closes on the same line, as "{}" or "[]". After the pop, the bracket is
  // indented to the depth of its parent.
  if (level.open && level.items > 0) {
    out_ += '\n';
    out_.append(static_cast<size_t>(indent_) * levels_.size(), ' ');
  }
  out_ += bracket;
  return *this;
}

JsonWriter& JsonWriter::BeginObject() { return Begin('{'); }
JsonWriter& JsonWriter::EndObject() { return End('}'); }
JsonWriter& JsonWriter::BeginArray() { return Begin('['); }
JsonWriter& JsonWriter::EndArray() { return End(']'); }

JsonWriter& JsonWriter::Key(std::string_view key) {
  BeforeItem();
  out_ += JsonQuote(key);
  out_ += ": ";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
  BeforeValue();
  out_ += JsonQuote(text);
  return *this;
}

JsonWriter& JsonWriter::Int(int64_t n) {
  BeforeValue();
  out_ += std::to_string(n);
  return *this;
}

JsonWriter& JsonWriter::Uint(uint64_t n) {
  BeforeValue();
  out_ += std::to_string(n);
  return *this;
}

JsonWriter& JsonWriter::Number(double x) {
  // This returns before BeforeValue, because Null calls BeforeValue itself and a second call would
  // add a comma twice.
  if (!std::isfinite(x)) return Null();
  BeforeValue();
  // The fewest digits that read back as the same double.
  char text[32];
  // 15 digits are tried first, then 16, then 17. For example, 0.1 reads back at 15 digits as
  // "0.1". If no count matches earlier, the 17-digit text is kept.
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, x);
    if (std::strtod(text, nullptr) == x) break;
  }
  out_ += text;
  return *this;
}

JsonWriter& JsonWriter::Bool(bool b) {
  BeforeValue();
  out_ += b ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

}  // namespace host
