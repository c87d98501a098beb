/*
 * Holds each call to one answer: the first resolve flips an atomic flag and passes the send
 * function to the loop queue, and later ones return early. When the last owner of the state lets
 * go without an answer, its destructor sends an error instead.
 */
#include "framework/ipc/resolver.hpp"

#include <atomic>
#include <exception>

namespace vx {

inline constexpr const char* kNoAnswer = "the command ended without an answer";

struct Resolver::State {
  std::atomic<bool> answered{false};
  std::shared_ptr<LoopQueue> queue;
  std::function<void(const CommandResult&)> send;

  void deliver(CommandResult result) {
    auto s = std::move(send);
    send = nullptr;
    if (!s) return;
    // The closure owns both the function and the result, because it may run after this State is
    // gone, as when the destructor delivers.
    queue->run_or_post([s = std::move(s), result = std::move(result)]() { s(result); });
  }

  // A call dropped unanswered still frees its request and settles the page's promise.
  ~State() {
    if (!answered.exchange(true)) deliver(CommandResult::error(kNoAnswer));
  }
};

void Resolver::resolve(CommandResult result) const {
  if (!state_ || state_->answered.exchange(true)) return;
  state_->deliver(std::move(result));
}

bool Resolver::answered() const { return state_ && state_->answered; }

void answer_throws(const Resolver& resolver, const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& e) {
    resolver.resolve(CommandResult::error(e.what()));
  } catch (...) {
    resolver.resolve(CommandResult::error("the command failed"));
  }
}

namespace ipc {

Resolver make_resolver(std::shared_ptr<LoopQueue> queue, std::function<void(const CommandResult&)> send) {
  auto s = std::make_shared<Resolver::State>();
  s->queue = std::move(queue);
  s->send = std::move(send);
  return Resolver(std::move(s));
}

}  // namespace ipc
}  // namespace vx
