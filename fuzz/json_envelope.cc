// The JSON reader and the signed envelope on arbitrary bytes: the manifest as it comes from
// the server and "current.json" as it lies on disk, before any signature is known good.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "release/json.h"
#include "release/signature.h"

namespace KestovaLauncher::Fuzz {
namespace {

bool IsNumberByte(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The end of the string token opening at `start` (its closing quote), or npos; `raw` is set
// when a byte below 0x20 stands unescaped inside it.
std::size_t StringEnd(std::string_view text, std::size_t start, bool& raw) {
  const char quote = text[start];
  for (std::size_t i = start + 1; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) < 0x20) raw = true;
    if (text[i] == '\\') ++i;
    else if (text[i] == quote) return i;
  }
  return std::string_view::npos;
}

// A number token's integer part: "0" may stand alone, but never before another digit.
bool HasLeadingZero(std::string_view number) {
  if (!number.empty() && number.front() == '-') number.remove_prefix(1);
  return number.size() >= 2 && number[0] == '0' && number[1] >= '0' && number[1] <= '9';
}

// What strict reading promises of every text it accepts, read token by token up to the NUL
// that ends the reading: valid UTF-8, no raw control byte inside a string, and no number with
// a leading zero.
void CheckAcceptedText(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  Check(IsStrictUtf8(text), "an accepted text is valid UTF-8");
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      bool raw = false;
      const std::size_t end = StringEnd(text, i, raw);
      Check(end != std::string_view::npos, "every string of an accepted text is closed");
      Check(!raw, "no string of an accepted text holds a raw control byte");
      i = end + 1;
    } else if ((c == '-' || (c >= '0' && c <= '9')) && (i == 0 || !IsNumberByte(text[i - 1]))) {
      std::size_t end = i;
      while (end < text.size() && IsNumberByte(text[end])) ++end;
      Check(!HasLeadingZero(text.substr(i, end - i)), "no number of an accepted text has a leading zero");
      i = end;
    } else {
      ++i;
    }
  }
}

}  // namespace
}  // namespace KestovaLauncher::Fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace KestovaLauncher;
  using namespace KestovaLauncher::Fuzz;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  bool isObject = false;
  try {
    const JsonHandle document = ParseJsonObject(text);
    Check(json_object_is_type(document.get(), json_type_object), "the root is an object");
    isObject = true;
  } catch (const std::exception& error) {
    CheckRefusal(error, {NoParser, InvalidJson});
  }
  if (isObject) CheckAcceptedText(text);

  try {
    VerifySignedManifest(text);
    Check(isObject, "a verified envelope is a JSON object");
  } catch (const std::exception& error) {
    CheckRefusal(error, {NoParser, InvalidJson, BadHex, Unverified}, true);
    Check(isObject || std::string_view(error.what()) == InvalidJson,
          "an envelope that is no JSON object is refused as such");
  }
  return 0;
}
