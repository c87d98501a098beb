// The framework with a real web engine: pages on the app scheme call the
// shell through the page API. Each case runs its application in a child
// process, because the loop's end ends the process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "access_fixture.hpp"
#include "child_app.hpp"
#include "framework/app/app.hpp"
#include "framework/app/runtime.hpp"
#include "framework/events/emit.hpp"
#include "framework/launch/app_builder.hpp"
#include "framework/window/window.hpp"
#include "framework/window/window_impl.hpp"

namespace {

using namespace std::chrono_literals;
using vx::Json;
using vx::test::ChildOutcome;

// One window that run_scenario opens during setup, in list order. The init scripts run in the
// order given, after the script that sets the test key if there is one. With drop_handler false
// the builder is told to leave file drops to the page.
struct WindowSpec {
  std::string label;
  std::string page;
  std::vector<std::string> init_scripts;
  bool drop_handler = true;
};

// All that a case hands to its child process. The callbacks run in that child, so what they learn
// has to come back through fd, the exit code or stderr; a variable of the test that they change
// stays unchanged in the parent.
struct Scenario {
  std::map<std::string, std::string> pages;  // "/index.html" -> text
  std::vector<WindowSpec> windows;
  // Counts "report" commands of all windows together. When the number is reached the child asks to
  // exit with code 0. Cases that end in another way set it to 100, which they never reach.
  int reports_before_exit = 1;
  // Runs at the end of setup, on the loop thread.
  std::function<void(const vx::AppHandle&, int fd)> after_setup;
  // Called for the "ready" command with the calling window's label.
  std::function<void(const vx::AppHandle&, const std::string& label, int fd)> on_ready;
  // Adds test-only init scripts that know the key.
  bool give_page_the_key = false;
};

// Turns a scenario into the application's context. Two kinds of refusal depend on this table:
// "unknown_granted" is listed but has no handler, while "ungranted" is missing from the list.
vx::AppContext test_context(const Scenario& s) {
  vx::AppContext ctx;
  ctx.identity.name = "vx-test";
  ctx.identity.identifier = "example.vx.test";
  for (const auto& [path, text] : s.pages) ctx.assets.files[path] = std::vector<uint8_t>(text.begin(), text.end());
  auto& table = ctx.access_table;
  vx::test::grant_local(
      table,
      {"echo", "fail", "later", "unknown_granted", "local_only", "plugin:tray|new", "plugin:window|title", "ready",
       "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to"},
      {"main", "second"});
  // Granted to every label, so a window outside "main" and "second" can still send its report
  // although its other calls are refused.
  vx::test::grant_local(table, {"report"}, {"*"});
  // Two by two pixels at four bytes each make the 16 bytes. TheBuilderAppliesItsSettings expects
  // to find exactly this one as the default icon.
  ctx.default_window_icon = vx::Icon{2, 2, std::vector<uint8_t>(16, 0xff)};
  return ctx;
}

// Runs the application inside the child and never returns. A run that starts well ends the process
// from within the loop, so the lines after run() are reached only when starting failed.
[[noreturn]] void run_scenario(int fd, const Scenario& s) {
  vx::AppBuilder builder;
  // Read before run() consumes the builder, and copied into the setup closure.
  const std::string key = builder.invoke_key();
  // The closure holds these pointers by value, so copies of the handler would still count into the
  // same two numbers.
  auto reports = std::make_shared<std::atomic<int>>(0);
  auto echo_calls = std::make_shared<std::atomic<int>>(0);
  builder.invoke_handler([fd, &s, reports, echo_calls](vx::Invoke&& call) {
    const std::string& cmd = call.command;
    if (cmd == "echo") {
      ++*echo_calls;
      // Bytes are answered wrapped in an object, which lets the page tell that they arrived as
      // bytes and not as JSON: a Uint8Array of 1, 2, 255 comes back as {"bytes": [1, 2, 255]}.
      if (call.payload.is_bytes()) {
        call.resolver.resolve(vx::CommandResult::value(Json{{"bytes", std::get<1>(call.payload.data)}}));
      } else {
        call.resolver.resolve(vx::CommandResult::value(*call.payload.json()));
      }
      return true;
    }
    // Answers without looking at the caller. Whether a call gets this far is decided by the access
    // table alone.
    if (cmd == "local_only") {
      call.resolver.resolve(vx::CommandResult::value("passed"));
      return true;
    }
    if (cmd == "fail") {
      call.resolver.resolve(vx::CommandResult::error("boom"));
      return true;
    }
    if (cmd == "later") {
      // The task keeps its own copy of the resolver, because the answer comes after this handler
      // has returned. Returning true says that the command was taken, not that it was answered.
      vx::Resolver r = call.resolver;
      vx::rt::async_runtime_handle().spawn([r] {
        std::this_thread::sleep_for(20ms);
        r.resolve(vx::CommandResult::value("later"));
      });
      return true;
    }
    if (cmd == "ready") {
      // Runs before the command is answered, so events emitted from on_ready are sent before the
      // page's await on "ready" can continue.
      if (s.on_ready) s.on_ready(*call.app, call.window->label(), fd);
      call.resolver.resolve(vx::CommandResult::null());
      return true;
    }
    if (cmd == "report") {
      // Carries the number of echo calls handled so far, which lets a case prove that a refused
      // call never reached the handler. A payload that is not JSON is reported as null.
      vx::test::write_report(fd, Json{{"window", call.window->label()},
                                      {"data", call.payload.json() ? *call.payload.json() : Json()},
                                      {"echo_calls", echo_calls->load()}});
      call.resolver.resolve(vx::CommandResult::null());
      // Comparing for equality asks for the exit once, even if more reports follow. The report is
      // written first, so the one that triggers the exit is not lost. With a limit of 2, the first
      // report gives 1 and passes by, the second gives 2 and ends the application.
      if (++*reports == s.reports_before_exit) (void)call.app->request_exit(0);
      return true;
    }
    // Tells the framework that nobody took the command; the page then gets "Command
    // unknown_granted not found".
    return false;
  });
  builder.setup([fd, &s, key](const vx::AppHandle& app) -> vx::Result<void> {
    // Written before any window exists, so this is always report 0 of a scenario and the pages'
    // reports start at index 1. key_of and the cases that index out.reports rely on it.
    vx::test::write_report(fd, Json{{"key", key}});
    for (const auto& w : s.windows) {
      vx::WindowBuilder b(w.label, vx::WebviewUrl::app(w.page));
      b.title("test " + w.label).inner_size(640, 480);
      // dump() writes the key as a quoted and escaped string, which is also a valid script
      // literal.
      if (s.give_page_the_key) b.add_init_script("window.__TEST_KEY = " + Json(key).dump() + ";");
      for (const auto& script : w.init_scripts) b.add_init_script(script);
      if (!w.drop_handler) b.disable_drag_drop_handler();
      // A window that cannot be built makes setup fail, and its error then ends the run.
      auto built = std::move(b).build(app);
      if (!built) return built.error();
    }
    if (s.after_setup) s.after_setup(app, fd);
    return {};
  });
  // Printed to stderr so that the parent can show it with a failed check. The abort makes the
  // child end by a signal, which cannot be mistaken for a normal exit.
  vx::Error failure = std::move(builder).run(test_context(s));
  std::fprintf(stderr, "%s\n", failure.text.c_str());
  std::abort();
}

ChildOutcome run(const Scenario& s) {
  return vx::test::run_child([&s](int fd) { run_scenario(fd, s); });
}

// The page reports of one window (the first report is the key).
Json report_of(const ChildOutcome& out, const std::string& window) {
  // Returns the first report that names the window and skips those without a "window" field, such
  // as the key report. Some cases write reports of their own under made-up names like "thread" or
  // "events" and find them here in the same way. The result is null if there is none, which is why
  // callers test is_object() or is_array().
  for (const auto& r : out.reports) {
    if (r.contains("window") && r["window"] == window) return r;
  }
  return nullptr;
}

std::string key_of(const ChildOutcome& out) {
  // Gives an empty string if the child ended before setup wrote the key; the caller checks the
  // length.
  return !out.reports.empty() && out.reports[0].contains("key") ? out.reports[0]["key"].get<std::string>() : "";
}

// A page script that runs `body` (an async function body that fills `out`)
// and then reports `out`.
std::string page(const std::string& body, const std::string& head = "") {
  // probe() never throws: it stores { ok, value } or { ok, error } under the given name, so one
  // refused call does not stop the rest. Anything else that throws in the body ends the function
  // before the report is sent. The head text comes before the script, so a policy set there is
  // already in force when the script runs.
  return "<!doctype html><html><head>" + head +
         "</head><body><script>\n"
         "(async function () {\n"
         "  const inv = window.__VX_SHELL__.core.invoke;\n"
         "  const out = {};\n"
         "  async function probe(name, cmd, args) {\n"
         "    try { out[name] = { ok: true, value: await inv(cmd, args) }; }\n"
         "    catch (e) { out[name] = { ok: false, error: e }; }\n"
         "  }\n" +
         body +
         "\n  await inv('report', out);\n"
         "})();\n"
         "</script></body></html>";
}

// Used by two cases, once over the normal channel and once over the fallback, so both must give
// the same answers. It is a raw string, so the backslash escapes are read by the script engine and
// not by C++. The large text is 3 << 20 = 3145728 characters plus an accented letter, a quote and
// a newline. It is compared in the page, so the report carries a boolean and not the text again.
const char* kProbes = R"(
  await probe('echo', 'echo', { a: 1, s: 'x' });
  await probe('no_args', 'echo');
  await probe('number', 'echo', 5);
  await probe('bytes', 'echo', new Uint8Array([1, 2, 255]));
  await probe('fail', 'fail', {});
  await probe('later', 'later', {});
  await probe('unknown', 'unknown_granted', {});
  await probe('ungranted', 'ungranted', {});
  await probe('tray', 'plugin:tray|new', {});
  await probe('window_group', 'plugin:window|title', {});
  await probe('lone_half', 'echo', { t: 'a\ud83d', k: ['\udc00'] });
  const big = 'x'.repeat(3 << 20) + '\u00e9"\n';
  const big_echo = await inv('echo', { s: big, n: -1 });
  out.big = big_echo.s === big && big_echo.n === -1;
)";

// The answers that kProbes must get, whichever channel carried the calls.
void expect_probe_answers(const Json& d) {
  EXPECT_EQ(d["echo"], (Json{{"ok", true}, {"value", {{"a", 1}, {"s", "x"}}}}));
  // A call without arguments reaches the handler as an empty object, not as null.
  EXPECT_EQ(d["no_args"], (Json{{"ok", true}, {"value", Json::object()}}));
  EXPECT_EQ(d["number"], (Json{{"ok", true}, {"value", 5}}));
  EXPECT_EQ(d["bytes"], (Json{{"ok", true}, {"value", {{"bytes", {1, 2, 255}}}}}));
  EXPECT_EQ(d["fail"], (Json{{"ok", false}, {"error", "boom"}}));
  EXPECT_EQ(d["later"], (Json{{"ok", true}, {"value", "later"}}));
  // This command passed the access check and then found no handler. The next one is stopped by the
  // check itself, hence the different text.
  EXPECT_EQ(d["unknown"], (Json{{"ok", false}, {"error", "Command unknown_granted not found"}}));
  EXPECT_EQ(d["ungranted"], (Json{{"ok", false}, {"error", "Command ungranted not allowed by ACL"}}));
  // The access table lets this call through, so the refusal comes from the missing plugin.
  EXPECT_EQ(d["tray"], (Json{{"ok", false}, {"error", "plugin tray not found"}}));
  // Answered by the framework's own window commands, not by the test's handler. The text is the
  // title that run_scenario gave: "test " plus the label "main".
  EXPECT_EQ(d["window_group"], (Json{{"ok", true}, {"value", "test main"}}));
  EXPECT_EQ(d["lone_half"], (Json{{"ok", true}, {"value", {{"t", "a\xEF\xBF\xBD"}, {"k", {"\xEF\xBF\xBD"}}}}}));
  EXPECT_EQ(d["big"], true);
}

TEST(Webview, InvokeAnswersValuesErrorsAndRefusals) {
  Scenario s;
  s.pages["/index.html"] = page(std::string(kProbes) + R"(
  out.missing_page = await fetch('vxapp://localhost/missing.html').then(r => r.status, e => String(e));
)");
  s.pages["/game.html"] = page("await probe('echo', 'echo', {});");
  // The second label is not in the list that was granted "echo", so the same call that works in
  // "main" must be refused there.
  s.windows = {{"main", "index.html", {}}, {"velto-game", "game.html", {}}};
  // Both windows have to report before the exit. With the default of 1, the slower page could be
  // cut off.
  s.reports_before_exit = 2;
  ChildOutcome out = run(s);
  ASSERT_EQ(out.exit_code, 0) << out.stderr_text;
  Json main = report_of(out, "main");
  ASSERT_TRUE(main.is_object()) << out.stderr_text;
  expect_probe_answers(main["data"]);
  EXPECT_EQ(main["data"]["missing_page"], 404);
  Json game = report_of(out, "velto-game");
  ASSERT_TRUE(game.is_object());
  EXPECT_EQ(game["data"]["echo"], (Json{{"ok", false}, {"error", "Command echo not allowed by ACL"}}));
}

TEST(Webview, FallbackChannelAnswersWhenThePageBlocksFetch) {
  Scenario s;
  // raw_fetch proves that the policy really blocks the request channel. Without that check, the
  // probes could pass over fetch and the case would say nothing about the fallback.
  s.pages["/index.html"] = page(std::string(kProbes) + R"(
  out.raw_fetch = await fetch('vxipc://localhost/echo', { method: 'POST', body: '{}' }).then(() => 'answered', () => 'blocked');
)",
                                R"(<meta http-equiv="Content-Security-Policy" content="connect-src 'none'">)");
  s.windows = {{"main", "index.html", {}}};
  ChildOutcome out = run(s);
  ASSERT_EQ(out.exit_code, 0) << out.stderr_text;
  Json main = report_of(out, "main");
  ASSERT_TRUE(main.is_object()) << out.stderr_text;
  EXPECT_EQ(main["data"]["raw_fetch"], "blocked");
  expect_probe_answers(main["data"]);
}

TEST(Webview, InitScriptsRunFirstAndOnlyInTheTopFrame) {
  Scenario s;
  // Appends to a list instead of setting a flag, so the report shows the order in which the
  // scripts ran as well as that they ran.
  const std::string init = R"(
    window.__order = (window.__order || []).concat('init');
    window.__shellAtInit = typeof window.__VX_SHELL__;
  )";
  s.pages["/index.html"] = page(R"(
  out.order = window.__order;
  out.shell_at_init = window.__shellAtInit;
  out.frame = await new Promise(resolve => {
    window.addEventListener('message', e => resolve(e.data));
    const f = document.createElement('iframe');
    f.src = 'frame.html';
    document.body.appendChild(f);
  });
)");
  // The page's own first script must see the init script's effect already.
  s.pages["/index.html"].insert(s.pages["/index.html"].find("<script>"),
                                "<script>window.__order = (window.__order || []).concat('page');</script>");
  // The frame reports what it sees in its own window. A missing list is sent as null, because
  // undefined would not survive the conversion to JSON.
  s.pages["/frame.html"] =
      "<!doctype html><script>parent.postMessage({ order: window.__order || null, shell: typeof window.__VX_SHELL__ "
      "}, '*');</script>";
  s.windows = {{"main", "index.html", {init}}};
  ChildOutcome out = run(s);
  ASSERT_EQ(out.exit_code, 0) << out.stderr_text;
  // If no report came, the lookups go on from null, so the comparisons below fail and show it
  // instead of this line throwing.
  Json d = report_of(out, "main")["data"];
  EXPECT_EQ(d["order"], (Json{"init", "page"}));
  EXPECT_EQ(d["shell_at_init"], "object");  // the page API comes before the application's scripts
  // Neither the application's script nor the page API took effect in the frame, although it came
  // from the same scheme as the page.
  EXPECT_EQ(d["frame"], (Json{{"order", nullptr}, {"shell", "undefined"}}));
}

TEST(Webview, TheKeyStaysOutOfThePagesReach) {
  Scenario s;
  // Gathers the text a page script can easily reach: the API as JSON, the source of three
  // functions, the document and each global that holds a string. The writes are tried in strict
  // mode, because there an assignment to a read-only property throws instead of being ignored. The
  // delete runs outside strict mode, so a refusal shows as false. fetch is replaced last, and the
  // probe after it must still succeed without passing through the replacement.
  s.pages["/index.html"] = page(R"(
  const shell = window.__VX_SHELL__;
  const seen = [];
  seen.push(JSON.stringify(shell));
  seen.push(String(shell.core.invoke), String(shell.event.listen), String(shell.__dispatch_event));
  seen.push(document.documentElement.outerHTML);
  for (const name of Object.getOwnPropertyNames(window)) {
    try { const v = window[name]; if (typeof v === 'string') seen.push(v); } catch (e) {}
  }
  out.seen = seen;
  out.replaced = (function () { 'use strict'; try { window.__VX_SHELL__ = 1; return 'replaced'; } catch (e) { return 'refused'; } })();
  out.still_object = typeof window.__VX_SHELL__;
  out.deleted = delete window.__VX_SHELL__;
  out.invoke_swapped = (function () { 'use strict'; try { shell.core.invoke = null; return 'swapped'; } catch (e) { return 'refused'; } })();
  // A page that swaps fetch after start-up sees no call go through it.
  let intercepted = 0;
  window.fetch = function () { intercepted++; return Promise.reject('no'); };
  await probe('after_swap', 'echo', { b: 2 });
  out.intercepted = intercepted;
)");
  s.windows = {{"main", "index.html", {}}};
  ChildOutcome out = run(s);
  ASSERT_EQ(out.exit_code, 0) << out.stderr_text;
  const std::string key = key_of(out);
  ASSERT_EQ(key.size(), 20u);
  Json d = report_of(out, "main")["data"];
  ASSERT_TRUE(d["seen"].is_array());
  // Five entries are always collected: the JSON, three function sources and the document. More
  // than five means that the loop over the globals found at least one string too.
  EXPECT_GT(d["seen"].size(), 5u);
  for (const auto& text : d["seen"]) EXPECT_EQ(text.get<std::string>().find(key), std::string::npos) << text;
  EXPECT_EQ(d["replaced"], "refused");
  EXPECT_EQ(d["still_object"], "object");
  EXPECT_EQ(d["deleted"], false);
  EXPECT_EQ(d["invoke_swapped"], "refused");
  EXPECT_EQ(d["after_swap"], (Json{{"ok", true}, {"value", {{"b", 2}}}}));
  EXPECT_EQ(d["intercepted"], 0);
}

TEST(Webview, RawCallsNeedTheKeyAndCannotForgeTheirOrigin) {
  Scenario s;
  s.give_page_the_key = true;
  // The wrong key is 20 characters long like the real one, so its length cannot be what gives it
  // away. Each call turns a rejected fetch into 'failed' and any answer into its status and parsed
  // body.
  s.pages["/index.html"] = page(R"(
  function call(cmd, headers) {
    return fetch('vxipc://localhost/' + encodeURIComponent(cmd), { method: 'POST', body: '{}', headers })
      .then(r => r.text().then(t => ({ status: r.status, body: JSON.parse(t) })), e => 'failed');
  }
  out.wrong_key = await call('echo', { 'Vx-Invoke-Key': 'wrong-key-wrong-key!' });
  out.no_key = await call('echo', {});
  // Granted to local pages only: a forged remote Origin must not be what counts.
  out.forged = await call('local_only', { 'Vx-Invoke-Key': window.__TEST_KEY, 'Origin': 'https://evil.example' });
)");
  s.windows = {{"main", "index.html", {}}};
  ChildOutcome out = run(s);
  ASSERT_EQ(out.exit_code, 0) << out.stderr_text;
  Json r = report_of(out, "main");
  // Without the right key the request fails as a whole; the page does not even get a status to
  // read.
  EXPECT_EQ(r["data"]["wrong_key"], "failed");
  EXPECT_EQ(r["data"]["no_key"], "failed");
  // Neither rejected call reached the handler.
  EXPECT_EQ(r["echo_calls"], 0);
  // The call was still treated as coming from a local page, so the Origin header named by the
  // script had no say in it.
  EXPECT_EQ(r["data"]["forged"], (Json{{"status", 200}, {"body", "passed"}}));
}

TEST(Webview, EventsReachListenersOfAllOrOneWindow) {
  Scenario s;
  // Each page reports what it heard once "done" arrives; "done" is emitted
  // last, after the page-to-page event has been handed on.
  s.pages["/listen.html"] = R"(<!doctype html><script>
(async function () {
  const shell = window.__VX_SHELL__;
  const got = [];
  await shell.event.listen('ping', e => got.push(['ping', e.payload]));
  await shell.event.listen('chat', e => got.push(['chat', e.payload]));
  await shell.event.once('one', e => got.push(['one', e.payload]));
  const off = await shell.event.listen('off', e => got.push(['off', e.payload]));
  await off();
  await shell.event.listen('done', () => shell.core.invoke('report', { got }));
  await shell.core.invoke('ready');
})();
</script>)";
  // Both windows load the same page, so differences between their reports come from where each
  // event was sent.
  s.windows = {{"main", "listen.html", {}}, {"second", "listen.html", {}}};
  s.reports_before_exit = 2;
  auto ready = std::make_shared<int>(0);
  // Waits for the second "ready", since an event emitted earlier could miss the page that is still
  // adding its listeners. "one" is emitted twice to show that a once-listener hears only the
  // first, and "off" is emitted after its listener was removed. The script run in "main" emits
  // "done" only after emit_to has resolved, so "second" has "chat" before it reports.
  s.on_ready = [ready](const vx::AppHandle& app, const std::string&, int) {
    if (++*ready < 2) return;
    (void)vx::emit_to(app, "main", "ping", "to main");
    (void)vx::emit(app, "ping", "to all");
    (void)vx::emit(app, "one", 1);
    (void)vx::emit(app, "one", 2);
    (void)vx::emit(app, "off", "unheard");
    (void)vx::find_window(app, "main")
        ->eval(
            "window.__VX_SHELL__.event.emit_to('second', 'chat', 'from main')"
            ".then(() => window.__VX_SHELL__.event.emit('done'));");
  };
  ChildOutcome out = run(s);
  ASSERT_EQ(out.exit_code, 0) << out.stderr_text;
  // Sent only to "main", "to main" appears here and not in the other list. "chat" is the reverse.
  EXPECT_EQ(report_of(out, "main")["data"]["got"],
            Json::array({Json::array({"ping", "to main"}), Json::array({"ping", "to all"}), Json::array({"one", 1})}));
  EXPECT_EQ(
      report_of(out, "second")["data"]["got"],
      Json::array({Json::array({"ping", "to all"}), Json::array({"one", 1}), Json::array({"chat", "from main"})}));
}

// The window and its label stay the same across the navigation, so the first document's listener
// can only disappear because the new document replaced the old one.
TEST(Webview, ANewDocumentStartsWithoutListeners) {
  Scenario s;
  s.pages["/index.html"] = R"(<!doctype html><script>
    window.__VX_SHELL__.event.listen('ping', () => {}).then(() => window.__VX_SHELL__.core.invoke('ready'));
  </script>)";
  s.pages["/next.html"] = R"(<!doctype html><script>
    window.__VX_SHELL__.event.listen('pong', () => {}).then(() => window.__VX_SHELL__.core.invoke('ready'));
  </script>)";
  s.windows = {{"main", "index.html", {}}};
  auto readies = std::make_shared<int>(0);
  // The listener table is read in the child at each "ready". The first call moves the window to
  // the next page and the second ends the application, since these pages never send a "report".
  s.on_ready = [readies](const vx::AppHandle& app, const std::string& label, int fd) {
    const auto& listeners = vx::events::listeners(app);
    vx::test::write_report(
        fd,
        Json{{"ready", ++*readies}, {"ping", listeners.has(label, "ping")}, {"pong", listeners.has(label, "pong")}});
    if (*readies == 1)
      (void)vx::find_window(app, label)->navigate("vxapp://localhost/next.html");
    else
      (void)app.request_exit(0);
  };
  ChildOutcome out = run(s);
  ASSERT_EQ(out.exit_code, 0) << out.stderr_text;
  // The key report and one for each of the two documents.
  ASSERT_EQ(out.reports.size(), 3u) << out.stderr_text;
  EXPECT_EQ(out.reports[1], (Json{{"ready", 1}, {"ping", true}, {"pong", false}}));
  EXPECT_EQ(out.reports[2], (Json{{"ready", 2}, {"ping", false}, {"pong", true}}));
}

TEST(Webview, ClearingBrowsingDataEmptiesThePagesStorage) {
  Scenario s;
  // Each load reads what the previous one stored and then stores its own step. The loads therefore
  // report null and store "first", report "first" and store "kept", and after the clearing report
  // null again.
  s.pages["/index.html"] = R"(<!doctype html><script>
    const step = new URLSearchParams(location.search).get('step') || 'first';
    const before = localStorage.getItem('kept');
    localStorage.setItem('kept', step);
    // The engine hands storage writes on in batches: let this one land first.
    // The report goes before "ready", which makes the test move the window on.
    setTimeout(() => window.__VX_SHELL__.core.invoke('report', { step, before }).then(() =>
      window.__VX_SHELL__.core.invoke('ready')), 500);
  </script>)";
  s.windows = {{"main", "index.html", {}}};
  // The third report, from the load after the clearing, ends the application.
  s.reports_before_exit = 3;
  auto readies = std::make_shared<int>(0);
  s.on_ready = [readies](const vx::AppHandle& app, const std::string& label, int) {
    auto w = *vx::find_window(app, label);
    ++*readies;
    // From another thread, like a watcher: the clearing is asked before the navigation.
    std::thread([w, n = *readies] {
      if (n == 1) {
        (void)w.navigate("vxapp://localhost/index.html?step=kept");
      } else if (n == 2) {
        (void)w.clear_browsing_data();
        (void)w.navigate("vxapp://localhost/index.html?step=cleared");
      }
    }).detach();
  };
  ChildOutcome out = run(s);
  ASSERT_EQ(out.exit_code, 0) << out.stderr_text;
  ASSERT_EQ(out.reports.size(), 4u) << out.stderr_text;
  EXPECT_EQ(out.reports[1]["data"], (Json{{"step", "first"}, {"before", nullptr}}));
  EXPECT_EQ(out.reports[2]["data"], (Json{{"step", "kept"}, {"before", "first"}}));
  EXPECT_EQ(out.reports[3]["data"], (Json{{"step", "cleared"}, {"before", nullptr}}));
}

TEST(Webview, WindowOperationsFromAnotherThreadKeepTheirOrder) {
  Scenario s;
  s.pages["/index.html"] = "<!doctype html><p>hi</p>";
  s.windows = {{"main", "index.html", {}}};
  // The first part runs on the loop thread, where calls must finish at once. The second runs on a
  // thread of its own, where calls are passed on to the loop and must keep the order in which they
  // were made.
  s.after_setup = [](const vx::AppHandle& app, int fd) {
    // On the loop thread a native closure runs before the call returns.
    bool ran = false;
    auto w = *vx::find_window(app, "main");
    (void)w.with_native_webview([&](WebKitWebView*) { ran = true; });
    // Nor may the loop thread wait for a clearing in progress: it would never end.
    (void)w.clear_browsing_data();
    // Asked on the loop thread while the clearing may still be going on. It has to be answered
    // rather than wait for something that only this thread can bring to an end.
    auto url_while_clearing = w.current_url();
    bool ran_while_clearing = false;
    (void)w.with_native_webview([&](WebKitWebView*) { ran_while_clearing = true; });
    vx::test::write_report(fd, Json{{"inline", ran},
                                    {"url_while_clearing", url_while_clearing.ok()},
                                    {"native_while_clearing", ran_while_clearing}});
    std::thread([app, fd] {
      auto main = *vx::find_window(app, "main");
      // Filled by the closures on the loop thread and read below by this thread. No lock is needed
      // because the read happens only after current_url() has answered, and that comes after all
      // the closures.
      auto order = std::make_shared<std::vector<int>>();
      for (int i = 0; i < 50; ++i) {
        (void)main.with_native_webview([order, i](WebKitWebView*) { order->push_back(i); });
        // Puts a different kind of operation in the middle, so the order is tested across kinds
        // and not just among closures.
        if (i == 25) (void)main.set_size(500, 400);
      }
      auto url = main.current_url();  // answered after everything asked before it
      std::vector<int> seen = *order;
      // The address is the shown document's: known once the page has committed.
      for (int i = 0; i < 500 && url && url.value().empty(); ++i) {
        std::this_thread::sleep_for(10ms);
        url = main.current_url();
      }

      auto second = vx::WindowBuilder("second", vx::WebviewUrl::app("index.html")).build(app);
      // Asked while the first "second" is still open, so the label is taken and the build must
      // return an error.
      auto dup = vx::WindowBuilder("second", vx::WebviewUrl::app("index.html")).build(app);
      Json closed;
      if (second) {
        (void)second.value().close();
        // Closing takes effect later on the loop, so this waits until the handle says the window
        // is gone. After that a kept handle must answer with an error.
        for (int i = 0; i < 500 && second.value().alive(); ++i) std::this_thread::sleep_for(10ms);
        auto gone_url = second.value().current_url();
        auto gone_show = second.value().show();
        closed = {{"url", gone_url ? "answered" : gone_url.error().text},
                  {"show", gone_show ? "ok" : gone_show.error().text}};
      }
      vx::test::write_report(fd, Json{{"window", "thread"},
                                      {"order", seen},
                                      {"url", url ? url.value() : "error: " + url.error().text},
                                      {"second_built", second.ok()},
                                      {"duplicate", dup ? "built" : dup.error().text},
                                      {"closed", closed}});
      (void)app.request_exit(7);
    }).detach();
  };
  // The code 7 is used nowhere else in this case, so it proves that the thread got to its end. A
  // loop that ended by itself would give 0.
  s.reports_before_exit = 100;  // ends through request_exit(7)
  ChildOutcome out = run(s);
  ASSERT_EQ(out.exit_code, 7) << out.stderr_text;
  // At least the key, the inline results and the thread's report.
  ASSERT_GE(out.reports.size(), 3u);
  EXPECT_EQ(out.reports[1], (Json{{"inline", true}, {"url_while_clearing", true}, {"native_while_clearing", true}}));
  Json t = report_of(out, "thread");
  std::vector<int> expected(50);
  // The closures must have run as 0, 1, 2 and so on up to 49.
  for (int i = 0; i < 50; ++i) expected[i] = i;
  EXPECT_EQ(t["order"], Json(expected));
  EXPECT_EQ(t["url"], "vxapp://localhost/index.html");
  EXPECT_EQ(t["second_built"], true);
  EXPECT_EQ(t["duplicate"], "a window with label `second` already exists");
  EXPECT_EQ(t["closed"], (Json{{"url", "window not found"}, {"show", "window not found"}}));
}

// Has no default branch, so a compiler can warn when a new kind is not handled. The last return
// covers values outside the enumeration.
const char* kind_name(vx::WindowEventKind k) {
  switch (k) {
    case vx::WindowEventKind::Focused:
      return "focused";
    case vx::WindowEventKind::Unfocused:
      return "unfocused";
    case vx::WindowEventKind::Resized:
      return "resized";
    case vx::WindowEventKind::Moved:
      return "moved";
    case vx::WindowEventKind::CloseRequested:
      return "close-requested";
    case vx::WindowEventKind::Destroyed:
      return "destroyed";
  }
  return "?";
}

// What a window's listener has seen so far, shared with a driving thread.
struct SeenEvents {
  // Guards names. The window's listener adds on one side while the driving thread waits and reads
  // on the other, so every access takes this lock.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> names;
  void add(const std::string& n) {
    std::lock_guard lock(mu);
    // Only neighbours are merged: resized, resized, moved, resized is kept as resized, moved,
    // resized.
    if (names.empty() || names.back() != n) names.push_back(n);  // repeated configures count once
    cv.notify_all();
  }
  // Looks for the name from index `after` on and gives up after ten seconds with false. The whole
  // list is searched under the lock, so an event that came before the call is found and not waited
  // for. Passing an earlier size() as `after` leaves out what was seen before that moment.
  bool wait_for(const std::string& n, size_t after) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 10s, [&] {
      for (size_t i = after; i < names.size(); ++i) {
        if (names[i] == n) return true;
      }
      return false;
    });
  }
  size_t size() {
    std::lock_guard lock(mu);
    return names.size();
  }
};

TEST(Webview, WindowEventsReachTheirListener) {
  Scenario s;
  s.pages["/index.html"] = "<!doctype html><p>hi</p>";
  s.windows = {{"main", "index.html", {}}, {"second", "index.html", {}}};
  s.after_setup = [](const vx::AppHandle& app, int fd) {
    auto seen = std::make_shared<SeenEvents>();
    auto main = *vx::find_window(app, "main");
    (void)main.on_event([seen, fd](const vx::WindowEvent& e) {
      seen->add(kind_name(e.kind));
      if (e.kind == vx::WindowEventKind::Destroyed) {
        // add() has released the mutex by now. Taking it again while still held would block, since
        // it is not recursive.
        std::lock_guard lock(seen->mu);
        vx::test::write_report(fd, Json{{"window", "events"}, {"seen", seen->names}});
      }
    });
    // Each step waits for its event before the next one begins, which fixes the order the checks
    // rely on. After a failed wait the later waits are skipped, but the exit is still asked for,
    // with code 3. "second" stays open, so closing "main" does not end the loop before that.
    std::thread([app, main, seen] {
      auto second = *vx::find_window(app, "second");
      (void)main.focus();
      bool ok = seen->wait_for("focused", 0);
      (void)second.focus();
      ok = ok && seen->wait_for("unfocused", 0);
      // Windows may be resized while they first appear. Only a resize recorded after this point
      // counts as the answer to set_size.
      size_t before = seen->size();
      (void)main.set_size(500, 300);
      ok = ok && seen->wait_for("resized", before);
      (void)main.close();
      ok = ok && seen->wait_for("destroyed", 0);
      (void)app.request_exit(ok ? 0 : 3);
    }).detach();
  };
  s.reports_before_exit = 100;
  ChildOutcome out = run(s);
  // Read before the exit code is checked, so that a failure message can show which events came.
  Json seen = report_of(out, "events")["seen"];
  ASSERT_EQ(out.exit_code, 0) << "an event did not come: " << seen << out.stderr_text;
  ASSERT_TRUE(seen.is_array());
  // Gives the first position of a name, or -1 if it is missing, so a missing later event also
  // fails the comparisons below.
  auto at = [&](const std::string& name) {
    for (size_t i = 0; i < seen.size(); ++i) {
      if (seen[i] == name) return static_cast<int>(i);
    }
    return -1;
  };
  EXPECT_GT(at("unfocused"), at("focused")) << seen;
  EXPECT_GT(at("close-requested"), at("unfocused")) << seen;
  EXPECT_EQ(at("destroyed"), static_cast<int>(seen.size()) - 1) << seen;
}

TEST(Webview, TheBuilderAppliesItsSettings) {
  Scenario s;
  s.pages["/index.html"] = "<!doctype html><p>hi</p>";
  // The scenario lists no windows; this callback builds the only one. It runs on the loop thread,
  // where the native closure runs before the call returns, so the report is written before the
  // exit is asked for.
  s.after_setup = [](const vx::AppHandle& app, int fd) {
    vx::WindowBuilder b("main", vx::WebviewUrl::app("index.html"));
    b.title("Settings").inner_size(700, 500).min_inner_size(480, 360).visible(false);
    auto built = std::move(b).build(app);
    if (!built) return vx::test::write_report(fd, Json{{"window", "settings"}, {"error", built.error().text}});
    (void)built.value().with_native_webview([fd](WebKitWebView* view) {
      // The values are read back from the toolkit, not from the builder, so the case shows that
      // the settings reached the real window. The minimum size is looked up on the web view, not
      // on the window around it.
      GtkWindow* win = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
      int w = 0, h = 0, min_w = 0, min_h = 0;
      gtk_window_get_default_size(win, &w, &h);
      gtk_widget_get_size_request(GTK_WIDGET(view), &min_w, &min_h);
      GList* icons = gtk_window_get_default_icon_list();
      vx::test::write_report(
          fd, Json{{"window", "settings"},
                   {"title", gtk_window_get_title(win)},
                   {"size", {w, h}},
                   {"min", {min_w, min_h}},
                   {"visible", static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(win)))},
                   {"resizable", static_cast<bool>(gtk_window_get_resizable(win))},
                   {"decorated", static_cast<bool>(gtk_window_get_decorated(win))},
                   {"default_icons", g_list_length(icons)},
                   {"console", static_cast<bool>(webkit_settings_get_enable_write_console_messages_to_stdout(
                                   webkit_web_view_get_settings(view)))}});
      // Only the list belongs to the caller. The icons in it stay with GTK and must not be
      // released here.
      g_list_free(icons);
    });
    (void)app.request_exit(0);
  };
  ChildOutcome out = run(s);
  ASSERT_EQ(out.exit_code, 0) << out.stderr_text;
  EXPECT_EQ(report_of(out, "settings"), (Json{{"window", "settings"},
                                              {"title", "Settings"},
                                              {"size", {700, 500}},
                                              {"min", {480, 360}},
                                              {"visible", false},
                                              {"resizable", true},
                                              {"decorated", true},
                                              {"default_icons", 1},
                                              {"console", true}}));
}

// Drags a file from a window of our own onto the web view, as a file manager
// would (XDND, driven through the X server's test extension).
void drag_a_file_onto_the_page() {
  static GtkTargetEntry target = {const_cast<char*>("text/uri-list"), 0, 0};
  GtkWidget* src = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(src), 200, 200);
  // Moves the source window out from under the 640 pixel wide page window. The press at (750, 50)
  // then lands on the source, and the release at (310, 210) on the page.
  gtk_window_move(GTK_WINDOW(src), 700, 0);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(src), box);
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  // A lambda without captures converts to a plain function pointer, and G_CALLBACK needs such a
  // pointer to cast.
  void (*give)(GtkWidget*, GdkDragContext*, GtkSelectionData*, guint, guint) = [](GtkWidget*, GdkDragContext*,
                                                                                  GtkSelectionData* d, guint, guint) {
    // Only the address is passed on; nothing here creates the file. The %20 is there on purpose:
    // the page must receive the path with a real space.
    gchar* uris[] = {const_cast<gchar*>("file:///tmp/dropped%20file.txt"), nullptr};
    gtk_selection_data_set_uris(d, uris);
  };
  g_signal_connect(box, "drag-data-get", G_CALLBACK(give), nullptr);
  gtk_widget_show_all(src);
  // Runs beside the loop, because the drag needs GTK to keep handling events while the pointer
  // moves. The delay gives the new window time to appear, and the first short move with the button
  // held starts the drag.
  std::thread([] {
    std::this_thread::sleep_for(300ms);
    int rc = std::system(
        "xdotool mousemove 750 50 mousedown 1 sleep 0.1 mousemove 760 60 sleep 0.1 mousemove 300 200 sleep 0.2 "
        "mousemove 310 210 sleep 0.2 mouseup 1");
    // Only noted on stderr. The page's own timeout then sends a report without a drop, and the
    // checks fail there.
    if (rc != 0) std::fprintf(stderr, "xdotool failed: %d\n", rc);
  }).detach();
}

Scenario drop_scenario(bool handler_on) {
  Scenario s;
  // The page asks for "ready", which starts the drag, only after all its listeners are in place.
  // It reports at the first drop or after eight seconds, and the flag keeps that to one report. A
  // page must cancel dragover to be given a drop at all, so the DOM listener does so. The address
  // is reported to show that the dropped file did not replace the page.
  s.pages["/index.html"] = R"(<!doctype html><html style="height:100%"><body style="height:100%;margin:0"><script>
(async function () {
  const shell = window.__VX_SHELL__;
  const got = [];
  let reported = false;
  function report() {
    if (reported) return;
    reported = true;
    shell.core.invoke('report', { got, url: location.href });
  }
  function note(name, detail) {
    if (got.length && got[got.length - 1][0] === name) return;  // repeated moves count once
    got.push(detail === undefined ? [name] : [name, detail]);
  }
  document.addEventListener('dragover', e => e.preventDefault());
  document.addEventListener('drop', e => { e.preventDefault(); note('dom-drop'); report(); });
  await shell.event.listen('vx://drag-enter', () => note('enter'));
  await shell.event.listen('vx://drag-over', () => note('over'));
  await shell.event.listen('vx://drag-leave', () => note('leave'));
  await shell.event.listen('vx://drag-drop', e => { note('drop', e.payload); report(); });
  await shell.core.invoke('ready');
  setTimeout(report, 8000);
})();
</script></body></html>)";
  WindowSpec w{"main", "index.html", {}};
  w.drop_handler = handler_on;
  s.windows = {w};
  // The drag starts on the loop thread, which the GTK calls need.
  s.on_ready = [](const vx::AppHandle&, const std::string&, int) { drag_a_file_onto_the_page(); };
  return s;
}

TEST(Webview, TheFrameworkTakesFileDropsWhenItsHandlingIsOn) {
  // The same page and the same drag run twice, with only the handler setting changed.
  ChildOutcome on = run(drop_scenario(true));
  ASSERT_EQ(on.exit_code, 0) << on.stderr_text;
  Json got = report_of(on, "main")["data"]["got"];
  ASSERT_TRUE(got.is_array()) << on.stderr_text;
  // At least the entering and the drop; moves in between are optional.
  ASSERT_GE(got.size(), 2u) << got;
  EXPECT_EQ(got[0], Json::array({"enter"})) << got;
  // The path arrives decoded and without its scheme. The position is where the button was
  // released, (310, 210).
  EXPECT_EQ(got.back(),
            Json::array({"drop", {{"paths", {"/tmp/dropped file.txt"}}, {"position", {{"x", 310}, {"y", 210}}}}}))
      << got;
  for (const auto& g : got) EXPECT_NE(g[0], "dom-drop") << got;  // the page never saw the drop
  for (const auto& g : got) EXPECT_NE(g[0], "leave") << got;
  EXPECT_EQ(report_of(on, "main")["data"]["url"], "vxapp://localhost/index.html");

  ChildOutcome off = run(drop_scenario(false));
  ASSERT_EQ(off.exit_code, 0) << off.stderr_text;
  // With the handler off only the page's own drop event is seen, and none of the framework's drag
  // events.
  EXPECT_EQ(report_of(off, "main")["data"]["got"], Json::array({Json::array({"dom-drop"})}));
}

TEST(Webview, TheLoopEndsWithItsLastWindow) {
  Scenario s;
  s.pages["/index.html"] = "<!doctype html><p>hi</p>";
  s.windows = {{"main", "index.html", {}}};
  // Nothing asks for an exit here. The closing of the only window must be enough to end the loop
  // with code 0.
  s.after_setup = [](const vx::AppHandle& app, int) {
    std::thread([app] {
      std::this_thread::sleep_for(200ms);
      (void)vx::find_window(app, "main")->close();
    }).detach();
  };
  ChildOutcome out = run(s);
  EXPECT_EQ(out.signal, 0);
  EXPECT_EQ(out.exit_code, 0) << out.stderr_text;
}

// Reloads after a web process ended are counted over the last minute only:
// three within it and the next one is refused, while older ones no longer count.
TEST(Webview, CrashReloadsAreBoundedWithinAMinuteOnly) {
  Scenario s;
  s.pages["/index.html"] = "<!doctype html><p>hi</p>";
  s.windows = {{"main", "index.html", {}}};
  s.after_setup = [](const vx::AppHandle& app, int fd) {
    // Reaches into the window's implementation to set the recorded reload times by hand, so the
    // case need not let a real minute pass or crash a web process.
    auto& w = *vx::WindowHandle::Impl::of(*vx::find_window(app, "main"));
    const auto now = std::chrono::steady_clock::now();
    Json got = Json::object();
    // All three lie within the minute, so a fourth reload is refused.
    w.crash_reloads = {now - 50s, now - 30s, now - 1s};
    got["three_within_the_minute"] = w.reload_after_crash("it crashed");
    // The entries from 90 and 60 seconds ago no longer count, so the reload is allowed. The one
    // from a second ago stays and the new reload is added, which leaves two.
    w.crash_reloads = {now - 90s, now - 60s, now - 1s};
    got["two_a_minute_old"] = w.reload_after_crash("it crashed");
    got["counted_after"] = w.crash_reloads.size();
    w.crash_reloads.clear();
    Json in_a_row = Json::array();
    // Starting from an empty list, three reloads are allowed and the fourth is refused.
    for (int i = 0; i < 4; ++i) in_a_row.push_back(w.reload_after_crash("it crashed"));
    got["in_a_row"] = in_a_row;
    vx::test::write_report(fd, got);
    std::thread([app] { (void)app.request_exit(0); }).detach();
  };
  ChildOutcome out = run(s);
  ASSERT_EQ(out.exit_code, 0) << out.stderr_text;
  ASSERT_EQ(out.reports.size(), 2u) << out.stderr_text;
  EXPECT_EQ(out.reports[1], (Json{{"three_within_the_minute", false},
                                  {"two_a_minute_old", true},
                                  {"counted_after", 2},
                                  {"in_a_row", {true, true, true, false}}}));
  const std::string give_up =
      "web process of window `main` ended: it crashed; not reloading again after 3 reloads within a minute\n";
  // Two refusals happened, the first call and the last of the four in a row, and each must have
  // printed its line once.
  size_t lines = 0;
  for (size_t at = out.stderr_text.find(give_up); at != std::string::npos; at = out.stderr_text.find(give_up, at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u) << out.stderr_text;
}

TEST(Webview, FatalStartFailuresSayWhy) {
  // The variables are removed in the child only, so the other cases keep their display.
  ChildOutcome no_display = vx::test::run_child([](int) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    vx::AppBuilder b;
    (void)std::move(b).run(vx::AppContext{});
  });
  EXPECT_NE(no_display.exit_code, 0);
  // A missing display ends the process with an error code of its own, not by a signal. A failed
  // setup, tested next, ends by SIGABRT.
  EXPECT_EQ(no_display.signal, 0);
  EXPECT_NE(no_display.stderr_text.find("cannot open display: (unset)"), std::string::npos) << no_display.stderr_text;

  ChildOutcome bad_setup = vx::test::run_child([](int) {
    vx::AppBuilder b;
    b.setup([](const vx::AppHandle&) -> vx::Result<void> { return vx::Error{"no main window"}; });
    (void)std::move(b).run(vx::AppContext{});
  });
  EXPECT_EQ(bad_setup.signal, SIGABRT);
  EXPECT_NE(bad_setup.stderr_text.find("failed to set up the application: no main window"), std::string::npos)
      << bad_setup.stderr_text;
}

// One signal and the moment at which the child sends it to itself.
struct TerminationCase {
  const char* name;
  int signal;
  bool during_setup;  // else once the window is up
};

// The signal comes while setup still blocks the loop, or once a window is up.
// Either way the hook runs at once, the loop ends the normal way (setup's
// clean-up runs, the window goes) and the process ends by the signal.
TEST(Webview, TerminationSignalRunsTheHookEndsTheLoopAndThenTheProcessByIt) {
  const TerminationCase cases[] = {
      {"SIGTERM in setup", SIGTERM, true},
      {"SIGINT in setup", SIGINT, true},
      {"SIGHUP in setup", SIGHUP, true},
      {"SIGTERM with a window", SIGTERM, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Calls run_child directly, because the case installs a hook of its own. No key report is
    // written here, so the reports count from index 0.
    ChildOutcome out = vx::test::run_child([&tc](int fd) {
      // Set by the hook and read by the waiting setup. The wait can end early only if the hook
      // runs while the loop is still blocked.
      auto hooked = std::make_shared<std::atomic<bool>>(false);
      vx::AppBuilder b;
      b.on_termination_signal([fd, hooked](int signal) {
        vx::test::write_report(fd, Json{{"hook", signal}});
        *hooked = true;
      });
      b.setup([fd, hooked, &tc](const vx::AppHandle& app) -> vx::Result<void> {
        if (tc.during_setup) {
          kill(getpid(), tc.signal);
          // Stands for blocking work that the hook tells to give up.
          for (int i = 0; i < 500 && !*hooked; ++i) std::this_thread::sleep_for(10ms);
          // The hook has written its report before it sets the flag, so this one comes second. By
          // now the application must already say that it is terminating.
          vx::test::write_report(fd, Json{{"setup", "returns"}, {"terminating", app.terminating()}});
          return {};
        }
        vx::WindowBuilder w("main", vx::WebviewUrl::app("index.html"));
        auto built = std::move(w).build(app);
        if (!built) return built.error();
        vx::test::write_report(fd, Json{{"setup", "window"}, {"terminating", app.terminating()}});
        // Sent from another thread after a pause, so that setup has returned and the loop is
        // running when the signal comes.
        std::thread([signal = tc.signal] {
          std::this_thread::sleep_for(300ms);
          kill(getpid(), signal);
        }).detach();
        return {};
      });
      (void)std::move(b).run(vx::AppContext{});
    });
    // The parent must see a death by that very signal, not an ordinary exit code.
    EXPECT_EQ(out.signal, tc.signal) << "exit code " << out.exit_code << "; " << out.stderr_text;
    ASSERT_EQ(out.reports.size(), 2u) << out.stderr_text;
    if (tc.during_setup) {
      EXPECT_EQ(out.reports[0], (Json{{"hook", tc.signal}}));
      EXPECT_EQ(out.reports[1], (Json{{"setup", "returns"}, {"terminating", true}}));
    } else {
      EXPECT_EQ(out.reports[0], (Json{{"setup", "window"}, {"terminating", false}}));
      EXPECT_EQ(out.reports[1], (Json{{"hook", tc.signal}}));
    }
  }
}

// Setup blocks the loop and never gives up (a prompt nobody answers): the
// process still ends by the signal, soon after the hook.
TEST(Webview, TerminationSignalEndsAProcessWhoseLoopStaysBlocked) {
  const auto start = std::chrono::steady_clock::now();
  ChildOutcome out = vx::test::run_child([](int fd) {
    vx::AppBuilder b;
    b.on_termination_signal([fd](int signal) { vx::test::write_report(fd, Json{{"hook", signal}}); });
    b.setup([fd](const vx::AppHandle&) -> vx::Result<void> {
      kill(getpid(), SIGTERM);
      // Twice as long as the 20 seconds allowed below, so waiting for setup to return cannot pass
      // the check.
      std::this_thread::sleep_for(40s);
      vx::test::write_report(fd, Json{{"setup", "returns"}});
      return {};
    });
    (void)std::move(b).run(vx::AppContext{});
  });
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(out.signal, SIGTERM) << "exit code " << out.exit_code << "; " << out.stderr_text;
  // Only the hook reported. The process ended before setup could write its own report.
  ASSERT_EQ(out.reports.size(), 1u) << out.stderr_text;
  EXPECT_EQ(out.reports[0], (Json{{"hook", SIGTERM}}));
  EXPECT_LT(took, 20s) << "the process waited for the blocked loop";
}

}  // namespace

// The environment is set before any test runs, so the child processes inherit it.
int main(int argc, char** argv) {
  // Every run gets its own home, so the engine's data and caches stay private.
  char dir[] = "/tmp/vx-webview-test-XXXXXX";
  // Replaces the X characters in dir with a unique name and creates the directory.
  if (!mkdtemp(dir)) return 2;
  const std::string home = dir;
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  // Keeps GTK from connecting to the accessibility bus.
  setenv("NO_AT_BRIDGE", "1", 1);
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  std::string cleanup = "rm -rf '" + home + "'";
  // A failed clean-up turns a passing run into code 3, but does not hide the code of failed tests.
  if (std::system(cleanup.c_str()) != 0) return rc ? rc : 3;
  return rc;
}
