#include "src/main/base64_chunk.hpp"

#include <random>

#include <glib.h>
#include <gtest/gtest.h>

namespace velto::shell {
namespace {

using Bytes = std::vector<uint8_t>;

struct DecodeCase {
  const char* name;
  std::string text;
  std::optional<Bytes> expected;  // none: "bad base64"
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeBase64Chunk : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeBase64Chunk, LenientRules) {
  const DecodeCase& c = GetParam();
  Bytes out = {0xEE};  // whatever was there before is not kept
  auto done = decode_base64_chunk(c.text, out);
  if (c.expected) {
    ASSERT_TRUE(done.ok()) << done.error().text;
    EXPECT_EQ(out, *c.expected);
  } else {
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().text, "bad base64");
    EXPECT_TRUE(out.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeBase64Chunk,
    ::testing::Values(
        DecodeCase{"padded", "QQ==", Bytes{0x41}}, DecodeCase{"unpadded", "QQ", Bytes{0x41}},
        DecodeCase{"equals_ends_text", "QQ=!!", Bytes{0x41}}, DecodeCase{"blank_inside", "QQ Q", Bytes{0x41, 0x04}},
        DecodeCase{"bad_byte", "QQ!", std::nullopt}, DecodeCase{"bad_after_whole_groups", "QUJDRA!", std::nullopt},
        DecodeCase{"non_ascii", "QQ\u00e9", std::nullopt}, DecodeCase{"empty", "", Bytes{}},
        DecodeCase{"only_white_space", " \t\r\n  ", Bytes{}}, DecodeCase{"begins_with_equals", "=QUJD", Bytes{}},
        DecodeCase{"nul_is_bad", std::string("QQ\0Q", 4), std::nullopt},
        DecodeCase{
            "full_alphabet", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/",
            Bytes{0x00, 0x10, 0x83, 0x10, 0x51, 0x87, 0x20, 0x92, 0x8b, 0x30, 0xd3, 0x8f, 0x41, 0x14, 0x93, 0x51,
                  0x55, 0x97, 0x61, 0x96, 0x9b, 0x71, 0xd7, 0x9f, 0x82, 0x18, 0xa3, 0x92, 0x59, 0xa7, 0xa2, 0x9a,
                  0xab, 0xb2, 0xdb, 0xaf, 0xc3, 0x1c, 0xb3, 0xd3, 0x5d, 0xb7, 0xe3, 0x9e, 0xbb, 0xf3, 0xdf, 0xbf}},
        // Groups split by white space at any place decode as if it were not there.
        DecodeCase{"white_space_everywhere", "Q\nU JD\r\nR\tEV G", Bytes{'A', 'B', 'C', 'D', 'E', 'F'}},
        DecodeCase{"trailing_bits_dropped", "QUJDRA", Bytes{'A', 'B', 'C', 'D'}},
        DecodeCase{"single_character", "Q", Bytes{}}, DecodeCase{"url_safe_alphabet_is_bad", "QQ-_", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The fast path (whole groups) and the careful path (one character at a
// time) must agree with a reference decoder on real data, at every offset
// where white space may break the groups.
TEST(DecodeBase64ChunkRandom, MatchesGlib) {
  std::mt19937 rng(12345);
  Bytes data(300'001);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  gchar* encoded = g_base64_encode(data.data(), data.size());
  const std::string plain(encoded);
  g_free(encoded);

  Bytes out;
  ASSERT_TRUE(decode_base64_chunk(plain, out).ok());
  EXPECT_EQ(out, data);

  // The same text with line breaks and blanks at irregular places.
  std::string broken;
  for (size_t i = 0; i < plain.size(); ++i) {
    broken += plain[i];
    if (rng() % 7 == 0) broken += " \r\n\t"[rng() % 4];
  }
  ASSERT_TRUE(decode_base64_chunk(broken, out).ok());
  EXPECT_EQ(out, data);

  broken[broken.size() / 2] = '*';
  EXPECT_FALSE(decode_base64_chunk(broken, out).ok());
}

// One buffer reused from chunk to chunk ends holding each chunk's bytes only.
TEST(DecodeBase64ChunkReuse, AReusedBufferHoldsOnlyTheLatestChunk) {
  Bytes out;
  ASSERT_TRUE(decode_base64_chunk(std::string(4000, 'A'), out).ok());
  EXPECT_EQ(out, Bytes(3000, 0));
  ASSERT_TRUE(decode_base64_chunk("QUJD", out).ok());
  EXPECT_EQ(out, (Bytes{'A', 'B', 'C'}));
  EXPECT_FALSE(decode_base64_chunk("QQ!", out).ok());
  EXPECT_EQ(out, Bytes{});
  ASSERT_TRUE(decode_base64_chunk("/w==", out).ok());
  EXPECT_EQ(out, Bytes{0xFF});
  ASSERT_TRUE(decode_base64_chunk("", out).ok());
  EXPECT_EQ(out, Bytes{});
}

// The rules read literally, one byte at a time.
std::optional<Bytes> reference_decode(std::string_view text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Bytes out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    const size_t v = alphabet.find(c);
    if (v == std::string::npos) return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
    }
  }
  return out;
}

TEST(DecodeBase64ChunkRandom, MatchesTheRulesOnShortTexts) {
  std::mt19937 rng(777);
  const std::string pool = "AQgw/+9z    \n\r\t=!";
  for (int round = 0; round < 20000; ++round) {
    std::string text(rng() % 40, ' ');
    // Mostly alphabet, so that runs of whole groups meet odd pending bits.
    for (char& c : text) c = rng() % 8 ? pool[rng() % 8] : pool[rng() % pool.size()];
    Bytes out;
    auto done = decode_base64_chunk(text, out);
    const auto expected = reference_decode(text);
    ASSERT_EQ(done.ok(), expected.has_value()) << text;
    if (expected) {
      ASSERT_EQ(out, *expected) << text;
    }
  }
}

}  // namespace
}  // namespace velto::shell
