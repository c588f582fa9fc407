#include "release/json.h"

#include <limits>

#include "release/file_util.h"

namespace KestovaLauncher {
namespace {

struct TokenerFree {
  void operator()(json_tokener* tokener) const noexcept { json_tokener_free(tokener); }
};

// The length of the UTF-8 sequence that starts at `at`, or 0 when none does: no overlong
// form, no surrogate and nothing above U+10FFFF.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

bool IsNumberByte(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Strict reading refuses raw control characters inside strings, numbers with leading zeros
// and bytes that are not UTF-8, but json-c 0.16 lets raw control characters, "00", "-01",
// overlong forms, surrogates and code points above U+10FFFF through; this scan refuses them
// itself. It follows that tokener: a string runs from an unescaped quote to the next
// unescaped quote of the same kind (it takes single-quoted keys too), and a NUL outside a
// string ends the reading.
bool BreaksStrictReading(std::string_view text) {
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const std::size_t length = Utf8Length(text, i);
    if (length == 0) return true;
    if (length > 1) {
      i += length - 1;
    } else if (quote == 0) {
      if (c == '\0') return false;
      if (c == '"' || c == '\'') quote = c;
      // A number's integer part starts right after its sign, if any.
      const bool numberStart =
          (c == '-' || (c >= '0' && c <= '9')) && (i == 0 || !IsNumberByte(text[i - 1]));
      const std::size_t digits = c == '-' ? i + 1 : i;
      if (numberStart && digits + 1 < text.size() && text[digits] == '0' &&
          text[digits + 1] >= '0' && text[digits + 1] <= '9')
        return true;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      return true;
    } else if (c == '\\') {
      ++i;
    } else if (c == quote) {
      quote = 0;
    }
  }
  return false;
}

}  // namespace

JsonHandle ParseJsonObject(std::string_view text) {
  std::unique_ptr<json_tokener, TokenerFree> tokener(json_tokener_new());
  Require(tokener != nullptr, "Could not allocate a JSON parser.");
  json_tokener_set_flags(tokener.get(), JSON_TOKENER_STRICT | JSON_TOKENER_VALIDATE_UTF8);

  std::string invalid = "Invalid launcher JSON.";
  Require(text.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max()), invalid);
  JsonHandle document(
      json_tokener_parse_ex(tokener.get(), text.data(), static_cast<int>(text.size())));
  Require(document != nullptr && json_tokener_get_error(tokener.get()) == json_tokener_success &&
              json_object_is_type(document.get(), json_type_object) &&
              !BreaksStrictReading(text),
          std::move(invalid));
  return document;
}

json_object* GetField(json_object* object, const char* key, json_type type) {
  std::string invalid = std::string("Missing or invalid update field ") + key + ".";
  json_object* value = nullptr;
  Require(json_object_object_get_ex(object, key, &value) && json_object_is_type(value, type),
          std::move(invalid));
  return value;
}

std::uint64_t GetUnsignedField(json_object* object, const char* key, bool allowZero) {
  json_object* value = GetField(object, key, json_type_int);
  const std::int64_t minimum = allowZero ? 0 : 1;
  Require(json_object_get_int64(value) >= minimum, "Invalid update version or file size.");
  return json_object_get_uint64(value);
}

std::string GetStringField(json_object* object, const char* key) {
  json_object* value = GetField(object, key, json_type_string);
  return std::string(json_object_get_string(value),
                     static_cast<std::size_t>(json_object_get_string_len(value)));
}

}  // namespace KestovaLauncher
