#include "config/brotli_decode.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace velto::config {
namespace {

// Embedded pages are small; a stream that expands past this is not one of them.
constexpr size_t kMaxDecoded = 64u << 20;

struct DecoderFree {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

}  // namespace

std::optional<std::vector<uint8_t>> brotli_decode(const std::vector<uint8_t>& compressed) {
  std::unique_ptr<BrotliDecoderState, DecoderFree> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;
  std::vector<uint8_t> out(compressed.size() * 4 + 256);
  size_t in_left = compressed.size();
  const uint8_t* in = compressed.data();
  size_t produced = 0;
  while (true) {
    size_t out_left = out.size() - produced;
    uint8_t* next_out = out.data() + produced;
    BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &in_left, &in, &out_left, &next_out, nullptr);
    produced = out.size() - out_left;
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      if (in_left != 0) return std::nullopt;  // bytes after the stream's end
      out.resize(produced);
      return out;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      if (out.size() >= kMaxDecoded) return std::nullopt;
      out.resize(std::min(out.size() * 2, kMaxDecoded));
      continue;
    }
    return std::nullopt;  // error, or input ended mid-stream
  }
}

}  // namespace velto::config
