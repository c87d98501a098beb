// Menus and menu items as framework resources. The page edits a model; GTK
// widgets are built from it for each popup and for each window's menu bar,
// and bars are rebuilt whenever the model changes.
#include <algorithm>
#include <cctype>
#include <deque>
#include <unordered_set>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/events/emit.hpp"
#include "framework/groups/builtin.hpp"
#include "framework/groups/group_support.hpp"
#include "framework/groups/resources.hpp"

namespace vx::groups {
namespace {

// Sent to every listening page when an item is chosen; the payload is its id.
inline constexpr const char* kMenuEvent = "vx://menu-event";
// These three are keys for data stored on the window's own widget: the box around the web view,
// the current bar and the accelerator group. attach_bar() reads and writes them.
inline constexpr const char* kMenuBox = "vx-menu-box";
inline constexpr const char* kMenuBar = "vx-menu-bar";
inline constexpr const char* kAccelGroup = "vx-menu-accel";

// Menu is the one kind that cannot be an item of another node. Submenu is both an item and a
// container.
enum class Kind { Menu, MenuItem, Predefined, Submenu, Check, Icon };
constexpr std::array<std::pair<Kind, const char*>, 6> kKinds = {{{Kind::Menu, "Menu"},
                                                                 {Kind::MenuItem, "MenuItem"},
                                                                 {Kind::Predefined, "Predefined"},
                                                                 {Kind::Submenu, "Submenu"},
                                                                 {Kind::Check, "Check"},
                                                                 {Kind::Icon, "Icon"}}};

const char* kind_name(Kind k) {
  for (auto [kind, name] : kKinds) {
    if (kind == k) return name;
  }
  return "";
}

// None marks entries that do nothing when chosen. Separator, About and Services share it, which is
// why build_item() also compares the name.
enum class Action { None, Copy, Cut, Paste, SelectAll, Undo, Redo, Minimize, Maximize, Fullscreen, CloseWindow, Quit };

struct Predefined {
  const char* name;
  const char* text;
  Action action;
};
constexpr std::array<Predefined, 14> kPredefined = {{
    {"Separator", "", Action::None},
    {"Copy", "Copy", Action::Copy},
    {"Cut", "Cut", Action::Cut},
    {"Paste", "Paste", Action::Paste},
    {"SelectAll", "Select All", Action::SelectAll},
    {"Undo", "Undo", Action::Undo},
    {"Redo", "Redo", Action::Redo},
    {"Minimize", "Minimize", Action::Minimize},
    {"Maximize", "Maximize", Action::Maximize},
    {"Fullscreen", "Toggle Full Screen", Action::Fullscreen},
    {"CloseWindow", "Close Window", Action::CloseWindow},
    {"Quit", "Quit", Action::Quit},
    {"About", "About", Action::None},
    {"Services", "Services", Action::None},
}};

// Names match exactly, case included. The result points into a static table, so a node can keep it
// as a raw pointer; an unknown name gives null.
const Predefined* find_predefined(const std::string& name) {
  for (const auto& p : kPredefined) {
    if (name == p.name) return &p;
  }
  return nullptr;
}

// One entry of the page's model. Nodes are shared: the resource table, several containers and
// MenuState may hold the same one, and it lives until the last of them lets go. Widgets take a
// copy of its state when built and refer back to it weakly.
struct MenuNode : Resource {
  Kind kind = Kind::MenuItem;
  // Stays 0 until add_node() stores the number from the resource table.
  uint32_t rid = 0;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;  // as the page gave it
  // key and mods are the parsed form of accelerator; key 0 means there is none.
  guint key = 0;
  GdkModifierType mods = GdkModifierType(0);
  // Set for Kind::Predefined and null for the other kinds.
  const Predefined* predefined = nullptr;
  std::shared_ptr<ImageResource> icon;
  std::vector<std::shared_ptr<MenuNode>> items;  // Menu and Submenu

  bool container() const { return kind == Kind::Menu || kind == Kind::Submenu; }
  // Menus may share submenus, so walks visit each node once and never recurse:
  // a page's few calls must not cost the loop exponential time or its stack.
  bool contains(const MenuNode* other) const {
    // The walk looks at the items below this node and not at the node itself, so callers compare
    // identity separately. The seen set is what bounds the work: in 20 levels that each hold the
    // next one twice, a plain walk would take about a million steps (2^20), while this one expands
    // each level once.
    std::vector<const MenuNode*> todo{this};
    std::unordered_set<const MenuNode*> seen{this};
    while (!todo.empty()) {
      const MenuNode* n = todo.back();
      todo.pop_back();
      for (const auto& i : n->items) {
        if (i.get() == other) return true;
        if (seen.insert(i.get()).second) todo.push_back(i.get());
      }
    }
    return false;
  }
};

// What one menu's widgets may come to: shared submenus are built once per
// place they stand in, so the count and the depth are bounded.
inline constexpr int kMaxMenuDepth = 16;
// Counts the items of one whole bar or popup, nested ones included, not those of a single submenu.
inline constexpr int kMaxMenuWidgets = 4096;

// Holding the nodes here keeps a menu in use alive. There is no mutex, because the commands that
// reach this state are all carried to the loop thread. A window without an entry in window_menus
// shows app_menu.
struct MenuState {
  std::shared_ptr<MenuNode> app_menu;
  std::map<std::string, std::shared_ptr<MenuNode>> window_menus;
};

// Creates the state on first use and reads it back, so that the caller gets the instance the app
// holds.
std::shared_ptr<MenuState> menu_state(const AppHandle& app) {
  if (auto s = app.state<MenuState>()) return s;
  (void)app.manage(std::make_shared<MenuState>());
  return app.state<MenuState>();
}

// The [rid, id] pair given to the page for a new menu or item. node_at() reads the first element
// of such an array, so the pair can be passed back as it is.
Json handle_of(const MenuNode& n) { return Json::array({n.rid, n.id}); }
Json describe(const MenuNode& n) {
  return Json{{"rid", n.rid}, {"kind", kind_name(n.kind)}, {"id", n.id}, {"text", n.text}};
}

// "CmdOrCtrl+Shift+Q" (the page API's form) or GTK's own "<Control><Shift>q".
bool parse_accelerator(const std::string& text, guint* key, GdkModifierType* mods) {
  std::string gtk;
  if (text.find('<') != std::string::npos) {
    // Text with a '<' is taken as GTK's form and handed over untranslated.
    gtk = text;
  } else {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      // A '+' that stands first in its part is the key itself and not a separator: "Ctrl++" splits
      // into "Ctrl" and "+", and the latter is later renamed to "plus".
      if (text[i] == '+' && i > start) {
        parts.push_back(text.substr(start, i - start));
        start = i + 1;
      }
    }
    parts.push_back(text.substr(start));
    // All parts but the last are modifiers, in any order and letter case. "CmdOrCtrl+Shift+Q"
    // turns into "<Control><Shift>q". An unknown modifier refuses the whole text.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      std::string m = parts[i];
      std::transform(m.begin(), m.end(), m.begin(), [](unsigned char c) { return std::tolower(c); });
      if (m == "ctrl" || m == "control" || m == "cmdorctrl" || m == "commandorcontrol" || m == "cmd" || m == "command")
        gtk += "<Control>";
      else if (m == "shift")
        gtk += "<Shift>";
      else if (m == "alt" || m == "option")
        gtk += "<Alt>";
      else if (m == "super" || m == "meta")
        gtk += "<Super>";
      else
        return false;
    }
    // Unlike modifiers, key names in the table are case-sensitive. A single character is lowered,
    // since GTK names letter keys by their lower case, and other names such as "F5" go to GTK
    // unchanged.
    std::string k = parts.back();
    static const std::map<std::string, std::string> kKeyNames = {
        {"Enter", "Return"}, {"Esc", "Escape"},          {"Plus", "plus"},      {"+", "plus"},
        {"Space", "space"},  {"Backspace", "BackSpace"}, {"PageUp", "Page_Up"}, {"PageDown", "Page_Down"}};
    if (auto it = kKeyNames.find(k); it != kKeyNames.end())
      k = it->second;
    else if (k.size() == 1)
      k = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(k[0]))));
    gtk += k;
  }
  gtk_accelerator_parse(gtk.c_str(), key, mods);
  // gtk_accelerator_parse has no error return; a key of 0 is how it reports text it did not
  // understand.
  if (*key == 0) return false;
  // Window accelerators run before the focused widget sees the key: a plain
  // key would take what the user types in every window of the shell.
  const bool function_key = *key >= GDK_KEY_F1 && *key <= GDK_KEY_F24;
  // Shift does not count as enough: "Shift+A" is refused, while "Ctrl+A" and a bare "F5" are
  // accepted.
  return function_key || (*mods & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)) != 0;
}

// ---- building widgets

struct BuildContext {
  // app and window are weak because every activation stored in a widget copies this context.
  // Strong references would let an open menu or a bar keep the window or the application alive.
  AppHandle::Weak app;
  std::weak_ptr<WindowHandle::Impl> window;
  // Null for a popup, whose items then only display their accelerators.
  GtkAccelGroup* accel = nullptr;                                        // a window's menu bar binds its accelerators
  // A shared pointer, so that the contexts copied for nested submenus count down one common
  // number. depth is copied by value and so belongs to a single branch.
  std::shared_ptr<int> budget = std::make_shared<int>(kMaxMenuWidgets);  // widgets left to build
  int depth = 0;
};

// Allocated for each connected item in build_item() and owned by the signal closure, which calls
// free_activation() when it is released.
struct Activation {
  std::weak_ptr<MenuNode> node;
  BuildContext ctx;
};

void free_activation(gpointer d, GClosure*) { delete static_cast<Activation*>(d); }

void run_action(Action action, const std::shared_ptr<WindowHandle::Impl>& w, const AppHandle& app) {
  // Quit needs only the application, so it is handled before the window check and works after the
  // window has gone.
  if (action == Action::Quit) {
    (void)app.request_exit(0);
    return;
  }
  // The window may have closed between building the menu and choosing the item.
  if (!w || !w->window) return;
  GtkWindow* win = GTK_WINDOW(w->window);
  switch (action) {
    case Action::Copy:
      webkit_web_view_execute_editing_command(w->webview, WEBKIT_EDITING_COMMAND_COPY);
      break;
    case Action::Cut:
      webkit_web_view_execute_editing_command(w->webview, WEBKIT_EDITING_COMMAND_CUT);
      break;
    case Action::Paste:
      webkit_web_view_execute_editing_command(w->webview, WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case Action::SelectAll:
      webkit_web_view_execute_editing_command(w->webview, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case Action::Undo:
      webkit_web_view_execute_editing_command(w->webview, WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case Action::Redo:
      webkit_web_view_execute_editing_command(w->webview, WEBKIT_EDITING_COMMAND_REDO);
      break;
    case Action::Minimize:
      gtk_window_iconify(win);
      break;
    case Action::Maximize:
      // Maximize and Fullscreen are toggles: choosing them again restores the window.
      if (gtk_window_is_maximized(win))
        gtk_window_unmaximize(win);
      else
        gtk_window_maximize(win);
      break;
    case Action::Fullscreen: {
      // GTK 3 has no getter for full screen on a GtkWindow, so the state is read from the
      // GdkWindow. That is null before the window is realized, which counts as not full screen.
      GdkWindow* gw = gtk_widget_get_window(w->window);
      if (gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_FULLSCREEN))
        gtk_window_unfullscreen(win);
      else
        gtk_window_fullscreen(win);
      break;
    }
    case Action::CloseWindow:
      // This acts like the window manager's close button, so the window's delete-event handlers
      // still get their say.
      gtk_window_close(win);
      break;
    default:
      break;
  }
}

void on_activate(GtkMenuItem* item, gpointer d) {
  auto* a = static_cast<Activation*>(d);
  auto node = a->node.lock();
  auto app = a->ctx.app.lock();
  // Both are weak, so an item chosen after its node or the application is gone does nothing.
  if (!node || !app) return;
  // GTK has already toggled the widget when this handler runs. Copying the state back lets
  // is_checked and later builds agree with what the user sees.
  if (node->kind == Kind::Check) node->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
  // Predefined items carry out their action and send no menu event, even those whose action is
  // None.
  if (node->predefined) return run_action(node->predefined->action, a->ctx.window.lock(), *app);
  (void)emit(*app, kMenuEvent, Json(node->id));
}

void fill_shell(GtkMenuShell* shell, const MenuNode& menu, const BuildContext& ctx);

// Builds the widget for a node as it stands now; later edits do not reach it, which is why
// commands that change the model call refresh_bars(). The returned widget has a floating reference
// that gtk_menu_shell_append() takes over.
GtkWidget* build_item(const std::shared_ptr<MenuNode>& n, const BuildContext& ctx) {
  // A separator has neither label nor handler, so it leaves before both are set up.
  if (n->predefined && n->predefined->action == Action::None && std::string(n->predefined->name) == "Separator") {
    return gtk_separator_menu_item_new();
  }
  GtkWidget* item = nullptr;
  GtkWidget* label = gtk_accel_label_new(n->text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  if (n->kind == Kind::Check) {
    item = gtk_check_menu_item_new();
    // This has to come before the handler is connected below. gtk_check_menu_item_set_active
    // activates the item when the state changes, so a checked item would otherwise send its menu
    // event just by being built.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), n->checked);
    gtk_container_add(GTK_CONTAINER(item), label);
  } else if (n->kind == Kind::Icon) {
    item = gtk_menu_item_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    if (n->icon) {
      // The icon is forced into 16x16 whatever its proportions. The image widget holds its own
      // reference, so small may be released here.
      GObjectPtr<GdkPixbuf> small(gdk_pixbuf_scale_simple(n->icon->pixbuf.get(), 16, 16, GDK_INTERP_BILINEAR));
      gtk_container_add(GTK_CONTAINER(box), gtk_image_new_from_pixbuf(small.get()));
    }
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
  } else {
    item = gtk_menu_item_new();
    gtk_container_add(GTK_CONTAINER(item), label);
  }
  // The label draws the accelerator that is bound to the widget named here, which is the menu item
  // around it.
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  gtk_widget_set_sensitive(item, n->enabled);
  if (n->kind == Kind::Submenu) {
    GtkWidget* sub = gtk_menu_new();
    if (ctx.accel) gtk_menu_set_accel_group(GTK_MENU(sub), ctx.accel);
    // A copy, so that the deeper level applies to this submenu alone and not to the siblings that
    // follow it.
    BuildContext inner = ctx;
    ++inner.depth;
    fill_shell(GTK_MENU_SHELL(sub), *n, inner);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
  } else {
    // With a group the key is bound to the item and works while the menu is closed. In a popup the
    // key is only drawn beside the text.
    if (n->key) {
      if (ctx.accel)
        gtk_widget_add_accelerator(item, "activate", ctx.accel, n->key, n->mods, GTK_ACCEL_VISIBLE);
      else
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), n->key, n->mods);
    }
    // Submenu items get no handler, since choosing one merely opens it. The closure owns the
    // Activation from here on.
    g_signal_connect_data(item, "activate", G_CALLBACK(on_activate), new Activation{n, ctx}, free_activation,
                          GConnectFlags(0));
  }
  return item;
}

void fill_shell(GtkMenuShell* shell, const MenuNode& menu, const BuildContext& ctx) {
  // build_item() and this function call each other once per level, and this ends the recursion.
  // The top level has depth 0, so levels 0 to 15 are filled and a submenu at depth 16 opens empty.
  if (ctx.depth >= kMaxMenuDepth) return;
  for (const auto& child : menu.items) {
    // When the budget runs out the menu is cut short without an error. It is charged before
    // building the item, because building a submenu spends the same budget for its children.
    if (*ctx.budget <= 0) return;
    --*ctx.budget;
    gtk_menu_shell_append(shell, build_item(child, ctx));
  }
}

// Puts `menu` (or no bar, for null) above the window's web view.
void attach_bar(const std::shared_ptr<WindowHandle::Impl>& w, const std::shared_ptr<MenuNode>& menu,
                const AppHandle& app) {
  GObject* win = G_OBJECT(w->window);
  auto* box = static_cast<GtkWidget*>(g_object_get_data(win, kMenuBox));
  if (!box) {
    // A window that never had a bar keeps its web view as its direct child.
    if (!menu) return;
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(w->window));
    box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    if (view) {
      // Taking the view out of the window drops the window's reference, which may be the last one.
      // The extra reference keeps the view alive until the box holds it.
      g_object_ref(view);
      gtk_container_remove(GTK_CONTAINER(w->window), view);
      // Packed from the end and expanding, so the view fills what the bar at the start leaves
      // over.
      gtk_box_pack_end(GTK_BOX(box), view, TRUE, TRUE, 0);
      g_object_unref(view);
    }
    gtk_container_add(GTK_CONTAINER(w->window), box);
    gtk_widget_show(box);
    // The box stays when a bar is taken away, so the web view is moved at most once per window.
    g_object_set_data(win, kMenuBox, box);
  }
  // Destroying the old bar also releases its accelerators. The group outlives the bars, so a key
  // left behind would be bound twice after a rebuild.
  if (auto* old = static_cast<GtkWidget*>(g_object_get_data(win, kMenuBar))) gtk_widget_destroy(old);
  g_object_set_data(win, kMenuBar, nullptr);
  if (!menu) return;
  auto* accel = static_cast<GtkAccelGroup*>(g_object_get_data(win, kAccelGroup));
  if (!accel) {
    accel = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(w->window), accel);
    // The window's data takes over the reference from gtk_accel_group_new and drops it with the
    // window. Later bars find the group here and reuse it.
    g_object_set_data_full(win, kAccelGroup, accel, g_object_unref);
  }
  GtkWidget* bar = gtk_menu_bar_new();
  fill_shell(GTK_MENU_SHELL(bar), *menu, BuildContext{app.weak(), w, accel});
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(box), bar, 0);
  gtk_widget_show_all(bar);
  g_object_set_data(win, kMenuBar, bar);
}

// After any change: every window shows its own menu, else the app menu.
void refresh_bars(const Invoke& call) {
  // Bars are rebuilt whole in every window, without working out which of them show the changed
  // node. Because the walk reads the model, commands must change it before calling this.
  auto state = menu_state(*call.app);
  for (const auto& handle : windows(*call.app)) {
    const auto& w = WindowHandle::Impl::of(handle);
    if (!w->window) continue;
    auto own = state->window_menus.find(w->label);
    auto menu = own != state->window_menus.end() ? own->second : state->app_menu;
    // Without a menu, attach_bar() is needed only to take down a bar that is there.
    if (menu || g_object_get_data(G_OBJECT(w->window), kMenuBar)) attach_bar(w, menu, *call.app);
  }
}

// ---- arguments

Result<std::shared_ptr<MenuNode>> node_at(const Invoke& call, std::string_view key, const Json& v) {
  // Both 7 and [7, "Submenu"] name node 7; the elements after the first are not read. An empty
  // array is passed on whole and refused by u32_of() as not a number.
  const Json& rid_json = v.is_array() && !v.empty() ? v[0] : v;
  auto rid = u32_of(call, key, rid_json);
  if (!rid) return rid.error();
  return resources_of(*call.app)->get_as<MenuNode>(rid.value(), "menu item");
}

Result<std::shared_ptr<MenuNode>> node_arg(const Invoke& call, std::string_view key = "rid") {
  auto v = required(call, key);
  if (!v) return v.error();
  return node_at(call, key, *v.value());
}

Result<std::shared_ptr<MenuNode>> container_arg(const Invoke& call) {
  // Used by the commands that work on a list of items, so they can rely on the node being a Menu
  // or a Submenu.
  auto n = node_arg(call);
  if (!n) return n;
  if (!n.value()->container())
    return Error{"menu item " + std::to_string(n.value()->rid) + " is not a menu or a submenu"};
  return n;
}

// Items as the page API sends them: a list of items, each a rid or a
// [rid, kind] pair, or one such item alone.
Result<std::vector<std::shared_ptr<MenuNode>>> items_from(const Invoke& call, const MenuNode& into,
                                                          std::string_view key, const Json& v) {
  // A string in second place marks a single pair: [7, "Check"] is one item, while [7, 8] and [[7,
  // "Check"], [8, "Icon"]] are lists of two.
  bool one = !v.is_array() || (v.size() == 2 && v[1].is_string());
  std::vector<const Json*> list;
  if (one)
    list.push_back(&v);
  else
    for (const Json& j : v) list.push_back(&j);
  // Nodes are gathered here and inserted by the caller only once all have passed, so one bad item
  // leaves the menu as it was.
  std::vector<std::shared_ptr<MenuNode>> out;
  for (const Json* j : list) {
    auto n = node_at(call, key, *j);
    if (!n) return n.error();
    if (n.value()->kind == Kind::Menu) return Error{"a menu cannot be an item; use a submenu"};
    // Keeps the model free of cycles. If A holds B, adding A to B is refused because A contains B.
    // A cycle would be built over and over down to the depth limit, and its shared pointers would
    // never be freed.
    if (n.value().get() == &into || n.value()->contains(&into)) return Error{"a submenu cannot contain itself"};
    out.push_back(n.value());
  }
  return out;
}

Result<std::vector<std::shared_ptr<MenuNode>>> items_arg(const Invoke& call, const MenuNode& into,
                                                         std::string_view key) {
  auto v = required(call, key);
  if (!v) return v.error();
  return items_from(call, into, key, *v.value());
}

// Fills a node that is not registered yet, so a failure half-way leaves nothing to undo. Text and
// boolean options of the wrong type count as absent, but an accelerator that does not parse or a
// bad icon is an error. The null it returns only signals success.
Result<Json> set_options(const Invoke& call, MenuNode& n, const Json& o) {
  auto text_of = [&](const char* key) -> std::optional<std::string> {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::nullopt;
  };
  auto bool_of = [&](const char* key, bool fallback) {
    auto it = o.find(key);
    return it != o.end() && it->is_boolean() ? it->get<bool>() : fallback;
  };
  if (n.kind == Kind::Predefined) {
    auto item = o.find("item");
    // The item is either a name, such as "Copy", or an object whose first key is the name; the
    // value under that key is not read.
    std::string name = item == o.end()                       ? ""
                       : item->is_string()                   ? item->get<std::string>()
                       : item->is_object() && !item->empty() ? item->begin().key()
                                                             : "";
    n.predefined = find_predefined(name);
    if (!n.predefined) return Error{"unknown predefined menu item: " + (name.empty() ? std::string("(none)") : name)};
    // The built-in text goes in first, so that a "text" option below can replace it.
    n.text = n.predefined->text;
  }
  if (auto id = text_of("id")) n.id = *id;
  if (auto text = text_of("text")) n.text = *text;
  n.enabled = bool_of("enabled", true);
  n.checked = bool_of("checked", false);
  if (auto accel = text_of("accelerator")) {
    if (!parse_accelerator(*accel, &n.key, &n.mods)) return Error{"invalid accelerator: " + *accel};
    n.accelerator = accel;
  }
  if (auto it = o.find("icon"); it != o.end() && !it->is_null()) {
    auto rid = u32_of(call, "icon", *it);
    if (!rid) return rid.error();
    auto img = resources_of(*call.app)->get_as<ImageResource>(rid.value(), kImage);
    if (!img) return img.error();
    n.icon = img.value();
  }
  return Json(nullptr);
}

// The default id needs the rid, so it can be made only after the node is in the table: rid 7 gives
// "vx-menu-7". An id set from the options is kept. This does not check for room; menu_new and
// create_default do so beforehand.
uint32_t add_node(const Invoke& call, const std::shared_ptr<MenuNode>& n) {
  n->rid = resources_of(*call.app)->add(n);
  if (n->id.empty()) n->id = "vx-menu-" + std::to_string(n->rid);
  return n->rid;
}

// ---- commands

Result<Json> menu_new(const Invoke& call) {
  if (!resources_of(*call.app)->has_room()) return Error{ResourceTable::kFull};
  auto kind_text = args::text(call, "kind");
  if (!kind_text) return kind_text.error();
  auto n = std::make_shared<MenuNode>();
  bool known = false;
  for (auto [kind, name] : kKinds) {
    if (kind_text.value() == name) n->kind = kind, known = true;
  }
  if (!known) return Error{"unknown menu item kind: " + kind_text.value()};
  auto opts = args::lookup(call, "options");
  if (!opts) return opts.error();
  const Json* given = opts.value();
  // Absent and null both stand for no options; anything else that is not an object is refused.
  if (given && !given->is_null() && !given->is_object())
    return args::invalid_type(call.command, "options", *given, "a map");
  Json o = given && given->is_object() ? *given : Json::object();
  if (auto r = set_options(call, *n, o); !r) return r.error();
  // An "items" option is ignored for kinds that cannot hold items.
  if (n->container() && o.contains("items")) {
    auto items = items_from(call, *n, "items", o["items"]);
    if (!items) return items.error();
    n->items = std::move(items.value());
  }
  // Registration comes last, so a call that fails above leaves no resource behind.
  add_node(call, n);
  return handle_of(*n);
}

// Shared by append (no position), prepend (0) and insert (the page's position).
Result<Json> insert_items(const Invoke& call, std::optional<size_t> position) {
  auto menu = container_arg(call);
  if (!menu) return menu.error();
  auto items = items_arg(call, *menu.value(), "items");
  if (!items) return items.error();
  auto& list = menu.value()->items;
  // A position past the end is brought back to it: 9 in a menu of 3 items appends.
  size_t at = position ? std::min(*position, list.size()) : list.size();
  // The new items go in as one block in the order given, so prepending [a, b] to [c] gives [a, b,
  // c].
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), items.value().begin(), items.value().end());
  refresh_bars(call);
  return Json(nullptr);
}

Result<Json> insert(const Invoke& call) {
  auto pos = u32(call, "position");
  if (!pos) return pos.error();
  return insert_items(call, pos.value());
}

Result<Json> remove(const Invoke& call) {
  auto menu = container_arg(call);
  if (!menu) return menu.error();
  auto item = node_arg(call, "item");
  if (!item) return item.error();
  auto& list = menu.value()->items;
  // Compares the nodes themselves and not their ids. An item that stands in the menu more than
  // once loses only its first place.
  auto it = std::find(list.begin(), list.end(), item.value());
  if (it == list.end()) return Error{"the item is not in this menu"};
  list.erase(it);
  refresh_bars(call);
  return Json(nullptr);
}

Result<Json> remove_at(const Invoke& call) {
  auto menu = container_arg(call);
  if (!menu) return menu.error();
  auto pos = u32(call, "position");
  if (!pos) return pos.error();
  auto& list = menu.value()->items;
  // A position past the end is answered with null and changes nothing, whereas remove reports an
  // item it cannot find as an error.
  if (pos.value() >= list.size()) return Json(nullptr);
  // A copy of the shared pointer, which keeps the node alive for describe() after the list has let
  // go of it.
  auto removed = list[pos.value()];
  list.erase(list.begin() + pos.value());
  refresh_bars(call);
  return describe(*removed);
}

Result<Json> items(const Invoke& call) {
  auto menu = container_arg(call);
  if (!menu) return menu.error();
  Json out = Json::array();
  // Direct children only; a submenu is listed as one entry without its own items.
  for (const auto& i : menu.value()->items) out.push_back(describe(*i));
  return out;
}

// Breadth first, each node once: the nearest item with the id.
const MenuNode* find_id(const MenuNode& menu, const std::string& id) {
  std::deque<const MenuNode*> todo{&menu};
  std::unordered_set<const MenuNode*> seen{&menu};
  while (!todo.empty()) {
    const MenuNode* n = todo.front();
    todo.pop_front();
    for (const auto& i : n->items) {
      // The starting menu's own id is not compared, only those of the nodes below it.
      if (i->id == id) return i.get();
      if (seen.insert(i.get()).second) todo.push_back(i.get());
    }
  }
  return nullptr;
}

Result<Json> get(const Invoke& call) {
  auto menu = container_arg(call);
  if (!menu) return menu.error();
  auto id = args::text(call, "id");
  if (!id) return id.error();
  const MenuNode* found = find_id(*menu.value(), id.value());
  return found ? describe(*found) : Json(nullptr);
}

// Takes over the reference added by on_popup_done(), so the pointer stays valid until this runs
// even if the menu is destroyed in the meantime. G_SOURCE_REMOVE makes it run once.
gboolean destroy_later(gpointer widget) {
  gtk_widget_destroy(GTK_WIDGET(widget));
  g_object_unref(widget);
  return G_SOURCE_REMOVE;
}

// The chosen item activates after the menu hides, so it is freed a turn later.
void on_popup_done(GtkMenuShell* menu, gpointer) { g_idle_add(destroy_later, g_object_ref(menu)); }

Result<Json> popup(const Invoke& call) {
  auto menu = container_arg(call);
  if (!menu) return menu.error();
  auto w = target_window(call, "window");
  if (!w) return w.error();
  GdkWindow* gw = gtk_widget_get_window(w.value()->window);
  // The menu is placed relative to the GdkWindow, which does not exist until the window is
  // realized.
  if (!gw || !gtk_widget_get_mapped(w.value()->window)) return Error{"the window is not shown"};
  // The window's top left corner serves when the page gives no position and there is no pointer
  // device.
  GdkRectangle at{0, 0, 1, 1};
  auto pos = args::lookup(call, "at");
  if (!pos) return pos.error();
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gw));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (pos.value() && !pos.value()->is_null()) {
    const Json& p = *pos.value();
    auto x = p.is_object() ? p.find("x") : p.end();
    auto y = p.is_object() ? p.find("y") : p.end();
    // For a value that is not an object both iterators equal end(), and the tests stop there
    // before reading through them.
    if (x == p.end() || y == p.end() || !x->is_number() || !y->is_number()) {
      return args::invalid_type(call.command, "at", p, "a position {x, y}");
    }
    // Clamping comes before the cast, because converting a double outside int's range is undefined
    // behaviour.
    at.x = static_cast<int>(std::clamp(x->get<double>(), -1e6, 1e6));
    at.y = static_cast<int>(std::clamp(y->get<double>(), -1e6, 1e6));
  } else if (pointer) {
    gdk_window_get_device_position(gw, pointer, &at.x, &at.y, nullptr);
  }
  GtkWidget* m = gtk_menu_new();
  // Each popup is built anew from the model and so needs no refresh. The null group leaves its
  // accelerators unbound.
  fill_shell(GTK_MENU_SHELL(m), *menu.value(), BuildContext{call.app->weak(), w.value(), nullptr});
  gtk_menu_attach_to_widget(GTK_MENU(m), w.value()->window, nullptr);
  // Nothing here keeps track of the menu after popup returns, so this handler is what gets it
  // destroyed once it is dismissed.
  g_signal_connect(m, "deactivate", G_CALLBACK(on_popup_done), nullptr);
  gtk_widget_show_all(m);
  // Popups outside an input event need one to anchor their grab.
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  // gdk_event_free() releases the event's window, so the event must own a reference of its own.
  trigger->button.window = GDK_WINDOW(g_object_ref(gw));
  trigger->button.time = GDK_CURRENT_TIME;
  // Button 3 makes the event look like the right click that usually opens a context menu.
  trigger->button.button = 3;
  if (pointer) gdk_event_set_device(trigger, pointer);
  gtk_menu_popup_at_rect(GTK_MENU(m), gw, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
  // The answer goes out without waiting for a choice, which arrives later through on_activate().
  return Json(nullptr);
}

// Makes and registers a node in one step. The caller sees to it that the table has room.
std::shared_ptr<MenuNode> node(const Invoke& call, Kind kind, std::string text,
                               std::vector<std::shared_ptr<MenuNode>> items = {}) {
  auto n = std::make_shared<MenuNode>();
  n->kind = kind;
  n->text = std::move(text);
  n->items = std::move(items);
  add_node(call, n);
  return n;
}

std::shared_ptr<MenuNode> predefined(const Invoke& call, const char* name) {
  auto n = node(call, Kind::Predefined, "");
  // The result is used without a null check, so name has to be one of kPredefined; create_default
  // passes fixed names from that table.
  n->predefined = find_predefined(name);
  n->text = n->predefined->text;
  return n;
}

Result<Json> create_default(const Invoke& call) {
  // The default menu adds 19 resources: one menu, four submenus and 14 items. Room for 64 is asked
  // for up front, since node() does not check and the tree should not stop half-way.
  if (!resources_of(*call.app)->has_room(64)) return Error{ResourceTable::kFull};
  auto p = [&](const char* name) { return predefined(call, name); };
  auto menu =
      node(call, Kind::Menu, "",
           {node(call, Kind::Submenu, "File", {p("CloseWindow"), p("Quit")}),
            node(call, Kind::Submenu, "Edit",
                 {p("Undo"), p("Redo"), p("Separator"), p("Cut"), p("Copy"), p("Paste"), p("SelectAll")}),
            node(call, Kind::Submenu, "View", {p("Fullscreen")}),
            node(call, Kind::Submenu, "Window", {p("Minimize"), p("Maximize"), p("Separator"), p("CloseWindow")})});
  // The menu is only created here; it shows once the page installs it or pops it up.
  return handle_of(*menu);
}

// Stricter than container_arg(): a Submenu cannot serve as a menu bar.
Result<std::shared_ptr<MenuNode>> menu_arg(const Invoke& call) {
  auto n = node_arg(call);
  if (!n) return n;
  if (n.value()->kind != Kind::Menu) return Error{"menu item " + std::to_string(n.value()->rid) + " is not a menu"};
  return n;
}

Result<Json> previous(const std::shared_ptr<MenuNode>& old) { return old ? handle_of(*old) : Json(nullptr); }

Result<Json> set_as_app_menu(const Invoke& call) {
  auto menu = menu_arg(call);
  if (!menu) return menu.error();
  auto state = menu_state(*call.app);
  // The new menu is in place before refresh_bars() reads the state, and the one it replaced is
  // returned to the page, or null if there was none.
  auto old = std::exchange(state->app_menu, menu.value());
  refresh_bars(call);
  return previous(old);
}

Result<Json> set_as_window_menu(const Invoke& call) {
  auto menu = menu_arg(call);
  if (!menu) return menu.error();
  auto w = target_window(call, "window");
  if (!w) return w.error();
  auto state = menu_state(*call.app);
  // operator[] creates the slot, so it comes after the window and the menu are known to be good. A
  // null left in the map would hide the app menu from that window in refresh_bars().
  auto& slot = state->window_menus[w.value()->label];
  auto old = std::exchange(slot, menu.value());
  refresh_bars(call);
  return previous(old);
}

// Submenus pass, since they show a text in their parent.
Result<std::shared_ptr<MenuNode>> item_arg(const Invoke& call) {
  auto n = node_arg(call);
  if (!n) return n;
  if (n.value()->kind == Kind::Menu) return Error{"a menu has no text, state or accelerator of its own"};
  return n;
}

// Limits a command to one kind of node, as only Check items have a state to tick and only Icon
// items show a picture.
template <Kind K>
Result<std::shared_ptr<MenuNode>> kind_arg(const Invoke& call) {
  auto n = node_arg(call);
  if (!n) return n;
  if (n.value()->kind != K)
    return Error{"menu item " + std::to_string(n.value()->rid) + " is not a " + kind_name(K) + " item"};
  return n;
}

Result<Json> text(const Invoke& call) {
  auto n = item_arg(call);
  if (!n) return n.error();
  return Json(n.value()->text);
}

Result<Json> set_text(const Invoke& call) {
  auto n = item_arg(call);
  if (!n) return n.error();
  auto t = args::text(call, "text");
  if (!t) return t.error();
  n.value()->text = t.value();
  refresh_bars(call);
  return Json(nullptr);
}

Result<Json> is_enabled(const Invoke& call) {
  auto n = item_arg(call);
  if (!n) return n.error();
  return Json(n.value()->enabled);
}

Result<Json> set_enabled(const Invoke& call) {
  auto n = item_arg(call);
  if (!n) return n.error();
  auto on = boolean(call, "enabled");
  if (!on) return on.error();
  n.value()->enabled = on.value();
  refresh_bars(call);
  return Json(nullptr);
}

Result<Json> set_accelerator(const Invoke& call) {
  auto n = item_arg(call);
  if (!n) return n.error();
  auto accel = args::opt_text(call, "accelerator");
  if (!accel) return accel.error();
  // Parsed into locals first, so that a text that is refused leaves the old accelerator in force.
  // If none is given, key stays 0 and the accelerator is cleared.
  guint key = 0;
  GdkModifierType mods = GdkModifierType(0);
  if (accel.value() && !parse_accelerator(*accel.value(), &key, &mods))
    return Error{"invalid accelerator: " + *accel.value()};
  n.value()->accelerator = accel.value();
  n.value()->key = key;
  n.value()->mods = mods;
  refresh_bars(call);
  return Json(nullptr);
}

Result<Json> is_checked(const Invoke& call) {
  auto n = kind_arg<Kind::Check>(call);
  if (!n) return n.error();
  return Json(n.value()->checked);
}

Result<Json> set_checked(const Invoke& call) {
  auto n = kind_arg<Kind::Check>(call);
  if (!n) return n.error();
  auto on = boolean(call, "checked");
  if (!on) return on.error();
  // The rebuilt bars show the new state without a menu event, as build_item() connects its handler
  // after setting it.
  n.value()->checked = on.value();
  refresh_bars(call);
  return Json(nullptr);
}

Result<Json> set_icon(const Invoke& call) {
  auto n = kind_arg<Kind::Icon>(call);
  if (!n) return n.error();
  auto v = args::lookup(call, "icon");
  if (!v) return v.error();
  // An absent or null icon takes the current one away.
  if (!v.value() || v.value()->is_null()) {
    n.value()->icon = nullptr;
  } else {
    auto rid = u32_of(call, "icon", *v.value());
    if (!rid) return rid.error();
    auto img = resources_of(*call.app)->get_as<ImageResource>(rid.value(), kImage);
    if (!img) return img.error();
    n.value()->icon = img.value();
  }
  refresh_bars(call);
  return Json(nullptr);
}

}  // namespace

Group menu_group() {
  using Handler = Result<Json> (*)(const Invoke&);
  // Plain function pointers suffice, because the lambdas below capture nothing.
  const std::pair<const char*, Handler> handlers[] = {
      {"new", menu_new},
      {"append", [](const Invoke& c) { return insert_items(c, std::nullopt); }},
      {"prepend", [](const Invoke& c) { return insert_items(c, size_t{0}); }},
      {"insert", insert},
      {"remove", remove},
      {"remove_at", remove_at},
      {"items", items},
      {"get", get},
      {"popup", popup},
      {"create_default", create_default},
      {"set_as_app_menu", set_as_app_menu},
      {"set_as_window_menu", set_as_window_menu},
      {"text", text},
      {"set_text", set_text},
      {"is_enabled", is_enabled},
      {"set_enabled", set_enabled},
      {"set_accelerator", set_accelerator},
      // macOS notions: nothing to do elsewhere.
      {"set_as_windows_menu_for_nsapp", [](const Invoke&) -> Result<Json> { return Json(nullptr); }},
      {"set_as_help_menu_for_nsapp", [](const Invoke&) -> Result<Json> { return Json(nullptr); }},
      {"is_checked", is_checked},
      {"set_checked", set_checked},
      {"set_icon", set_icon},
  };
  Group g;
  g.name = "menu";
  // Wrapping every handler in on_loop keeps GTK, the nodes and MenuState on one thread, which is
  // why none of them is locked here.
  for (const auto& [name, fn] : handlers) g.commands.emplace(name, on_loop(answering(fn)));
  return g;
}

}  // namespace vx::groups
