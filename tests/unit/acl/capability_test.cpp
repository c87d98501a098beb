#include <gtest/gtest.h>

#include "framework/acl/capability.hpp"
#include "framework/acl/label_pattern.hpp"
#include "framework/acl/origin_pattern.hpp"

namespace vx::acl {
namespace {

std::vector<std::string> keys(const std::map<std::string, std::vector<AccessRule>>& side) {
  std::vector<std::string> out;
  for (const auto& [key, rules] : side) out.push_back(key);
  return out;
}

// A "core" set gathering one group's default set, the group "core:g" and an
// application manifest.
class ResolveCapability : public ::testing::Test {
 protected:
  void SetUp() override {
    PermissionManifest g;
    for (const char* c : {"a", "b"}) {
      std::string id = c;
      g.permissions["allow-" + id] = {"allow-" + id, {id}, {}};
      g.permissions["deny-" + id] = {"deny-" + id, {}, {id}};
    }
    g.default_set = PermissionSet{"default", "", {"allow-a"}};
    g.permission_sets["loop"] = PermissionSet{"loop", "", {"loop"}};
    manifests["core:g"] = g;
    manifests["core"].default_set = PermissionSet{"default", "", {"core:g:default"}};
    manifests[kAppManifestName].permissions["allow-x"] = {"allow-x", {"x"}, {}};
  }

  Result<AccessTable> resolve(std::vector<std::string> permissions) const {
    Capability c{true, {"https://one.example", "https://*.two.example"}, {"main", "w-*"}, {}, std::move(permissions)};
    return resolve_capability(manifests, c);
  }

  std::map<std::string, PermissionManifest> manifests;
};

TEST_F(ResolveCapability, SetsStandForTheirMembersRecursively) {
  auto t = resolve({"core:default", "core:g:allow-b", "allow-x"});
  ASSERT_TRUE(t) << t.error().text;
  EXPECT_EQ(keys(t.value().allowed), (std::vector<std::string>{"plugin:g|a", "plugin:g|b", "x"}));
  EXPECT_TRUE(t.value().denied.empty());
}

TEST_F(ResolveCapability, EveryKeyGetsOneRulePerContextInOrder) {
  // Granting the same permission twice, through two routes, adds no rules.
  auto t = resolve({"core:default", "core:g:default", "core:g:allow-a", "allow-x"});
  ASSERT_TRUE(t) << t.error().text;
  for (const auto& [key, rules] : t.value().allowed) {
    ASSERT_EQ(rules.size(), 3u) << key;
    EXPECT_EQ(rules[0].context, AccessRule::Context::Local);
    EXPECT_EQ(rules[0].origin, nullptr);
    EXPECT_EQ(rules[1].origin_text, "https://one.example");
    EXPECT_EQ(rules[2].origin_text, "https://*.two.example");
    for (const AccessRule& r : rules) {
      ASSERT_EQ(r.windows.size(), 2u);
      EXPECT_EQ(r.windows[0]->text(), "main");
      EXPECT_EQ(r.windows[1]->text(), "w-*");
      EXPECT_TRUE(r.webviews.empty());
    }
  }
  // Compiled once: every key shares the same compiled patterns.
  const auto& a = t.value().allowed.at("plugin:g|a");
  const auto& x = t.value().allowed.at("x");
  EXPECT_EQ(a[1].origin.get(), x[1].origin.get());
  EXPECT_EQ(a[2].windows[1].get(), x[0].windows[1].get());
}

TEST_F(ResolveCapability, DenyPermissionsFillTheDeniedSide) {
  auto t = resolve({"core:g:deny-b"});
  ASSERT_TRUE(t) << t.error().text;
  EXPECT_TRUE(t.value().allowed.empty());
  EXPECT_EQ(keys(t.value().denied), (std::vector<std::string>{"plugin:g|b"}));
  EXPECT_EQ(t.value().denied.at("plugin:g|b").size(), 3u);
}

TEST_F(ResolveCapability, ErrorsNameTheFault) {
  struct {
    std::vector<std::string> permissions;
    const char* mentions;
  } cases[] = {
      {{"allow-x", "core:g:allow-zz"}, "core:g:allow-zz"},
      {{"nope"}, "nope"},
      {{"core:missing:default"}, "core:missing:default"},
      {{"default"}, "default"},  // the application's manifest has no default set
      {{"core:g:loop"}, "nest"},
  };
  for (const auto& c : cases) {
    auto t = resolve(c.permissions);
    ASSERT_FALSE(t) << c.mentions;
    EXPECT_NE(t.error().text.find(c.mentions), std::string::npos) << t.error().text;
  }
  Capability bad_origin{false, {"app.example"}, {"main"}, {}, {"allow-x"}};
  EXPECT_FALSE(resolve_capability(manifests, bad_origin));
  Capability bad_label{true, {}, {std::string("ma\0in", 5)}, {}, {"allow-x"}};
  EXPECT_FALSE(resolve_capability(manifests, bad_label));
}

TEST(CommandKey, PrefixesGroupCommandsOnly) {
  EXPECT_EQ(command_key(kAppManifestName, "tts_speak"), "tts_speak");
  EXPECT_EQ(command_key("core:window", "title"), "plugin:window|title");
  EXPECT_EQ(command_key("other", "do"), "plugin:other|do");
}

}  // namespace
}  // namespace vx::acl
