// Owning pointers for GLib/GObject resources.
#pragma once

#include <memory>

#include <glib-object.h>
#include <glib.h>

namespace vx {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a new reference to `p` (for borrowed pointers).
template <class T>
GObjectPtr<T> gobject_ref(T* p) {
  return GObjectPtr<T>(p ? static_cast<T*>(g_object_ref(p)) : nullptr);
}

// A shared owner of a new reference to `p`, for captures that are copied.
template <class T>
std::shared_ptr<T> gobject_share(T* p) {
  return std::shared_ptr<T>(p ? static_cast<T*>(g_object_ref(p)) : nullptr, [](T* q) {
    if (q) g_object_unref(q);
  });
}

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GBytesUnref {
  void operator()(GBytes* b) const {
    if (b) g_bytes_unref(b);
  }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GHashTableUnref {
  void operator()(GHashTable* t) const {
    if (t) g_hash_table_unref(t);
  }
};
using GHashTablePtr = std::unique_ptr<GHashTable, GHashTableUnref>;

// A GList of GObjects, each owned.
struct GObjectListFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using GObjectListPtr = std::unique_ptr<GList, GObjectListFree>;

}  // namespace vx
