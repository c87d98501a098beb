#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include "config/app_context.hpp"
#include "framework/core/gobject_ptr.hpp"

namespace velto::config {
namespace {

using PixbufPtr = vx::GObjectPtr<GdkPixbuf>;

const std::string kIcons = VELTO_SOURCE_DIR "/desktop-icons/";

PixbufPtr load(const std::string& path) {
  GError* error = nullptr;
  PixbufPtr p(gdk_pixbuf_new_from_file(path.c_str(), &error));
  EXPECT_TRUE(p) << path << ": " << (error ? error->message : "");
  g_clear_error(&error);
  return p;
}

TEST(WindowIcon, IsTheDecodedSmallBundleIcon) {
  vx::AppContext ctx = generate_app_context(embedded_asset_table());
  const vx::Icon& icon = ctx.default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);

  PixbufPtr png = load(kIcons + "32x32.png");
  ASSERT_TRUE(png);
  PixbufPtr rgba(gdk_pixbuf_add_alpha(png.get(), FALSE, 0, 0, 0));
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
  int stride = gdk_pixbuf_get_rowstride(rgba.get());
  std::vector<uint8_t> expected;
  for (int y = 0; y < 32; ++y) expected.insert(expected.end(), pixels + y * stride, pixels + y * stride + 32 * 4);
  EXPECT_EQ(icon.rgba, expected);
  // A real picture: not one flat colour, and with transparent corners.
  EXPECT_NE(std::set<uint8_t>(icon.rgba.begin(), icon.rgba.end()).size(), 1u);
  EXPECT_EQ(icon.rgba[3], 0) << "top-left corner is not transparent";
}

TEST(BundleIcons, HaveTheirPixelSizes) {
  struct {
    const char* file;
    int size;
  } icons[] = {{"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}, {"icon.png", 512}};
  for (const auto& i : icons) {
    PixbufPtr p = load(kIcons + i.file);
    ASSERT_TRUE(p) << i.file;
    EXPECT_EQ(gdk_pixbuf_get_width(p.get()), i.size) << i.file;
    EXPECT_EQ(gdk_pixbuf_get_height(p.get()), i.size) << i.file;
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(p.get())) << i.file;
  }
}

TEST(BundleIcons, IcoHoldsFourSizesAndLoads) {
  EXPECT_TRUE(load(kIcons + "icon.ico"));
  std::ifstream in(kIcons + "icon.ico", std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GE(bytes.size(), 6u);
  EXPECT_EQ(bytes[0] | bytes[1] << 8, 0);  // reserved
  EXPECT_EQ(bytes[2] | bytes[3] << 8, 1);  // type: icon
  size_t count = bytes[4] | bytes[5] << 8;
  ASSERT_GE(bytes.size(), 6 + 16 * count);
  std::set<int> sizes;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* entry = &bytes[6 + 16 * i];
    int w = entry[0] ? entry[0] : 256, h = entry[1] ? entry[1] : 256;  // 0 stands for 256
    EXPECT_EQ(w, h);
    sizes.insert(w);
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 32, 48, 256}));
}

}  // namespace
}  // namespace velto::config
