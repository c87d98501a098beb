/*
 * Walks text one UTF-8 sequence at a time to measure, validate or repair it. A single scanner
 * decides how far a sequence reaches and whether it is whole. Validation stops at the first broken
 * one, while repair writes a replacement for it and resumes at the byte that broke it.
 */
#include "framework/url/detail/utf8.hpp"

namespace vx::url::detail {

namespace {
constexpr char kReplacement[] = "\xEF\xBF\xBD";

bool in(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// Number of leading bytes at text[i] that begin a well-formed sequence
// (the maximal subpart), at least 1; `complete` tells whether it is whole.
size_t maximal_subpart(std::string_view text, size_t i, bool& complete) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const size_t left = text.size() - i;
  const unsigned char c = b(0);
  complete = false;
  if (c < 0x80) {
    complete = true;
    return 1;
  }
  size_t need;
  // Only the second byte's range ever narrows: E0 and F0 would otherwise admit overlong forms, ED
  // surrogates, and F4 values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (in(c, 0xC2, 0xDF)) {
    need = 2;
  } else if (in(c, 0xE0, 0xEF)) {
    need = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (in(c, 0xF0, 0xF4)) {
    need = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  size_t k = 1;
  for (; k < need; ++k) {
    // Text that ends early stops here with the bytes seen so far. E2 82 at the end returns 2,
    // still incomplete, so repair_utf8() writes one replacement for both.
    if (k >= left) return k;
    const unsigned char lo_k = k == 1 ? lo : 0x80;
    const unsigned char hi_k = k == 1 ? hi : 0xBF;
    if (!in(b(k), lo_k, hi_k)) return k;
  }
  complete = true;
  return need;
}
}  // namespace

// Needs i < text.size(), because the scanner reads the byte at i unchecked. 0 means broken or cut
// short.
size_t utf8_sequence_length(std::string_view text, size_t i) {
  bool complete;
  const size_t n = maximal_subpart(text, i, complete);
  return complete ? n : 0;
}

bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t n = utf8_sequence_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string repair_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size();) {
    bool complete;
    const size_t n = maximal_subpart(text, i, complete);
    if (complete) {
      out.append(text.substr(i, n));
    } else {
      out.append(kReplacement);
    }
    // n is at least 1 even for a stray byte, so the loop always advances.
    i += n;
  }
  return out;
}

}  // namespace vx::url::detail
