// One refresh call of the sign-in client beside a bare libcurl POST of the
// same request, both on a fresh TLS connection to a loopback service that
// answers at once.
//   bench_sso [calls of each kind, default 500]
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "tests/unit/signin/sso_fixture.hpp"
#include "velto/signin/net/sso_client.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// Sets the time of SsoClient::refresh against that of a plain libcurl POST, both sent to one local
// test server. main gives the server a fixed answer, warms up both sides, times single calls
// through seconds_for, and prints medians, means and their ratio. Both sides check the answer, and
// a failed call ends the run with status 1. The server sends kReply, BarePost compares with it and
// the refresh check expects its second token, so these must change together.
constexpr const char* kReply = R"({"token":"access-token","refreshToken":"refresh-token-2"})";
constexpr const char* kBody = R"({"refreshToken":"refresh-token-1"})";

// libcurl may deliver a body in several pieces, so each is appended. Returning anything but the
// full byte count would make it abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One handle, set up once, serves every post, which keeps the option setup out of the timed part.
// The handle points into this object (body_) and at its header list, so the object must not be
// copied or moved.
class BarePost {
 public:
  BarePost(const std::string& origin, const std::string& ca) : url_(origin + "/api/auth/refresh") {
    easy_ = curl_easy_init();
    headers_ = curl_slist_append(nullptr, "Content-Type: application/json");
    // The empty header stops libcurl from sending "Expect: 100-continue" and perhaps waiting for
    // the server's go-ahead.
    headers_ = curl_slist_append(headers_, "Expect:");
    curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(easy_, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    // A reused handle would otherwise keep its connection for the next post; these two options
    // make each call connect anew and close afterwards.
    curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, "VeltoDesktop-Signin/0.1.0");
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, 4000L);
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    // Makes the request a POST. libcurl keeps the pointer without copying, which a constant
    // outlives.
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, kBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body_);
  }
  ~BarePost() {
    // The handle goes first, as it still refers to the list.
    curl_easy_cleanup(easy_);
    curl_slist_free_all(headers_);
  }
  bool post() {
    // collect only appends, so without this the second reply would follow the first and the
    // comparison would fail.
    body_.clear();
    long status = 0;
    bool ok = curl_easy_perform(easy_) == CURLE_OK;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    return ok && status == 200 && body_ == kReply;
  }

 private:
  std::string url_;
  CURL* easy_;
  curl_slist* headers_;
  std::string body_;
};

template <class F>
double seconds_for(F&& one) {
  auto start = Clock::now();
  if (!one()) {
    std::fprintf(stderr, "a call failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sorts its own copy, leaving the caller's order alone. An even count gives the upper of the
// middle two: {1, 2, 3, 4} gives v[2] = 3. The vector must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return sum / static_cast<double>(v.size());
}

}  // namespace

int main(int argc, char** argv) try {
  // atoi turns text that is no number into 0; raising that to 1 keeps median and mean from getting
  // an empty vector.
  const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
  auto ca = sso_test::make_test_ca("bench");
  sso_test::SsoServer server(ca);
  server.set_default({{"status", 200}, {"body", kReply}});

  velto::signin::SsoClient client(server.origin(), velto::signin::SsoBudgets{}, ca.ca());
  BarePost bare(server.origin(), ca.ca());
  auto refresh = [&] {
    auto r = client.refresh("refresh-token-1");
    // Null when the result holds anything but a token pair, so a failed refresh counts as a failed
    // call.
    auto* pair = std::get_if<velto::signin::TokenPair>(&r);
    return pair && pair->refresh_token == "refresh-token-2";
  };
  auto bare_post = [&] { return bare.post(); };
  for (int i = 0; i < 10; ++i) seconds_for(refresh), seconds_for(bare_post);  // CA store, server threads

  // Calls alternate one by one, each side going first every other time, so
  // that a change in the machine's load hits both alike.
  std::vector<double> client_times, bare_times;
  for (int i = 0; i < calls; ++i) {
    if (i % 2) {
      bare_times.push_back(seconds_for(bare_post));
      client_times.push_back(seconds_for(refresh));
    } else {
      client_times.push_back(seconds_for(refresh));
      bare_times.push_back(seconds_for(bare_post));
    }
  }
  const double client_median = median(client_times), bare_median = median(bare_times);

  std::printf("%-22s %7s %16s %14s %10s\n", "case", "calls", "median ms/call", "mean ms/call", "calls/s");
  std::printf("%-22s %7d %16.3f %14.3f %10.1f\n", "bare libcurl POST", calls, 1000 * bare_median,
              1000 * mean(bare_times), 1 / bare_median);
  // Times are kept in seconds and the rate is taken from the median: 0.002 s prints as 2.000 ms
  // and 500.0 calls/s.
  std::printf("%-22s %7d %16.3f %14.3f %10.1f\n", "SsoClient::refresh", calls, 1000 * client_median,
              1000 * mean(client_times), 1 / client_median);
  std::printf("ratio client / bare (medians): %.3f (goal <= 1.2)\n", client_median / bare_median);
  return 0;
} catch (const std::exception& e) {
  // The handler belongs to main's whole body, so an exception from the setup ends here too.
  std::fprintf(stderr, "bench_sso: %s\n", e.what());
  return 1;
}
