#include "velto/signin/record.hpp"

#include <nlohmann/json.hpp>

#include <limits>

#include "velto/signin/unix_clock.hpp"

namespace velto::signin {
namespace {

bool is_user_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (unsigned char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool is_refresh_token(std::string_view token) {
  return token.size() >= 16 && token.size() <= 4096 && is_token68(token);
}

enum class Field { V, UserId, RefreshToken, UpdatedAt, Unknown };

// SAX reader for the stored form: the DOM parser would silently keep the
// last of two duplicate keys and cannot tell 1 from 1.0 once parsed.
class RecordSax {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_float(number_float_t, const string_t&) { return scalar(); }
  bool binary(binary_t&) { return false; }

  bool number_integer(number_integer_t n) {
    if (!at_field()) return skip_scalar();
    const Field f = current();
    if (f == Field::UpdatedAt) return take_updated_at(n);
    if (f == Field::V) return n >= 0 && n <= 255 && take_v(static_cast<uint8_t>(n));
    return false;
  }

  bool number_unsigned(number_unsigned_t n) {
    if (!at_field()) return skip_scalar();
    const Field f = current();
    if (f == Field::UpdatedAt)
      return n <= static_cast<number_unsigned_t>(std::numeric_limits<int64_t>::max()) &&
             take_updated_at(static_cast<int64_t>(n));
    if (f == Field::V) return n <= 255 && take_v(static_cast<uint8_t>(n));
    return false;
  }

  bool string(string_t& s) {
    if (!at_field()) return skip_scalar();
    switch (current()) {
      case Field::UserId:
        return take_text(seen_user_id_, record_.user_id, s);
      case Field::RefreshToken:
        return take_text(seen_refresh_token_, record_.refresh_token, s);
      default:
        return false;
    }
  }

  bool start_object(std::size_t) { return open(Form::Object); }
  bool start_array(std::size_t) { return open(Form::Array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    if (depth_ != 1) return true;
    key_ = k == "v"               ? Field::V
           : k == "user_id"       ? Field::UserId
           : k == "refresh_token" ? Field::RefreshToken
           : k == "updated_at"    ? Field::UpdatedAt
                                  : Field::Unknown;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  std::optional<SharedRecord> result() const {
    if (!seen_v_ || !seen_user_id_ || !seen_refresh_token_) return std::nullopt;
    if (form_ == Form::Array && (elements_ < 3 || elements_ > 4)) return std::nullopt;
    return record_;
  }

 private:
  enum class Form { None, Object, Array };

  // The top-level value must be an object or an array.
  bool scalar() { return depth_ > 0 && skip_scalar(); }

  // A scalar value: at depth 1 it is one of the record's fields (handled by
  // the caller) or an unknown key's value; deeper it belongs to an unknown key.
  bool skip_scalar() {
    if (depth_ == 0) return false;
    if (depth_ == 1) return form_ == Form::Object && key_ == Field::Unknown;
    return true;
  }

  bool at_field() {
    if (depth_ != 1) return false;
    if (form_ == Form::Array && ++elements_ > 4) return false;
    return current() != Field::Unknown;
  }

  Field current() const {
    if (form_ == Form::Object) return key_;
    static constexpr Field kByPosition[] = {Field::V, Field::UserId, Field::RefreshToken, Field::UpdatedAt};
    return elements_ >= 1 && elements_ <= 4 ? kByPosition[elements_ - 1] : Field::Unknown;
  }

  bool open(Form form) {
    if (depth_ == 0) {
      form_ = form;
    } else if (depth_ == 1) {
      // A nested value may stand only under an unknown key.
      if (form_ == Form::Array) return false;
      if (key_ != Field::Unknown) return false;
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  bool take_v(uint8_t v) {
    if (seen_v_) return false;
    seen_v_ = true;
    record_.v = v;
    return true;
  }

  bool take_updated_at(int64_t t) {
    if (seen_updated_at_) return false;
    seen_updated_at_ = true;
    record_.updated_at = t;
    return true;
  }

  static bool take_text(bool& seen, std::string& into, std::string& from) {
    if (seen) return false;
    seen = true;
    into = std::move(from);
    return true;
  }

  Form form_ = Form::None;
  int depth_ = 0;
  Field key_ = Field::Unknown;
  int elements_ = 0;
  bool seen_v_ = false, seen_user_id_ = false, seen_refresh_token_ = false, seen_updated_at_ = false;
  SharedRecord record_{0, {}, {}, 0};
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The code unit of a "\uXXXX" escape at `at`, or -1.
long escape_at(std::string_view text, size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    const int digit = is_digit(c)              ? c - '0'
                      : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                               : -1;
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// The end of the JSON number that starts at `at`, or `at` when none does;
// `plain_integer` tells whether it has neither fraction nor exponent.
size_t number_end(std::string_view text, size_t at, bool& plain_integer, size_t& int_digits) {
  size_t i = at;
  if (i < text.size() && text[i] == '-') ++i;
  const size_t digits_from = i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else {
    while (i < text.size() && is_digit(text[i])) ++i;
  }
  if (i == digits_from) return at;
  int_digits = i - digits_from;
  plain_integer = true;
  if (i + 1 < text.size() && text[i] == '.' && is_digit(text[i + 1])) {
    i += 2;
    while (i < text.size() && is_digit(text[i])) ++i;
    plain_integer = false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && is_digit(text[j])) {
      while (j < text.size() && is_digit(text[j])) ++j;
      i = j;
      plain_integer = false;
    }
  }
  return i;
}

// The JSON library refuses two kinds of well-formed JSON: numbers beyond a
// double's range and lone surrogate escapes. Neither can be the valid value
// of a record field, so each becomes a token that the reader judges alike,
// a fraction or U+FFFD: under an unknown key it is skipped, as a field it
// is still refused. Everything else is left byte for byte to the library.
std::string tame_unreadable_tokens(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      out += c;
      for (++i; i < text.size();) {
        const char s = text[i];
        if (s == '"') {
          out += s;
          ++i;
          break;
        }
        if (s != '\\') {
          out += s;
          ++i;
          continue;
        }
        const long unit = escape_at(text, i);
        if (unit < 0) {  // another escape, or a broken one for the library to refuse
          out.append(text.substr(i, 2));
          i += 2;
        } else if (unit >= 0xD800 && unit <= 0xDBFF && escape_at(text, i + 6) >= 0xDC00 &&
                   escape_at(text, i + 6) <= 0xDFFF) {
          out.append(text.substr(i, 12));
          i += 12;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
          out += "\\uFFFD";
          i += 6;
        } else {
          out.append(text.substr(i, 6));
          i += 6;
        }
      }
      continue;
    }
    if (c == '-' || is_digit(c)) {
      bool plain_integer = false;
      size_t int_digits = 0;
      const size_t end = number_end(text, i, plain_integer, int_digits);
      if (end == i) {
        out += c;
        ++i;
        continue;
      }
      // No field takes a fraction, an exponent or more than 19 digits.
      if (!plain_integer || int_digits > 19)
        out += "0.0";
      else
        out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace

bool is_token68(std::string_view text) {
  for (unsigned char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '-' || c == '.' || c == '/' || c == '=' || c == '_' || c == '~';
    if (!ok) return false;
  }
  return true;
}

std::optional<SharedRecord> shared_record_new(std::string_view user_id, std::string_view refresh_token) {
  if (!is_user_id(user_id) || !is_refresh_token(refresh_token)) return std::nullopt;
  return SharedRecord{1, std::string(user_id), std::string(refresh_token), now_unix_ms()};
}

std::string shared_record_to_json(const SharedRecord& record) {
  // The stored form fixes the member order; ordered_json keeps insertion order.
  nlohmann::ordered_json object;
  object["v"] = record.v;
  object["user_id"] = record.user_id;
  object["refresh_token"] = record.refresh_token;
  object["updated_at"] = record.updated_at;
  try {
    return object.dump();
  } catch (const nlohmann::json::exception&) {
    return {};  // a text that is not UTF-8; never part of a valid record
  }
}

std::optional<SharedRecord> parse_shared_record_text(std::string_view text) {
  // The JSON library skips a byte-order mark and stops at a NUL byte as if
  // the text ended there; neither may stand in the stored form.
  if (text.substr(0, 3) == "\xEF\xBB\xBF" || text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string tamed = tame_unreadable_tokens(text);
  RecordSax sax;
  if (!nlohmann::json::sax_parse(tamed.begin(), tamed.end(), &sax, nlohmann::json::input_format_t::json, true, false))
    return std::nullopt;
  auto record = sax.result();
  if (!record || record->v != 1 || !is_user_id(record->user_id) || !is_refresh_token(record->refresh_token))
    return std::nullopt;
  return record;
}

RecordRead read_shared_record(const SecretStoreTarget& target) {
  auto opened = secret_store_open(target);
  if (auto* failure = std::get_if<StoreError>(&opened)) return *failure;
  SecretRead secret = secret_store_read(std::get<SecretEntry>(opened));
  if (auto* failure = std::get_if<StoreError>(&secret)) return *failure;
  if (std::holds_alternative<MissingEntry>(secret)) return NoRecord{};
  if (auto record = parse_shared_record_text(std::get<std::string>(secret))) return *std::move(record);
  return NoRecord{};
}

}  // namespace velto::signin
