#include "release/json.h"

#include <limits>

#include "release/file_util.h"

namespace KestovaLauncher {
namespace {

struct TokenerFree {
  void operator()(json_tokener* tokener) const noexcept { json_tokener_free(tokener); }
};

// Strict reading refuses raw control characters inside strings, but json-c before 0.17
// lets them through; this scan refuses them itself. It follows that tokener: a string runs
// from an unescaped quote to the next unescaped quote of the same kind (it takes single-quoted
// keys too), and a NUL outside a string ends the reading.
bool HasRawControlInString(std::string_view text) {
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote == 0) {
      if (c == '\0') return false;
      if (c == '"' || c == '\'') quote = c;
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
              !HasRawControlInString(text),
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
