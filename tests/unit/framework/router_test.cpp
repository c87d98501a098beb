// The road of one call, without a web engine: what each step answers.
#include "framework/ipc/router.hpp"

#include <gtest/gtest.h>

#include <glib.h>
#include <stdexcept>

#include "access_fixture.hpp"
#include "framework/events/emit.hpp"
#include "framework/groups/registry.hpp"
#include "framework/ipc/command_args.hpp"
#include "framework/ipc/resolver.hpp"
#include "framework/window/window_impl.hpp"

namespace {

// Twenty characters; the wrong keys below differ from it in the last character, in length or
// altogether.
constexpr const char* kKey = "0123456789abcdefghij";

// A call ends in one of two ways: `refuse` sets refused and its reason, `answer` stores a result.
// An error from the access table is an answer, so refused stays false for it.
struct Outcome {
  bool refused = false;  // ended without a command answer
  std::string refusal;
  std::optional<vx::CommandResult> answer;
  int handler_calls = 0;
  std::string handler_saw;
};

// Nothing here iterates the main context. The test thread calls route_call and looks at outcome_
// right after it returns, so answers have to arrive within that call.
class Router : public ::testing::Test {
 protected:
  void SetUp() override {
    vx::AppContext ctx;
    // "unknown" is granted although the handler does not take it, so that a call can pass the
    // table and still find no command. "plugin:tray|new" is granted in the same way without a tray
    // group to serve it. The grants go in before create(), which takes the context over.
    vx::test::grant_local(ctx.access_table, {"known", "unknown", "bytes", "plugin:tray|new", "plugin:window|title"},
                          {"main"});
    vx::test::grant_remote(ctx.access_table, {"known"}, "https://app.velto.example", {"main"});
    app_ = vx::AppHandle::create(std::move(ctx), g_main_context_default());
    vx::window_registry(app_).custom_schemes = {"vxapp", "vxipc"};
    ASSERT_TRUE(vx::groups::install_groups(app_));
    vx::ipc::call_routes(app_).key = kKey;
    // Returning true means that the handler took the call; on false the router itself answers
    // "Command unknown not found". "known" echoes its JSON arguments, or null for a byte payload,
    // so a test can see what reached it.
    vx::ipc::call_routes(app_).handler = [this](vx::Invoke&& call) {
      ++outcome_.handler_calls;
      if (call.command == "known") {
        call.resolver.resolve(vx::CommandResult::value(call.payload.json() ? *call.payload.json() : nullptr));
        return true;
      }
      if (call.command == "bytes") {
        outcome_.handler_saw = call.payload.is_bytes() ? "bytes" : "json";
        call.resolver.resolve(vx::CommandResult::null());
        return true;
      }
      return false;
    };
    // Only the label and the queue are set and no native window stands behind them, which is why
    // the granted "plugin:window|title" ends in "window not found".
    window_ = std::make_shared<vx::WindowHandle::Impl>();
    window_->label = "main";
    window_->queue = app_.loop_queue();
  }

  Outcome route(std::string command, std::optional<std::string> origin, std::string key = kKey,
                vx::Payload payload = {vx::Json::object()}) {
    // The callbacks and the handler write into the shared outcome_, so it starts afresh for each
    // call and handler_calls counts this call alone. The result is returned as a copy that later
    // calls leave untouched.
    outcome_ = Outcome{};
    vx::ipc::IncomingCall call;
    call.presented_key = std::move(key);
    call.command = std::move(command);
    call.payload = std::move(payload);
    call.address = std::move(origin);
    call.window = window_;
    call.answer = [this](const vx::CommandResult& r) { outcome_.answer = r; };
    call.refuse = [this](const std::string& why) {
      outcome_.refused = true;
      outcome_.refusal = why;
    };
    vx::ipc::route_call(app_, std::move(call));
    return outcome_;
  }

  // A local call of "known" that carries a call id.
  Outcome route_with_id(std::string id, const char* label, std::string key = kKey) {
    outcome_ = Outcome{};
    // The label decides what the table admits, and it stays set on the shared window after this
    // call.
    window_->label = label;
    vx::ipc::IncomingCall call;
    call.presented_key = std::move(key);
    call.call_id = std::move(id);
    call.command = "known";
    call.payload.data = vx::Json::object();
    call.address = "vxapp://localhost";
    call.window = window_;
    call.answer = [this](const vx::CommandResult& r) { outcome_.answer = r; };
    call.refuse = [this](const std::string&) { outcome_.refused = true; };
    vx::ipc::route_call(app_, std::move(call));
    return outcome_;
  }

  vx::AppHandle app_{nullptr};
  std::shared_ptr<vx::WindowHandle::Impl> window_;
  Outcome outcome_;
};

TEST_F(Router, AnswersEachStepOfTheRoad) {
  struct Case {
    const char* command;
    const char* origin;
    const char* label;
    bool is_error;
    vx::Json answer;
    int handler_calls;
  };
  // Port 443 is the default of https, so naming it gives the same origin, while http in place of
  // https gives another one. "plugin:window|set_title" stops at the table because only title was
  // granted. "plugin:__vx_channel__|fetch" has no grant and comes from a window without any, yet
  // is answered "not implemented" instead of the table's refusal. The handler is reached by the
  // admitted "known" calls and by "unknown"; plugin commands do not get there.
  const Case cases[] = {
      {"known", "vxapp://localhost", "main", false, vx::Json::object(), 1},
      {"known", "vxipc://localhost", "main", false, vx::Json::object(), 1},
      {"known", "https://app.velto.example", "main", false, vx::Json::object(), 1},
      {"known", "https://app.velto.example:443", "main", false, vx::Json::object(), 1},
      {"known", "https://evil.example", "main", true, "Command known not allowed by ACL", 0},
      {"known", "http://app.velto.example", "main", true, "Command known not allowed by ACL", 0},
      {"known", "vxapp://elsewhere", "main", false, vx::Json::object(), 1},
      // The host localhost alone does not make a page the app's own.
      {"known", "http://localhost:8080", "main", true, "Command known not allowed by ACL", 0},
      {"known", "http://localhost", "main", true, "Command known not allowed by ACL", 0},
      {"known", "https://localhost", "main", true, "Command known not allowed by ACL", 0},
      {"bytes", "https://app.velto.example", "main", true, "Command bytes not allowed by ACL", 0},
      {"known", "vxapp://localhost", "velto-game", true, "Command known not allowed by ACL", 0},
      {"undeclared", "vxapp://localhost", "main", true, "Command undeclared not allowed by ACL", 0},
      {"unknown", "vxapp://localhost", "main", true, "Command unknown not found", 1},
      {"plugin:tray|new", "vxapp://localhost", "main", true, "plugin tray not found", 0},
      {"plugin:window|title", "vxapp://localhost", "main", true, "window not found", 0},
      {"plugin:window|set_title", "vxapp://localhost", "main", true,
       "Command plugin:window|set_title not allowed by ACL", 0},
      {"plugin:__vx_channel__|fetch", "vxapp://localhost", "velto-game", true, "not implemented", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " from " + c.origin + " in " + c.label);
    window_->label = c.label;
    Outcome o = route(c.command, std::string(c.origin));
    // A call the table turns down still gets an error answer, so `refuse` must stay silent in
    // every one of these cases.
    ASSERT_FALSE(o.refused);
    ASSERT_TRUE(o.answer);
    EXPECT_EQ(o.answer->is_error(), c.is_error);
    EXPECT_EQ(o.answer->json(), c.answer);
    EXPECT_EQ(o.handler_calls, c.handler_calls);
  }
}

TEST_F(Router, TurnsAwayCallsBeforeTheTable) {
  struct Case {
    const char* why;
    std::optional<std::string> origin;
    std::string key;
    const char* refusal;
  };
  // Each case spoils one thing, the key or the origin, and leaves the rest valid. "null" is how
  // browsers write an opaque origin, and "localhost" has no scheme, so neither names a caller that
  // the table could look up.
  const Case cases[] = {
      {"wrong key", "vxapp://localhost", "0123456789abcdefghiX", vx::ipc::kDropped},
      {"missing key", "vxapp://localhost", "", vx::ipc::kDropped},
      {"longer key", "vxapp://localhost", std::string(kKey) + "x", vx::ipc::kDropped},
      {"no origin", std::nullopt, kKey, vx::ipc::kNoOrigin},
      {"opaque origin", "null", kKey, vx::ipc::kNoOrigin},
      {"not an address", "localhost", kKey, vx::ipc::kNoOrigin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Outcome o = route("known", c.origin, c.key);
    EXPECT_TRUE(o.refused);
    EXPECT_EQ(o.refusal, c.refusal);
    EXPECT_FALSE(o.answer);
    EXPECT_EQ(o.handler_calls, 0);
  }
}

// A body the shell cannot read is reported only to a caller the table admits,
// and a handler that throws still answers its call once.
TEST_F(Router, BodyErrorsAfterTheTableAndThrowingHandlersAnswer) {
  // payload_error stands in for a body that could not be read. From "velto-game" the table's
  // refusal comes first and hides it; from "main" the same call gets the body error.
  auto route_bad_body = [&](const char* command, const char* label) {
    outcome_ = Outcome{};
    window_->label = label;
    vx::ipc::IncomingCall call;
    call.presented_key = kKey;
    call.command = command;
    call.address = "vxapp://localhost";
    call.payload_error = "the IPC call's arguments are not valid JSON";
    call.window = window_;
    int answers = 0;
    call.answer = [&](const vx::CommandResult& r) {
      ++answers;
      outcome_.answer = r;
    };
    vx::ipc::route_call(app_, std::move(call));
    EXPECT_EQ(answers, 1);
    return outcome_;
  };
  EXPECT_EQ(route_bad_body("known", "velto-game").answer->json(), "Command known not allowed by ACL");
  EXPECT_EQ(route_bad_body("known", "main").answer->json(), "the IPC call's arguments are not valid JSON");

  // The first answer stands: an exception after it must neither replace it nor add a second. This
  // handler replaces the fixture's for the rest of the test and does not count its calls.
  vx::ipc::call_routes(app_).handler = [](vx::Invoke&& call) -> bool {
    call.resolver.resolve(vx::CommandResult::null());
    throw std::runtime_error("after the answer");
  };
  Outcome answered_first = route("known", std::string("vxapp://localhost"));
  ASSERT_TRUE(answered_first.answer);
  EXPECT_FALSE(answered_first.answer->is_error());
  // When nothing was answered before the throw, the exception's text becomes the error answer.
  vx::ipc::call_routes(app_).handler = [](vx::Invoke&&) -> bool { throw std::runtime_error("boom"); };
  Outcome thrown = route("known", std::string("vxapp://localhost"));
  ASSERT_TRUE(thrown.answer);
  EXPECT_TRUE(thrown.answer->is_error());
  EXPECT_EQ(thrown.answer->json(), "boom");
}

// The body is read only for a call that the table admits, and a call that
// names no command is told so.
TEST_F(Router, ReadsTheBodyOnlyOfAnAdmittedCall) {
  struct Case {
    const char* why;
    std::string key;
    const char* command;
    const char* label;
    bool has_window;
    int reads;
    std::optional<std::string> answer;  // nullopt: refused without an answer
  };
  // Only the first row passes every step, so only it reads the body. A wrong key ends in `refuse`,
  // while a missing window, a refusal by the table and an empty command each end in an answer that
  // names the reason.
  const Case cases[] = {
      {"admitted", kKey, "known", "main", true, 1, "read"},
      {"wrong key", "0123456789abcdefghiX", "known", "main", true, 0, std::nullopt},
      {"no window", kKey, "known", "main", false, 0, vx::args::kNotAWindow},
      {"refused by the table", kKey, "known", "velto-game", true, 0, "Command known not allowed by ACL"},
      {"no command", kKey, "", "main", true, 0, vx::ipc::kNoCommand},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    outcome_ = Outcome{};
    window_->label = c.label;
    int reads = 0;
    vx::ipc::IncomingCall call;
    call.presented_key = c.key;
    call.command = c.command;
    call.address = "vxapp://localhost";
    if (c.has_window) call.window = window_;
    // The reader fills the payload of the call it is handed. "known" then echoes "read", which
    // shows that the handler received the body read at this late point.
    call.read_payload = [&reads](vx::ipc::IncomingCall& in) {
      ++reads;
      in.payload.data = vx::Json("read");
    };
    call.answer = [this](const vx::CommandResult& r) { outcome_.answer = r; };
    call.refuse = [this](const std::string&) { outcome_.refused = true; };
    vx::ipc::route_call(app_, std::move(call));
    EXPECT_EQ(reads, c.reads);
    if (!c.answer) {
      EXPECT_TRUE(outcome_.refused);
      continue;
    }
    ASSERT_TRUE(outcome_.answer);
    EXPECT_EQ(outcome_.answer->json(), *c.answer);
  }
}

// A call retried on the fallback channel after its first delivery runs once.
TEST_F(Router, RunsACallIdOnce) {
  auto with_id = [&](std::string id, std::string key = kKey) {
    return route_with_id(std::move(id), "main", std::move(key));
  };
  EXPECT_TRUE(with_id("doc:1", "wrong-key-wrong-key!").refused);  // an unkeyed call takes no id
  // Had the refused call above used up "doc:1", this one would be a duplicate and handler_calls
  // would be 0.
  EXPECT_EQ(with_id("doc:1").handler_calls, 1);
  Outcome again = with_id("doc:1");
  EXPECT_EQ(again.handler_calls, 0);
  // A repeat is answered with kDuplicateCall and not dropped, so its sender is not left waiting.
  ASSERT_TRUE(again.answer);
  EXPECT_EQ(again.answer->json(), vx::ipc::kDuplicateCall);
  EXPECT_EQ(with_id("doc:2").handler_calls, 1);
  // An empty id means that the call carries none, so two such calls both run.
  EXPECT_EQ(with_id("").handler_calls, 1);
  EXPECT_EQ(with_id("").handler_calls, 1);
}

// The table speaks before the id check: a refused caller learns nothing of
// which ids were delivered, and its calls take none.
TEST_F(Router, RefusesACallerBeforeLookingAtItsId) {
  const vx::Json refusal = "Command known not allowed by ACL";
  struct Step {
    const char* id;
    const char* label;
    vx::Json answer;  // the handler echoes the empty arguments when it runs
    int handler_calls;
  };
  // The delivered ids live in app_ and carry over from step to step, so the order matters. If the
  // refused "doc:2" calls took the id, the last step would get kDuplicateCall and 0 handler calls
  // in place of an echo and 1.
  const Step steps[] = {
      {"doc:1", "main", vx::Json::object(), 1},
      {"doc:1", "velto-game", refusal, 0},  // an id delivered already, from a refused window
      {"doc:1", "main", vx::ipc::kDuplicateCall, 0},
      {"doc:2", "velto-game", refusal, 0},
      {"doc:2", "velto-game", refusal, 0},  // the refused call took no id
      {"doc:2", "main", vx::Json::object(), 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.id) + " in " + s.label);
    Outcome o = route_with_id(s.id, s.label);
    ASSERT_FALSE(o.refused);
    ASSERT_TRUE(o.answer);
    EXPECT_EQ(o.answer->json(), s.answer);
    EXPECT_EQ(o.handler_calls, s.handler_calls);
  }
}

TEST_F(Router, RegistersTheBuiltInGroupsInOrderWithoutTray) {
  // The order of the names is compared too, so adding or moving a built-in group changes this
  // list.
  EXPECT_EQ(vx::groups::registry_of(app_).names(),
            (std::vector<std::string>{"path", "event", "window", "webview", "app", "resources", "image", "menu",
                                      "__vx_channel__"}));
}

TEST_F(Router, ManagedStateKeepsTheFirstValueOfAType) {
  const vx::AppHandle& app = app_;
  EXPECT_EQ(app.state<int>(), nullptr);
  EXPECT_TRUE(app.manage(std::make_shared<int>(1)));
  // Values are kept by type: the second int is turned down and the first one, 1, stays, while a
  // string has a place of its own.
  EXPECT_FALSE(app.manage(std::make_shared<int>(2)));
  EXPECT_TRUE(app.manage(std::make_shared<std::string>("other type")));
  ASSERT_NE(app.state<int>(), nullptr);
  EXPECT_EQ(*app.state<int>(), 1);
  EXPECT_EQ(*app.state<std::string>(), "other type");
}

TEST_F(Router, ExitRequestsFailOnceTheLoopIsGone) {
  const vx::AppHandle& app = app_;
  EXPECT_TRUE(app.request_exit(3).ok());
  // From here on the handle is still valid but the loop takes no more work, so the same exit
  // request that succeeded above fails, and so does an emit.
  app.shutdown_cleanup();
  auto r = app.request_exit(3);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, vx::kLoopEnded);
  EXPECT_FALSE(vx::emit(app, "ping", nullptr));
}

TEST_F(Router, DeliversPayloadsUnchanged) {
  // Bytes have to arrive as bytes and not be turned into JSON on the way; the number 5 below comes
  // back as a number, although arguments are usually an object.
  Outcome o = route("bytes", "vxapp://localhost", kKey, vx::Payload{std::vector<uint8_t>{1, 2, 3}});
  EXPECT_EQ(o.handler_saw, "bytes");
  o = route("known", "vxapp://localhost", kKey, vx::Payload{vx::Json(5)});
  ASSERT_TRUE(o.answer);
  EXPECT_EQ(o.answer->json(), vx::Json(5));
}

TEST_F(Router, AnswersOnlyOnceAndSettlesAForgottenCall) {
  int answers = 0;
  std::string last;
  auto resolver = vx::ipc::make_resolver(app_.loop_queue(), [&](const vx::CommandResult& r) {
    ++answers;
    last = r.json().get<std::string>();
  });
  resolver.resolve(vx::CommandResult::error("first"));
  // The resolver is already settled, so this neither reaches the callback nor changes the count.
  resolver.resolve(vx::CommandResult::error("second"));
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(last, "first");
  EXPECT_TRUE(resolver.answered());

  {
    // Never resolved on purpose: the end of the block destroys the resolver, and that sends the
    // error answer checked below. Without it the caller would wait for good.
    auto forgotten = vx::ipc::make_resolver(app_.loop_queue(), [&](const vx::CommandResult& r) {
      ++answers;
      last = r.json().get<std::string>();
    });
  }
  // One for "first" and one for the forgotten call; "second" was never delivered.
  EXPECT_EQ(answers, 2);
  EXPECT_EQ(last, "the command ended without an answer");
}

}  // namespace
