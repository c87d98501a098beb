// The family's single-sign-on API over HTTPS: refresh, ticket, client session
// and logout. Calls block their thread; a bearer token never leaves ORIGIN.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace velto::signin {

enum class SigninError : uint8_t { Refused = 0, Unavailable = 1, BadReply = 2 };

struct SsoBudgets {
  std::chrono::milliseconds connect{4000};  // establishing the connection
  std::chrono::milliseconds reply{8000};    // request sent -> status and headers
  std::chrono::milliseconds body{8000};     // reading the body, from its start
};

template <class T>
using SsoResult = std::variant<T, SigninError>;

struct TokenPair {
  std::string access_token;
  std::string refresh_token;
};

struct ClientSession {
  std::string user_id;
  std::string token;
  std::string refresh_token;
};

class SsoClient {
 public:
  struct Impl;
  // `origin` is "https://host[:port]" without a trailing slash. When the
  // settings cannot be applied (a negative budget, a failing libcurl option)
  // the client falls back to libcurl's defaults: no User-Agent, no connect
  // time-out, 30 s until the reply's headers.
  SsoClient(std::string origin, SsoBudgets budgets);
  // `ca_file`: a PEM bundle to trust instead of the system's; empty for the
  // system's. libcurl reads no environment variable for it, so tests that
  // trust a test CA say so here.
  SsoClient(std::string origin, SsoBudgets budgets, std::string ca_file);
  ~SsoClient();
  SsoClient(const SsoClient&) = delete;
  SsoClient& operator=(const SsoClient&) = delete;

  SsoResult<TokenPair> refresh(const std::string& refresh_token) const;
  SsoResult<std::string> mint_ticket(const std::string& access_token) const;
  SsoResult<ClientSession> client_session(const std::string& ticket) const;
  void logout(const std::string& refresh_token) const;  // outcome ignored

  const std::string& origin() const;
  // True when the settings could not be applied and the defaults are in use.
  bool uses_defaults() const;

 private:
  std::unique_ptr<Impl> impl_;
};

// The client every sign-in context builds: the family's ORIGIN and budgets.
std::shared_ptr<SsoClient> signin_http_client();

// The family's web origin, a build setting ("https://app.velto.example").
const std::string& sso_origin();

}  // namespace velto::signin
