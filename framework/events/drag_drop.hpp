// The framework's own handling of files dragged onto a window: the engine
// does not see such drags (so a dropped file cannot navigate the page away);
// the window's page gets them as framework events instead.
#pragma once

#include <memory>

#include "framework/app/app.hpp"
#include "framework/window/window_impl.hpp"

namespace vx {

inline constexpr const char* kDragEnterEvent = "vx://drag-enter";
inline constexpr const char* kDragOverEvent = "vx://drag-over";
inline constexpr const char* kDragDropEvent = "vx://drag-drop";
inline constexpr const char* kDragLeaveEvent = "vx://drag-leave";

// Loop thread, when the window is built with the handling on.
void install_drop_handler(const std::shared_ptr<WindowHandle::Impl>& window, AppHandle::Weak app);

}  // namespace vx
