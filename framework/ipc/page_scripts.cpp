/*
 * Builds the page API and relay script texts from embedded sources, writing the invoke key over
 * each placeholder in them.
 */
#include "framework/ipc/page_scripts.hpp"

#include <string_view>

#include <nlohmann/json.hpp>

namespace vx::embedded {
extern const std::string_view kPageApiJs;
extern const std::string_view kPageNamespacesJs;
extern const std::string_view kIpcRelayJs;
}  // namespace vx::embedded

namespace vx::ipc {
namespace {

constexpr std::string_view kPlaceholder = "__VX_INVOKE_KEY__";

std::string with_key(std::string_view script, const std::string& key) {
  std::string out(script);
  // Dumping the key as JSON gives a quoted and escaped literal, so the quotes come with the key.
  const std::string literal = nlohmann::json(key).dump();
  // The search resumes after the inserted literal, so text just written is not scanned again.
  for (size_t at = out.find(kPlaceholder); at != std::string::npos; at = out.find(kPlaceholder, at + literal.size())) {
    out.replace(at, kPlaceholder.size(), literal);
  }
  return out;
}

}  // namespace

std::string page_api_script(const std::string& key) {
  return with_key(embedded::kPageApiJs, key) + "\n" + std::string(embedded::kPageNamespacesJs);
}
std::string relay_script(const std::string& key) { return with_key(embedded::kIpcRelayJs, key); }

}  // namespace vx::ipc
