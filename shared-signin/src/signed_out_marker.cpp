/*
 * Keeps the time of the last sign-out, in milliseconds, as decimal text in a small marker file.
 * Reading and writing both go through trusted_dir and reach the file relative to the checked
 * directory's descriptor, so a path swapped after the check has no effect. Missing, unreadable or
 * malformed content reads as 0, and a failed write is not reported.
 */
#include "velto/signin/signed_out_marker.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <system_error>

#include "framework/core/unicode_space.hpp"
#include "framework/core/unique_fd.hpp"
#include "framework/core/write_all.hpp"
#include "private_dir.hpp"
#include "utf8_text.hpp"
#include "velto/signin/unix_clock.hpp"

namespace velto::signin {
namespace {

using vx::UniqueFd;

std::optional<UniqueFd> trusted_dir(const std::filesystem::path& dir) {
  auto opened = detail::open_private_dir(dir);
  if (auto* fd = std::get_if<UniqueFd>(&opened)) return std::move(*fd);
  return std::nullopt;
}

int64_t read_marker_at(int dir_fd) {
  UniqueFd fd(::openat(dir_fd, kSignedOutMarkerName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return 0;
  std::string content;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Digits read before the failure are dropped, since a cut number would still parse.
    if (n < 0) return 0;
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  return parse_signed_out_at(content);
}

}  // namespace

int64_t parse_signed_out_at(std::string_view content) {
  if (!detail::is_valid_utf8(content)) return 0;
  std::string_view text = vx::trim_unicode_space(content);
  // One optional sign: from_chars takes a '-' itself but not a '+'.
  size_t digits_at = 0;
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  else if (!text.empty() && text.front() == '-')
    digits_at = 1;
  // After a removed '+' a '-' is refused here, so "+-5" gives 0 while " +42" gives 42.
  if (text.size() <= digits_at || text[digits_at] < '0' || text[digits_at] > '9') return 0;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow and trailing characters both give 0, as in "12x".
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

int64_t read_signed_out_at(const std::filesystem::path& dir) {
  auto fd = trusted_dir(dir);
  return fd ? read_marker_at(fd->get()) : 0;
}

void write_signed_out_at(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  auto dir_fd = trusted_dir(dir);
  if (!dir_fd) return;  // never written where another user could plant or read it

  const int64_t now = now_unix_ms();
  // Read before the open below truncates the file.
  const int64_t previous = read_marker_at(dir_fd->get());
  const auto next = static_cast<int64_t>(static_cast<uint64_t>(previous) + 1u);  // wraps at the top
  // Keeps the marker rising when the clock stands still or goes back: previous 1000 and now 900
  // give 1001.
  const int64_t value = now > next ? now : next;

  UniqueFd fd(
      ::openat(dir_fd->get(), kSignedOutMarkerName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) return;
  (void)vx::write_all(fd.get(), std::to_string(value) + "\n");
}

}  // namespace velto::signin
