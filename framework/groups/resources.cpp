/*
 * Keeps shared objects under numbers in one table held in the application's state. Pages release
 * an entry through the "close" command, which drops the table's reference and answers an error for
 * an unknown number.
 */
#include "framework/groups/resources.hpp"

#include "framework/groups/group_support.hpp"

namespace vx::groups {

// A closed number is not given to the next object: after 1 and 2, closing 2 still makes the next
// one 3.
uint32_t ResourceTable::add(std::shared_ptr<Resource> r) {
  uint32_t rid = next_++;
  items_.emplace(rid, std::move(r));
  return rid;
}

std::shared_ptr<Resource> ResourceTable::get(uint32_t rid) const {
  auto it = items_.find(rid);
  return it == items_.end() ? nullptr : it->second;
}

bool ResourceTable::close(uint32_t rid) { return items_.erase(rid) > 0; }

std::string ResourceTable::not_found_text(uint32_t rid, const char* what) {
  return std::string(what) + " with id " + std::to_string(rid) + " not found";
}

std::shared_ptr<ResourceTable> resources_of(const AppHandle& app) {
  if (auto t = app.state<ResourceTable>()) return t;
  (void)app.manage(std::make_shared<ResourceTable>());
  // Read back from the state, so every caller shares the table the application holds.
  return app.state<ResourceTable>();
}

namespace {

Result<Json> close(const Invoke& call) {
  auto rid = u32(call, "rid");
  if (!rid) return rid.error();
  // Objects still in use elsewhere (an item inside a menu) live on there.
  if (!resources_of(*call.app)->close(rid.value()))
    return Error{ResourceTable::not_found_text(rid.value(), "resource")};
  return Json(nullptr);
}

}  // namespace

Group resources_group() {
  Group g;
  g.name = "resources";
  g.commands = {{"close", on_loop(answering(close))}};
  return g;
}

}  // namespace vx::groups
