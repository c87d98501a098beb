// One HTTPS POST on libcurl with three separate budgets: connecting, waiting
// for the status and headers, and reading the body.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <curl/curl.h>

namespace velto::signin::net {

struct ExchangeSettings {
  bool defaults = false;  // libcurl's defaults: no User-Agent, no connect time-out
  std::chrono::milliseconds connect{4000};
  std::chrono::milliseconds reply{8000};
  std::chrono::milliseconds body{8000};
  std::string user_agent;
  std::string ca_file;  // empty: the system's CA store
  // A longer body is not read: the transfer ends as soon as it is known.
  std::size_t max_body = std::size_t{1} << 20;
};

struct ExchangeRequest {
  std::string url;
  std::string body;
  std::vector<std::string> headers;  // "Name: value" lines
  bool read_body = true;             // false: stop once the status is known
};

struct ExchangeOutcome {
  enum class Kind {
    NotSent,     // the request could not be built
    NoReply,     // no status and headers in time, or the connection failed before them
    Answered,    // status known, body left unread (not 2xx, or not wanted)
    BodyFailed,  // a 2xx whose body was not read in full within its budget, or longer than the bound
    Complete,    // a 2xx with its whole body
  };
  Kind kind = Kind::NotSent;
  long status = 0;
  std::string body;
};

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

class HttpExchange {
 public:
  // Null when libcurl cannot be set up with these settings.
  static std::unique_ptr<HttpExchange> build(const ExchangeSettings& settings);

  // Blocks until the outcome is known; one call at a time per object, each on
  // a fresh connection.
  ExchangeOutcome post(const ExchangeRequest& request);

 private:
  HttpExchange(ExchangeSettings settings, EasyHandle easy, MultiHandle multi);
  ExchangeSettings settings_;
  EasyHandle easy_;
  MultiHandle multi_;
  std::mutex mutex_;
};

}  // namespace velto::signin::net
