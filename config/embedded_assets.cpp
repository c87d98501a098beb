#include <string_view>

#include "config/app_context.hpp"
#include "config/brotli_decode.hpp"

namespace vx::embedded {
extern const std::string_view kPlaceholderPageBr;
}

namespace velto::config {

vx::AssetTable embedded_asset_table() {
  vx::AssetTable table;
  std::string_view stored = vx::embedded::kPlaceholderPageBr;
  table.files.emplace("/index.html", std::vector<uint8_t>(stored.begin(), stored.end()));
  table.decode = brotli_decode;
  return table;
}

}  // namespace velto::config
