// Cost of the access check on the application's real table, per call.
// Prints ns per call and the ratio to a granted remote call, measured side by
// side in one run, under the C and a UTF-8 locale (fnmatch differs).
#include <chrono>
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "config/app_context.hpp"
#include "framework/acl/access_table.hpp"
#include "velto/build_settings.hpp"

namespace {

// Times access lookups in the application's generated table, with cases that are granted or
// refused by label, origin or key. main builds the table and the cases once, runs ns_per_call on
// each case under each locale, and prints only when all figures are in. The first case is the
// divisor of every ratio, so it has to stay first.
struct Case {
  const char* name;
  std::string key, window;
  vx::acl::CallOrigin origin;
  bool vector_form;
};

// The address must be one that parse_url accepts, since its result is dereferenced at once.
vx::acl::CallOrigin remote(const std::string& address) { return {false, *vx::url::parse_url(address).url}; }

// Volatile, so that the store counts as an effect and the summed results cannot be optimised away.
volatile size_t g_sink;

// Keeps the fastest of 7 rounds, since interruptions only add time. A round of 30 ms gives
// 30,000,000 / 200,000 = 150 ns per call.
double ns_per_call(const vx::acl::AccessTable& table, const Case& c) {
  constexpr int kCalls = 200000;
  double best = 1e300;
  for (int round = 0; round < 7; ++round) {
    size_t kept = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) {
      if (c.vector_form) {
        kept += vx::acl::resolve_access(table, c.key, c.window, c.window, c.origin).size();
      } else {
        // The caller's array takes the place of a returned container here; only the count goes
        // into the sum.
        const vx::acl::AccessRule* out[4];
        kept += vx::acl::resolve_access_into(table, c.key, c.window, c.window, c.origin, out);
      }
    }
    auto elapsed = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    g_sink = kept;
    best = std::min(best, elapsed / kCalls);
  }
  return best;
}

}  // namespace

int main() {
  vx::AppContext ctx = velto::config::generate_app_context(velto::config::embedded_asset_table());
  const std::string host = velto::build::kServiceHost;
  const std::string panel = "https://" + host + "/app/logs?standalone=1&sv=1.0.0.3";
  std::vector<Case> cases = {
      {"granted remote (tts_speak, main)", "tts_speak", "main", remote(panel), false},
      {"granted remote, vector result", "tts_speak", "main", remote(panel), true},
      {"granted remote, last key", "vrel_set_options", "private-x", remote(panel), false},
      {"granted local", "tts_speak", "main", {true, {}}, false},
      {"refused label (velto-game)", "tts_speak", "velto-game", remote(panel), false},
      {"refused origin (evil host)", "tts_speak", "main", remote("https://" + host + ".evil.test/"), false},
      {"refused key (not in table)", "plugin:window|set_title", "main", remote(panel), false},
  };
  const char* locales[] = {"C", "C.UTF-8"};
  // Locale first, then case. The list of cases may grow to 16 before this bound must grow too.
  double results[2][16];
  for (int l = 0; l < 2; ++l) {
    // A failed setlocale leaves the current locale in force, and the run goes on under it.
    if (!std::setlocale(LC_ALL, locales[l])) std::fprintf(stderr, "locale %s not available\n", locales[l]);
    for (size_t i = 0; i < cases.size(); ++i) results[l][i] = ns_per_call(ctx.access_table, cases[i]);
  }
  std::printf("%-36s %12s %8s %16s %8s\n", "resolve_access", "ns/call (C)", "ratio", "ns/call (UTF-8)", "ratio");
  // Each ratio uses the first case of its own locale: 300 ns beside a 150 ns grant prints 2.00.
  for (size_t i = 0; i < cases.size(); ++i)
    std::printf("%-36s %12.1f %8.2f %16.1f %8.2f\n", cases[i].name, results[0][i], results[0][i] / results[0][0],
                results[1][i], results[1][i] / results[1][0]);
  return 0;
}
