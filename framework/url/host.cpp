/*
 * Turns the raw host text of a URL into its kind and serialised form, or an error. parse_host
 * picks the route: brackets mean IPv6, an opaque host is only checked and percent-encoded, and the
 * rest is percent-decoded, mapped to ASCII and then tested for a numeric last label, which sends
 * it to the IPv4 parser. That order matters, since decoding and mapping can bring out digits and
 * dots that the raw text did not show. The helpers share nothing but constant tables.
 */
#include <idn2.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "framework/url/detail/host.hpp"
#include "framework/url/detail/percent_encode.hpp"
#include "framework/url/detail/utf8.hpp"

namespace vx::url::detail {

namespace {

// '%' is not in this list, so an opaque host keeps its percent escapes; domains refuse it through
// kForbiddenDomain.
constexpr bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

constexpr std::array<bool, 256> make_forbidden_domain() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    // Domains are tested after decoding, so a '%' still there is a malformed escape or a doubly
    // encoded one: "%2541" decodes once to "%41" and fails.
    table[c] = is_forbidden_host_byte(static_cast<unsigned char>(c)) || c <= 0x1f || c == '%' || c == 0x7f;
  }
  return table;
}
constexpr std::array<bool, 256> kForbiddenDomain = make_forbidden_domain();

// Gives -1 for anything but a hex digit. parse_ipv4_number also uses it for octal and decimal,
// comparing the result with the radix.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass and never rescans its output. An escape that is cut short or not hex,
// such as "%2" or "%zz", is copied as it stands.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      const int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

// ---- IPv4 ----

// Anything above this fails every IPv4 check, so larger values need not be exact.
constexpr uint64_t kIpv4Cap = uint64_t{1} << 33;

// Reads one part as hex ("0x1f" is 31), octal ("017" is 15) or decimal. A bare "0x" gives 0, as no
// digits are left to read; a digit too large for the radix, as in "08", gives no value.
std::optional<uint64_t> parse_ipv4_number(std::string_view in) {
  if (in.empty()) return std::nullopt;
  unsigned radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  uint64_t value = 0;
  for (char c : in) {
    const int d = hex_value(c);
    if (d < 0 || static_cast<unsigned>(d) >= radix) return std::nullopt;
    value = value * radix + static_cast<unsigned>(d);
    // Capping after each digit keeps the next step within 64 bits however long the input is: at
    // most 2^33 * 16 + 15.
    if (value > kIpv4Cap) value = kIpv4Cap;
  }
  return value;
}

// The last label (ignoring one trailing dot) decides whether a domain is
// meant as an IPv4 address.
bool ends_in_a_number(std::string_view in) {
  if (!in.empty() && in.back() == '.') {
    in.remove_suffix(1);
    if (in.empty()) return false;
  }
  const size_t dot = in.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? in : in.substr(dot + 1);
  if (last.empty()) return false;
  bool digits = true;
  for (char c : last) digits = digits && c >= '0' && c <= '9';
  if (digits) return true;
  return parse_ipv4_number(last).has_value();
}

Result<Host> parse_ipv4(std::string_view in) {
  const Error invalid{"invalid IPv4 address"};
  std::array<uint64_t, 4> numbers{};
  size_t count = 0;
  if (!in.empty() && in.back() == '.') in.remove_suffix(1);
  size_t start = 0;
  while (true) {
    const size_t dot = in.find('.', start);
    const std::string_view part =
        in.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Tested before the store, so a fifth part cannot write past the array.
    if (count == 4) return invalid;
    const auto n = parse_ipv4_number(part);
    if (!n) return invalid;
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return invalid;
  }
  // The last of `count` parts may fill 5 - count bytes: a single part goes up to 2^32 - 1, a
  // fourth only up to 255.
  const uint64_t limit = uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return invalid;
  uint64_t address = numbers[count - 1];
  for (size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    text += std::to_string((address >> shift) & 0xff);
    if (shift != 0) text.push_back('.');
  }
  return Host{HostKind::IPv4, std::move(text)};
}

// ---- IPv6 ----

Result<Host> parse_ipv6(std::string_view in) {
  const Error invalid{"invalid IPv6 address"};
  std::array<uint16_t, 8> address{};
  // `piece` is the index of the next 16-bit piece to fill; `compress` is the index of the first
  // piece after "::", or -1 while none was seen.
  int piece = 0;
  int compress = -1;
  size_t p = 0;
  const auto at = [&](size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
  const auto is_digit = [](int c) { return c >= '0' && c <= '9'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return invalid;
    p += 2;
    // The "::" uses up a piece itself, so it stands for at least one zero piece.
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return invalid;
    if (at(p) == ':') {
      if (compress != -1) return invalid;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && hex_value(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return invalid;
      // The digits just read as hex begin an embedded IPv4 address, so go back and read them again
      // as decimal.
      p -= static_cast<size_t>(length);
      // The IPv4 tail fills two pieces, so at most six may come before it.
      if (piece > 6) return invalid;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return invalid;
          }
        }
        if (!is_digit(at(p))) return invalid;
        while (is_digit(at(p))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            // A zero followed by another digit is refused here, whereas parse_ipv4 reads it as
            // octal.
            return invalid;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return invalid;
          ++p;
        }
        // Two decimal parts share one piece: 192 and then 168 give 192 * 256 + 168, which is
        // 0xc0a8.
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return invalid;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return invalid;
    } else if (at(p) != -1) {
      return invalid;
    }
    address[piece++] = static_cast<uint16_t>(value);
  }
  if (compress != -1) {
    // Moves the pieces after "::" to the end, last one first, and leaves zeros in the gap. For
    // "1::2", `compress` is 2 and `piece` is 3, so one swap takes the 2 from index 2 to index 7.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return invalid;
  }

  // Serialise: the first longest run of two or more zero pieces becomes "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    // The strict comparison keeps the first of two equally long runs, and starting best_len at 1
    // leaves a lone zero piece written as "0".
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // The piece before the run has already written one colon, so only a run at the very start
      // needs both.
      text += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    const unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned d = (v >> shift) & 0xf;
      if (d != 0 || started || shift == 0) {
        text.push_back(kHex[d]);
        started = true;
      }
    }
    if (i != 7) text.push_back(':');
  }
  text.push_back(']');
  return Host{HostKind::IPv6, std::move(text)};
}

// ---- domains ----

struct Idn2Free {
  void operator()(char* p) const { idn2_free(p); }
};

// The match is case-sensitive, so the domain must be lower-cased first, as domain_to_ascii does.
bool has_a_label(std::string_view domain) {
  for (size_t start = 0; start <= domain.size();) {
    const size_t dot = domain.find('.', start);
    const std::string_view label =
        domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.size() >= 4 && label.substr(0, 4) == "xn--") return true;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return false;
}

// Code points for which libidn2's transitional mode may not stand in for the
// non-transitional one: the four deviation characters (mapped differently)
// and right-to-left scripts (whose bidi check that mode skips).
bool has_deviation_or_rtl(std::string_view domain) {
  for (size_t i = 0; i < domain.size();) {
    const auto b0 = static_cast<unsigned char>(domain[i]);
    const size_t len = b0 < 0x80 ? 1 : utf8_sequence_length(domain, i);
    // Malformed UTF-8 counts as a hit, which rules out the transitional retry.
    if (len == 0) return true;
    // The mask strips the length bits of the lead byte: for three bytes, 0xff >> 4 keeps the low
    // four bits.
    uint32_t cp = len == 1 ? b0 : b0 & (0xff >> (len + 1));
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(domain[i + k]) & 0x3f);
    i += len;
    if (cp == 0xdf || cp == 0x3c2 || cp == 0x200c || cp == 0x200d) return true;
    if ((cp >= 0x0590 && cp <= 0x08ff) || (cp >= 0x200e && cp <= 0x200f) || (cp >= 0x202a && cp <= 0x202e) ||
        (cp >= 0xfb1d && cp <= 0xfdff) || (cp >= 0xfe70 && cp <= 0xfeff) || (cp >= 0x10800 && cp <= 0x10fff) ||
        (cp >= 0x1e800 && cp <= 0x1efff)) {
      return true;
    }
  }
  return false;
}

// libidn2 is the closest packaged UTS #46 processor. Where a domain has
// non-ASCII text it still checks hyphens and label lengths (the URL Standard
// turns CheckHyphens and VerifyDnsLength off), and it leaves ASCII labels of
// a right-to-left domain out of the bidi check.
std::optional<std::string> idna_to_ascii(const std::string& domain) {
  char* raw = nullptr;
  // The domain is passed as a C string, so it must hold no NUL; domain_to_ascii refuses that byte
  // beforehand.
  int rc = idn2_to_ascii_8z(domain.c_str(), &raw, IDN2_NONTRANSITIONAL);
  std::unique_ptr<char, Idn2Free> out(raw);
  if (rc == IDN2_DISALLOWED && !has_deviation_or_rtl(domain)) {
    // Non-transitional mode also applies IDNA2008's disallowed list (symbols
    // such as U+2603), which UTS #46 does not. Transitional mode checks only
    // UTS #46 validity and, without deviation or RTL characters, maps alike.
    raw = nullptr;
    rc = idn2_to_ascii_8z(domain.c_str(), &raw, IDN2_TRANSITIONAL);
    out.reset(raw);
  }
  if (rc != IDN2_OK || !out) return std::nullopt;
  return std::string(out.get());
}

Result<std::string> domain_to_ascii(std::string domain) {
  bool ascii = true;
  for (char& ch : domain) {
    const auto c = static_cast<unsigned char>(ch);
    if (kForbiddenDomain[c]) return Error{"invalid domain character"};
    if (c >= 0x80) {
      ascii = false;
    } else if (c >= 'A' && c <= 'Z') {
      ch = static_cast<char>(c + 0x20);
    }
  }
  // For ASCII without A-labels, UTS #46 processing is the lower-casing above.
  if (!ascii || has_a_label(domain)) {
    // Percent-decoding can produce malformed bytes even when the URL text itself was valid UTF-8.
    if (!ascii && !is_valid_utf8(domain)) domain = repair_utf8(domain);
    auto mapped = idna_to_ascii(domain);
    if (!mapped) return Error{"invalid domain"};
    domain = std::move(*mapped);
    // Mapping can turn a non-ASCII character into a forbidden ASCII one, such as the fullwidth
    // percent sign U+FF05 into '%', so the result is tested again.
    for (char c : domain) {
      if (kForbiddenDomain[static_cast<unsigned char>(c)]) return Error{"invalid domain character"};
    }
  }
  if (domain.empty()) return Error{"empty host"};
  return domain;
}

Result<Host> parse_opaque_host(std::string_view in) {
  for (char c : in) {
    if (is_forbidden_host_byte(static_cast<unsigned char>(c))) return Error{"invalid host character"};
  }
  // An empty opaque host is a valid result, while parse_host refuses an empty domain.
  Host host{in.empty() ? HostKind::Empty : HostKind::Opaque, {}};
  host.text.reserve(in.size());
  percent_encode_append(host.text, in, kC0ControlSet);
  return host;
}

}  // namespace

Result<Host> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return Error{"unclosed IPv6 address"};
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (is_opaque) return parse_opaque_host(input);
  if (input.empty()) return Error{"empty host"};
  // Brackets were looked for in the raw text, so "%5B" never starts an IPv6 address; it decodes to
  // a '[' that domain_to_ascii refuses.
  std::string domain = input.find('%') == std::string_view::npos ? std::string(input) : percent_decode(input);
  auto ascii = domain_to_ascii(std::move(domain));
  if (!ascii) return ascii.error();
  // Works on the mapped text: "%31.2" is "1.2" by now and gives 1.0.0.2.
  if (ends_in_a_number(ascii.value())) return parse_ipv4(ascii.value());
  return Host{HostKind::Domain, std::move(ascii).value()};
}

}  // namespace vx::url::detail
