// Runs the web-platform-tests URL parsing cases against the parser.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "framework/url/url.hpp"

namespace {

using nlohmann::json;
using vx::url::parse_url;
using vx::url::Url;

// Inputs we knowingly parse differently, each with its reason.
const std::map<std::string, std::string>& known_differences() {
  // Maps an input, as it stands in the data, to the reason for the difference. While the list is
  // empty, every mismatch fails the test.
  static const std::map<std::string, std::string> list = {};
  return list;
}

// Returns "" when the case passes, else what differs.
std::string check_case(const json& c) {
  const std::string input = c.at("input").get<std::string>();
  std::optional<Url> base;
  // A base that is missing or null means that the input is parsed on its own.
  if (c.contains("base") && c["base"].is_string()) {
    auto b = parse_url(c["base"].get<std::string>());
    // An unparsable base settles the case: it passes if the case expects failure, otherwise the
    // base is reported.
    if (!b) return c.value("failure", false) ? "" : "base does not parse: " + b.error;
    base = std::move(b.url);
  }
  const auto parsed = parse_url(input, base ? &*base : nullptr);
  if (c.value("failure", false)) {
    return parsed ? "expected failure, got " + parsed.url->href() : "";
  }
  if (!parsed) return "failed: " + parsed.error;
  const Url& u = *parsed.url;
  const std::pair<const char*, std::string> got[] = {
      {"href", u.href()},
      {"protocol", u.protocol()},
      {"username", u.username},
      {"password", u.password},
      {"host", u.host_port()},
      {"hostname", u.hostname()},
      {"port", u.port_text()},
      {"pathname", u.pathname()},
      {"search", u.search()},
      {"hash", u.hash()},
      {"origin", u.origin().serialize()},
  };
  std::string diff;
  for (const auto& [key, value] : got) {
    // A case need not list every component; those it leaves out are not compared.
    if (!c.contains(key)) continue;
    const std::string want = c[key].get<std::string>();
    // Mismatches are collected rather than returned at the first, so one message shows all the
    // components that differ.
    if (want != value) diff += std::string(key) + ": want \"" + want + "\" got \"" + value + "\"; ";
  }
  return diff;
}

TEST(UrlConformance, UrlTestData) {
  // The cases are others' data and live outside the repository: without them
  // the test is skipped (CTest reports it so), never passed. A file that is
  // there but cannot be read still fails.
  std::error_code ec;
  // `ec` stays clear when the file is simply absent. If the lookup itself fails, for example on a
  // directory that may not be searched, the test goes on and fails at opening the file.
  if (!std::filesystem::exists(VELTO_URL_TESTDATA, ec) && !ec) {
    GTEST_SKIP() << "no URL conformance data at " << VELTO_URL_TESTDATA
                 << "; configure with -DVELTO_CONFORMANCE_DIR=DIR, DIR holding url/urltestdata.json";
  }
  std::ifstream file(VELTO_URL_TESTDATA);
  ASSERT_TRUE(file) << "cannot open the URL conformance data at " << VELTO_URL_TESTDATA;
  json data;
  try {
    data = json::parse(file);
  } catch (const std::exception& e) {
    FAIL() << "cannot read " << VELTO_URL_TESTDATA << ": " << e.what();
  }
  ASSERT_TRUE(data.is_array());

  size_t total = 0, passed = 0;
  std::map<std::string, bool> exception_used;
  for (const auto& c : data) {
    if (!c.is_object()) continue;  // comments
    ++total;
    const std::string input = c.at("input").get<std::string>();
    const std::string diff = check_case(c);
    if (diff.empty()) {
      ++passed;
      continue;
    }
    // The lookup uses the input alone, so one entry covers that input with every base it appears
    // with.
    if (known_differences().count(input) != 0) {
      exception_used[input] = true;
      continue;
    }
    // dump() writes the input as a JSON string, which makes tabs, newlines and other control
    // characters visible.
    ADD_FAILURE() << "input " << json(input).dump() << " base " << c.value("base", json()).dump() << ": " << diff;
  }
  // An entry that excused no failure in this run is reported, which keeps the list from going
  // stale.
  for (const auto& [input, reason] : known_differences()) {
    EXPECT_TRUE(exception_used.count(input)) << "listed difference now passes, drop it: " << json(input).dump();
  }
  std::cout << "urltestdata: " << passed << "/" << total << " passed" << std::endl;
  // An array without any case would otherwise pass without having tested anything.
  EXPECT_GT(total, 0u);
}

}  // namespace
