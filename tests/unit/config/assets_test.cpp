#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "config/app_context.hpp"
#include "config/brotli_decode.hpp"

namespace velto::config {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string as_text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(PlaceholderPage, DecompressesToTheSourcePage) {
  vx::AssetTable assets = embedded_asset_table();
  ASSERT_EQ(assets.files.size(), 1u);
  ASSERT_TRUE(assets.files.count("/index.html"));
  auto page = assets.get("/index.html");
  ASSERT_TRUE(page);
  const std::string text = as_text(*page);
  EXPECT_EQ(text, read_file(VELTO_SOURCE_DIR "/dist-stub/index.html"));
  // Stored compressed, so the stored bytes are not the page itself.
  EXPECT_LT(assets.files.at("/index.html").size(), text.size());
}

TEST(PlaceholderPage, IsAnEmptyDocument) {
  std::string text = as_text(*embedded_asset_table().get("/index.html"));
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "<!doctype html>");
  EXPECT_EQ(lines[1], "<!--");
  EXPECT_EQ(lines[8], "-->");
  EXPECT_EQ(lines[9], "<html><body></body></html>");
  EXPECT_EQ(text.back(), '\n');
  for (int i = 2; i < 8; ++i) EXPECT_EQ(lines[i].find("--"), std::string::npos) << "comment ends early: " << lines[i];
  for (const char* tag : {"<script", "<style", "<meta", "<title", "<link"})
    EXPECT_EQ(text.find(tag), std::string::npos) << tag;
}

TEST(PlaceholderPage, OnlyTheExactPathIsFound) {
  vx::AssetTable assets = embedded_asset_table();
  for (const char* path : {"/index.htm", "/index.html/", "/INDEX.HTML", "/", "", "index.html", "/index.html?x=1"})
    EXPECT_FALSE(assets.get(path)) << path;
}

TEST(BrotliDecode, RefusesDamagedStreams) {
  const vx::AssetTable assets = embedded_asset_table();
  const std::vector<uint8_t>& stored = assets.files.at("/index.html");
  std::vector<uint8_t> truncated(stored.begin(), stored.end() - 4);
  std::vector<uint8_t> trailing = stored;
  trailing.push_back(0);
  std::vector<uint8_t> garbage(64, 0xff);
  EXPECT_FALSE(brotli_decode(truncated));
  EXPECT_FALSE(brotli_decode(trailing));
  EXPECT_FALSE(brotli_decode(garbage));
  EXPECT_FALSE(brotli_decode({}));
}

}  // namespace
}  // namespace velto::config
