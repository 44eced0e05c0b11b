// The JSON writer of the programs' reports, and the viewer's key list it carries to the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "conductor/controls.h"
#include "host/json.h"

namespace {

TEST(Json, StringsAreEscapedWhereJsonWantsItAndPassedThroughElsewhere) {
  struct Case {
    std::string text, json;
  };
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\DEMO", R"("C:\\DEMO")"},
      {"a\nb\tc\rd\be\ff", R"("a\nb\tc\rd\be\ff")"},
      {std::string("\0\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")"},
      {" ~\x7f", "\" ~\x7f\""},  // the printable edge and DEL as they are
      {"\xc3\xa6\xc3\xb8\xc3\xa5 \xe2\x94\x8c",
       "\"\xc3\xa6\xc3\xb8\xc3\xa5 \xe2\x94\x8c\""},  // UTF-8
      {"/", R"("/")"},
  };
  for (const Case& c : cases) EXPECT_EQ(host::JsonQuote(c.text), c.json) << c.json;
}

// Whole doubles print without a fraction. Others print in the shortest form that reads back the
// same value: 16 digits for 1/3 and 17 for 0.1 + 0.2. 1e21 switches to exponent form. NaN and
// infinity print as null, since JSON has no way to write them.
TEST(Json, NumbersAreExactOrReadBackTheSame) {
  struct Case {
    double x;
    const char* json;
  };
  const Case doubles[] = {
      {0, "0"},
      {5, "5"},
      {-60, "-60"},
      {0.1, "0.1"},
      {70.086, "70.086"},
      {1.0 / 3, "0.3333333333333333"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1e+21"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : doubles) {
    host::JsonWriter json;
    EXPECT_EQ(json.Number(c.x).Text(), c.json) << c.json;
  }
  // Integer values keep the full 64-bit range at both ends, and true and null are written as JSON
  // literals.
  host::JsonWriter json;
  json.BeginArray()
      .Value(std::numeric_limits<uint64_t>::max())
      .Value(std::numeric_limits<int64_t>::min())
      .Value(-1)
      .Value(true)
      .Null()
      .EndArray();
  // Items in an array are separated by a comma and a space.
  EXPECT_EQ(json.Text(), "[18446744073709551615, -9223372036854775808, -1, true, null]");
}

// The same calls give one line by default. With JsonWriter(2, 2), the outer object and the marks
// array are broken over lines with two-space indents, while the objects inside marks stay on one
// line. Empty containers stay as [] and {} either way.
TEST(Json, NestingOnOneLineOrIndentedToADepth) {
  auto write = [](host::JsonWriter& json) {
    json.BeginObject()
        .Member("retraces", 150)
        .Key("empty")
        .BeginArray()
        .EndArray()
        .Key("marks")
        .BeginArray();
    for (int i = 0; i < 2; ++i) json.BeginObject().Member("retrace", i).EndObject();
    json.EndArray().Key("none").BeginObject().EndObject().EndObject();
    return json.Text();
  };
  host::JsonWriter one_line;
  EXPECT_EQ(write(one_line),
            R"({"retraces": 150, "empty": [], "marks": [{"retrace": 0}, {"retrace": 1}], )"
            R"("none": {}})");
  host::JsonWriter indented(2, 2);
  EXPECT_EQ(write(indented),
            "{\n"
            "  \"retraces\": 150,\n"
            "  \"empty\": [],\n"
            "  \"marks\": [\n"
            "    {\"retrace\": 0},\n"
            "    {\"retrace\": 1}\n"
            "  ],\n"
            "  \"none\": {}\n"
            "}");
  host::JsonWriter keys;
  keys.BeginObject().Member("a \"key\"\n", "v").EndObject();
  // Keys go through the same escaping as string values.
  EXPECT_EQ(keys.Text(), R"({"a \"key\"\n": "v"})");
}

// The key list is the key table's: one row for each command and value, in the order they
// first come in the table, holding every key that asks for it; Escape last, without a
// command. --help prints the same rows, one line each.
TEST(ViewerKeyList, RowsAreTheKeyTableGroupedByWhatTheKeysDo) {
  const std::vector<ViewerKeyRow> rows = ViewerKeyRows();
  // Rebuilds the expected grouping from the raw table. firsts keeps the first key for each
  // distinct (command, value) pair, in table order, and counts keeps how many keys share that
  // pair.
  std::vector<const ViewerKey*> firsts;
  std::vector<size_t> counts;
  for (const ViewerKey& k : ViewerKeys()) {
    size_t i = 0;
    while (i < firsts.size() && !(firsts[i]->command == k.command && firsts[i]->value == k.value))
      ++i;
    if (i == firsts.size()) {
      firsts.push_back(&k);
      counts.push_back(0);
    }
    ++counts[i];
  }
  // One row more than the distinct pairs: the Escape row, which has no command.
  ASSERT_EQ(rows.size(), firsts.size() + 1);
  for (size_t i = 0; i < firsts.size(); ++i) {
    EXPECT_EQ(rows[i].command, firsts[i]->command) << rows[i].does;
    EXPECT_EQ(rows[i].value, firsts[i]->value) << rows[i].does;
    EXPECT_EQ(rows[i].keys.size(), counts[i]) << rows[i].does;
    EXPECT_FALSE(rows[i].does.empty()) << rows[i].KeyList();
  }
  EXPECT_EQ(rows.back().keys, std::vector<std::string>{"Escape"});
  EXPECT_FALSE(rows.back().command.has_value());
  EXPECT_EQ(rows[0].KeyList(), "Space, p");
  EXPECT_EQ(rows[0].does, "pause and resume");

  const std::string help = ViewerKeyHelp();
  // Exactly one newline per row, so every row prints on a single line.
  EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), static_cast<long>(rows.size()));
  // The key list is padded to a fixed column before the description; these three lines are matched
  // whole.
  for (const char* line : {"  Space, p            pause and resume\n",
                           "  f, F11, Alt+Enter   full screen on and off (also a double-click)\n",
                           "  Escape              end the show (the farewell box)\n"}) {
    EXPECT_NE(help.find(line), std::string::npos) << line << "in\n" << help;
  }
}

}  // namespace
