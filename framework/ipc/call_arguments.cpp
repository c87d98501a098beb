#include "framework/ipc/call_arguments.hpp"

#include <cstdint>
#include <cstring>
#include <optional>

#include <simdjson.h>

namespace vx::ipc {
namespace {

std::optional<unsigned> hex4(std::string_view s, size_t at) {
  if (at + 4 > s.size()) return std::nullopt;
  unsigned v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    char c = s[i];
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      v |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v |= static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
  }
  return v;
}

// A \uXXXX escape at `at` (pointing at the backslash), or none.
std::optional<unsigned> escape_at(std::string_view s, size_t at) {
  if (at + 1 >= s.size() || s[at] != '\\' || s[at + 1] != 'u') return std::nullopt;
  return hex4(s, at + 2);
}

bool is_high(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string replace_lone_surrogates(std::string_view json) {
  // Backslashes stand only inside strings in JSON, so escapes need no string tracking.
  if (std::memchr(json.data(), '\\', json.size()) == nullptr) return std::string(json);
  std::string out;
  out.reserve(json.size());
  size_t i = 0;
  while (i < json.size()) {
    if (json[i] != '\\' || i + 1 >= json.size()) {
      out.push_back(json[i++]);
      continue;
    }
    auto unit = escape_at(json, i);
    if (!unit) {  // another escape: copy it whole, so "\\\\" is not misread
      out.append(json.substr(i, 2));
      i += 2;
      continue;
    }
    if (is_high(*unit)) {
      auto next = escape_at(json, i + 6);
      if (next && is_low(*next)) {
        out.append(json.substr(i, 12));
        i += 12;
        continue;
      }
    }
    if (is_high(*unit) || is_low(*unit)) {
      out.append("\\ufffd");
    } else {
      out.append(json.substr(i, 6));
    }
    i += 6;
  }
  return out;
}

bool nests_too_deep(std::string_view json) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxArgumentDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

namespace {

static_assert(kArgumentPadding >= simdjson::SIMDJSON_PADDING);

// The parsed value as nlohmann's reader would build it: non-negative
// integers unsigned, a repeated key keeps its first place and its last value.
void build(simdjson::dom::element e, Json& out) {
  using Type = simdjson::dom::element_type;
  switch (e.type()) {
    case Type::ARRAY: {
      out = Json::array();
      auto& items = out.get_ref<Json::array_t&>();
      const simdjson::dom::array array = e.get_array().value_unsafe();
      for (simdjson::dom::element child : array) build(child, items.emplace_back());
      return;
    }
    case Type::OBJECT: {
      out = Json::object();
      const simdjson::dom::object object = e.get_object().value_unsafe();
      for (simdjson::dom::key_value_pair field : object) build(field.value, out[std::string(field.key)]);
      return;
    }
    case Type::STRING:
      out = std::string(e.get_string().value_unsafe());
      return;
    case Type::INT64: {
      const int64_t v = e.get_int64().value_unsafe();
      if (v >= 0)
        out = static_cast<uint64_t>(v);
      else
        out = v;
      return;
    }
    case Type::UINT64:
      out = e.get_uint64().value_unsafe();
      return;
    case Type::DOUBLE:
      out = e.get_double().value_unsafe();
      return;
    case Type::BOOL:
      out = e.get_bool().value_unsafe();
      return;
    case Type::NULL_VALUE:
      out = nullptr;
      return;
  }
}

// Texts the fast reader refuses that nlohmann's reads (lone surrogate halves,
// integers past 64 bits, overflowing exponents) take the slow road, which
// keeps the answers they always had.
Json parse_slowly(std::string_view json) {
  if (nests_too_deep(json)) return Json(Json::value_t::discarded);
  Json args = Json::parse(json.begin(), json.end(), nullptr, false);
  if (!args.is_discarded()) return args;
  std::string mended = replace_lone_surrogates(json);
  return Json::parse(mended.begin(), mended.end(), nullptr, false);
}

// Past this size a call's parser buffers are let go after it.
constexpr size_t kKeptParserCapacity = 16u << 20;

// Copying and writing a value recurse; a page must not be able to nest its
// way past the stack. A failed allocation is tried again by the first parse.
simdjson::dom::parser limited_parser() {
  simdjson::dom::parser p;
  if (p.allocate(1u << 16, kMaxArgumentDepth) != simdjson::SUCCESS) return p;
  return p;
}

simdjson::dom::parser& thread_parser() {
  thread_local simdjson::dom::parser parser = limited_parser();
  return parser;
}

Json parse_with(std::string_view json, bool padded) {
  simdjson::dom::parser& parser = thread_parser();
  Json out;
  auto doc = parser.parse(json.data(), json.size(), !padded);
  if (doc.error() == simdjson::DEPTH_ERROR)
    out = Json(Json::value_t::discarded);
  else if (doc.error())
    out = parse_slowly(json);
  else
    build(doc.value_unsafe(), out);
  if (parser.capacity() > kKeptParserCapacity) {
    parser = limited_parser();
  }
  return out;
}

// Whether nlohmann writes `s` between its quotes unchanged: valid UTF-8 with
// no quote, backslash or control character. Eight bytes a step, because its
// writer goes a byte at a time and a large answer is mostly such text.
bool written_as_is(std::string_view s) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  auto has_zero = [](uint64_t w) { return ((w - kOnes) & ~w & kHighs) != 0; };
  uint64_t any_high = 0;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    // Bytes below 0x20 (bytes from 0x80 up never match), '"', '\\'.
    if (((w - kOnes * 0x20) & ~w & kHighs) || has_zero(w ^ (kOnes * '"')) || has_zero(w ^ (kOnes * '\\'))) {
      return false;
    }
    any_high |= w;
  }
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == '"' || c == '\\') return false;
    any_high |= c;
  }
  return (any_high & kHighs) == 0 || simdjson::validate_utf8(s.data(), s.size());
}

}  // namespace

Json parse_call_arguments(std::string_view json) { return parse_with(json, false); }
Json parse_padded_call_arguments(std::string_view json) { return parse_with(json, true); }

std::string answer_text(const Json& value) {
  if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    if (written_as_is(s)) {
      std::string out;
      out.reserve(s.size() + 2);
      out += '"';
      out += s;
      out += '"';
      return out;
    }
  }
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vx::ipc
