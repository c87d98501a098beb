#include <gtest/gtest.h>

#include <set>

#include "framework/acl/builtin_manifests.hpp"

namespace vx::acl {
namespace {

using Names = std::vector<std::string>;

struct GroupCase {
  const char* manifest;
  size_t commands;
  Names default_set;  // the commands, in the set's order
};

// The framework's published default sets.
const GroupCase kGroups[] = {
    {"core:app",
     15,
     {"version", "name", "framework_version", "identifier", "bundle_type", "register_listener", "remove_listener",
      "supports_multiple_windows"}},
    {"core:event", 4, {"listen", "unlisten", "emit", "emit_to"}},
    {"core:image", 5, {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"core:menu",
     22,
     {"new",
      "append",
      "prepend",
      "insert",
      "remove",
      "remove_at",
      "items",
      "get",
      "popup",
      "create_default",
      "set_as_app_menu",
      "set_as_window_menu",
      "text",
      "set_text",
      "is_enabled",
      "set_enabled",
      "set_accelerator",
      "set_as_windows_menu_for_nsapp",
      "set_as_help_menu_for_nsapp",
      "is_checked",
      "set_checked",
      "set_icon"}},
    {"core:path",
     8,
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
    {"core:resources", 1, {"close"}},
    {"core:tray",
     12,
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
      "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"}},
    {"core:webview", 18, {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
    {"core:window", 78, {"get_all_windows",    "scale_factor",
                         "inner_position",     "outer_position",
                         "inner_size",         "outer_size",
                         "is_fullscreen",      "is_minimized",
                         "is_maximized",       "is_focused",
                         "is_decorated",       "is_resizable",
                         "is_maximizable",     "is_minimizable",
                         "is_closable",        "is_visible",
                         "is_enabled",         "title",
                         "current_monitor",    "primary_monitor",
                         "monitor_from_point", "available_monitors",
                         "cursor_position",    "theme",
                         "is_always_on_top",   "activity_name",
                         "scene_identifier",   "internal_toggle_maximize"}},
};

std::string with_dashes(std::string s) {
  for (char& c : s)
    if (c == '_') c = '-';
  return s;
}

TEST(BuiltinManifests, TenManifestsInTheirOrder) {
  auto manifests = builtin_manifests();
  Names names;
  for (const auto& [name, m] : manifests) names.push_back(name);
  EXPECT_EQ(names, (Names{"core", "core:app", "core:event", "core:image", "core:menu", "core:path", "core:resources",
                          "core:tray", "core:webview", "core:window"}));
  const PermissionManifest& core = manifests.at("core");
  EXPECT_TRUE(core.permissions.empty());
  EXPECT_TRUE(core.permission_sets.empty());
  ASSERT_TRUE(core.default_set);
  EXPECT_EQ(core.default_set->identifier, "default");
  EXPECT_EQ(core.default_set->permissions, (Names{"core:path:default", "core:event:default", "core:window:default",
                                                  "core:webview:default", "core:app:default", "core:image:default",
                                                  "core:resources:default", "core:menu:default", "core:tray:default"}));
}

TEST(BuiltinManifests, EachGroupAllowsAndDeniesEveryCommandOnce) {
  auto manifests = builtin_manifests();
  size_t total = 0;
  for (const GroupCase& g : kGroups) {
    SCOPED_TRACE(g.manifest);
    const PermissionManifest& m = manifests.at(g.manifest);
    EXPECT_EQ(m.permissions.size(), 2 * g.commands);
    EXPECT_TRUE(m.permission_sets.empty());
    std::set<std::string> allowed, denied;
    for (const auto& [id, p] : m.permissions) {
      EXPECT_EQ(p.identifier, id);
      ASSERT_EQ(p.allow.size() + p.deny.size(), 1u) << id;
      const std::string& command = p.allow.empty() ? p.deny[0] : p.allow[0];
      EXPECT_EQ(id, (p.allow.empty() ? "deny-" : "allow-") + with_dashes(command));
      (p.allow.empty() ? denied : allowed).insert(command);
    }
    EXPECT_EQ(allowed.size(), g.commands);
    EXPECT_EQ(allowed, denied);
    total += allowed.size();

    ASSERT_TRUE(m.default_set);
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_TRUE(m.default_set->description.empty());
    Names expected;
    for (const std::string& c : g.default_set) expected.push_back("allow-" + with_dashes(c));
    EXPECT_EQ(m.default_set->permissions, expected);
  }
  EXPECT_EQ(total, 163u);
}

TEST(BuiltinManifests, CommandsOutsideTheDefaultSetsExistButAreNotInThem) {
  auto manifests = builtin_manifests();
  struct {
    const char* manifest;
    const char* permission;
  } outside[] = {
      {"core:window", "allow-set-title"},        {"core:window", "allow-close"},
      {"core:window", "allow-create"},           {"core:webview", "allow-create-webview-window"},
      {"core:app", "allow-default-window-icon"},
  };
  for (const auto& o : outside) {
    const PermissionManifest& m = manifests.at(o.manifest);
    EXPECT_TRUE(m.permissions.count(o.permission)) << o.permission;
    const Names& set = m.default_set->permissions;
    EXPECT_EQ(std::find(set.begin(), set.end(), o.permission), set.end()) << o.permission;
  }
}

TEST(PermissionIds, DashesForUnderscores) {
  EXPECT_EQ(allow_permission_id("is_always_on_top"), "allow-is-always-on-top");
  EXPECT_EQ(deny_permission_id("emit_to"), "deny-emit-to");
}

}  // namespace
}  // namespace vx::acl
