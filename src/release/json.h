#pragma once

// Strict JSON reading for every JSON document of the launcher, and the typed field readers
// whose failure sentences name the key.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <json-c/json.h>

namespace KestovaLauncher {

struct JsonPut {
  void operator()(json_object* value) const noexcept { json_object_put(value); }
};
// Owns a parsed document; values taken out of it are borrowed and live as long as it does.
using JsonHandle = std::unique_ptr<json_object, JsonPut>;

JsonHandle ParseJsonObject(std::string_view text);
json_object* GetField(json_object* object, const char* key, json_type type);
std::uint64_t GetUnsignedField(json_object* object, const char* key, bool allowZero);
std::string GetStringField(json_object* object, const char* key);

}  // namespace KestovaLauncher
