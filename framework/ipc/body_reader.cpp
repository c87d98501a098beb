#include "framework/ipc/body_reader.hpp"

#include <algorithm>

#include <gio/gio.h>

namespace vx::ipc {
namespace {

// An announced length is believed up to this size; past it the buffer grows as
// the bytes come.
constexpr size_t kMaxPresized = 64u << 20;
constexpr size_t kUnknownStart = 64u << 10;

template <class Buffer>
bool read_into(GInputStream* in, std::optional<uint64_t> length, size_t slack, Buffer& out) {
  out.clear();
  if (!in) return true;
  size_t room = length ? static_cast<size_t>(std::min<uint64_t>(*length, kMaxPresized)) : kUnknownStart;
  out.resize(room + slack);
  size_t have = 0;
  for (;;) {
    if (have == room) {
      // Full: a small read tells the end (the usual case, when the length was
      // right) from more bytes without growing the whole buffer first.
      char probe[4096];
      gssize n = g_input_stream_read(in, probe, sizeof probe, nullptr, nullptr);
      if (n < 0) return false;
      if (n == 0) break;
      room = std::max(room * 2, room + static_cast<size_t>(n) + kUnknownStart);
      out.resize(room + slack);
      std::copy(probe, probe + n, reinterpret_cast<char*>(out.data()) + have);
      have += static_cast<size_t>(n);
      continue;
    }
    gssize n = g_input_stream_read(in, reinterpret_cast<char*>(out.data()) + have, room - have, nullptr, nullptr);
    if (n < 0) return false;
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  out.resize(have);  // keeps the capacity, and with it the slack
  return true;
}

}  // namespace

bool read_body(GInputStream* in, std::optional<uint64_t> length, size_t slack, std::string& out) {
  return read_into(in, length, slack, out);
}
bool read_body(GInputStream* in, std::optional<uint64_t> length, size_t slack, std::vector<uint8_t>& out) {
  return read_into(in, length, slack, out);
}

}  // namespace vx::ipc
