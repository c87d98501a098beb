// Making the one-shot resolver of a call.
#pragma once

#include <functional>
#include <memory>

#include "framework/app/loop_queue.hpp"
#include "framework/ipc/invoke.hpp"

namespace vx::ipc {

// The resolver whose answer runs `send` on the loop thread.
Resolver make_resolver(std::shared_ptr<LoopQueue> queue, std::function<void(const CommandResult&)> send);

}  // namespace vx::ipc
