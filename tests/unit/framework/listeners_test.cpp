#include "framework/events/listeners.hpp"

#include <gtest/gtest.h>

#include "framework/events/emit.hpp"

namespace {

using vx::events::ListenerRegistry;

TEST(Listeners, ANewDocumentReplacesTheWindowsEntriesAndTheOldOneStaysOut) {
  ListenerRegistry r;
  ASSERT_TRUE(r.add("main", "doc1", "ping", 1));
  ASSERT_TRUE(r.add("second", "docA", "ping", 1));
  EXPECT_EQ(r.listening("ping"), (std::vector<std::string>{"main", "second"}));

  // The next document of "main" registers: the first one's entries go.
  ASSERT_TRUE(r.add("main", "doc2", "pong", 1));
  EXPECT_FALSE(r.has("main", "ping"));
  EXPECT_TRUE(r.has("main", "pong"));
  EXPECT_TRUE(r.has("second", "ping"));

  // A late call of the replaced document changes nothing.
  EXPECT_FALSE(r.add("main", "doc1", "ping", 2));
  EXPECT_FALSE(r.remove("main", "doc1", "pong", 1));
  EXPECT_FALSE(r.has("main", "ping"));
  EXPECT_TRUE(r.has("main", "pong"));

  EXPECT_TRUE(r.remove("main", "doc2", "pong", 1));
  EXPECT_FALSE(r.remove("main", "doc2", "pong", 1));
  EXPECT_EQ(r.listening("pong"), std::vector<std::string>{});

  r.drop_window("second");
  EXPECT_EQ(r.listening("ping"), std::vector<std::string>{});
}

TEST(Listeners, EventNamesKeepToTheirAlphabet) {
  for (const char* ok : {"ping", "velto://update-progress", "a_b-c/d:e", "X9"}) {
    EXPECT_TRUE(vx::events::valid_event_name(ok)) << ok;
  }
  for (const char* bad : {"", "a b", "x');alert(1)//", "ünï", "a.b"}) {
    EXPECT_FALSE(vx::events::valid_event_name(bad)) << bad;
  }
}

TEST(Listeners, TheDispatchScriptCarriesThePayloadAsData) {
  const vx::Json payload = {{"__proto__", {{"a", 1}}}, {"t", "</script>\u2028\"); evil();//"}};
  const std::string script = vx::events::dispatch_script("ping", payload);
  const std::string head = "window.__VX_SHELL__&&window.__VX_SHELL__.__dispatch_event(JSON.parse(";
  ASSERT_EQ(script.rfind(head, 0), 0u) << script;
  ASSERT_EQ(script.substr(script.size() - 3), "));");
  const std::string literal = script.substr(head.size(), script.size() - head.size() - 3);
  // One JSON string, in ASCII, whose text is the message: nothing of the
  // payload can end the literal or be read as script.
  for (char c : literal) EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80) << literal;
  const vx::Json text = vx::Json::parse(literal);
  ASSERT_TRUE(text.is_string());
  EXPECT_EQ(vx::Json::parse(text.get<std::string>()), (vx::Json{{"event", "ping"}, {"payload", payload}}));
}

}  // namespace
