#include <gtest/gtest.h>

#include "framework/acl/access_table.hpp"
#include "framework/acl/capability.hpp"
#include "framework/acl/origin_pattern.hpp"

namespace vx::acl {
namespace {

// One command, granted to local pages and to https://*.good.example, in
// windows "w-*" or web views "v1"; denied to https://bad.good.example.
class ResolveAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    std::map<std::string, PermissionManifest> manifests;
    manifests[kAppManifestName].permissions["allow-go"] = CommandPermission{"allow-go", {"go"}, {}};
    Capability grant{true, {"https://*.good.example"}, {"w-*"}, {"v1"}, {"allow-go"}};
    auto t = resolve_capability(manifests, grant);
    ASSERT_TRUE(t) << t.error().text;
    table = std::move(t.value());

    manifests[kAppManifestName].permissions["deny-go"] = CommandPermission{"deny-go", {}, {"go"}};
    Capability deny{false, {"https://bad.good.example"}, {"nobody"}, {}, {"deny-go"}};
    auto d = resolve_capability(manifests, deny);
    ASSERT_TRUE(d) << d.error().text;
    table.denied = std::move(d.value().denied);
  }

  static CallOrigin remote(const std::string& address) {
    auto parsed = url::parse_url(address);
    EXPECT_TRUE(parsed) << address;
    return CallOrigin{false, parsed ? *parsed.url : url::Url{}};
  }
  static CallOrigin local() { return CallOrigin{true, *url::parse_url("app://localhost/index.html").url}; }

  std::vector<size_t> kept(const std::string& key, const std::string& window, const std::string& webview,
                           const CallOrigin& origin) const {
    std::vector<size_t> indices;
    auto rules = table.allowed.find(key);
    for (const AccessRule* r : resolve_access(table, key, window, webview, origin))
      indices.push_back(static_cast<size_t>(r - rules->second.data()));
    return indices;
  }

  AccessTable table;
};

TEST_F(ResolveAccess, KeepsRulesWhoseContextAndLabelsMatch) {
  using V = std::vector<size_t>;
  struct {
    const char* name;
    const char* key;
    const char* window;
    const char* webview;
    CallOrigin origin;
    V expected;
  } cases[] = {
      {"local in matching window", "go", "w-1", "x", local(), V{0}},
      {"remote in matching window", "go", "w-1", "x", remote("https://a.good.example/p?q#f"), V{1}},
      {"web-view label alone suffices", "go", "other", "v1", remote("https://a.good.example"), V{1}},
      {"neither label", "go", "other", "v2", remote("https://a.good.example"), V{}},
      {"remote origin outside the pattern", "go", "w-1", "v1", remote("https://good.example"), V{}},
      {"denied origin wins over the grant", "go", "w-1", "v1", remote("https://bad.good.example"), V{}},
      {"undeclared key", "gone", "w-1", "v1", local(), V{}},
      {"key differs in case", "Go", "w-1", "v1", local(), V{}},
      // The local flag alone decides: an address that passes the remote
      // pattern does not make a local call remote, nor the reverse.
      {"local call, remote-looking address", "go", "w-1", "v1",
       CallOrigin{true, remote("https://a.good.example").address}, V{0}},
      {"remote call from the app scheme", "go", "w-1", "v1", CallOrigin{false, local().address}, V{}},
  };
  for (const auto& c : cases) EXPECT_EQ(kept(c.key, c.window, c.webview, c.origin), c.expected) << c.name;
}

TEST_F(ResolveAccess, DeniedContextsIgnoreLabelsAndSpareOtherOrigins) {
  // The deny rule names the window "nobody", yet it refuses every window.
  EXPECT_TRUE(resolve_access(table, "go", "w-1", "v1", remote("https://bad.good.example")).empty());
  EXPECT_EQ(resolve_access(table, "go", "w-1", "v1", local()).size(), 1u);
  EXPECT_EQ(resolve_access(table, "go", "w-1", "v1", remote("https://ok.good.example")).size(), 1u);
}

TEST_F(ResolveAccess, IntoReportsEveryGrantButWritesOnlyWhatFits) {
  AccessTable wide;
  for (int i = 0; i < 10; ++i) wide.allowed["k"].push_back(table.allowed.at("go")[0]);
  std::array<const AccessRule*, 3> out{};
  EXPECT_EQ(resolve_access_into(wide, "k", "w-1", "", local(), out), 10u);
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], &wide.allowed["k"][i]);
  // More grants than the small inline buffer still all come back.
  EXPECT_EQ(resolve_access(wide, "k", "w-1", "", local()).size(), 10u);
}

}  // namespace
}  // namespace vx::acl
