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

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
inline bool IsStrictUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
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
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace KestovaLauncher::Fuzz
