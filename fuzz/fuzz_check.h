#pragma once

// What every fuzz target shares: a broken invariant aborts, so libFuzzer keeps the input and
// reports it as a crash, and a refusal must be one of the reader's own sentences.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace KestovaLauncher::Fuzz {

inline void Check(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// A refusal is a std::runtime_error with one of `sentences`, or, with `fieldSentence`, the
// missing-field sentence of any key.
inline void CheckRefusal(const std::exception& error, std::initializer_list<std::string_view> sentences,
                         bool fieldSentence = false) {
  const std::string_view text = error.what();
  Check(dynamic_cast<const std::runtime_error*>(&error) != nullptr, text);
  constexpr std::string_view field = "Missing or invalid update field ";
  if (fieldSentence && text.starts_with(field) && text.ends_with(".")) return;
  for (std::string_view sentence : sentences)
    if (text == sentence) return;
  Check(false, text);
}

// The sentences of the manifest readers: the envelope, the JSON reader and the payload rules.
inline constexpr std::string_view NoParser = "Could not allocate a JSON parser.";
inline constexpr std::string_view InvalidJson = "Invalid launcher JSON.";
inline constexpr std::string_view BadHex = "Invalid update digest or signature.";
inline constexpr std::string_view Unverified = "The release signature could not be verified.";

inline const std::initializer_list<std::string_view> PayloadSentences = {
    NoParser,
    InvalidJson,
    BadHex,
    "Invalid update version or file size.",
    "This release is for a different launcher or platform.",
    "The release contains an invalid file path or size.",
    "The game release contains an invalid identifier or path.",
    "The release lists too many files.",
    "The release lists a path twice.",
    "The release is too large for the launcher.",
    "The release is missing its game executable.",
    "Invalid shared bundle location.",
};

// Strict UTF-8 (RFC 3629), read as code points rather than by the byte ranges the reader
// checks: each sequence must decode to a value that needs exactly its length, that is no
// surrogate and that is at most U+10FFFF.
inline bool IsStrictUtf8(std::string_view text) {
  constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xC0 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (length == 0 || lead >= 0xF8 || text.size() - i < length) return false;
    char32_t point = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3Fu);
    }
    if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace KestovaLauncher::Fuzz
