#include <gtest/gtest.h>

#include "config/app_context.hpp"
#include "config/capability.hpp"

namespace velto::config {
namespace {

TEST(AppContext, CarriesTheIdentity) {
  vx::AppContext ctx = generate_app_context(embedded_asset_table());
  const vx::Identity& id = ctx.identity;
  struct {
    const std::string& value;
    const char* expected;
    size_t bytes;
  } fields[] = {
      {id.name, "Velto-logs", 10},
      {id.version_text, "1.0.0", 5},
      {id.identifier, "io.velto.desktop.logs", 21},
      {id.authors, "Velto", 5},
      {id.description, "Velto desktop standalone \xe2\x80\x94 logs", 33},
      {id.package_name, "velto_logs", 10},
  };
  for (const auto& f : fields) {
    EXPECT_EQ(f.value, f.expected);
    EXPECT_EQ(f.value.size(), f.bytes) << f.expected;
  }
  EXPECT_EQ(id.version.major, 1u);
  EXPECT_EQ(id.version.minor, 0u);
  EXPECT_EQ(id.version.patch, 0u);
  EXPECT_TRUE(id.version.pre_release.empty());
  EXPECT_TRUE(id.version.build.empty());
  EXPECT_TRUE(ctx.global_script);
}

TEST(AppContext, ElevenManifestsInOrder) {
  vx::AppContext ctx = generate_app_context(embedded_asset_table());
  std::vector<std::string> names;
  for (const auto& [name, m] : ctx.manifests) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{vx::acl::kAppManifestName, "core", "core:app", "core:event", "core:image",
                                             "core:menu", "core:path", "core:resources", "core:tray", "core:webview",
                                             "core:window"}));
  const vx::acl::PermissionManifest& app = ctx.manifests.at(vx::acl::kAppManifestName);
  EXPECT_FALSE(app.default_set);
  EXPECT_TRUE(app.permission_sets.empty());
  EXPECT_EQ(app.permissions.size(), 40u);
}

TEST(AppContext, BadConstantsFailTheBuild) {
  auto bad_version = build_app_context(embedded_asset_table(), "1.0.0.3", app_capability());
  ASSERT_FALSE(bad_version);
  EXPECT_NE(bad_version.error().text.find("1.0.0.3"), std::string::npos);

  vx::acl::Capability bad_origin = app_capability();
  bad_origin.remote.push_back("velto.example");
  EXPECT_FALSE(build_app_context(embedded_asset_table(), kVersionText, bad_origin));

  vx::acl::Capability unknown = app_capability();
  unknown.permissions.push_back("allow-tts-shout");
  EXPECT_FALSE(build_app_context(embedded_asset_table(), kVersionText, unknown));
}

TEST(AppContextDeathTest, AFailedBuildEndsTheProcessWithAMessage) {
  EXPECT_DEATH(context_or_die(vx::Error{"bad pattern"}), "internal error: .*bad pattern");
}

}  // namespace
}  // namespace velto::config
