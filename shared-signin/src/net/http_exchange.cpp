#include "http_exchange.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "velto/signin/work_stop.hpp"
#include "work_stop_fd.hpp"

namespace velto::signin::net {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl has one overall time-out only; the three phases are timed here.
enum class Phase { Connecting, AwaitingHeaders, ReadingBody };

struct Transfer {
  const ExchangeSettings* settings = nullptr;
  CURL* easy = nullptr;
  bool read_body = true;
  Clock::time_point started;
  Phase phase = Phase::Connecting;
  Clock::time_point deadline;
  long status = 0;
  bool stopped_at_headers = false;
  std::string body;
};

int on_prereq(void* data, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(data);
  t->phase = Phase::AwaitingHeaders;
  // With the defaults the reply time-out counts from the start, connecting included.
  if (!t->settings->defaults) t->deadline = Clock::now() + t->settings->reply;
  return CURL_PREREQFUNC_OK;
}

size_t on_header(char* buffer, size_t size, size_t count, void* data) {
  auto* t = static_cast<Transfer*>(data);
  const size_t length = size * count;
  // Headers before the request went out belong to a proxy's tunnel.
  if (t->phase != Phase::AwaitingHeaders) return length;
  const bool end_of_block =
      (length == 2 && buffer[0] == '\r' && buffer[1] == '\n') || (length == 1 && buffer[0] == '\n');
  if (!end_of_block) return length;
  long code = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
  if (code >= 100 && code < 200) return length;  // an interim answer; the real one follows
  t->status = code;
  if (code < 200 || code > 299 || !t->read_body) {
    t->stopped_at_headers = true;
    return 0;  // ends the transfer without reading the body
  }
  t->phase = Phase::ReadingBody;
  curl_off_t declared = -1;
  if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) == CURLE_OK && declared >= 0 &&
      static_cast<std::uint64_t>(declared) > t->settings->max_body) {
    return 0;  // announced too long: not a byte of it is read
  }
  t->deadline = Clock::now() + t->settings->body;
  return length;
}

size_t on_body(char* buffer, size_t size, size_t count, void* data) {
  auto* t = static_cast<Transfer*>(data);
  const size_t length = size * count;
  // A reply of unknown length is cut off at the bound, never held in full.
  if (length > t->settings->max_body - t->body.size()) return 0;
  t->body.append(buffer, length);
  return length;
}

bool set_fixed_options(CURL* easy, const ExchangeSettings& s) {
  bool ok = true;
  auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK; };
  set(CURLOPT_NOSIGNAL, 1L);
  // HTTPS only and no redirects, so that a bearer token never leaves the origin.
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_FRESH_CONNECT, 1L);
  set(CURLOPT_FORBID_REUSE, 1L);
  set(CURLOPT_POST, 1L);
  set(CURLOPT_HEADERFUNCTION, on_header);
  set(CURLOPT_WRITEFUNCTION, on_body);
  set(CURLOPT_PREREQFUNCTION, on_prereq);
  if (!s.ca_file.empty()) set(CURLOPT_CAINFO, s.ca_file.c_str());
  if (!s.defaults) {
    set(CURLOPT_USERAGENT, s.user_agent.c_str());
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connect.count()));
    // libcurl takes a negative connect time-out without complaint; it is no setting either.
    ok = ok && s.connect.count() >= 0 && s.reply.count() >= 0 && s.body.count() >= 0;
  }
  // Never CURLOPT_VERBOSE: its trace would carry the Authorization header.
  return ok;
}

int wait_ms(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 1, 1000));
}

}  // namespace

std::unique_ptr<HttpExchange> HttpExchange::build(const ExchangeSettings& settings) {
  static const bool kCurlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!kCurlReady) return nullptr;
  EasyHandle easy(curl_easy_init());
  MultiHandle multi(curl_multi_init());
  if (!easy || !multi || !set_fixed_options(easy.get(), settings)) return nullptr;
  return std::unique_ptr<HttpExchange>(new HttpExchange(settings, std::move(easy), std::move(multi)));
}

HttpExchange::HttpExchange(ExchangeSettings settings, EasyHandle easy, MultiHandle multi)
    : settings_(std::move(settings)), easy_(std::move(easy)), multi_(std::move(multi)) {}

ExchangeOutcome HttpExchange::post(const ExchangeRequest& request) {
  std::lock_guard guard(mutex_);
  if (signin_work_stopped()) return {};
  CURL* easy = easy_.get();
  Transfer t;
  t.settings = &settings_;
  t.easy = easy;
  t.read_body = request.read_body;
  t.started = Clock::now();
  t.deadline = t.started + (settings_.defaults ? std::chrono::milliseconds(30000) : settings_.connect);

  Slist headers;
  for (const auto& line : request.headers) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (!grown) return {};
    (void)headers.release();
    headers.reset(grown);
  }
  bool ok = true;
  auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK; };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  set(CURLOPT_POSTFIELDS, request.body.c_str());
  set(CURLOPT_HTTPHEADER, headers.get());
  set(CURLOPT_HEADERDATA, &t);
  set(CURLOPT_WRITEDATA, &t);
  set(CURLOPT_PREREQDATA, &t);
  if (!ok || curl_multi_add_handle(multi_.get(), easy) != CURLM_OK) {
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    return {};
  }

  // Wakes the wait below when the sign-in work is stopped: the request is then
  // abandoned as if no reply had come in time.
  curl_waitfd stop{detail::signin_work_stop_fd(), CURL_WAIT_POLLIN, 0};
  const unsigned stop_fds = stop.fd >= 0 ? 1 : 0;
  std::optional<CURLcode> result;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) {
      result = CURLE_RECV_ERROR;
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
      if (message->msg == CURLMSG_DONE) result = message->data.result;
    }
    if (result || Clock::now() >= t.deadline || signin_work_stopped()) break;
    curl_multi_poll(multi_.get(), stop_fds ? &stop : nullptr, stop_fds, wait_ms(t.deadline), nullptr);
  }
  curl_multi_remove_handle(multi_.get(), easy);
  // The handle outlives this call: it keeps no pointer into it (the body
  // holds a token).
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, nullptr);

  ExchangeOutcome outcome;
  outcome.status = t.status;
  if (t.stopped_at_headers) {
    outcome.kind = ExchangeOutcome::Kind::Answered;
  } else if (t.phase == Phase::ReadingBody) {
    const bool whole = result && *result == CURLE_OK;
    outcome.kind = whole ? ExchangeOutcome::Kind::Complete : ExchangeOutcome::Kind::BodyFailed;
    if (whole) outcome.body = std::move(t.body);
  } else {
    outcome.kind = ExchangeOutcome::Kind::NoReply;
  }
  return outcome;
}

}  // namespace velto::signin::net
