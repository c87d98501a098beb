// Images as framework resources, decoded and held by gdk-pixbuf.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "framework/groups/builtin.hpp"
#include "framework/groups/group_support.hpp"
#include "framework/groups/resources.hpp"

namespace vx::groups {
namespace {

// Every image is kept as RGBA so that rgba() answers the bytes it was given.
GObjectPtr<GdkPixbuf> as_rgba(GdkPixbuf* p) {
  // Already in the wanted layout, so no conversion is made.
  if (gdk_pixbuf_get_has_alpha(p) && gdk_pixbuf_get_n_channels(p) == 4 && gdk_pixbuf_get_bits_per_sample(p) == 8) {
    return gobject_ref(p);
  }
  // FALSE means that no colour is made transparent: the added alpha is opaque throughout. The
  // result can be null when memory runs out, which keep() checks.
  return GObjectPtr<GdkPixbuf>(gdk_pixbuf_add_alpha(p, FALSE, 0, 0, 0));
}

// A few bytes can describe a picture too big to hold, and rgba() answers
// every pixel as JSON: larger images are refused before they are decoded.
inline constexpr uint64_t kMaxPixels = uint64_t{1} << 22;
inline constexpr const char* kTooLarge = "the image is too large";
// 64 MiB of encoded file, tested before the read buffer is allocated.
inline constexpr size_t kMaxFileBytes = size_t{64} << 20;
inline constexpr size_t kFeed = 4096;  // the loader learns the size from the first bytes

// The limit is 4194304 pixels, so 2048x2048 just passes and 2049x2048 does not. Negative sizes
// count as 0, and the product of two ints cannot overflow 64 bits.
bool too_large(int width, int height) {
  return uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0)) > kMaxPixels;
}

// Called from inside the loader once it knows the size. The flag is what ends the feeding loop in
// decode_and_keep().
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer refused) {
  if (!too_large(width, height)) return;
  *static_cast<bool*>(refused) = true;
  // The handler cannot abort the load, so it asks for a 1x1 result for whatever is left of the
  // current piece.
  gdk_pixbuf_loader_set_size(loader, 1, 1);
}

// Room is checked first, so that a full table costs no conversion. The caller keeps its own
// reference to pixbuf.
Result<Json> keep(const Invoke& call, GdkPixbuf* pixbuf) {
  if (!resources_of(*call.app)->has_room()) return Error{ResourceTable::kFull};
  auto image = std::make_shared<ImageResource>();
  image->pixbuf = as_rgba(pixbuf);
  if (!image->pixbuf) return Error{"the image could not be converted to RGBA"};
  return Json(resources_of(*call.app)->add(std::move(image)));
}

Result<Json> image_new(const Invoke& call) {
  auto rgba = bytes(call, "rgba");
  if (!rgba) return rgba.error();
  auto width = u32(call, "width");
  if (!width) return width.error();
  auto height = u32(call, "height");
  if (!height) return height.error();
  uint64_t w = width.value(), h = height.value();
  if (w == 0 || h == 0) return Error{"image width and height must be at least 1"};
  // Both factors are below 2^32, so the product fits in 64 bits. Past this line neither side
  // exceeds 4194304, so the int casts and w * 4 below fit too.
  if (w * h > kMaxPixels) return Error{kTooLarge};
  // Four bytes per pixel without row padding: a 2x2 image needs exactly 16.
  if (rgba.value().size() != w * h * 4) {
    return Error{"the RGBA data is " + std::to_string(rgba.value().size()) + " bytes; a " + std::to_string(w) + "x" +
                 std::to_string(h) + " image needs " + std::to_string(w * h * 4)};
  }
  // g_bytes_new copies the data and the pixbuf holds on to the GBytes, so the image does not
  // depend on the rgba vector.
  GBytesPtr data(g_bytes_new(rgba.value().data(), rgba.value().size()));
  GObjectPtr<GdkPixbuf> pixbuf(
      gdk_pixbuf_new_from_bytes(data.get(), GDK_COLORSPACE_RGB, TRUE, 8, int(w), int(h), int(w * 4)));
  return keep(call, pixbuf.get());
}

// Decodes in small pieces, so that a file announcing a huge picture is
// refused at its header, before the loader allocates the pixels.
Result<Json> decode_and_keep(const Invoke& call, const uint8_t* data, size_t size) {
  if (size == 0) return Error{"failed to decode the image: no bytes"};
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  bool refused = false;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &refused);
  GError* raw = nullptr;
  bool ok = true;
  // The flag is tested between pieces. A file of 10000 bytes goes in as 4096, 4096 and 1808.
  for (size_t at = 0; ok && !refused && at < size; at += kFeed) {
    ok = gdk_pixbuf_loader_write(loader.get(), data + at, std::min(kFeed, size - at), &raw);
  }
  // close() must run either way, or the loader warns when it is finalised.
  ok = gdk_pixbuf_loader_close(loader.get(), ok && !raw ? &raw : nullptr) && ok;
  // raw holds the first failure: after a failed write close() was given no place for an error,
  // because GLib does not allow one to be set over another.
  GErrorPtr error(raw);
  // This comes before the decoding error, as a refused load is cut short and would otherwise be
  // reported as a broken image.
  if (refused) return Error{kTooLarge};
  // The loader owns this pixbuf, so the loader has to live until keep() has returned.
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (!pixbuf) return Error{std::string("failed to decode the image: ") + (error ? error->message : "unknown format")};
  return keep(call, pixbuf);
}

Result<Json> from_bytes(const Invoke& call) {
  auto data = bytes(call, "bytes");
  if (!data) return data.error();
  return decode_and_keep(call, data.value().data(), data.value().size());
}

// Reads a regular file only: a device or a pipe could block the loop for good.
Result<std::vector<uint8_t>> read_image_file(const std::string& path) {
  constexpr const char* kUnreadable = "failed to read the image: not a readable image file";
  // c_str() would end at an embedded NUL and open a different path from the one given.
  if (path.find('\0') != std::string::npos) return Error{kUnreadable};
  // O_NONBLOCK keeps open() itself from waiting on a pipe. fstat then looks at the opened
  // descriptor, so the check and the read concern the same file.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Error{kUnreadable};
  std::vector<uint8_t> out;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kMaxFileBytes;
  if (ok) {
    out.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (ok && got < out.size()) {
      ssize_t n = ::read(fd, out.data() + got, out.size() - got);
      if (n < 0 && errno == EINTR) continue;
      // End of file before the expected size, as when the file shrinks meanwhile, counts as a
      // failure, so no partly filled buffer is returned.
      if (n <= 0)
        ok = false;
      else
        got += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  if (!ok) return Error{kUnreadable};
  return out;
}

Result<Json> from_path(const Invoke& call) {
  auto path = args::text(call, "path");
  if (!path) return path.error();
  auto data = read_image_file(path.value());
  if (!data) return data.error();
  return decode_and_keep(call, data.value().data(), data.value().size());
}

Result<std::shared_ptr<ImageResource>> image_arg(const Invoke& call) {
  auto rid = u32(call, "rid");
  if (!rid) return rid.error();
  return resources_of(*call.app)->get_as<ImageResource>(rid.value(), kImage);
}

Result<Json> rgba(const Invoke& call) {
  auto image = image_arg(call);
  if (!image) return image.error();
  GdkPixbuf* p = image.value()->pixbuf.get();
  int w = gdk_pixbuf_get_width(p), h = gdk_pixbuf_get_height(p), stride = gdk_pixbuf_get_rowstride(p);
  const guint8* px = gdk_pixbuf_read_pixels(p);
  std::vector<uint8_t> out(size_t(w) * h * 4);
  // Rows in a pixbuf may be padded to the stride, so they are copied one at a time into packed
  // rows: a 3 pixel wide image gives 12 bytes per row.
  for (int y = 0; y < h; ++y) std::memcpy(out.data() + size_t(y) * w * 4, px + size_t(y) * stride, size_t(w) * 4);
  return Json(std::move(out));
}

Result<Json> size(const Invoke& call) {
  auto image = image_arg(call);
  if (!image) return image.error();
  GdkPixbuf* p = image.value()->pixbuf.get();
  return Json{{"width", gdk_pixbuf_get_width(p)}, {"height", gdk_pixbuf_get_height(p)}};
}

}  // namespace

Group image_group() {
  Group g;
  g.name = "image";
  g.commands = {
      {"new", on_loop(answering(image_new))},       {"from_bytes", on_loop(answering(from_bytes))},
      {"from_path", on_loop(answering(from_path))}, {"rgba", on_loop(answering(rgba))},
      {"size", on_loop(answering(size))},
  };
  return g;
}

}  // namespace vx::groups
