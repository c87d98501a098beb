#include "src/signin/watchers.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "framework/url/url.hpp"
#include "src/signin/handoff.hpp"
#include "velto/signin/signed_out_marker.hpp"
#include "velto/signin/signin_dir.hpp"

namespace velto::signin_shell {
namespace {

constexpr auto kTick = std::chrono::milliseconds(1500);

// A loop too busy to answer within the wait (an unlock prompt, say) still
// has its window; only a closed web view or an ended loop is the end.
bool window_lives(const vx::WindowHandle& window) {
  const auto url = window.current_url();
  return url.ok() || url.error().text == vx::kWindowNoAnswer;
}

void signin_watch_loop(const vx::WindowHandle& window, const std::string& start_address) {
  do {
    std::this_thread::sleep_for(kTick);
  } while (check_signed_out_elsewhere(window, start_address));
}

}  // namespace

bool check_signed_out_elsewhere(const vx::WindowHandle& window, const std::string& start_address) {
  const int64_t marker = velto::signin::read_signed_out_at(velto::signin::signin_dir());
  if (marker > LAST_SEEN_SIGNED_OUT.load()) {
    LAST_SEEN_SIGNED_OUT.exchange(marker);
    signin_log("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
    (void)window.clear_browsing_data();
    if (auto parsed = vx::url::parse_url(start_address)) return window.navigate(parsed.url->href()).ok();
  }
  return window_lives(window);
}

void start_signin_watchers(const vx::WindowHandle& main_window, const std::string& start_address) {
  if (!shared_signin_enabled()) return;
  (void)main_window.on_event([window = main_window, start_address](const vx::WindowEvent& event) {
    if (event.kind == vx::WindowEventKind::Focused) (void)check_signed_out_elsewhere(window, start_address);
  });
  try {
    std::thread(signin_watch_loop, main_window, start_address).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
    std::abort();
  }
}

}  // namespace velto::signin_shell
