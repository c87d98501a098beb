/*
 * Checks the Z85 codec against a known vector, a round trip and malformed input, then uses the
 * decoder to look inside invoke keys. Four bytes become five characters, so encoding needs a
 * length divisible by 4 and decoding one divisible by 5; other lengths give a false result.
 */
#include "framework/core/z85.hpp"

#include <gtest/gtest.h>

#include "framework/app/invoke_key.hpp"

namespace {

TEST(Z85, EncodesTheRfcVector) {
  const std::vector<uint8_t> bytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  auto text = vx::z85::encode(bytes);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "HelloWorld");
  auto back = vx::z85::decode("HelloWorld");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, bytes);
}

TEST(Z85, RoundTripsEveryByteValueAndTheExtremes) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<uint8_t>(i));
  // Two more groups add the smallest and the largest 32-bit value, making 264 bytes and so 264 / 4
  // * 5 = 330 characters.
  bytes.insert(bytes.end(), {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  auto text = vx::z85::encode(bytes);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), bytes.size() / 4 * 5);
  auto back = vx::z85::decode(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, bytes);
}

TEST(Z85, RefusesMalformedInput) {
  const std::vector<uint8_t> three = {1, 2, 3};
  EXPECT_FALSE(vx::z85::encode(three));
  EXPECT_FALSE(
      vx::z85::decode("Hello"
                      "Worl"));                  // not a multiple of 5
  EXPECT_FALSE(vx::z85::decode("Hell\"World"));  // outside the alphabet
  EXPECT_FALSE(vx::z85::decode("#####"));        // above 2^32 - 1
}

TEST(InvokeKey, IsTwentyCharactersOfSixteenFreshBytes) {
  auto a = vx::make_invoke_key();
  auto b = vx::make_invoke_key();
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  // Sixteen bytes are four groups of four, hence 4 * 5 = 20 characters.
  EXPECT_EQ(a.value().size(), 20u);
  auto bytes = vx::z85::decode(a.value());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 16u);
  EXPECT_NE(a.value(), b.value());
}

}  // namespace
