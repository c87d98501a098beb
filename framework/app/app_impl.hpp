// The application's own state; each framework room keeps its state in a part.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <vector>

#include "framework/app/app.hpp"
#include "framework/app/loop_queue.hpp"

typedef struct _GMainLoop GMainLoop;

namespace vx {

struct AppHandle::Impl {
  AppContext ctx;
  std::shared_ptr<LoopQueue> queue;
  GMainLoop* loop = nullptr;
  std::atomic<int> exit_code{0};
  std::atomic<bool> loop_ended{false};
  std::atomic<int> termination_signal{0};        // the signal that ends the loop, 0 if none
  std::atomic<bool> termination_handled{false};  // its hook has returned
  std::once_flag cleanup_once;

  std::mutex state_mu;
  std::map<std::type_index, std::shared_ptr<void>> states;
  std::map<std::type_index, std::shared_ptr<void>> parts;
  std::vector<std::function<void()>> cleanups;
};

}  // namespace vx
