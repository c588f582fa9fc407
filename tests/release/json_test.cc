/*
 * These tests fix how strictly JSON text is parsed and how typed fields are read from the result.
 * ParseJsonObject turns text into an owning handle or fails with one sentence for every kind of
 * bad input. The field getters then work on the raw pointer borrowed from that handle, so the
 * handle must outlive them. Their errors name the key when it is absent or has the wrong type,
 * while a number out of range gets a sentence of its own.
 */
#include "release/json.h"

#include <string>

#include <gtest/gtest.h>

#include "support/message_of.h"

namespace KestovaLauncher {
namespace {

using namespace std::string_literals;

class InvalidJson : public ::testing::TestWithParam<std::string> {};

TEST_P(InvalidJson, IsRefused) {
  EXPECT_EQ(MessageOf([] { ParseJsonObject(GetParam()); }), "Invalid launcher JSON.");
}

// The cases cover truncated text, comments, trailing commas, roots that are not objects, trailing
// data and malformed numbers. The one with a raw NUL needs the s suffix, as a plain literal would
// end at that byte and test merely an unterminated string.
INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidJson,
    ::testing::Values("", "{\"a\": ", "{\"a\": 1 /* note */}", "{\"a\": [1,]}", "{\"a\": 1,}",
                      "[1]", "\"text\"", "12", "true", "null", "{\"a\": \xff\"\"}",
                      "{\"a\": \"\xff\"}", "{\"a\": \"\xc3\"}", "{} {}", "{}x",
                      "{\"a\": 01}", "{\"a\": True}",
                      // Raw control characters inside a string.
                      "{\"a\": \"x\ty\"}", "{\"a\": \"x\ny\"}", "{\"a\": \"\x01\"}",
                      "{\"a\": \"x\0y\"}"s,
                      // A single-quoted key must not hide a control character from the scan.
                      "{'\"': \"x\ty\"}",
                      // Leading zeros that json-c 0.16 takes in strict mode.
                      "{\"a\": 00}", "{\"a\": -01}", "{\"a\": [0, 00.5]}",
                      // Not UTF-8, yet taken by json-c 0.16: an overlong NUL, a surrogate, a
                      // code point above U+10FFFF, and an overlong slash in a key.
                      "{\"a\": \"\xc0\x80\"}", "{\"a\": \"\xed\xa0\x80\"}",
                      "{\"a\": \"\xf4\x90\x80\x80\"}", "{\"\xe0\x80\xaf\": 1}"));

TEST(ParseJsonObject, AcceptsStrictObjects) {
  // Parsing ends at the first raw NUL, so bytes after it are not checked: the last text has an
  // invalid byte and a leading zero there and still passes. Zeros that lead only an exponent or
  // follow the decimal point, as in 1e05 and 0.05, are legal. The UTF-8 case sits on the edges of
  // the valid ranges, such as U+D7FF just below the surrogates and U+10FFFF at the top.
  for (const std::string& text : {"{}"s, " \t\r\n{\"a\": [1, {\"b\": null}]} \n"s,
                                 "{\"a\": \"tab\\tand\\u0000nul\"}"s, "{\"a\": 1}\0garbage"s,
                                 "{\"a\": [0, -0, 0.05, 1e05, -0e-01, 10]}"s,
                                 "{\"\xf0\x9f\x98\x80\": \"\xed\x9f\xbf \xf4\x8f\xbf\xbf \xc2\x80\"}"s,
                                 "{\"a\": 1}\0\xff 00"s}) {
    const JsonHandle document = ParseJsonObject(text);
    EXPECT_TRUE(json_object_is_type(document.get(), json_type_object)) << text;
  }
}

TEST(GetField, NamesTheKeyWhenMissingOrOfAnotherType) {
  const JsonHandle document =
      ParseJsonObject(R"({"object": {}, "array": [], "nothing": null, "number": 1})");
  EXPECT_NE(GetField(document.get(), "object", json_type_object), nullptr);
  EXPECT_NE(GetField(document.get(), "array", json_type_array), nullptr);
  // An absent key, a JSON null and a value of another type all give the same sentence. "Object"
  // shows that keys are matched with their case.
  const std::pair<const char*, json_type> bad[] = {
      {"absent", json_type_object}, {"nothing", json_type_object}, {"nothing", json_type_string},
      {"number", json_type_string}, {"array", json_type_object},   {"Object", json_type_object},
  };
  for (const auto& [key, type] : bad)
    EXPECT_EQ(MessageOf([&] { GetField(document.get(), key, type); }),
              std::string("Missing or invalid update field ") + key + ".");
}

TEST(GetUnsignedField, AppliesItsMinimumSigned) {
  const JsonHandle document = ParseJsonObject(
      R"({"one": 1, "zero": 0, "minus": -1, "max": 18446744073709551615,
          "real": 1.0, "exp": 1e3, "text": "1"})");
  json_object* root = document.get();
  EXPECT_EQ(GetUnsignedField(root, "one", false), 1u);
  EXPECT_EQ(GetUnsignedField(root, "max", false), 18446744073709551615u);
  EXPECT_EQ(GetUnsignedField(root, "zero", true), 0u);
  EXPECT_EQ(MessageOf([&] { GetUnsignedField(root, "zero", false); }),
            "Invalid update version or file size.");
  // The value -1 is an integer, so it passes the type check and fails on range even where zero is
  // allowed. Reading it as unsigned without looking at the sign would turn it into a huge valid
  // size.
  EXPECT_EQ(MessageOf([&] { GetUnsignedField(root, "minus", true); }),
            "Invalid update version or file size.");
  // 1.0 and 1e3 have whole values but are parsed as doubles, so they count as the wrong type, just
  // like the text "1".
  for (const char* key : {"real", "exp", "text"})
    EXPECT_EQ(MessageOf([&] { GetUnsignedField(root, key, true); }),
              std::string("Missing or invalid update field ") + key + ".");
}

TEST(GetStringField, KeepsEscapedNulBytes) {
  const JsonHandle document = ParseJsonObject(R"({"s": "a\u0000b", "e": ""})");
  // The value must be built from its stored length. Treating it as a C string would give "a"
  // instead of three bytes.
  EXPECT_EQ(GetStringField(document.get(), "s"), "a\0b"s);
  EXPECT_EQ(GetStringField(document.get(), "e"), "");
}

}  // namespace
}  // namespace KestovaLauncher
