// Build-time tool: writes a PNG's pixels as raw RGBA rows, so the program
// carries its window icon without an image decoder at start.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "framework/core/gobject_ptr.hpp"

namespace {

using PixbufPtr = vx::GObjectPtr<GdkPixbuf>;

int fail(const std::string& what) {
  std::fprintf(stderr, "png_to_rgba: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return fail("usage: png_to_rgba IN.png OUT.rgba WIDTH HEIGHT");
  GError* error = nullptr;
  PixbufPtr loaded(gdk_pixbuf_new_from_file(argv[1], &error));
  if (!loaded) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    return fail(std::string(argv[1]) + ": " + message);
  }
  PixbufPtr rgba(gdk_pixbuf_add_alpha(loaded.get(), FALSE, 0, 0, 0));
  if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8 || gdk_pixbuf_get_n_channels(rgba.get()) != 4)
    return fail("cannot get 8-bit RGBA pixels");
  int width = gdk_pixbuf_get_width(rgba.get()), height = gdk_pixbuf_get_height(rgba.get());
  if (width != std::atoi(argv[3]) || height != std::atoi(argv[4]))
    return fail(std::string(argv[1]) + " is " + std::to_string(width) + "x" + std::to_string(height));

  std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(argv[2], "wb"), &std::fclose);
  if (!out) return fail(std::string("cannot write ") + argv[2]);
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
  int stride = gdk_pixbuf_get_rowstride(rgba.get());
  for (int y = 0; y < height; ++y)
    if (std::fwrite(pixels + static_cast<size_t>(y) * stride, 4, width, out.get()) != static_cast<size_t>(width))
      return fail(std::string("cannot write ") + argv[2]);
  if (std::fclose(out.release()) != 0) return fail(std::string("cannot write ") + argv[2]);
  return 0;
}
