// Percent-encode sets of the URL Standard as byte tables. Every byte from
// 0x80 up is in every set, so encoding UTF-8 byte by byte gives the same
// text as encoding whole code points.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vx::url::detail {

using EncodeSet = std::array<bool, 256>;

constexpr EncodeSet make_set(std::string_view extra, const EncodeSet* parent = nullptr) {
  EncodeSet set{};
  for (int c = 0; c < 256; ++c) set[c] = c < 0x20 || c > 0x7e;
  if (parent != nullptr) set = *parent;
  for (char c : extra) set[static_cast<unsigned char>(c)] = true;
  return set;
}

inline constexpr EncodeSet kC0ControlSet = make_set("");
inline constexpr EncodeSet kFragmentSet = make_set(" \"<>`", &kC0ControlSet);
inline constexpr EncodeSet kQuerySet = make_set(" \"#<>", &kC0ControlSet);
inline constexpr EncodeSet kSpecialQuerySet = make_set("'", &kQuerySet);
inline constexpr EncodeSet kPathSet = make_set("?^`{}", &kQuerySet);
inline constexpr EncodeSet kUserinfoSet = make_set("/:;=@[\\]|", &kPathSet);

inline void percent_encode_byte(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xf]);
}

inline void percent_encode_append(std::string& out, unsigned char c, const EncodeSet& set) {
  if (set[c]) {
    percent_encode_byte(out, c);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

inline void percent_encode_append(std::string& out, std::string_view text, const EncodeSet& set) {
  for (char c : text) percent_encode_append(out, static_cast<unsigned char>(c), set);
}

}  // namespace vx::url::detail
