// Framework resources: objects that a page holds by number (images, menus,
// menu items) until it closes them. One table per application, used on the
// loop thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "framework/app/app.hpp"
#include "framework/core/gobject_ptr.hpp"
#include "framework/core/result.hpp"

namespace vx::groups {

struct Resource {
  virtual ~Resource() = default;
};

// An image: always 8-bit RGBA, as the page API hands pixels out.
struct ImageResource : Resource {
  GObjectPtr<GdkPixbuf> pixbuf;
};
inline constexpr const char* kImage = "image";

class ResourceTable {
 public:
  uint32_t add(std::shared_ptr<Resource> r);
  std::shared_ptr<Resource> get(uint32_t rid) const;
  bool close(uint32_t rid);
  size_t size() const { return items_.size(); }
  // Pages make resources at will: the table holds a bounded number at a time.
  bool has_room(size_t n = 1) const { return items_.size() + n <= kMaxResources; }
  static constexpr size_t kMaxResources = 10000;
  static constexpr const char* kFull = "too many resources are open; close some first";

  template <class T>
  Result<std::shared_ptr<T>> get_as(uint32_t rid, const char* what) const {
    auto r = std::dynamic_pointer_cast<T>(get(rid));
    if (!r) return Error{not_found_text(rid, what)};
    return r;
  }

  static std::string not_found_text(uint32_t rid, const char* what);

 private:
  uint32_t next_ = 1;
  std::map<uint32_t, std::shared_ptr<Resource>> items_;
};

// The application's table, made on first use.
std::shared_ptr<ResourceTable> resources_of(const AppHandle& app);

}  // namespace vx::groups
