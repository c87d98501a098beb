/*
 * Checks which address the log window opens with, and which parsed addresses count as being on the
 * panel's host. The first table passes whole argument lists and expects either the argument
 * unchanged or the built-in panel address. The second parses each address first and expects a yes
 * or no. Both tables share the constants built from the configured host, so they hold for whatever
 * host the build names.
 */
#include "src/main/start_address.hpp"

#include <gtest/gtest.h>

#include "velto/build_settings.hpp"

namespace velto::shell {
namespace {

// The constants further down are built from these at start-up. Within one source file that happens
// in order of definition, so these two must stay above them.
const std::string kPanel(PANEL_URL);
const std::string kHost = build::kServiceHost;

TEST(PanelUrl, OriginThenPanelPath) {
  EXPECT_EQ(kPanel, std::string(build::kOrigin) + "/app/logs?standalone=1&sv=1.0.0.3");
}

// The first element of argv is the program's name, so the address under test is the second. The
// expected value is the whole string, which also shows that an accepted argument is not rewritten.
struct StartCase {
  const char* name;
  std::vector<std::string> argv;
  std::string expected;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartAddress : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartAddress, Chosen) { EXPECT_EQ(choose_start_address(GetParam().argv), GetParam().expected); }

const std::string kOther = "https://" + kHost + "/app/other?x=1#y";
// Scheme and host in capitals must still match, since neither depends on letter case. The cast to
// unsigned char is needed because std::toupper is undefined for negative values other than EOF.
const std::string kCapitals = "HTTPS://" + [] {
  std::string h = kHost;
  for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return h;
}() + "/App/Logs";

// An argument is taken when it is a valid https address whose host equals the panel's; port, user
// info, path and query do not matter. The host must match as a whole, so a name before it or after
// it is refused. Port 99999 is above the limit of 65535, which makes the address invalid. A bad
// first argument is not made up for by a good second one: {"velto-logs", "x", kOther} gives the
// panel address.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartAddress,
    ::testing::Values(
        StartCase{"no_argument", {"velto-logs"}, kPanel}, StartCase{"empty_argv", {}, kPanel},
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

// Comparing with a filled optional makes a missing host fail as well as a wrong one.
TEST(PanelHost, IsTheServiceHost) { EXPECT_EQ(panel_https_host(), std::optional<std::string>(kHost)); }

struct HostCase {
  const char* name;
  std::string address;
  bool on_panel_host;
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

class OnPanelHost : public ::testing::TestWithParam<HostCase> {};

// The callers judge parsed addresses, so the cases start from the parser's form.
TEST_P(OnPanelHost, Judged) {
  vx::url::ParseOutcome parsed = vx::url::parse_url(GetParam().address);
  // Stops the case when the address does not parse, as the next line dereferences the parsed
  // result.
  ASSERT_TRUE(parsed) << GetParam().address;
  EXPECT_EQ(is_https_on_panel_host(*parsed.url), GetParam().on_panel_host);
}

// The wss case has the right host but the wrong scheme. In the last two the host's name appears
// only in the path or the data, so a plain text search for it would wrongly say yes.
INSTANTIATE_TEST_SUITE_P(Cases, OnPanelHost,
                         ::testing::Values(HostCase{"panel", kPanel, true}, HostCase{"other_path", kOther, true},
                                           HostCase{"capitals", kCapitals, true},
                                           HostCase{"other_port", "https://" + kHost + ":8443/x", true},
                                           HostCase{"user_info", "https://u:p@" + kHost + "/", true},
                                           HostCase{"plain_http", "http://" + kHost + "/app/logs", false},
                                           HostCase{"secure_socket", "wss://" + kHost + "/", false},
                                           HostCase{"other_host", "https://evil.example/app/logs", false},
                                           HostCase{"sub_host", "https://x." + kHost + "/", false},
                                           HostCase{"host_as_prefix", "https://" + kHost + ".evil.example/", false},
                                           HostCase{"second_host", std::string("https://") + build::kSecondHost + "/",
                                                    false},
                                           HostCase{"host_in_path", "https://evil.example/" + kHost, false},
                                           HostCase{"data_address", "data:text/html,https://" + kHost + "/", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velto::shell
