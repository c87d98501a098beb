/*
 * Checks which document's listeners count for a window, which event names are accepted, and how an
 * event is packed into script for a page. The registry test is one running sequence on a single
 * ListenerRegistry, so each expectation rests on the calls before it.
 */
#include "framework/events/listeners.hpp"

#include <gtest/gtest.h>

#include "framework/events/emit.hpp"

namespace {

using vx::events::ListenerRegistry;
using Listening = ListenerRegistry::Listening;

TEST(Listeners, ANewDocumentReplacesTheWindowsEntriesAndTheOldOneStaysOut) {
  ListenerRegistry r;
  ASSERT_TRUE(r.add("main", "doc1", "ping", 1));
  ASSERT_TRUE(r.add("second", "docA", "ping", 1));
  EXPECT_EQ(r.listening("ping"), (std::vector<Listening>{{"main", "doc1"}, {"second", "docA"}}));

  // The next document of "main" registers: the first one's entries go.
  ASSERT_TRUE(r.add("main", "doc2", "pong", 1));
  EXPECT_EQ(r.listening("pong"), (std::vector<Listening>{{"main", "doc2"}}));
  EXPECT_EQ(r.listening("ping"), (std::vector<Listening>{{"second", "docA"}}));
  EXPECT_FALSE(r.has("main", "ping"));
  EXPECT_TRUE(r.has("main", "pong"));
  EXPECT_TRUE(r.has("second", "ping"));

  // A late call of the replaced document changes nothing.
  EXPECT_FALSE(r.add("main", "doc1", "ping", 2));
  // The current document also holds "pong" under number 1, so the document name alone protects
  // that entry from this removal.
  EXPECT_FALSE(r.remove("main", "doc1", "pong", 1));
  EXPECT_FALSE(r.has("main", "ping"));
  EXPECT_TRUE(r.has("main", "pong"));

  EXPECT_TRUE(r.remove("main", "doc2", "pong", 1));
  // Removing an entry that is already gone reports false.
  EXPECT_FALSE(r.remove("main", "doc2", "pong", 1));
  EXPECT_EQ(r.listening("pong"), std::vector<Listening>{});

  r.drop_window("second");
  EXPECT_EQ(r.listening("ping"), std::vector<Listening>{});
}

TEST(Listeners, EventNamesKeepToTheirAlphabet) {
  // Letters, digits and the characters - _ / : pass; an empty name, a space, a dot, quotes or a
  // non-ASCII letter do not.
  for (const char* ok : {"ping", "velto://update-progress", "a_b-c/d:e", "X9"}) {
    EXPECT_TRUE(vx::events::valid_event_name(ok)) << ok;
  }
  for (const char* bad : {"", "a b", "x');alert(1)//", "ünï", "a.b"}) {
    EXPECT_FALSE(vx::events::valid_event_name(bad)) << bad;
  }
}

TEST(Listeners, TheDispatchScriptCarriesTheDocumentAndThePayloadAsData) {
  const vx::Json payload = {{"__proto__", {{"a", 1}}}, {"t", "</script>\u2028\"); evil();//"}};
  const std::string doc = "d\"),evil(\u2028";
  const std::string script = vx::events::dispatch_script(doc, "ping", payload);
  const std::string head = "typeof __vxDeliverEvent==='function'&&__vxDeliverEvent(";
  ASSERT_EQ(script.rfind(head, 0), 0u) << script;
  ASSERT_EQ(script.substr(script.size() - 2), ");");
  // Two JSON strings, in ASCII: nothing of the document name or the payload
  // can end a literal or be read as script.
  const std::string args = "[" + script.substr(head.size(), script.size() - head.size() - 2) + "]";
  for (char c : args) EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80) << args;
  const vx::Json parsed = vx::Json::parse(args);
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0], doc);
  ASSERT_TRUE(parsed[1].is_string());
  // The second argument is JSON text inside a JSON string, hence the second parse.
  EXPECT_EQ(vx::Json::parse(parsed[1].get<std::string>()), (vx::Json{{"event", "ping"}, {"payload", payload}}));
}

}  // namespace
