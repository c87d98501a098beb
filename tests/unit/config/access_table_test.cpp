#include <gtest/gtest.h>

#include <algorithm>

#include "config/app_context.hpp"
#include "config/app_manifest.hpp"
#include "config/capability.hpp"
#include "framework/acl/capability.hpp"
#include "framework/acl/label_pattern.hpp"
#include "velto/build_settings.hpp"

namespace velto::config {
namespace {

using Keys = std::vector<std::string>;

Keys with_prefix(const std::string& prefix, std::initializer_list<const char*> commands) {
  Keys out;
  for (const char* c : commands) out.push_back(prefix + c);
  return out;
}

// The granted commands, as the table must hold them.
Keys expected_keys() {
  Keys keys = {"tts_available",
               "tts_speak",
               "tts_stop",
               "velto_app_ready",
               "velto_gate_open",
               "velto_gate_show",
               "velto_open_app_window",
               "velto_open_window",
               "velto_signin_forget",
               "velto_signin_forget_here",
               "velto_signin_mint",
               "velto_signin_share",
               "velto_signin_state",
               "velto_update_begin",
               "velto_update_chunk",
               "velto_update_install",
               "velto_window_ctl",
               "vrel_devtools",
               "vrel_private_window",
               "vrel_set_options"};
  for (const Keys& group : {
           with_prefix("plugin:app|", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                                       "supports_multiple_windows", "version", "framework_version"}),
           with_prefix("plugin:event|", {"emit", "emit_to", "listen", "unlisten"}),
           with_prefix("plugin:image|", {"from_bytes", "from_path", "new", "rgba", "size"}),
           with_prefix("plugin:menu|", {"append",
                                        "create_default",
                                        "get",
                                        "insert",
                                        "is_checked",
                                        "is_enabled",
                                        "items",
                                        "new",
                                        "popup",
                                        "prepend",
                                        "remove",
                                        "remove_at",
                                        "set_accelerator",
                                        "set_as_app_menu",
                                        "set_as_help_menu_for_nsapp",
                                        "set_as_window_menu",
                                        "set_as_windows_menu_for_nsapp",
                                        "set_checked",
                                        "set_enabled",
                                        "set_icon",
                                        "set_text",
                                        "text"}),
           with_prefix("plugin:path|", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                                        "resolve_directory"}),
           with_prefix("plugin:resources|", {"close"}),
           with_prefix("plugin:tray|", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                                        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                                        "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}),
           with_prefix("plugin:webview|",
                       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}),
           with_prefix("plugin:window|",
                       {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                        "scale_factor",       "scene_identifier",   "theme",           "title"}),
       })
    keys.insert(keys.end(), group.begin(), group.end());
  std::sort(keys.begin(), keys.end());
  return keys;
}

Keys keys_of(const std::map<std::string, std::vector<vx::acl::AccessRule>>& side) {
  Keys out;
  for (const auto& [key, rules] : side) out.push_back(key);
  return out;
}

const std::string kHost = build::kServiceHost;
const std::string kSecond = build::kSecondHost;
const std::string kDomain = build::kServiceDomain;

class AppAccessTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ctx_ = new vx::AppContext(generate_app_context(embedded_asset_table())); }
  static void TearDownTestSuite() {
    delete ctx_;
    ctx_ = nullptr;
  }
  const vx::acl::AccessTable& table() const { return ctx_->access_table; }

  Keys resolved_keys(std::vector<std::string> permissions, bool denied = false) const {
    vx::acl::Capability c = app_capability();
    c.permissions = std::move(permissions);
    auto t = vx::acl::resolve_capability(ctx_->manifests, c);
    EXPECT_TRUE(t) << t.error().text;
    return t ? keys_of(denied ? t.value().denied : t.value().allowed) : Keys{};
  }

  static vx::AppContext* ctx_;
};
vx::AppContext* AppAccessTable::ctx_ = nullptr;

TEST_F(AppAccessTable, HoldsExactlyTheGrantedKeys) {
  EXPECT_EQ(keys_of(table().allowed), expected_keys());
  EXPECT_EQ(table().allowed.size(), 112u);
  EXPECT_TRUE(table().denied.empty());
  EXPECT_TRUE(table().check_app_commands);
  for (const char* key : {"plugin:window|set_title", "plugin:window|close", "plugin:webview|create_webview_window",
                          "plugin:app|default_window_icon", "plugin:window|create"})
    EXPECT_FALSE(table().allowed.count(key)) << key;
}

TEST_F(AppAccessTable, EveryKeyHasTheSameFourRules) {
  const std::string remote[] = {"https://" + kHost, "https://" + kSecond, "https://*." + kDomain};
  for (const auto& [key, rules] : table().allowed) {
    SCOPED_TRACE(key);
    ASSERT_EQ(rules.size(), 4u);
    EXPECT_EQ(rules[0].context, vx::acl::AccessRule::Context::Local);
    for (size_t i = 1; i < 4; ++i) {
      EXPECT_EQ(rules[i].context, vx::acl::AccessRule::Context::Remote);
      EXPECT_EQ(rules[i].origin_text, remote[i - 1]);
      EXPECT_NE(rules[i].origin, nullptr);
    }
    for (const auto& rule : rules) {
      ASSERT_EQ(rule.windows.size(), 3u);
      EXPECT_EQ(rule.windows[0]->text(), "main");
      EXPECT_EQ(rule.windows[1]->text(), "velto-battle-*");
      EXPECT_EQ(rule.windows[2]->text(), "private-*");
      EXPECT_TRUE(rule.webviews.empty());
    }
  }
}

TEST_F(AppAccessTable, CoreDefaultGrantsTheSameAsTheNineSets) {
  Keys groups;
  for (const std::string& key : keys_of(table().allowed))
    if (key.starts_with("plugin:")) groups.push_back(key);
  EXPECT_EQ(groups.size(), 92u);
  EXPECT_EQ(resolved_keys({"core:default"}), groups);
}

TEST_F(AppAccessTable, EachAppPermissionCoversExactlyItsCommand) {
  for (std::string_view command : kAppCommands) {
    std::string id(command);
    std::replace(id.begin(), id.end(), '_', '-');
    EXPECT_EQ(resolved_keys({"allow-" + id}), Keys{std::string(command)});
    EXPECT_EQ(resolved_keys({"deny-" + id}, /*denied=*/true), Keys{std::string(command)});
    EXPECT_TRUE(resolved_keys({"deny-" + id}).empty()) << "deny-" << id << " allows something";
  }
}

TEST_F(AppAccessTable, TheAppManifestHasNoDefaultSetToGrant) {
  vx::acl::Capability c = app_capability();
  c.permissions = {"default"};
  EXPECT_FALSE(vx::acl::resolve_capability(ctx_->manifests, c));
}

// ---- the check, against the real table ----

vx::acl::CallOrigin remote(const std::string& address) {
  auto parsed = vx::url::parse_url(address);
  EXPECT_TRUE(parsed) << address << ": " << parsed.error;
  return {false, parsed ? *parsed.url : vx::url::Url{}};
}

vx::acl::CallOrigin local() { return {true, *vx::url::parse_url("app://localhost/index.html").url}; }

TEST_F(AppAccessTable, ResolveAccessByLabelAndOrigin) {
  using R = std::vector<size_t>;  // indices of the kept rules
  const R service = {1, 3};
  const std::string panel = "https://" + kHost + "/app/logs?standalone=1&sv=1.0.0.3";
  struct {
    const char* what;
    std::string key, window;
    vx::acl::CallOrigin origin;
    R kept;
  } cases[] = {
      {"panel speaks", "tts_speak", "main", remote(panel), service},
      {"label main2", "tts_speak", "main2", remote(panel), {}},
      {"label Main", "tts_speak", "Main", remote(panel), {}},
      {"battle prefix alone", "tts_speak", "velto-battle-", remote(panel), service},
      {"battle prefix and more", "tts_speak", "velto-battle-x", remote(panel), service},
      {"battle without hyphen", "tts_speak", "velto-battle", remote(panel), {}},
      {"battle upper case", "tts_speak", "Velto-battle-x", remote(panel), {}},
      {"private prefix alone", "tts_speak", "private-", remote(panel), service},
      {"private prefix and more", "tts_speak", "private-room", remote(panel), service},
      {"default secondary label", "tts_available", "velto-game", remote(panel), {}},
      {"group command, secondary", "plugin:event|listen", "velto-game", remote(panel), {}},
      {"port 443 spelled out", "tts_speak", "main", remote("https://" + kHost + ":443/app/logs"), service},
      {"port 8443", "tts_speak", "main", remote("https://" + kHost + ":8443/app/logs"), {}},
      {"plain http", "tts_speak", "main", remote("http://" + kHost + "/app/logs"), {}},
      {"second host", "tts_speak", "main", remote("https://" + kSecond + "/"), {2, 3}},
      {"two levels down", "tts_speak", "main", remote("https://a.b." + kDomain + "/"), {3}},
      {"bare domain", "tts_speak", "main", remote("https://" + kDomain + "/"), {}},
      {"lookalike domain", "tts_speak", "main", remote("https://evil" + kDomain + "/"), {}},
      {"service host under another domain", "tts_speak", "main", remote("https://" + kHost + ".evil.test/"), {}},
      {"any path, query, fragment", "tts_speak", "main", remote("https://" + kHost + "/x/y?z=1#frag"), service},
      {"placeholder page in main", "tts_speak", "main", local(), {0}},
      {"placeholder page, secondary", "tts_speak", "velto-game", local(), {}},
      {"local flag wins over the address", "tts_speak", "main", {true, remote(panel).address}, {0}},
      {"undeclared name", "tts_speek", "main", remote(panel), {}},
      {"ungranted group command", "plugin:window|set_title", "main", remote(panel), {}},
      {"granted command without a handler", "vrel_devtools", "main", remote(panel), service},
      {"tray is granted", "plugin:tray|new", "main", remote(panel), service},
      {"window title query", "plugin:window|title", "private-x", remote(panel), service},
  };
  for (const auto& c : cases) {
    R kept;
    auto rules = table().allowed.find(c.key);
    // Each window's web view bears the window's label.
    for (const auto* r : vx::acl::resolve_access(table(), c.key, c.window, c.window, c.origin))
      kept.push_back(static_cast<size_t>(r - rules->second.data()));
    EXPECT_EQ(kept, c.kept) << c.what;
  }
}

}  // namespace
}  // namespace velto::config
