// Written by hand: no library has these rules (blanks skipped anywhere, '='
// ends the text, length and padding never checked), and this is the hot path
// of an update.
#include "src/main/base64_chunk.hpp"

#include <array>
#include <bit>
#include <cstring>

namespace velto::shell {
namespace {

constexpr uint8_t kSkip = 0x40;
constexpr uint8_t kStop = 0x41;
constexpr uint8_t kBad = 0x80;
constexpr uint32_t kNotAlphabet = 0x01000000;

struct Tables {
  std::array<uint8_t, 256> value{};
  // Each character's six bits already at their place in a group of four;
  // kNotAlphabet for everything else, so one OR tests a whole group.
  std::array<std::array<uint32_t, 256>, 4> placed{};
};

constexpr Tables make_tables() {
  Tables t;
  for (auto& v : t.value) v = kBad;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (uint8_t i = 0; i < 64; ++i) t.value[static_cast<uint8_t>(alphabet[i])] = i;
  for (char c : {'\t', '\n', '\r', ' '}) t.value[static_cast<uint8_t>(c)] = kSkip;
  t.value['='] = kStop;
  for (int k = 0; k < 4; ++k) {
    for (int c = 0; c < 256; ++c) {
      const uint8_t v = t.value[c];
      t.placed[k][c] = v < 64 ? uint32_t{v} << (6 * (3 - k)) : kNotAlphabet;
    }
  }
  return t;
}

constexpr Tables kTables = make_tables();

}  // namespace

vx::Result<void> decode_base64_chunk(std::string_view text, std::vector<uint8_t>& out) {
  // Not cleared first: a buffer reused from chunk to chunk is written over,
  // and only its growth is filled.
  out.resize((text.size() / 4) * 3 + 3);
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* const end = p + text.size();
  uint8_t* o = out.data();
  const auto& placed = kTables.placed;

  uint32_t acc = 0;  // pending bits, fewer than eight
  int bits = 0;
  for (;;) {
    // Whole groups of four alphabet characters: three bytes each, whatever is
    // pending from before stays pending after.
    // Nothing pending (the usual case): one four-byte store per group; the
    // fourth byte is overwritten by the next group and lies within the
    // buffer's three bytes of slack.
    while (bits == 0 && end - p >= 4) {
      const uint32_t group = placed[0][p[0]] | placed[1][p[1]] | placed[2][p[2]] | placed[3][p[3]];
      if (group & kNotAlphabet) break;
      uint32_t be = group << 8;
      if constexpr (std::endian::native == std::endian::little) be = __builtin_bswap32(be);
      std::memcpy(o, &be, 4);
      o += 3;
      p += 4;
    }
    while (end - p >= 4) {
      const uint32_t group = placed[0][p[0]] | placed[1][p[1]] | placed[2][p[2]] | placed[3][p[3]];
      if (group & kNotAlphabet) break;
      const uint32_t all = (acc << 24) | group;
      o[0] = static_cast<uint8_t>(all >> (bits + 16));
      o[1] = static_cast<uint8_t>(all >> (bits + 8));
      o[2] = static_cast<uint8_t>(all >> bits);
      acc = all & ((1u << bits) - 1);
      o += 3;
      p += 4;
    }
    if (p == end) break;
    // One character at a time until the next whole group.
    const uint8_t v = kTables.value[*p++];
    if (v < 64) {
      acc = (acc << 6) | v;
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        *o++ = static_cast<uint8_t>(acc >> bits);
        acc &= (1u << bits) - 1;
      }
    } else if (v == kStop) {
      break;
    } else if (v != kSkip) {
      out.clear();
      return vx::Error{"bad base64"};
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return {};
}

}  // namespace velto::shell
