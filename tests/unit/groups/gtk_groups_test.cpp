// The groups that touch GTK, called directly with real windows under Xvfb.
#include <thread>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/core/gobject_ptr.hpp"
#include "framework/groups/resources.hpp"
#include "framework/window/web_context.hpp"
#include "framework/window/window_impl.hpp"
#include "group_fixture.hpp"

namespace {

using vx::CommandResult;
using vx::Json;
using vx::test::call;
using vx::test::value_of;
using Win = std::shared_ptr<vx::WindowHandle::Impl>;

// One application serves the whole test binary. The static is built on first use, and since
// open_window gets its app from here, the web context exists before the first window is created. A
// window left open by one test would still belong to this app in the next, so the fixture destroys
// them.
vx::AppHandle& shared_app() {
  static vx::AppHandle app = [] {
    auto a = vx::test::make_app();
    vx::create_web_context(a);
    return a;
  }();
  return app;
}

// Builds a 640x480 window on a blank page through the framework's own create_window. A visible one
// is waited for until GTK has mapped it, so that later questions about size and position meet real
// values; a hidden one is not mapped and would make that wait time out.
Win open_window(const std::string& label, bool visible, const std::string& title = "groups test") {
  vx::WindowSettings s;
  s.label = label;
  s.url = vx::WebviewUrl::external("about:blank");
  s.title = title;
  s.width = 640;
  s.height = 480;
  s.visible = visible;
  auto built = vx::create_window(shared_app(), s);
  EXPECT_TRUE(built) << (built ? "" : built.error().text);
  // The tests work with the Impl rather than the handle because it exposes the GTK window and the
  // web view, whose state is compared with the answers.
  Win w = vx::WindowHandle::Impl::of(built.value());
  if (visible) {
    EXPECT_TRUE(vx::test::pump_until([&] { return gtk_widget_get_mapped(w->window); }));
  }
  // Drains what the creation has left in the queue, so that it does not run between a test's own
  // steps.
  vx::test::pump();
  return w;
}

// Owns the windows of one test. Those opened through window() are kept in `windows` and destroyed
// in TearDown, which lets the next test open its own "main" on the same shared app.
struct GtkGroups : ::testing::Test {
  vx::AppHandle app = shared_app();
  std::vector<Win> windows;

  Win window(const std::string& label, bool visible = true, const std::string& title = "groups test") {
    windows.push_back(open_window(label, visible, title));
    return windows.back();
  }
  void TearDown() override {
    for (auto& w : windows) {
      // The shared pointer keeps the Impl alive after a test has destroyed its window itself, as
      // WindowErrors does, so the widget pointer is checked before it is destroyed here.
      if (w->window) gtk_widget_destroy(w->window);
    }
    // Lets events that follow from the destruction run now instead of inside the next test.
    vx::test::pump();
  }
  // The counterpart of value_of for calls that must fail. On an unexpected success the JSON that
  // came back is printed with the failure.
  std::string error_of(const CommandResult& r) {
    EXPECT_TRUE(r.is_error()) << r.json().dump();
    return r.error_text();
  }
};

// ---- window

TEST_F(GtkGroups, WindowQueriesAnswerWhatGtkHolds) {
  // The Cyrillic title checks that non-ASCII text comes back from GTK unchanged. The second,
  // hidden window differs in title and visibility, so a handler that ignored `label` and answered
  // for the caller would be noticed.
  auto main = window("main", true, "Главное окно");
  auto hidden = window("hidden", false);
  auto g = vx::groups::window_group();
  // GTK counts in logical pixels while the expected answers are in device pixels, hence the factor
  // on sizes and positions: at a scale of 2, the 640x480 window must be answered as 1280x960.
  int s = gtk_widget_get_scale_factor(main->window);
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(main->window), &w, &h);
  // The table below has 640 and 480 written into it, so a window of another size ends the test
  // here, before a row of confusing mismatches.
  ASSERT_EQ(w, 640);

  // The calls all come from `main`. Without a `label` the answer is about the calling window, with
  // one it is about the window named.
  struct Case {
    const char* cmd;
    Json args;
    Json expected;
  } cases[] = {
      {"title", Json::object(), "Главное окно"},
      {"title", {{"label", "hidden"}}, "groups test"},
      {"inner_size", Json::object(), Json{{"width", 640 * s}, {"height", 480 * s}}},
      {"scale_factor", Json::object(), double(s)},
      {"is_visible", Json::object(), true},
      {"is_visible", {{"label", "hidden"}}, false},
      {"is_maximized", Json::object(), false},
      {"is_fullscreen", Json::object(), false},
      {"is_minimized", Json::object(), false},
      {"is_decorated", Json::object(), true},
      {"is_resizable", Json::object(), true},
      {"is_maximizable", Json::object(), true},
      {"is_minimizable", Json::object(), true},
      {"is_closable", Json::object(), true},
      {"is_enabled", Json::object(), true},
      {"is_always_on_top", Json::object(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_of(call(app, g, c.cmd, c.args, main)), c.expected) << c.cmd << " " << c.args.dump();
  }
  Json labels = value_of(call(app, g, "get_all_windows", {}, main));
  // The order of the labels is left open; the test asks just that both are present.
  EXPECT_NE(std::find(labels.begin(), labels.end(), "main"), labels.end()) << labels.dump();
  EXPECT_NE(std::find(labels.begin(), labels.end(), "hidden"), labels.end()) << labels.dump();

  // Without a window manager the window sits where X put it.
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(main->window), &ox, &oy);
  EXPECT_EQ(value_of(call(app, g, "inner_position", {}, main)), (Json{{"x", ox * s}, {"y", oy * s}}));
  Json outer = value_of(call(app, g, "outer_size", {}, main));
  // A frame around the content can only enlarge it, so the outer size is bounded from below and
  // the outer x from above. Exact values would depend on whether there are decorations.
  EXPECT_GE(outer["width"].get<int>(), 640 * s);
  EXPECT_GE(outer["height"].get<int>(), 480 * s);
  Json outer_pos = value_of(call(app, g, "outer_position", {}, main));
  EXPECT_LE(outer_pos["x"].get<int>(), ox * s);

  // The state is changed straight through GTK, past the framework, so a query that answered from
  // its own remembered copy would fail here.
  gtk_widget_set_sensitive(main->window, FALSE);
  EXPECT_EQ(value_of(call(app, g, "is_enabled", {}, main)), false);
  gtk_widget_set_sensitive(main->window, TRUE);
  gtk_window_set_decorated(GTK_WINDOW(hidden->window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(hidden->window), FALSE);
  EXPECT_EQ(value_of(call(app, g, "is_decorated", {{"label", "hidden"}}, main)), false);
  // Maximizability follows resizability: nothing but gtk_window_set_resizable was called to bring
  // this answer to false.
  EXPECT_EQ(value_of(call(app, g, "is_maximizable", {{"label", "hidden"}}, main)), false);
}

TEST_F(GtkGroups, WindowErrors) {
  auto main = window("main", true);
  auto g = vx::groups::window_group();
  struct Case {
    const char* cmd;
    Json args;
    // False makes the call without a calling window. With no `label` either, there is no window
    // the command could mean.
    bool from_window;
    std::string error;
  } cases[] = {
      {"title", {{"label", "nowhere"}}, true, "window not found"},
      {"title", Json::object(), false, "current webview is not a WebviewWindow"},
      {"title",
       {{"label", 7}},
       true,
       "invalid args `label` for command `plugin:window|title`: invalid type: integer `7`, expected a string"},
      {"monitor_from_point",
       {{"x", 1}},
       true,
       "invalid args `y` for command `plugin:window|monitor_from_point`: command plugin:window|monitor_from_point "
       "missing required key y"},
      {"activity_name", Json::object(), true, "unsupported on this platform"},
      {"scene_identifier", Json::object(), true, "unsupported on this platform"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(call(app, g, c.cmd, c.args, c.from_window ? main : nullptr)), c.error) << c.cmd;
  }
  // A window already closed is gone for its own page too.
  auto gone = window("gone", true);
  // `gone` and the fixture still hold the Impl, so the call below is made on behalf of a live
  // object whose widget no longer exists.
  gtk_widget_destroy(gone->window);
  vx::test::pump();
  EXPECT_EQ(error_of(call(app, g, "title", {}, gone)), "window not found");
}

TEST_F(GtkGroups, MaximizeToggleFlipsGtkState) {
  // An unmapped window takes the state at once (there is no window manager
  // to act on a mapped one).
  auto w = window("toggled", false);
  // Realizing creates the GDK window without mapping it. GTK learns from that window's state
  // events whether it is maximized, so without this step the waits below would have nothing to
  // see.
  gtk_widget_realize(w->window);
  auto g = vx::groups::window_group();
  ASSERT_FALSE(gtk_window_is_maximized(GTK_WINDOW(w->window)));
  GtkWindow* win = GTK_WINDOW(w->window);
  EXPECT_EQ(value_of(call(app, g, "internal_toggle_maximize", {}, w)), nullptr);
  // The new state arrives as an event. It is waited for before the second toggle, which could
  // otherwise still find the old state and maximize once more instead of restoring.
  EXPECT_TRUE(vx::test::pump_until([&] { return gtk_window_is_maximized(win); }));
  EXPECT_EQ(value_of(call(app, g, "is_maximized", {}, w)), true);
  EXPECT_EQ(value_of(call(app, g, "internal_toggle_maximize", {}, w)), nullptr);
  EXPECT_TRUE(vx::test::pump_until([&] { return !gtk_window_is_maximized(win); }));
  EXPECT_EQ(value_of(call(app, g, "is_maximized", {}, w)), false);
  // A window that cannot be resized is not maximized.
  gtk_window_set_resizable(win, FALSE);
  EXPECT_EQ(value_of(call(app, g, "internal_toggle_maximize", {}, w)), nullptr);
  // No change is expected, so there is no condition to wait for; the drain gives a wrongly queued
  // change the chance to show before the check.
  vx::test::pump();
  EXPECT_FALSE(gtk_window_is_maximized(win));
}

TEST_F(GtkGroups, MonitorsCursorAndTheme) {
  auto main = window("main", true);
  auto g = vx::groups::window_group();
  Json monitors = value_of(call(app, g, "available_monitors", {}, main));
  // An assertion that ends the test, because the first element is used right after it.
  ASSERT_EQ(monitors.size(), 1u) << monitors.dump();
  const Json& m = monitors[0];
  // The Xvfb screen of with-xvfb.sh.
  EXPECT_EQ(m["size"], (Json{{"width", 1280}, {"height", 1024}}));
  EXPECT_EQ(m["position"], (Json{{"x", 0}, {"y", 0}}));
  EXPECT_EQ(m["scaleFactor"], 1);
  EXPECT_TRUE(m["workArea"].contains("size"));
  EXPECT_EQ(value_of(call(app, g, "primary_monitor", {}, main)), m);
  EXPECT_EQ(value_of(call(app, g, "current_monitor", {}, main)), m);
  // The right edge lies outside the monitor: with x starting at 0 and a width of 1280, column 1279
  // is the last one inside, while 1280 and -1 belong to no monitor and give null. The 10.5 shows
  // that fractional coordinates are accepted.
  EXPECT_EQ(value_of(call(app, g, "monitor_from_point", {{"x", 1279}, {"y", 10.5}}, main)), m);
  EXPECT_EQ(value_of(call(app, g, "monitor_from_point", {{"x", 1280}, {"y", 10}}, main)), nullptr);
  EXPECT_EQ(value_of(call(app, g, "monitor_from_point", {{"x", -1}, {"y", 10}}, main)), nullptr);

  // The pointer's place is read from GDK because the test does not move it and so cannot know it.
  // No scale factor is applied to the comparison, since the monitor is expected above to have a
  // factor of 1.
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  int px = 0, py = 0;
  gdk_device_get_position(pointer, nullptr, &px, &py);
  EXPECT_EQ(value_of(call(app, g, "cursor_position", {}, main)), (Json{{"x", px}, {"y", py}}));

  GtkSettings* settings = gtk_widget_get_settings(main->window);
  // The answer follows this GTK preference, tried in both directions. The settings object is
  // shared with the app's other windows, and ending on FALSE leaves them with the light variant.
  g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  EXPECT_EQ(value_of(call(app, g, "theme", {}, main)), "dark");
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  EXPECT_EQ(value_of(call(app, g, "theme", {}, main)), "light");
}

// Calls a handler from a second thread, which the `call` helper does not do. GTK may be used from
// the loop's thread only, so the handler has to pass the work on through the app's loop queue, and
// the answer must be given there too.
TEST_F(GtkGroups, CallsFromAnotherThreadRunOnTheLoop) {
  auto main = window("main", true, "from a thread");
  auto g = vx::groups::window_group();
  auto answer = std::make_shared<std::optional<CommandResult>>();
  std::thread::id ran_on;
  // The test's own thread pumps the main context, so it stands in for the loop thread.
  auto loop_thread = std::this_thread::get_id();
  std::thread caller([&] {
    vx::Invoke invoke{"plugin:window|title", vx::Payload{Json::object()}, std::make_shared<vx::WindowHandle>(main),
                      std::make_shared<vx::AppHandle>(app),
                      vx::ipc::make_resolver(app.loop_queue(), [&, answer](const CommandResult& r) {
                        // Recorded before the answer is stored, as a stored answer is what ends
                        // the wait below.
                        ran_on = std::this_thread::get_id();
                        *answer = r;
                      })};
    g.commands.at("title")(std::move(invoke));
  });
  // Nobody pumps the loop during the join. A handler that blocked until its answer was there would
  // hang at this point, so this also checks that it returns at once.
  caller.join();
  ASSERT_TRUE(vx::test::pump_until([&] { return answer->has_value(); }));
  EXPECT_EQ((*answer)->json(), "from a thread");
  EXPECT_EQ(ran_on, loop_thread);
}

// ---- webview

TEST_F(GtkGroups, WebviewQueriesAndDevtools) {
  auto main = window("main", true);
  auto g = vx::groups::webview_group();
  Json all = value_of(call(app, g, "get_all_webviews", {}, main));
  // Each entry carries the web view's label and that of its window, which are the same here.
  EXPECT_NE(std::find(all.begin(), all.end(), Json{{"label", "main"}, {"windowLabel", "main"}}), all.end())
      << all.dump();
  // Without a menu bar the web view starts in the window's top left corner. The window menu test
  // relies on the contrast, expecting a y above 0 once there is a bar.
  EXPECT_EQ(value_of(call(app, g, "webview_position", {}, main)), (Json{{"x", 0}, {"y", 0}}));
  GtkWidget* view = GTK_WIDGET(main->webview);
  EXPECT_EQ(value_of(call(app, g, "webview_size", {}, main)),
            (Json{{"width", gtk_widget_get_allocated_width(view)}, {"height", gtk_widget_get_allocated_height(view)}}));
  EXPECT_EQ(gtk_widget_get_allocated_width(view), 640);

  WebKitSettings* settings = webkit_web_view_get_settings(main->webview);
  // The toggle has to switch the developer extras on by itself; if they were on already, the
  // checks after it would prove nothing.
  ASSERT_FALSE(webkit_settings_get_enable_developer_extras(settings));
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(main->webview);
  bool closed = false;
  // The swapped connection passes the user data, here the address of `closed`, as the first
  // argument. The unary plus turns the lambda into a plain function pointer, which G_CALLBACK
  // needs; that is why the flag arrives as a parameter and not as a capture.
  gulong id = g_signal_connect_swapped(inspector, "closed", G_CALLBACK(+[](bool* flag) { *flag = true; }), &closed);
  EXPECT_EQ(value_of(call(app, g, "internal_toggle_devtools", {}, main)), nullptr);
  EXPECT_TRUE(webkit_settings_get_enable_developer_extras(settings));
  // The inspector opens asynchronously and has a web view of its own once it is there. The second
  // toggle waits for this, so that it meets an open inspector and closes it.
  EXPECT_TRUE(vx::test::pump_until([&] { return webkit_web_inspector_get_web_view(inspector) != nullptr; }));
  EXPECT_EQ(value_of(call(app, g, "internal_toggle_devtools", {}, main)), nullptr);
  EXPECT_TRUE(vx::test::pump_until([&] { return closed; }));
  // Closed again, the window's context menu offers no inspector.
  EXPECT_FALSE(webkit_settings_get_enable_developer_extras(settings));
  // The handler holds the address of a local variable, so it must be gone before the test returns;
  // a later "closed" signal would write into a dead stack frame.
  g_signal_handler_disconnect(inspector, id);
  EXPECT_EQ(error_of(call(app, g, "webview_size", {{"label", "nowhere"}}, main)), "window not found");
}

// ---- app

TEST_F(GtkGroups, AppIdentityAndListeners) {
  auto main = window("main", true);
  auto g = vx::groups::app_group();
  struct Case {
    const char* cmd;
    Json expected;
  } cases[] = {
      {"version", "2.3.4"},
      {"name", "vx-groups-test"},
      {"identifier", "example.vx.groups"},
      {"framework_version", vx::groups::kFrameworkVersion},
      {"bundle_type", nullptr},
      {"supports_multiple_windows", true},
  };
  for (const auto& c : cases) EXPECT_EQ(value_of(call(app, g, c.cmd, {}, main)), c.expected) << c.cmd;

  // The `handler` given on registration is the `id` used for removal: 4 is registered, removed
  // once with success, and the second removal finds nothing and reports an error.
  EXPECT_EQ(value_of(call(app, g, "register_listener", {{"event", "back-button"}, {"handler", 4}}, main)), nullptr);
  EXPECT_EQ(value_of(call(app, g, "remove_listener", {{"event", "back-button"}, {"id", 4}}, main)), nullptr);
  EXPECT_EQ(error_of(call(app, g, "remove_listener", {{"event", "back-button"}, {"id", 4}}, main)),
            "listener 4 for event back-button not found");
  EXPECT_EQ(error_of(call(app, g, "register_listener", {{"event", "bad name!"}, {"handler", 1}}, main)),
            "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  EXPECT_EQ(error_of(call(app, g, "register_listener", {{"event", "x"}}, main)),
            "invalid args `handler` for command `plugin:app|register_listener`: command plugin:app|register_listener "
            "missing required key handler");
}

// ---- image and resources

std::vector<uint8_t> encode_png(const std::vector<uint8_t>& pixels, int w, int h, bool alpha) {
  int channels = alpha ? 4 : 3;
  vx::GBytesPtr bytes(g_bytes_new(pixels.data(), pixels.size()));
  // The row stride is exactly w * channels, so the pixels must be packed without padding: a 3x2
  // RGBA picture has rows of 12 bytes and 24 bytes in all.
  vx::GObjectPtr<GdkPixbuf> p(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, alpha, 8, w, h, w * channels));
  gchar* buf = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(p.get(), &buf, &size, "png", nullptr, nullptr));
  // GdkPixbuf allocated the buffer for the caller, so the bytes are copied out and the buffer is
  // released with g_free.
  std::vector<uint8_t> out(buf, buf + size);
  g_free(buf);
  return out;
}

TEST_F(GtkGroups, ImagesAreResources) {
  auto main = window("main", true);
  auto image = vx::groups::image_group();
  auto resources = vx::groups::resources_group();
  // Six pixels of four bytes for a 3x2 picture. The alpha values differ (255, 128, 0, 40, 80, 4),
  // and the third pixel is blue although fully transparent, so a conversion that dropped alpha or
  // multiplied the colours by it would change the bytes.
  const std::vector<uint8_t> rgba = {255, 0,  0,  255, 0,  255, 0,  128, 0, 0, 255, 0,
                                     10,  20, 30, 40,  50, 60,  70, 80,  1, 2, 3,   4};

  Json rid = value_of(call(app, image, "new", {{"rgba", rgba}, {"width", 3}, {"height", 2}}, main));
  ASSERT_TRUE(rid.is_number_unsigned());
  EXPECT_EQ(value_of(call(app, image, "size", {{"rid", rid}}, main)), (Json{{"width", 3}, {"height", 2}}));
  EXPECT_EQ(value_of(call(app, image, "rgba", {{"rid", rid}}, main)), Json(rgba));

  // Encoded bytes decode to the same pixels; an RGB file gains opaque alpha.
  Json png = value_of(call(app, image, "from_bytes", {{"bytes", encode_png(rgba, 3, 2, true)}}, main));
  EXPECT_EQ(value_of(call(app, image, "rgba", {{"rid", png}}, main)), Json(rgba));
  std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6};
  Json opaque = value_of(call(app, image, "from_bytes", {{"bytes", encode_png(rgb, 2, 1, false)}}, main));
  EXPECT_EQ(value_of(call(app, image, "rgba", {{"rid", opaque}}, main)), (Json{1, 2, 3, 255, 4, 5, 6, 255}));

  // The directory exists already, since private_home creates `tmp` inside the temporary home.
  std::string path = vx::test::private_home() + "/tmp/picture.png";
  auto file = encode_png(rgba, 3, 2, true);
  ASSERT_TRUE(
      g_file_set_contents(path.c_str(), reinterpret_cast<const char*>(file.data()), gssize(file.size()), nullptr));
  Json from_file = value_of(call(app, image, "from_path", {{"path", path}}, main));
  EXPECT_EQ(value_of(call(app, image, "size", {{"rid", from_file}}, main)), (Json{{"width", 3}, {"height", 2}}));

  // Closing ends the life of the id: the image group no longer finds it, and a second close is an
  // error instead of passing silently.
  EXPECT_EQ(value_of(call(app, resources, "close", {{"rid", rid}}, main)), nullptr);
  EXPECT_EQ(error_of(call(app, image, "size", {{"rid", rid}}, main)), "image with id " + rid.dump() + " not found");
  EXPECT_EQ(error_of(call(app, resources, "close", {{"rid", rid}}, main)),
            "resource with id " + rid.dump() + " not found");
}

// Computes the CRC-32 that PNG puts after a chunk, one bit at a time: the register starts as all
// ones, takes in a byte at its low end, is shifted eight times, and is inverted at the end.
uint32_t crc32(const std::string& data) {
  uint32_t c = 0xffffffffu;
  // Read as unsigned, since a negative char would be sign-extended and would disturb the upper 24
  // bits of the register.
  for (unsigned char b : data) {
    c ^= b;
    // `0u - (c & 1u)` is a mask: all ones if the bit about to be shifted out is 1, otherwise zero.
    // The polynomial is thus mixed in for a 1 and left out for a 0, without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// The start of a PNG file (its header and a cut IDAT) that announces a picture of `w` x `h` pixels.
std::vector<uint8_t> png_header(uint32_t w, uint32_t h) {
  // PNG stores integers with the highest byte first: 10000 is 0x2710 and becomes the bytes 00 00
  // 27 10.
  auto be = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  // The explicit length of 5 keeps the zero bytes of the literal, which would otherwise end at the
  // first of them. The leading 8 and 6 stand for eight bits per channel and RGBA.
  std::string ihdr = "IHDR" + be(w) + be(h) + std::string("\x08\x06\x00\x00\x00", 5);
  // 13 counts the data of IHDR alone (4 + 4 + 5), while the checksum covers the chunk's type as
  // well, hence crc32 over the whole `ihdr`. IDAT announces 64 bytes but 16 follow, so a decoder
  // can learn the size of the picture and not its pixels.
  std::string file =
      std::string("\x89PNG\r\n\x1a\n", 8) + be(13) + ihdr + be(crc32(ihdr)) + be(64) + "IDAT" + std::string(16, '\0');
  return std::vector<uint8_t>(file.begin(), file.end());
}

// A page that never closes what it makes meets a bound, not the end of memory.
TEST_F(GtkGroups, ResourcesAreBounded) {
  auto main = window("main", true);
  auto image = vx::groups::image_group();
  auto resources = vx::groups::resources_group();
  const Json pixel = {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}};
  std::vector<Json> made;
  // Makes one-pixel images until the table refuses. The bound itself is not written down here,
  // just that the refusal carries the table's own message.
  for (;;) {
    auto r = call(app, image, "new", pixel, main);
    if (r.is_error()) {
      EXPECT_EQ(error_of(r), vx::groups::ResourceTable::kFull);
      break;
    }
    made.push_back(r.json());
    // Without a limit the loop would not end by itself, so passing 20000 images counts as a
    // failure.
    ASSERT_LE(made.size(), 20000u) << "no bound";
  }
  ASSERT_FALSE(made.empty());
  // The bound is on what is open at the same time, not on how many were made: closing one image
  // must make room for exactly the next call.
  EXPECT_EQ(value_of(call(app, resources, "close", {{"rid", made.back()}}, main)), nullptr);
  // The closed id is overwritten by the new one, so `made` again lists just open images for the
  // cleanup.
  made.back() = value_of(call(app, image, "new", pixel, main));
  EXPECT_TRUE(made.back().is_number_unsigned());
  // The app lives on after this test, so the images are closed here instead of leaving a full
  // table behind.
  for (const Json& rid : made) (void)call(app, resources, "close", {{"rid", rid}}, main);
}

TEST_F(GtkGroups, ImageErrors) {
  auto main = window("main", true);
  auto image = vx::groups::image_group();
  // Some rows pin the order of the checks. A 4096x4096 picture with no data must be refused for
  // its size, not for the missing bytes as the 1x1 picture with three bytes is, so the size limit
  // comes before the comparison of lengths.
  struct Case {
    const char* cmd;
    Json args;
    // Just the beginning is compared, because for some failures text from the decoder or the
    // system follows the prefix.
    std::string error_start;
  } cases[] = {
      {"new", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}, "the RGBA data is 3 bytes; a 1x1 image needs 4"},
      {"new", {{"rgba", Json::array()}, {"width", 0}, {"height", 1}}, "image width and height must be at least 1"},
      {"new",
       {{"rgba", {256, 0, 0, 0}}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `plugin:image|new`: invalid value: integer `256`, expected u8"},
      {"from_bytes", {{"bytes", {1, 2, 3, 4}}}, "failed to decode the image: "},
      {"from_bytes", {{"bytes", Json::array()}}, "failed to decode the image: "},
      {"from_bytes", {{"bytes", png_header(10000, 10000)}}, "the image is too large"},
      {"from_path", {{"path", "/nonexistent/x.png"}}, "failed to read the image: "},
      // Not regular files: a device, a directory, a path cut by a NUL.
      {"from_path", {{"path", "/dev/zero"}}, "failed to read the image: not a readable image file"},
      {"from_path", {{"path", "/tmp"}}, "failed to read the image: not a readable image file"},
      {"from_path",
       {{"path", std::string("/etc/hostname\0.png", 18)}},
       "failed to read the image: not a readable image file"},
      {"new", {{"rgba", Json::array()}, {"width", 4096}, {"height", 4096}}, "the image is too large"},
      {"rgba", {{"rid", 999999}}, "image with id 999999 not found"},
      {"size",
       {{"rid", -1}},
       "invalid args `rid` for command `plugin:image|size`: invalid type: integer `-1`, expected u32"},
  };
  for (const auto& c : cases) {
    std::string e = error_of(call(app, image, c.cmd, c.args, main));
    // If the message is shorter than the expected start, substr returns all of it and the
    // comparison fails without an exception.
    EXPECT_EQ(e.substr(0, c.error_start.size()), c.error_start) << c.cmd << ": " << e;
  }
}

// ---- menu

struct Menus : GtkGroups {
  vx::groups::Group menu = vx::groups::menu_group();
  Win main;
  // Replaces the empty SetUp of the base; closing the window stays with GtkGroups::TearDown, as it
  // is opened through window().
  void SetUp() override { main = window("main", true); }
  // Creates a menu object and returns what `new` answers, a pair of the form [rid, id]. The tests
  // pass the whole pair on as an item or as `rid`, and take its first element where the bare
  // number is needed, as in error texts.
  Json make(const char* kind, Json options = Json::object()) {
    return value_of(call(app, menu, "new", {{"kind", kind}, {"options", options}}, main));
  }
  Json ask(const char* cmd, Json args) { return value_of(call(app, menu, cmd, args, main)); }
  // Reads the texts from the model through the `items` command, in menu order. A separator has an
  // empty text here, whereas labels_of shows it as "---".
  std::vector<std::string> texts(const Json& rid) {
    std::vector<std::string> out;
    for (const auto& i : ask("items", {{"rid", rid}})) out.push_back(i["text"].get<std::string>());
    return out;
  }
};

// The labels of a menu shell's items, as GTK shows them.
std::vector<std::string> labels_of(GtkWidget* shell) {
  // Walks the real widgets, so a difference between the model and what was built from it becomes
  // visible. An item without a recognizable label gives "?" and fails the comparison instead of
  // crashing the test.
  std::vector<std::string> out;
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* l = children; l; l = l->next) {
    GtkWidget* item = GTK_WIDGET(l->data);
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      out.push_back("---");
      continue;
    }
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    // An item may hold a box in place of a bare label. The last part is then taken as the label,
    // which passes over an icon placed before it.
    if (GTK_IS_BOX(child)) {
      GList* parts = gtk_container_get_children(GTK_CONTAINER(child));
      child = GTK_WIDGET(g_list_last(parts)->data);
      g_list_free(parts);
    }
    out.push_back(GTK_IS_LABEL(child) ? gtk_label_get_text(GTK_LABEL(child)) : "?");
  }
  // GTK hands over the list but not the widgets in it, so the links are freed and the widgets left
  // alone.
  g_list_free(children);
  return out;
}

// Finds the menu bar as the first child of the box directly inside the window, since a GTK window
// can hold just one child itself. Without such a box the answer is null, which callers check
// before they read labels.
GtkWidget* menu_bar_of(const Win& w) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->window));
  if (!GTK_IS_BOX(child)) return nullptr;
  GList* parts = gtk_container_get_children(GTK_CONTAINER(child));
  GtkWidget* first = parts ? GTK_WIDGET(parts->data) : nullptr;
  g_list_free(parts);
  // The type check is false for a null pointer, so an empty box gives null as well.
  return GTK_IS_MENU_BAR(first) ? first : nullptr;
}

using Strings = std::vector<std::string>;

TEST_F(Menus, ItemsKeepTheirOrder) {
  Json a = make("MenuItem", {{"id", "a"}, {"text", "Alpha"}});
  Json b = make("MenuItem", {{"id", "b"}, {"text", "Beta"}});
  Json c = make("Check", {{"id", "c"}, {"text", "Gamma"}, {"checked", true}});
  Json sep = make("Predefined", {{"item", "Separator"}});
  // `c` goes into this submenu and later into the menu itself: one item may stand in two places.
  Json sub = make("Submenu", {{"id", "sub"}, {"text", "More"}, {"items", {c}}});
  Json m = make("Menu", {{"items", {a}}});
  EXPECT_EQ(a, (Json{a[0], "a"}));

  ask("append", {{"rid", m}, {"items", {sub, sep}}});
  // A single item may be passed without a list around it.
  ask("prepend", {{"rid", m}, {"items", b}});
  // Positions count from 0. The menu is Beta, Alpha, More, separator at this moment, so position 2
  // puts Gamma in front of More.
  ask("insert", {{"rid", m}, {"items", {c}}, {"position", 2}});
  EXPECT_EQ(texts(m), (Strings{"Beta", "Alpha", "Gamma", "More", ""}));
  EXPECT_EQ(ask("items", {{"rid", m}})[3],
            (Json{{"rid", sub[0]}, {"kind", "Submenu"}, {"id", "sub"}, {"text", "More"}}));

  // Takes Gamma out of the menu itself and leaves it in the submenu, where the lookup by id at the
  // end still finds it. A position past the end answers null and is no error.
  EXPECT_EQ(ask("remove_at", {{"rid", m}, {"position", 2}})["id"], "c");
  EXPECT_EQ(ask("remove_at", {{"rid", m}, {"position", 9}}), nullptr);
  ask("remove", {{"rid", m}, {"item", b}});
  EXPECT_EQ(texts(m), (Strings{"Alpha", "More", ""}));
  EXPECT_EQ(error_of(call(app, menu, "remove", {{"rid", m}, {"item", b}}, main)), "the item is not in this menu");

  // get finds items inside submenus too.
  EXPECT_EQ(ask("get", {{"rid", m}, {"id", "c"}})["text"], "Gamma");
  EXPECT_EQ(ask("get", {{"rid", m}, {"id", "zzz"}}), nullptr);
}

TEST_F(Menus, ItemState) {
  Json item = make("MenuItem", {{"text", "Open"}, {"enabled", false}});
  Json check = make("Check", {{"text", "Wrap"}});
  // An item made without an id gets one derived from its rid: rid 7 would give "vx-menu-7".
  EXPECT_EQ(item[1], "vx-menu-" + item[0].dump());
  EXPECT_EQ(ask("text", {{"rid", item}}), "Open");
  ask("set_text", {{"rid", item}, {"text", "Öffnen"}});
  EXPECT_EQ(ask("text", {{"rid", item}}), "Öffnen");
  EXPECT_EQ(ask("is_enabled", {{"rid", item}}), false);
  ask("set_enabled", {{"rid", item}, {"enabled", true}});
  EXPECT_EQ(ask("is_enabled", {{"rid", item}}), true);
  EXPECT_EQ(ask("is_checked", {{"rid", check}}), false);
  ask("set_checked", {{"rid", check}, {"checked", true}});
  EXPECT_EQ(ask("is_checked", {{"rid", check}}), true);
  EXPECT_EQ(ask("set_accelerator", {{"rid", item}, {"accelerator", "CmdOrCtrl+Shift+O"}}), nullptr);
  // Null takes the accelerator away again.
  EXPECT_EQ(ask("set_accelerator", {{"rid", item}, {"accelerator", nullptr}}), nullptr);
  // A function key is accepted without a modifier, unlike the plain letters refused in the Errors
  // test.
  EXPECT_EQ(ask("set_accelerator", {{"rid", item}, {"accelerator", "F5"}}), nullptr);
  // Both calls are accepted and answer null, in contrast to the "unsupported on this platform"
  // errors of the window group.
  EXPECT_EQ(ask("set_as_windows_menu_for_nsapp", {{"rid", item}}), nullptr);
  EXPECT_EQ(ask("set_as_help_menu_for_nsapp", {{"rid", item}}), nullptr);
  Json img = value_of(call(app, vx::groups::image_group(), "new",
                           {{"rgba", std::vector<uint8_t>(16, 200)}, {"width", 2}, {"height", 2}}, main));
  Json icon = make("Icon", {{"text", "Pic"}, {"icon", img}});
  // The icon is named by the rid of an image resource; null removes it, and the same image can be
  // set again afterwards.
  EXPECT_EQ(ask("set_icon", {{"rid", icon}, {"icon", nullptr}}), nullptr);
  EXPECT_EQ(ask("set_icon", {{"rid", icon}, {"icon", img}}), nullptr);
}

TEST_F(Menus, Errors) {
  Json item = make("MenuItem", {{"text", "x"}});
  Json m = make("Menu");
  Json sub = make("Submenu", {{"text", "s"}});
  // `inner` holds `sub` from the start, so appending `inner` to `sub` in the table would close a
  // loop through one level, next to the direct case of `sub` in itself.
  Json inner = make("Submenu", {{"text", "inner"}, {"items", {sub}}});
  struct Case {
    const char* cmd;
    Json args;
    std::string error;
  } cases[] = {
      {"new", {{"kind", "Toaster"}}, "unknown menu item kind: Toaster"},
      {"new", {{"kind", "Predefined"}, {"options", {{"item", "Teleport"}}}}, "unknown predefined menu item: Teleport"},
      {"new", {{"kind", "MenuItem"}, {"options", {{"accelerator", "Hyper+Q"}}}}, "invalid accelerator: Hyper+Q"},
      {"set_accelerator", {{"rid", item}, {"accelerator", "Ctrl+NoSuchKey"}}, "invalid accelerator: Ctrl+NoSuchKey"},
      // A key without Ctrl, Alt or Super would catch the user's typing in every window.
      {"set_accelerator", {{"rid", item}, {"accelerator", "a"}}, "invalid accelerator: a"},
      {"set_accelerator", {{"rid", item}, {"accelerator", "Shift+A"}}, "invalid accelerator: Shift+A"},
      {"is_checked", {{"rid", item}}, "menu item " + item[0].dump() + " is not a Check item"},
      {"set_icon", {{"rid", item}, {"icon", nullptr}}, "menu item " + item[0].dump() + " is not a Icon item"},
      {"append", {{"rid", item}, {"items", {m}}}, "menu item " + item[0].dump() + " is not a menu or a submenu"},
      {"append", {{"rid", m}, {"items", {m}}}, "a menu cannot be an item; use a submenu"},
      {"append", {{"rid", sub}, {"items", {inner}}}, "a submenu cannot contain itself"},
      {"append", {{"rid", sub}, {"items", {sub}}}, "a submenu cannot contain itself"},
      {"text", {{"rid", m}}, "a menu has no text, state or accelerator of its own"},
      {"text", {{"rid", 424242}}, "menu item with id 424242 not found"},
      {"set_as_app_menu", {{"rid", item}}, "menu item " + item[0].dump() + " is not a menu"},
      {"set_as_window_menu", {{"rid", m}, {"window", "nowhere"}}, "window not found"},
      {"set_enabled",
       {{"rid", item}},
       "invalid args `enabled` for command `plugin:menu|set_enabled`: command "
       "plugin:menu|set_enabled missing required key enabled"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of(call(app, menu, c.cmd, c.args, main)), c.error) << c.cmd << " " << c.args.dump();
}

TEST_F(Menus, WindowMenuIsAGtkMenuBarThatFollowsTheModel) {
  Json file =
      make("Submenu", {{"text", "File"}, {"items", {make("MenuItem", {{"text", "Open"}, {"accelerator", "Ctrl+O"}})}}});
  Json help = make("Submenu", {{"text", "Help"}});
  Json m = make("Menu", {{"items", {file, help}}});
  // Answers the menu that was set before, which is null for the first one; the second call near
  // the end gets `m` back.
  EXPECT_EQ(ask("set_as_window_menu", {{"rid", m}}), nullptr);
  vx::test::pump();
  GtkWidget* bar = menu_bar_of(main);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(labels_of(bar), (Strings{"File", "Help"}));
  // The web view now sits below the bar.
  auto webview = vx::groups::webview_group();
  // The web view moves down in a later layout pass, so its position is asked again until it has
  // changed.
  EXPECT_TRUE(vx::test::pump_until(
      [&] { return value_of(call(app, webview, "webview_position", {}, main))["y"].get<int>() > 0; }));
  // Placing the bar puts the web view into another container; it must still end up in the same
  // window.
  EXPECT_EQ(gtk_widget_get_toplevel(GTK_WIDGET(main->webview)), main->window);

  ask("set_text", {{"rid", help}, {"text", "Hilfe"}});
  ask("append", {{"rid", m}, {"items", {make("Predefined", {{"item", "Quit"}})}}});
  // Looked up again because a change of the model may have replaced the bar, and the earlier
  // pointer could then be dangling. No extra pump is made: the bar must be up to date by the time
  // the calls have been answered.
  bar = menu_bar_of(main);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(labels_of(bar), (Strings{"File", "Hilfe", "Quit"}));

  // Another menu replaces it and the old one is answered.
  Json other = make("Menu", {{"items", {make("MenuItem", {{"text", "Only"}})}}});
  EXPECT_EQ(ask("set_as_window_menu", {{"rid", other}}), m);
  EXPECT_EQ(labels_of(menu_bar_of(main)), (Strings{"Only"}));
}

// Submenus may be shared: forty calls that each double the tree, or a long
// chain, still answer at once, and the widgets built stay bounded.
TEST_F(Menus, SharedAndDeepSubmenusStayCheap) {
  Json shared = make("Submenu", {{"text", "s0"}});
  for (int k = 1; k <= 40; ++k) {
    Json next = make("Submenu", {{"text", "s" + std::to_string(k)}});
    // Each level holds the one before it twice, so 41 submenus describe 2^40 paths down to "s0".
    // Any step that follows the paths instead of the distinct submenus, be it the check for loops
    // or a search, would not finish in practice.
    ASSERT_EQ(ask("append", {{"rid", next}, {"items", {shared, shared}}}), nullptr) << k;
    shared = next;
  }
  Json chain = make("Submenu", {{"text", "c0"}});
  // The opposite shape: a single path, 2001 submenus long, which strains the depth of a walk where
  // the shared tree strains its width.
  for (int k = 1; k <= 2000; ++k) {
    Json next = make("Submenu", {{"text", "c"}});
    ASSERT_EQ(ask("append", {{"rid", next}, {"items", {chain}}}), nullptr) << k;
    chain = next;
  }
  // An id that does not exist rules out an early hit, so the search has to cover the whole
  // structure before it can answer null.
  EXPECT_EQ(ask("get", {{"rid", shared}, {"id", "nowhere"}}), nullptr);
  EXPECT_EQ(ask("get", {{"rid", chain}, {"id", "nowhere"}}), nullptr);
  for (const Json& top : {shared, chain}) {
    Json m = make("Menu", {{"items", {top}}});
    (void)ask("set_as_window_menu", {{"rid", m}});
    vx::test::pump();
    GtkWidget* bar = menu_bar_of(main);
    ASSERT_NE(bar, nullptr);
    // The bar itself has one entry, however much hangs below it; that it is built at all within
    // the call is the point here.
    EXPECT_EQ(labels_of(bar).size(), 1u);
  }
}

TEST_F(Menus, CheckItemsFollowActivation) {
  Json check = make("Check", {{"text", "Wrap"}});
  Json m = make("Menu", {{"items", {check}}});
  ask("set_as_window_menu", {{"rid", m}});
  GtkWidget* bar = menu_bar_of(main);
  ASSERT_NE(bar, nullptr);
  GList* items = gtk_container_get_children(GTK_CONTAINER(bar));
  // Guards the access to the first item right below.
  ASSERT_NE(items, nullptr);
  // Activating the widget does what a click would do. The change must travel from GTK back into
  // the model, the reverse of the window menu test, where the model drives the widgets.
  gtk_menu_item_activate(GTK_MENU_ITEM(items->data));
  g_list_free(items);
  EXPECT_EQ(ask("is_checked", {{"rid", check}}), true);
}

TEST_F(Menus, DefaultMenuAndPopup) {
  Json d = value_of(call(app, menu, "create_default", {}, main));
  EXPECT_EQ(texts(d), (Strings{"File", "Edit", "View", "Window"}));
  // The ids in the default menu are not known beforehand, so the id of the second entry is read
  // first and then looked up. `get` answers a description whose `rid` gives access to the
  // submenu's own items.
  Json edit = ask("get", {{"rid", d}, {"id", ask("items", {{"rid", d}})[1]["id"]}});
  EXPECT_EQ(texts(edit["rid"]), (Strings{"Undo", "Redo", "", "Cut", "Copy", "Paste", "Select All"}));

  Json m = make("Menu", {{"items",
                          {make("MenuItem", {{"text", "One"}}), make("Predefined", {{"item", "Separator"}}),
                           make("Icon", {{"text", "Two"}})}}});
  EXPECT_EQ(ask("popup", {{"rid", m}, {"at", {{"x", 20}, {"y", 30}}}}), nullptr);
  // The popup is reached through the window it is attached to. This list belongs to GTK and is not
  // freed, unlike the lists of children above.
  GList* attached = gtk_menu_get_for_attach_widget(main->window);
  ASSERT_NE(attached, nullptr);
  GtkWidget* popup = GTK_WIDGET(g_list_last(attached)->data);
  // The "Icon" item was made without a picture and must still show its label.
  EXPECT_EQ(labels_of(popup), (Strings{"One", "---", "Two"}));
  EXPECT_TRUE(gtk_widget_get_visible(popup));

  auto hidden = window("hidden", false);
  // `m` has just been shown over the main window, so the refusal can come from the hidden window
  // alone.
  EXPECT_EQ(error_of(call(app, menu, "popup", {{"rid", m}, {"window", "hidden"}}, main)), "the window is not shown");
  EXPECT_EQ(error_of(call(app, menu, "popup", {{"rid", m}, {"at", {{"x", "left"}, {"y", 1}}}}, main)),
            "invalid args `at` for command `plugin:menu|popup`: invalid type: map, expected a position {x, y}");
}

}  // namespace

int main(int argc, char** argv) {
  // Must come first: it redirects HOME and the XDG directories, and GLib keeps the values it reads
  // first, so after gtk_init the tests could end up in the user's real directories.
  vx::test::private_home();
  // Takes GTK's own options out of the arguments before GoogleTest reads the rest, and ends the
  // program if no display can be opened.
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
