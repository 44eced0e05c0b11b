// JSON text for the programs' reports (the capture's summary, the window's statistics, the
// page's state and key list), written as it goes: the writer puts in the commas, the
// indentation and the escapes.
//
//   host::JsonWriter json(2);
//   json.BeginObject().Member("retraces", 150).Member("console", text).EndObject();
//   std::puts(json.Text().c_str());
//
// Strings are UTF-8 and pass through byte for byte, except '"', '\' and the control
// characters U+0000 to U+001F, which are escaped ("\n", "\t", "\u001b", ...). Whole numbers
// are written exactly; other numbers as the shortest text that reads back as the same double;
// not-a-number and the infinities, which JSON lacks, as null.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace host {

// `text` as a JSON string, quotes included.
std::string JsonQuote(std::string_view text);

class JsonWriter {
 public:
  // `indent` 0: everything on one line, items apart by ", " and keys by ": ". Above 0: each
  // item of the objects and arrays up to `open_depth` levels deep on a line of its own,
  // indented by `indent` spaces a level; deeper ones on one line as with 0.
  explicit JsonWriter(int indent = 0, int open_depth = INT_MAX)
      : indent_(indent), open_depth_(open_depth) {}

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // The key of the next value, inside an object.
  JsonWriter& Key(std::string_view key);

  JsonWriter& String(std::string_view text);
  JsonWriter& Int(int64_t n);
  JsonWriter& Uint(uint64_t n);
  JsonWriter& Number(double x);
  JsonWriter& Bool(bool b);
  JsonWriter& Null();

  // A value of a C++ type: bool, a whole number, a floating-point number or a string.
  template <typename T>
  JsonWriter& Value(const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
      return Bool(v);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      return Int(v);
    } else if constexpr (std::is_integral_v<T>) {
      return Uint(v);
    } else if constexpr (std::is_floating_point_v<T>) {
      return Number(v);
    } else {
      return String(std::string_view(v));
    }
  }
  template <typename T>
  JsonWriter& Member(std::string_view key, const T& v) {
    return Key(key).Value(v);
  }
  // An array of the values in `items`.
  template <typename T>
  JsonWriter& Array(const std::vector<T>& items) {
    BeginArray();
    for (const T& item : items) Value(item);
    return EndArray();
  }

  // The text written so far: whole once every object and array begun has ended.
  const std::string& Text() const { return out_; }

 private:
  struct Level {
    bool open;      // items on lines of their own
    int items = 0;  // written so far
  };
  void BeforeItem();  // the comma and the line or space before an item
  void BeforeValue();
  JsonWriter& Begin(char bracket);
  JsonWriter& End(char bracket);

  int indent_;
  int open_depth_;
  std::vector<Level> levels_;
  bool after_key_ = false;
  std::string out_;
};

}  // namespace host
