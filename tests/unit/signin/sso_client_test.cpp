// The single-sign-on client against a real HTTPS service on loopback.
#include "velto/signin/net/sso_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "sso_fixture.hpp"

namespace velto::signin {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Fields = std::vector<std::string>;
using Outcome = std::variant<Fields, SigninError>;

// Drives the client's calls against a scripted HTTPS server on loopback and checks their results,
// the requests that arrived and the time taken. Most tests queue replies with `script()`, make a
// call through `run()`, which turns the different result types into one comparable Outcome, and
// then may read back what the server recorded. The fixture shares one CA and one server process
// across the suite and resets the server before each test. Budgets are given in the order connect,
// reply, body, and the short ones here keep the timeout tests quick.
constexpr SsoBudgets kShort{2000ms, 400ms, 400ms};
constexpr auto kMargin = 400ms;  // scheduling slack on a loaded machine

// `logout()` has no entry because it returns nothing to compare; tests call it directly.
enum class Call { Refresh, Ticket, Session };

// Each call's answer as a list of its fields, in their order, or its error.
Outcome run(const SsoClient& client, Call call, const std::string& argument = "x") {
  // Each branch takes out the error first, so the `std::get` after it asks for the success type
  // and does not throw. The fields are copied into the result before the local variant goes away.
  switch (call) {
    case Call::Refresh: {
      auto r = client.refresh(argument);
      if (auto* e = std::get_if<SigninError>(&r)) return *e;
      auto& p = std::get<TokenPair>(r);
      return Fields{p.access_token, p.refresh_token};
    }
    case Call::Ticket: {
      auto r = client.mint_ticket(argument);
      if (auto* e = std::get_if<SigninError>(&r)) return *e;
      return Fields{std::get<std::string>(r)};
    }
    case Call::Session: {
      auto r = client.client_session(argument);
      if (auto* e = std::get_if<SigninError>(&r)) return *e;
      auto& s = std::get<ClientSession>(r);
      return Fields{s.user_id, s.token, s.refresh_token};
    }
  }
  // Every enumerator returns inside the switch, so this answers only a value outside the
  // enumeration.
  return SigninError::Unavailable;
}

// Builds one entry of the server's script. The options in `extra` are kept and the status and body
// are written over them, so `reply(200, "{}", {{"trickle_ms", 5}})` gives an object with
// trickle_ms 5, status 200 and body "{}". A status or body inside `extra` would be lost.
json reply(int status, std::string body, json extra = json::object()) {
  extra["status"] = status;
  extra["body"] = std::move(body);
  return extra;
}

class SsoRequests : public ::testing::Test {
 protected:
  // Making the CA and starting the server both launch programs, so this is done once for the
  // suite. The CA comes first because the server is started with its certificate and key files.
  static void SetUpTestSuite() {
    ca_ = new sso_test::TestCa(sso_test::make_test_ca("trusted"));
    server_ = new sso_test::SsoServer(*ca_);
  }
  // Deleting the server kills its process. Deleting the CA frees only the paths, as its files stay
  // in the scratch directory until the test program exits.
  static void TearDownTestSuite() {
    delete server_;
    delete ca_;
  }
  // Without the reset, requests recorded by an earlier test would upset the checks that expect
  // none or an exact number.
  void SetUp() override { server_->reset(); }

  // Passes the suite's CA file, without which the server's certificate would be rejected. Each
  // call builds a new client, so a test can choose its own budgets.
  SsoClient client(SsoBudgets budgets = kShort) const { return SsoClient(server_->origin(), budgets, ca_->ca()); }

  static inline sso_test::TestCa* ca_ = nullptr;
  static inline sso_test::SsoServer* server_ = nullptr;
};

struct ShapeCase {
  const char* name;
  Call call;
  json reply;
  Outcome expected;
};

// The status decides first: 401 and 403 are Refused and 404 and 500 are Unavailable, even when the
// body holds good tokens. With a 2xx status the body must be one JSON object with the needed
// string members, otherwise the answer is BadReply, which is why an empty 204 fails. Extra members
// and trailing white space are accepted. Tokens may be empty, but a user id may not.
TEST_F(SsoRequests, MapsEachReplyShapeToFieldsOrError) {
  // A ticket needs at least 16 bytes: `t15` fails and `t16` passes. `e16` passes with only 8
  // characters, which shows that bytes are counted, not characters.
  const std::string t15(15, 't'), t16(16, 't');
  const std::string e16 = "éééééééé";  // 8 characters, 16 bytes
  const ShapeCase cases[] = {
      {"refresh ok", Call::Refresh, reply(200, R"({"token":"a","refreshToken":"r"})"), Fields{"a", "r"}},
      {"refresh empty tokens, extra members", Call::Refresh, reply(201, R"({"refreshToken":"","token":"","more":[1]})"),
       Fields{"", ""}},
      {"refresh trailing white space", Call::Refresh, reply(200, "{\"token\":\"a\",\"refreshToken\":\"r\"} \r\n\t"),
       Fields{"a", "r"}},
      {"refresh empty object", Call::Refresh, reply(200, "{}"), SigninError::BadReply},
      {"refresh token a number", Call::Refresh, reply(200, R"({"token":5,"refreshToken":"r"})"), SigninError::BadReply},
      {"refresh lacks refreshToken", Call::Refresh, reply(200, R"({"token":"a"})"), SigninError::BadReply},
      {"refresh an array", Call::Refresh, reply(200, R"([{"token":"a","refreshToken":"r"}])"), SigninError::BadReply},
      {"refresh garbage", Call::Refresh, reply(200, "<html>hello</html>"), SigninError::BadReply},
      {"refresh two values", Call::Refresh, reply(200, R"({"token":"a","refreshToken":"r"} {})"),
       SigninError::BadReply},
      {"refresh empty body", Call::Refresh, reply(200, ""), SigninError::BadReply},
      {"refresh 204", Call::Refresh, reply(204, ""), SigninError::BadReply},
      {"refresh 401", Call::Refresh, reply(401, R"({"token":"a","refreshToken":"r"})"), SigninError::Refused},
      {"refresh 403", Call::Refresh, reply(403, "{}"), SigninError::Refused},
      {"refresh 500", Call::Refresh, reply(500, R"({"token":"a","refreshToken":"r"})"), SigninError::Unavailable},
      {"refresh 404", Call::Refresh, reply(404, "{}"), SigninError::Unavailable},
      {"refresh closed unanswered", Call::Refresh, json{{"close", true}}, SigninError::Unavailable},
      {"ticket 16 bytes", Call::Ticket, reply(200, json{{"ticket", t16}}.dump()), Fields{t16}},
      {"ticket 16 bytes in 8 characters", Call::Ticket, reply(200, json{{"ticket", e16}}.dump()), Fields{e16}},
      {"ticket 15 bytes", Call::Ticket, reply(200, json{{"ticket", t15}}.dump()), SigninError::BadReply},
      {"ticket a number", Call::Ticket, reply(200, R"({"ticket":12345678901234567890})"), SigninError::BadReply},
      {"ticket missing", Call::Ticket, reply(200, R"({"token":"aaaaaaaaaaaaaaaaaaaa"})"), SigninError::BadReply},
      {"ticket 401", Call::Ticket, reply(401, ""), SigninError::Refused},
      {"session ok, empty token", Call::Session,
       reply(200, R"({"user":{"id":"u-1","name":"n"},"token":"","refreshToken":"r"})"), Fields{"u-1", "", "r"}},
      {"session user a string", Call::Session, reply(200, R"({"user":"u-1","token":"t","refreshToken":"r"})"),
       SigninError::BadReply},
      {"session empty user id", Call::Session, reply(200, R"({"user":{"id":""},"token":"t","refreshToken":"r"})"),
       SigninError::BadReply},
      {"session user id a number", Call::Session, reply(200, R"({"user":{"id":7},"token":"t","refreshToken":"r"})"),
       SigninError::BadReply},
      {"session lacks user", Call::Session, reply(200, R"({"token":"t","refreshToken":"r"})"), SigninError::BadReply},
      {"session lacks refreshToken", Call::Session, reply(200, R"({"user":{"id":"u"},"token":"t"})"),
       SigninError::BadReply},
      {"session token null", Call::Session, reply(200, R"({"user":{"id":"u"},"token":null,"refreshToken":"r"})"),
       SigninError::BadReply},
      {"session 403", Call::Session, reply(403, ""), SigninError::Refused},
  };
  // One client serves all the cases, so a refused call or a dropped connection must leave it
  // usable for the next.
  auto c = client();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    server_->script(json::array({tc.reply}));
    EXPECT_EQ(run(c, tc.call), tc.expected);
  }
}

// Bodies are compared as text, so member order, spacing and escaping all count. The quote and
// backslash in the refresh token must be escaped while the é stays as raw UTF-8, and the spaces
// around the ticket must survive. The tab in the access token is legal in a header value and goes
// out unchanged.
TEST_F(SsoRequests, SendsTheExactRequests) {
  struct Sent {
    std::function<void(const SsoClient&)> call;
    const char* path;
    const char* body;
    const char* authorization;  // null: no such header
  };
  const Sent sent[] = {
      {[](const SsoClient& c) { (void)c.refresh("r\"1\\é"); }, "/api/auth/refresh",
       "{\"refreshToken\":\"r\\\"1\\\\é\"}", nullptr},
      {[](const SsoClient& c) { (void)c.mint_ticket("acc\tess"); }, "/api/sso/ticket", R"({"panel":"vrel-desktop"})",
       "Bearer acc\tess"},
      {[](const SsoClient& c) { (void)c.client_session(" tick "); }, "/api/sso/client-session",
       R"({"ticket":" tick "})", nullptr},
      {[](const SsoClient& c) { c.logout("r-9"); }, "/api/auth/logout", R"({"everywhere":true,"refreshToken":"r-9"})",
       nullptr},
  };
  auto c = client();
  for (const auto& s : sent) {
    SCOPED_TRACE(s.path);
    server_->reset();
    // "{}" is a bad reply for the calls that read one, but their results are dropped because only
    // the request matters here.
    server_->script(json::array({reply(200, "{}")}));
    s.call(c);
    auto requests = server_->requests();
    // Stops the test before `requests[0]` is read from an empty list.
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r["method"], "POST");
    EXPECT_EQ(r["path"], s.path);
    EXPECT_EQ(r["body"], s.body);
    EXPECT_EQ(r["headers"]["content-type"], "application/json");
    EXPECT_EQ(r["headers"]["user-agent"], "VeltoDesktop-Signin/0.1.0");
    // libcurl can add an Expect header to a larger POST by itself, and the server would then be
    // asked to confirm before the body is sent.
    EXPECT_FALSE(r["headers"].contains("expect"));
    if (s.authorization) {
      EXPECT_EQ(r["headers"]["authorization"], s.authorization);
    } else {
      EXPECT_FALSE(r["headers"].contains("authorization"));
    }
  }
}

// A reply far larger than any answer of the API, which would be accepted if
// read to its end: the client stops reading at its bound and answers bad
// reply at once, and the server sees the connection closed early. The body
// budget is long enough to read the whole of it.
TEST_F(SsoRequests, OversizedRepliesAreCutShortAsBadReplies) {
  // 48 MiB is 50,331,648 bytes, 48 times the client's bound, so a reply that was cut cannot be
  // mistaken for one that was read to its end.
  constexpr long kFill = 48L << 20;
  struct OversizedCase {
    const char* name;
    std::function<Outcome(const SsoClient&)> call;
    const char* head;
    const char* end;
    bool declared_length;
    std::optional<Outcome> expected;  // nullopt: the call answers nothing
  };
  auto refresh = [](const SsoClient& c) { return run(c, Call::Refresh); };
  auto ticket = [](const SsoClient& c) { return run(c, Call::Ticket); };
  auto session = [](const SsoClient& c) { return run(c, Call::Session); };
  auto logout = [](const SsoClient& c) {
    c.logout("r");
    return Outcome(Fields{});  // not judged
  };
  const OversizedCase cases[] = {
      {"refresh, declared length", refresh, R"({"token":"a","refreshToken":")", R"("})", true, SigninError::BadReply},
      {"refresh, no length", refresh, R"({"token":"a","refreshToken":")", R"("})", false, SigninError::BadReply},
      {"ticket, declared length", ticket, R"({"ticket":")", R"("})", true, SigninError::BadReply},
      {"ticket, no length", ticket, R"({"ticket":")", R"("})", false, SigninError::BadReply},
      {"session, no length", session, R"({"token":"t","refreshToken":"r","user":{"id":"u","pad":")", R"("}})", false,
       SigninError::BadReply},
      {"logout, no length", logout, "{", "}", false, std::nullopt},
  };
  auto c = client(SsoBudgets{2000ms, 2000ms, 8000ms});
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    server_->reset();
    // The server sends the head, the filler and then the end, which together form valid JSON. Only
    // the size can therefore make the answer a bad reply.
    server_->script(json::array(
        {reply(200, tc.head, {{"fill_bytes", kFill}, {"body_end", tc.end}, {"content_length", tc.declared_length}})}));
    const auto start = Clock::now();
    const Outcome got = tc.call(c);
    // Not printed: a field of the whole reply would fill the log.
    if (tc.expected) {
      EXPECT_TRUE(got == *tc.expected) << (std::holds_alternative<Fields>(got) ? "the reply was taken"
                                                                               : "another error");
    }
    EXPECT_LT(Clock::now() - start, 2000ms) << "answered without reading the whole reply";
    json record;
    // The server notices the closed connection some time after the client has returned, so its
    // record is polled every 10 ms for up to 5 s until `reply_cut` appears.
    for (auto deadline = Clock::now() + 5s; Clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
      // The reset at the top of the loop makes entry 0 this case's request; `at` throws if there
      // is none.
      record = server_->requests().at(0);
      if (record.contains("reply_cut")) break;
    }
    ASSERT_TRUE(record.contains("reply_cut")) << "the server is still sending";
    EXPECT_TRUE(record["reply_cut"].get<bool>()) << "the client read the whole reply";
    // The count may exceed 1 MiB, since bytes waiting in socket buffers were sent but not read by
    // the client. It must only stay below the full filler.
    EXPECT_LT(record["reply_sent"].get<long>(), kFill);
  }
  // A reply within the bound is still read in full.
  const std::string within(1000 * 1000, 'b');
  server_->script(json::array({reply(200, json{{"token", "a"}, {"refreshToken", within}}.dump())}));
  EXPECT_EQ(run(c, Call::Refresh), Outcome(Fields{"a", within}));
}

// The bound is 1 MiB of body, to the byte, whether the length is declared or
// found by reading.
TEST_F(SsoRequests, ARepliesBoundIsOneMebibyteExactly) {
  constexpr size_t kBound = size_t{1} << 20;
  const std::string head = R"({"token":"a","refreshToken":")", tail = R"("})";
  struct BoundCase {
    const char* name;
    size_t body_size;
    bool declared_length;
    bool taken;
  };
  const BoundCase cases[] = {
      {"at the bound, declared length", kBound, true, true},
      {"at the bound, no length", kBound, false, true},
      {"a byte over, declared length", kBound + 1, true, false},
      {"a byte over, no length", kBound + 1, false, false},
  };
  auto c = client(SsoBudgets{2000ms, 2000ms, 8000ms});
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The token is sized so that the whole body hits the target. The head takes 29 bytes and the
    // tail 2, so a body of 1,048,576 bytes needs a token of 1,048,545, and the cases over the
    // bound need one more.
    const std::string token(tc.body_size - head.size() - tail.size(), 'b');
    server_->script(json::array({reply(200, head + token + tail, {{"content_length", tc.declared_length}})}));
    const Outcome got = run(c, Call::Refresh);
    // Not printed: the token fills the log.
    if (tc.taken) {
      EXPECT_TRUE(got == Outcome(Fields{"a", token})) << "the reply at the bound was not taken";
    } else {
      EXPECT_TRUE(got == Outcome(SigninError::BadReply)) << "the reply over the bound was not a bad reply";
    }
  }
}

// Such a call answers Unavailable, the same as a network failure, so the result alone does not
// show that nothing was sent. The empty request list at the end does.
TEST_F(SsoRequests, RequestsThatCannotBeWrittenAreNeverSent) {
  struct Unsendable {
    Call call;
    std::string argument;
  };
  // The explicit length 3 keeps the NUL byte inside its argument, where a plain literal would end
  // at "a". The byte \xc3 opens a two-byte UTF-8 sequence that never gets its second byte.
  const Unsendable cases[] = {
      // "Bearer " + token is no header value.
      {Call::Ticket, "abc\n"},
      {Call::Ticket, "a\rb"},
      {Call::Ticket, "a\x7f"},
      {Call::Ticket, std::string("a\0b", 3)},
      {Call::Ticket, "tok\r\nX-Injected: 1"},
      // Text that is not UTF-8 has no JSON form.
      {Call::Refresh, "r\xff"},
      {Call::Session, "t\xc3"},
  };
  auto c = client();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.argument);
    EXPECT_EQ(run(c, tc.call, tc.argument), Outcome(SigninError::Unavailable));
  }
  // `logout()` reports nothing, so only the request list can show that it sent nothing.
  c.logout("\xfe");
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(SsoRequests, RefusalsAndFailuresDoNotWaitForTheBody) {
  auto c = client();
  for (int status : {401, 403, 500}) {
    SCOPED_TRACE(status);
    // A body that would take seconds to arrive.
    server_->script(json::array({reply(status, std::string(64, 'x'), {{"delay_body_ms", 5000}, {"trickle_ms", 100}})}));
    auto start = Clock::now();
    Outcome got = run(c, Call::Refresh);
    // The body is held back for 5000 ms, so an answer within the 400 ms body budget must have come
    // from the status alone.
    EXPECT_LT(Clock::now() - start, kShort.body);
    EXPECT_EQ(got, Outcome(status == 500 ? SigninError::Unavailable : SigninError::Refused));
  }
}

// The second reply holds good tokens. A client that followed the redirect would return them and
// leave two requests on record, so both checks would fail.
TEST_F(SsoRequests, RedirectIsNotFollowed) {
  auto c = client();
  server_->script(json::array({reply(302, "", {{"headers", {{"Location", server_->origin() + "/api/auth/refresh"}}}}),
                               reply(200, R"({"token":"a","refreshToken":"r"})")}));
  EXPECT_EQ(run(c, Call::Refresh), Outcome(SigninError::Unavailable));
  EXPECT_EQ(server_->requests().size(), 1u);
}

// `at_least` serves twice: the call may not end before it, and must end within `kMargin` after it.
struct TimingCase {
  const char* name;
  json reply;
  Outcome expected;
  std::chrono::milliseconds at_least;  // the budget that has to run out first
};

// Running out of time before the headers is Unavailable, but after a 200 it is BadReply, because
// the service did answer. A reply that never starts, for example, must end the call between 400
// and 800 ms after it began.
TEST_F(SsoRequests, EachPhaseEndsWithinItsBudget) {
  const std::string ok = R"({"token":"a","refreshToken":"r"})";
  const TimingCase cases[] = {
      {"nothing sent back", reply(200, ok, {{"delay_headers_ms", 3000}}), SigninError::Unavailable, kShort.reply},
      {"headers then a stalled body", reply(200, ok, {{"delay_body_ms", 3000}}), SigninError::BadReply, kShort.body},
      {"body trickling past its budget", reply(200, ok, {{"trickle_ms", 50}}), SigninError::BadReply, kShort.body},
      {"body without length, stalled", reply(200, ok, {{"content_length", false}, {"delay_body_ms", 3000}}),
       SigninError::BadReply, kShort.body},
      {"headers late but in time", reply(200, ok, {{"delay_headers_ms", 250}}), Fields{"a", "r"}, 250ms},
      {"body trickling within its budget", reply(200, ok, {{"trickle_ms", 5}}), Fields{"a", "r"}, 0ms},
  };
  auto c = client();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    server_->script(json::array({tc.reply}));
    auto start = Clock::now();
    Outcome got = run(c, Call::Refresh);
    auto elapsed = Clock::now() - start;
    EXPECT_EQ(got, tc.expected);
    // The lower limit shows that the budget really ran out and the call did not fail early for
    // another reason.
    EXPECT_GE(elapsed, tc.at_least);
    EXPECT_LT(elapsed, tc.at_least + kMargin);
  }
}

TEST_F(SsoRequests, LogoutIgnoresTheReplyAndReturnsPromptly) {
  auto c = client();
  // Both replies are queued together and used in order, one for each logout.
  server_->script(
      json::array({reply(200, "{}", {{"delay_body_ms", 3000}}), reply(200, "{}", {{"delay_headers_ms", 3000}})}));
  auto start = Clock::now();
  c.logout("r");  // 200 with a stalled body: the body is not waited for
  EXPECT_LT(Clock::now() - start, kShort.body);
  start = Clock::now();
  c.logout("r");  // no answer: over when the reply budget runs out
  EXPECT_LT(Clock::now() - start, kShort.reply + kMargin);
  // Both logouts reached the server, so neither returned quickly by skipping its request.
  EXPECT_EQ(server_->requests().size(), 2u);
}

// A port with a listener that never speaks TLS, and one with nobody behind it.
TEST_F(SsoRequests, NoServiceMeansUnavailableWithinTheConnectBudget) {
  // The kernel completes TCP connections for a listening socket even though `accept` is never
  // called. The client therefore connects at once and then waits for a TLS handshake that never
  // comes, and that wait must count against the connect budget.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t length = sizeof address;
  // The port was left at 0, so the kernel picked a free one at `bind` and it has to be read back
  // for the URL.
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string silent = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  const SsoBudgets budgets{500ms, 400ms, 400ms};
  SsoClient hanging(silent, budgets, ca_->ca());
  auto start = Clock::now();
  EXPECT_EQ(run(hanging, Call::Refresh), Outcome(SigninError::Unavailable));
  auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, budgets.connect - 5ms);  // libcurl's timers round to the millisecond
  EXPECT_LT(elapsed, budgets.connect + kMargin);
  close(listener);

  // The port is free again: nothing listens there now.
  SsoClient down(silent, budgets, ca_->ca());
  // A refused connection fails at once, so the logout and the session call together must take less
  // than a single connect budget of 500 ms.
  start = Clock::now();
  down.logout("r");
  EXPECT_EQ(run(down, Call::Session), Outcome(SigninError::Unavailable));
  EXPECT_LT(Clock::now() - start, budgets.connect);
}

TEST_F(SsoRequests, CertificateAndSchemeAreChecked) {
  auto other_ca = sso_test::make_test_ca("untrusted");
  sso_test::SsoServer stranger(other_ca);
  // The stranger would answer with good tokens, so the certificate is the only reason left for the
  // call to fail.
  stranger.set_default(reply(200, R"({"token":"a","refreshToken":"r"})"));
  SsoClient c(stranger.origin(), kShort, ca_->ca());
  EXPECT_EQ(run(c, Call::Refresh), Outcome(SigninError::Unavailable));
  // The handshake fails before any HTTP is sent, so the refresh token never reaches the stranger.
  EXPECT_TRUE(stranger.requests().empty());

  // Without a CA file the system's store is used, which does not hold the test CA either.
  SsoClient system_store(server_->origin(), kShort);
  EXPECT_EQ(run(system_store, Call::Refresh), Outcome(SigninError::Unavailable));

  std::string plain = server_->origin();
  // Replaces the five letters of "https" and keeps the address and port.
  plain.replace(0, 5, "http");
  SsoClient cleartext(plain, kShort, ca_->ca());
  EXPECT_EQ(run(cleartext, Call::Refresh), Outcome(SigninError::Unavailable));
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(SsoRequests, FallsBackToDefaultsWhenSettingsCannotBeApplied) {
  SsoClient configured = client();
  EXPECT_FALSE(configured.uses_defaults());

  // A negative connect budget cannot be applied as a setting, which brings on the fallback. The
  // client must still complete calls in that state.
  SsoClient fallback(server_->origin(), SsoBudgets{-1ms, 400ms, 400ms}, ca_->ca());
  EXPECT_TRUE(fallback.uses_defaults());
  server_->script(json::array({reply(200, R"({"token":"a","refreshToken":"r"})")}));
  EXPECT_EQ(run(fallback, Call::Refresh), Outcome(Fields{"a", "r"}));
  auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  // The missing user agent shows in the request itself that the defaults are in use, while the
  // content type is still set for the call.
  EXPECT_FALSE(requests[0]["headers"].contains("user-agent"));
  EXPECT_EQ(requests[0]["headers"]["content-type"], "application/json");
}

// This needs no server, so it stands outside the fixture: it reads settings and sends nothing.
TEST(SsoClientSettings, SharedClientUsesTheFamilyOrigin) {
  auto c = signin_http_client();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->origin(), "https://app.velto.example");
  EXPECT_EQ(sso_origin(), "https://app.velto.example");
  EXPECT_FALSE(c->uses_defaults());
}

// The real budgets, once: a service that never answers costs 8 s, not more.
TEST_F(SsoRequests, SilentServiceIsUnavailableAfterTheRealReplyBudget) {
  SsoClient c(server_->origin(), SsoBudgets{}, ca_->ca());
  // The 12 s delay lies well past the 8.4 s upper limit, so the server cannot answer inside the
  // measured time.
  server_->script(json::array({reply(200, "{}", {{"delay_headers_ms", 12000}})}));
  auto start = Clock::now();
  EXPECT_EQ(run(c, Call::Ticket, "access"), Outcome(SigninError::Unavailable));
  auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, 8000ms);
  EXPECT_LT(elapsed, 8000ms + kMargin);
}

}  // namespace
}  // namespace velto::signin
