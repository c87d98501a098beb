#include "src/main/start_address.hpp"

#include <gtest/gtest.h>

#include "velto/build_settings.hpp"

namespace velto::shell {
namespace {

const std::string kPanel(PANEL_URL);
const std::string kHost = build::kServiceHost;

TEST(PanelUrl, OriginThenPanelPath) {
  EXPECT_EQ(kPanel, std::string(build::kOrigin) + "/app/logs?standalone=1&sv=1.0.0.3");
}

struct StartCase {
  const char* name;
  std::vector<std::string> argv;
  std::string expected;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartAddress : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartAddress, Chosen) { EXPECT_EQ(choose_start_address(GetParam().argv), GetParam().expected); }

const std::string kOther = "https://" + kHost + "/app/other?x=1#y";
const std::string kCapitals = "HTTPS://" + [] {
  std::string h = kHost;
  for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return h;
}() + "/App/Logs";

INSTANTIATE_TEST_SUITE_P(
    Cases, StartAddress,
    ::testing::Values(
        StartCase{"no_argument", {"velto-logs"}, kPanel},
        StartCase{"empty_argv", {}, kPanel},
        StartCase{"other_path_and_query_kept", {"velto-logs", kOther}, kOther},
        StartCase{"capitals_kept", {"velto-logs", kCapitals}, kCapitals},
        StartCase{"other_port_taken", {"velto-logs", "https://" + kHost + ":8443/x"}, "https://" + kHost + ":8443/x"},
        StartCase{"user_info_not_compared", {"velto-logs", "https://u:p@" + kHost + "/"}, "https://u:p@" + kHost + "/"},
        StartCase{"leading_space_kept", {"velto-logs", " " + kOther}, " " + kOther},
        StartCase{"plain_http_refused", {"velto-logs", "http://" + kHost + "/app/logs"}, kPanel},
        StartCase{"other_host_refused", {"velto-logs", "https://evil.example/app/logs"}, kPanel},
        StartCase{"sub_host_refused", {"velto-logs", "https://x." + kHost + "/"}, kPanel},
        StartCase{"host_as_prefix_refused", {"velto-logs", "https://" + kHost + ".evil.example/"}, kPanel},
        StartCase{"second_host_refused", {"velto-logs", std::string("https://") + build::kSecondHost + "/"}, kPanel},
        StartCase{"relative_refused", {"velto-logs", "/app/logs"}, kPanel},
        StartCase{"not_an_address", {"velto-logs", "hello world"}, kPanel},
        StartCase{"empty_argument", {"velto-logs", ""}, kPanel},
        StartCase{"bad_port_refused", {"velto-logs", "https://" + kHost + ":99999/"}, kPanel},
        StartCase{"only_first_argument_counts", {"velto-logs", "x", kOther}, kPanel},
        StartCase{"later_arguments_ignored", {"velto-logs", kOther, "https://evil.example/"}, kOther},
        StartCase{"not_utf8_refused", {"velto-logs", kOther + "\xff"}, kPanel}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velto::shell
