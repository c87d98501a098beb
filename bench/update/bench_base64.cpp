// Installer-chunk decoding beside GLib's g_base64_decode: the same 64 MiB of
// Base64 in 1 MiB chunks, both decoders in the same run, best of several
// interleaved rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <glib.h>

#include "src/main/base64_chunk.hpp"

namespace {

constexpr size_t kTotal = 64u << 20;
constexpr size_t kChunk = 1u << 20;
constexpr int kRounds = 7;

using Clock = std::chrono::steady_clock;

std::vector<std::string> make_chunks(bool line_breaks) {
  std::mt19937_64 rng(42);
  std::vector<std::string> chunks;
  for (size_t total = 0; total < kTotal;) {
    // 3/4 of a chunk of bytes is a chunk of Base64 text.
    std::vector<uint8_t> raw(kChunk / 4 * 3);
    for (auto& b : raw) b = static_cast<uint8_t>(rng());
    gchar* enc = g_base64_encode(raw.data(), raw.size());
    std::string text;
    if (line_breaks) {
      // Whole MIME lines only, so that every chunk still decodes on its own.
      for (size_t i = 0; text.size() + 76 + 2 <= kChunk; i += 76) {
        text.append(enc + i, 76);
        text += "\r\n";
      }
    } else {
      text = enc;
    }
    g_free(enc);
    total += text.size();
    chunks.push_back(std::move(text));
  }
  return chunks;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Row {
  const char* input;
  double ours_mbs, glib_mbs;
};

Row measure(const char* label, const std::vector<std::string>& chunks) {
  // Both must agree before their speed means anything.
  for (const std::string& c : chunks) {
    std::vector<uint8_t> ours;
    if (!velto::shell::decode_base64_chunk(c, ours).ok()) {
      std::fprintf(stderr, "%s: decode_base64_chunk refused a chunk\n", label);
      std::exit(1);
    }
    gsize n = 0;
    guchar* theirs = g_base64_decode(c.c_str(), &n);
    if (n != ours.size() || std::memcmp(theirs, ours.data(), n) != 0) {
      std::fprintf(stderr, "%s: the decoders disagree (%zu vs %zu bytes)\n", label, ours.size(),
                   static_cast<size_t>(n));
      std::exit(1);
    }
    g_free(theirs);
  }

  double best_ours = 1e9, best_glib = 1e9;
  size_t sink = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto t0 = Clock::now();
    for (const std::string& c : chunks) {
      std::vector<uint8_t> out;  // fresh per chunk, as each command gets one
      (void)velto::shell::decode_base64_chunk(c, out);
      sink += out.size();
    }
    best_ours = std::min(best_ours, seconds_since(t0));

    t0 = Clock::now();
    for (const std::string& c : chunks) {
      gsize n = 0;
      guchar* out = g_base64_decode(c.c_str(), &n);
      sink += n;
      g_free(out);
    }
    best_glib = std::min(best_glib, seconds_since(t0));
  }
  if (sink == 0) std::puts("");
  size_t bytes = 0;
  for (const std::string& c : chunks) bytes += c.size();
  const double mb = static_cast<double>(bytes) / 1e6;
  return {label, mb / best_ours, mb / best_glib};
}

}  // namespace

int main() {
  Row rows[] = {measure("plain", make_chunks(false)), measure("CRLF every 76", make_chunks(true))};
  std::printf("Base64 decoding, 64 MiB in 1 MiB chunks, best of %d rounds (MB/s of Base64 text)\n", kRounds);
  std::printf("%-16s %14s %14s %10s\n", "input", "decode_chunk", "g_base64", "ratio");
  for (const Row& r : rows) {
    std::printf("%-16s %14.0f %14.0f %9.2fx\n", r.input, r.ours_mbs, r.glib_mbs, r.ours_mbs / r.glib_mbs);
  }
  return 0;
}
