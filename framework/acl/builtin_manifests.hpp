// The framework's permission manifests for its built-in command groups: the
// same data for every application built on this framework.
#pragma once

#include <array>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "framework/acl/manifest.hpp"

namespace vx::acl {

inline constexpr std::string_view kGroupApp = "app";
inline constexpr std::string_view kGroupEvent = "event";
inline constexpr std::string_view kGroupImage = "image";
inline constexpr std::string_view kGroupMenu = "menu";
inline constexpr std::string_view kGroupPath = "path";
inline constexpr std::string_view kGroupResources = "resources";
inline constexpr std::string_view kGroupTray = "tray";
inline constexpr std::string_view kGroupWebview = "webview";
inline constexpr std::string_view kGroupWindow = "window";

// Each group's commands: first those of its default set, in the set's order,
// then those a capability has to grant one by one.
inline constexpr std::array<std::string_view, 8> kAppDefaultCommands = {
    "version",           "name",
    "framework_version", "identifier",
    "bundle_type",       "register_listener",
    "remove_listener",   "supports_multiple_windows"};
inline constexpr std::array<std::string_view, 7> kAppOtherCommands = {
    "app_hide",         "app_show",         "set_app_theme", "set_dock_visibility", "default_window_icon",
    "list_data_stores", "remove_data_store"};

inline constexpr std::array<std::string_view, 4> kEventDefaultCommands = {"listen", "unlisten", "emit", "emit_to"};

inline constexpr std::array<std::string_view, 5> kImageDefaultCommands = {"new", "from_bytes", "from_path", "rgba",
                                                                          "size"};

inline constexpr std::array<std::string_view, 22> kMenuDefaultCommands = {"new",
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
                                                                          "set_icon"};

inline constexpr std::array<std::string_view, 8> kPathDefaultCommands = {
    "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"};

inline constexpr std::array<std::string_view, 1> kResourcesDefaultCommands = {"close"};

inline constexpr std::array<std::string_view, 12> kTrayDefaultCommands = {"new",
                                                                          "get_by_id",
                                                                          "remove_by_id",
                                                                          "set_icon",
                                                                          "set_menu",
                                                                          "set_tooltip",
                                                                          "set_title",
                                                                          "set_visible",
                                                                          "set_temp_dir_path",
                                                                          "set_icon_as_template",
                                                                          "set_icon_with_as_template",
                                                                          "set_show_menu_on_left_click"};

inline constexpr std::array<std::string_view, 4> kWebviewDefaultCommands = {"get_all_webviews", "webview_position",
                                                                            "webview_size", "internal_toggle_devtools"};
inline constexpr std::array<std::string_view, 14> kWebviewOtherCommands = {"create_webview",
                                                                           "create_webview_window",
                                                                           "webview_close",
                                                                           "webview_show",
                                                                           "webview_hide",
                                                                           "set_webview_position",
                                                                           "set_webview_size",
                                                                           "set_webview_zoom",
                                                                           "set_webview_focus",
                                                                           "reparent",
                                                                           "print",
                                                                           "set_webview_background_color",
                                                                           "set_webview_auto_resize",
                                                                           "clear_all_browsing_data"};

inline constexpr std::array<std::string_view, 28> kWindowDefaultCommands = {
    "get_all_windows",    "scale_factor",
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
    "scene_identifier",   "internal_toggle_maximize"};
inline constexpr std::array<std::string_view, 50> kWindowOtherCommands = {"create",
                                                                          "close",
                                                                          "destroy",
                                                                          "show",
                                                                          "hide",
                                                                          "set_position",
                                                                          "set_size",
                                                                          "set_min_size",
                                                                          "set_max_size",
                                                                          "set_size_constraints",
                                                                          "center",
                                                                          "maximize",
                                                                          "unmaximize",
                                                                          "toggle_maximize",
                                                                          "minimize",
                                                                          "unminimize",
                                                                          "set_focus",
                                                                          "set_fullscreen",
                                                                          "set_simple_fullscreen",
                                                                          "set_decorations",
                                                                          "set_shadow",
                                                                          "set_always_on_top",
                                                                          "set_always_on_bottom",
                                                                          "set_visible_on_all_workspaces",
                                                                          "set_cursor_grab",
                                                                          "set_cursor_visible",
                                                                          "set_cursor_icon",
                                                                          "set_cursor_position",
                                                                          "set_ignore_cursor_events",
                                                                          "set_icon",
                                                                          "set_title",
                                                                          "set_theme",
                                                                          "set_progress_bar",
                                                                          "set_badge_count",
                                                                          "set_badge_label",
                                                                          "set_overlay_icon",
                                                                          "start_dragging",
                                                                          "start_resize_dragging",
                                                                          "set_resizable",
                                                                          "set_maximizable",
                                                                          "set_minimizable",
                                                                          "set_closable",
                                                                          "set_enabled",
                                                                          "set_skip_taskbar",
                                                                          "set_content_protected",
                                                                          "request_user_attention",
                                                                          "set_effects",
                                                                          "set_focusable",
                                                                          "set_background_color",
                                                                          "set_title_bar_style"};

struct GroupCommands {
  std::string_view group;
  std::span<const std::string_view> default_set;
  std::span<const std::string_view> others;
};

// In the order the "core" default set lists the groups' default sets.
inline constexpr std::array<GroupCommands, 9> kBuiltinGroups = {{
    {kGroupPath, kPathDefaultCommands, {}},
    {kGroupEvent, kEventDefaultCommands, {}},
    {kGroupWindow, kWindowDefaultCommands, kWindowOtherCommands},
    {kGroupWebview, kWebviewDefaultCommands, kWebviewOtherCommands},
    {kGroupApp, kAppDefaultCommands, kAppOtherCommands},
    {kGroupImage, kImageDefaultCommands, {}},
    {kGroupResources, kResourcesDefaultCommands, {}},
    {kGroupMenu, kMenuDefaultCommands, {}},
    {kGroupTray, kTrayDefaultCommands, {}},
}};

inline constexpr std::string_view kCoreManifestName = "core";
inline constexpr std::string_view kDefaultSetName = "default";

// "allow-" / "deny-" + the command with every '_' turned into '-'.
std::string allow_permission_id(std::string_view command);
std::string deny_permission_id(std::string_view command);

// A manifest with an allow- and a deny- permission for every command; when
// `with_default_set`, its default set lists the allow- permissions of `default_set`.
PermissionManifest command_manifest(std::span<const std::string_view> default_set,
                                    std::span<const std::string_view> others, bool with_default_set);

// "core" and the nine "core:<group>" manifests, by name.
std::map<std::string, PermissionManifest> builtin_manifests();

}  // namespace vx::acl
