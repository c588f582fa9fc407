/*
 * Checks which signed envelopes VerifySignedManifest accepts and which exact message it gives for
 * the others. The accepting tests sign a payload with the helpers from support/signing.h and
 * expect the same bytes back. The refusing test runs one loop over a table whose rows range from a
 * payload changed by one byte to text that is not JSON.
 */
#include "release/signature.h"

#include <string>

#include <gtest/gtest.h>

#include "support/message_of.h"
#include "support/signing.h"

namespace KestovaLauncher {
namespace {

using namespace std::string_literals;

const std::string Payload = R"({"schema":1,"path":"a/b"})";

TEST(VerifySignedManifest, ReturnsThePayloadExactlyAsSigned) {
  const std::string signature = SignPayload(Payload);
  // Member order, unknown members and a trailing newline must make no difference to the result.
  const std::string envelopes[] = {
      SignedEnvelope(Payload),
      "{\"signature\":\"" + signature + "\",\"payload\":" + JsonQuote(Payload) + "}",
      "{\"extra\":[1,2],\"payload\":" + JsonQuote(Payload) + ",\"signature\":\"" + signature +
          "\",\"more\":null}\n",
  };
  for (const std::string& envelope : envelopes) EXPECT_EQ(VerifySignedManifest(envelope), Payload);
}

TEST(VerifySignedManifest, IgnoresHowThePayloadIsEscaped) {
  // The same payload bytes, written with a solidus escape and a letter as a Unicode escape.
  const std::string escaped = R"("{\"schema\":1,\"p\u0061th\":\"a\/b\"}")";
  const std::string envelope =
      "{\"payload\":" + escaped + ",\"signature\":\"" + SignPayload(Payload) + "\"}";
  EXPECT_EQ(VerifySignedManifest(envelope), Payload);
}

TEST(VerifySignedManifest, SignsPayloadsWithNulBytes) {
  // The s suffix keeps all three bytes; a plain literal would end at the NUL and test only "a".
  const std::string payload = "a\0b"s;
  EXPECT_EQ(VerifySignedManifest(SignedEnvelope(payload)), payload);
}

struct EnvelopeCase {
  std::string name;
  std::string envelope;
  std::string message;
};

std::vector<EnvelopeCase> BadEnvelopes() {
  const std::string quoted = JsonQuote(Payload);
  const std::string good = SignPayload(Payload);
  std::string upper = good;
  // The length stays 128, so only the capital letter can earn the format message.
  upper[7] = 'A';
  std::string otherPayload = Payload;
  // The closing brace becomes a space here and is added back in the table, so the text ends in
  // "a/b" }. That is the same JSON value but one byte longer, and the old signature must not cover
  // it.
  otherPayload.back() = ' ';
  const std::string unverified = "The release signature could not be verified.";
  const std::string badHex = "Invalid update digest or signature.";
  // Splices both arguments in raw, so callers bring their own quotes; that lets {} and null stand
  // where a string belongs.
  auto with = [&](const std::string& payload, const std::string& signature) {
    return "{\"payload\":" + payload + ",\"signature\":" + signature + "}";
  };
  return {
      {"changed payload", with(JsonQuote(otherPayload + "}"), "\"" + good + "\""), unverified},
      {"wrong signature", with(quoted, "\"" + std::string(128, '0') + "\""), unverified},
      {"uppercase signature", with(quoted, "\"" + upper + "\""), badHex},
      {"127 characters", with(quoted, "\"" + good.substr(1) + "\""), badHex},
      {"129 characters", with(quoted, "\"" + good + "0\""), badHex},
      {"payload object", with("{}", "\"" + good + "\""), "Missing or invalid update field payload."},
      {"no keys", "{}", "Missing or invalid update field payload."},
      {"signature null", with(quoted, "null"), "Missing or invalid update field signature."},
      {"not JSON", "{\"payload\":", "Invalid launcher JSON."},
  };
}

TEST(VerifySignedManifest, RefusesBadEnvelopes) {
  for (const EnvelopeCase& c : BadEnvelopes())
    EXPECT_EQ(MessageOf([&] { VerifySignedManifest(c.envelope); }), c.message) << c.name;
}

}  // namespace
}  // namespace KestovaLauncher
