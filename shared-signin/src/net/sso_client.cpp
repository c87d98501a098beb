#include "velto/signin/net/sso_client.hpp"

#include <mutex>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/core/fatal.hpp"
#include "http_exchange.hpp"

namespace velto::signin {
namespace {

using net::ExchangeOutcome;
using nlohmann::json;

constexpr const char* kUserAgent = "VeltoDesktop-Signin/0.1.0";
constexpr const char* kContentType = "Content-Type: application/json";
constexpr std::size_t kMinTicketBytes = 16;

// A json object is ordered by key, so dump() writes members in the byte order
// of their keys, compact. Text that is not UTF-8 cannot be written as JSON.
std::optional<std::string> compact_body(const json& object) {
  try {
    return object.dump();
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

bool valid_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 32 && c != '\t') || c == 127) return false;
  }
  return true;
}

SsoResult<json> sso_read_reply(const ExchangeOutcome& reply) {
  switch (reply.kind) {
    case ExchangeOutcome::Kind::NotSent:
    case ExchangeOutcome::Kind::NoReply:
      return SigninError::Unavailable;
    case ExchangeOutcome::Kind::Answered:
      if (reply.status == 401 || reply.status == 403) return SigninError::Refused;
      return reply.status >= 200 && reply.status <= 299 ? SigninError::BadReply : SigninError::Unavailable;
    case ExchangeOutcome::Kind::BodyFailed:
      return SigninError::BadReply;
    case ExchangeOutcome::Kind::Complete:
      break;
  }
  // The JSON reader skips a byte-order mark and stops at a NUL; neither is
  // part of one JSON value, so such a body is no reply.
  if (reply.body.rfind("\xEF\xBB\xBF", 0) == 0 || reply.body.find('\0') != std::string::npos) {
    return SigninError::BadReply;
  }
  json value = json::parse(reply.body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return SigninError::BadReply;
  return value;
}

const std::string* string_field(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const json::string_t*>();
}

}  // namespace

struct SsoClient::Impl {
  std::string origin;
  SsoBudgets budgets;
  std::string ca_file;
  // libcurl and its TLS library are set up by the first request, not by the
  // client: a start-up that sends none never pays for them.
  mutable std::once_flag built;
  mutable std::unique_ptr<net::HttpExchange> http;
  mutable bool defaults = false;

  net::HttpExchange& exchange() const {
    std::call_once(built, [this] {
      net::ExchangeSettings settings{false, budgets.connect, budgets.reply, budgets.body, kUserAgent, ca_file};
      http = net::HttpExchange::build(settings);
      if (!http) {
        net::ExchangeSettings fallback;
        fallback.defaults = true;
        fallback.ca_file = ca_file;
        http = net::HttpExchange::build(fallback);
        defaults = true;
      }
      if (!http) vx::fatal("fatal: cannot build the sign-in HTTP client");
    });
    return *http;
  }

  SsoResult<json> call(const char* path, const json& body, std::vector<std::string> headers,
                       bool read_body = true) const {
    auto text = compact_body(body);
    if (!text) return SigninError::Unavailable;
    headers.insert(headers.begin(), kContentType);
    // libcurl would send "Expect: 100-continue" for a large body and wait for it.
    headers.emplace_back("Expect:");
    auto outcome = exchange().post({origin + path, std::move(*text), std::move(headers), read_body});
    return sso_read_reply(outcome);
  }
};

SsoClient::SsoClient(std::string origin, SsoBudgets budgets) : SsoClient(std::move(origin), budgets, {}) {}

SsoClient::SsoClient(std::string origin, SsoBudgets budgets, std::string ca_file) : impl_(std::make_unique<Impl>()) {
  impl_->origin = std::move(origin);
  impl_->budgets = budgets;
  impl_->ca_file = std::move(ca_file);
}

SsoClient::~SsoClient() = default;

const std::string& SsoClient::origin() const { return impl_->origin; }

bool SsoClient::uses_defaults() const {
  (void)impl_->exchange();
  return impl_->defaults;
}

SsoResult<TokenPair> SsoClient::refresh(const std::string& refresh_token) const {
  auto reply = impl_->call("/api/auth/refresh", {{"refreshToken", refresh_token}}, {});
  if (auto* error = std::get_if<SigninError>(&reply)) return *error;
  const json& value = std::get<json>(reply);
  const std::string* token = string_field(value, "token");
  const std::string* next = string_field(value, "refreshToken");
  if (!token || !next) return SigninError::BadReply;
  return TokenPair{*token, *next};
}

SsoResult<std::string> SsoClient::mint_ticket(const std::string& access_token) const {
  std::string authorization = "Bearer " + access_token;
  if (!valid_header_value(authorization)) return SigninError::Unavailable;
  auto reply = impl_->call("/api/sso/ticket", {{"panel", "vrel-desktop"}}, {"Authorization: " + authorization});
  if (auto* error = std::get_if<SigninError>(&reply)) return *error;
  const std::string* ticket = string_field(std::get<json>(reply), "ticket");
  if (!ticket || ticket->size() < kMinTicketBytes) return SigninError::BadReply;
  return *ticket;
}

SsoResult<ClientSession> SsoClient::client_session(const std::string& ticket) const {
  auto reply = impl_->call("/api/sso/client-session", {{"ticket", ticket}}, {});
  if (auto* error = std::get_if<SigninError>(&reply)) return *error;
  const json& value = std::get<json>(reply);
  const std::string* user_id =
      value.is_object() && value.contains("user") ? string_field(value["user"], "id") : nullptr;
  const std::string* token = string_field(value, "token");
  const std::string* next = string_field(value, "refreshToken");
  if (!user_id || user_id->empty() || !token || !next) return SigninError::BadReply;
  return ClientSession{*user_id, *token, *next};
}

void SsoClient::logout(const std::string& refresh_token) const {
  (void)impl_->call("/api/auth/logout", {{"everywhere", true}, {"refreshToken", refresh_token}}, {},
                    /*read_body=*/false);
}

const std::string& sso_origin() {
  static const std::string kOrigin = VELTO_SIGNIN_ORIGIN;
  return kOrigin;
}

std::shared_ptr<SsoClient> signin_http_client() { return std::make_shared<SsoClient>(sso_origin(), SsoBudgets{}); }

}  // namespace velto::signin
