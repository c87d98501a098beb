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
  // nlohmann's object type sorts its keys, so the members are written in order by hand.
  std::string out;
  out.reserve(128);
  try {
    out += "{\"v\":";
    out += std::to_string(record.v);
    out += ",\"user_id\":";
    out += nlohmann::json(record.user_id).dump();
    out += ",\"refresh_token\":";
    out += nlohmann::json(record.refresh_token).dump();
    out += ",\"updated_at\":";
    out += std::to_string(record.updated_at);
    out += '}';
  } catch (const nlohmann::json::exception&) {
    return {};  // a text that is not UTF-8; never part of a valid record
  }
  return out;
}

std::optional<SharedRecord> parse_shared_record_text(std::string_view text) {
  // The JSON library skips a byte-order mark and stops at a NUL byte as if
  // the text ended there; neither may stand in the stored form.
  if (text.substr(0, 3) == "\xEF\xBB\xBF" || text.find('\0') != std::string_view::npos) return std::nullopt;
  RecordSax sax;
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json, true, false))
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
