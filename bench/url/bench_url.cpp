// Parse throughput over the conformance inputs, ours beside GLib's g_uri_parse
// in the same run, rounds alternating. Usage: bench_url [repetitions] [rounds]
// Ends with status 77 when the inputs are not there.
// The two do different work, and the table says so: vx::url::parse_url runs
// the WHATWG URL parser (scheme state machine, percent-encoding sets, IDNA
// and IPv4/IPv6 host parsing, path normalisation, resolution against the
// base) into a URL record; g_uri_parse splits an RFC 3986 reference into its
// components with G_URI_FLAGS_NONE (no host normalisation, no IDNA, no
// percent-decoding) and g_uri_parse_relative resolves it against the base.
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "framework/url/url.hpp"

namespace {

struct UriUnref {
  void operator()(GUri* u) const { g_uri_unref(u); }
};
using UriPtr = std::unique_ptr<GUri, UriUnref>;

struct Case {
  std::string input;
  int base = -1;  // index into the bases, or none
};

struct Corpus {
  std::vector<Case> cases;
  std::vector<vx::url::Url> ours;  // parsed bases
  std::vector<UriPtr> glib;        // the same bases as GLib reads them (may be null)
};

bool is_ascii(const std::string& s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// All inputs, or only those whose input and base are ASCII (no IDNA work).
std::optional<Corpus> load(const char* path, bool ascii_only) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  const auto data = nlohmann::json::parse(file, nullptr, false);
  if (!data.is_array()) return std::nullopt;
  Corpus corpus;
  std::vector<std::string> base_texts;
  for (const auto& c : data) {
    if (!c.is_object()) continue;
    Case item{c.value("input", std::string()), -1};
    if (ascii_only && !is_ascii(item.input)) continue;
    if (c.contains("base") && c["base"].is_string()) {
      const std::string base = c["base"].get<std::string>();
      if (ascii_only && !is_ascii(base)) continue;
      auto it = std::find(base_texts.begin(), base_texts.end(), base);
      if (it == base_texts.end()) {
        auto parsed = vx::url::parse_url(base);
        if (!parsed) continue;  // such a case cannot be run by either side
        base_texts.push_back(base);
        corpus.ours.push_back(std::move(*parsed.url));
        corpus.glib.emplace_back(g_uri_parse(base.c_str(), G_URI_FLAGS_NONE, nullptr));
        it = base_texts.end() - 1;
      }
      item.base = static_cast<int>(it - base_texts.begin());
    }
    corpus.cases.push_back(std::move(item));
  }
  return corpus;
}

using Clock = std::chrono::steady_clock;

double run_ours(const Corpus& corpus, int reps, size_t& sink) {
  const auto start = Clock::now();
  for (int r = 0; r < reps; ++r) {
    for (const auto& c : corpus.cases) {
      const auto out = vx::url::parse_url(c.input, c.base >= 0 ? &corpus.ours[static_cast<size_t>(c.base)] : nullptr);
      sink += out ? out.url->scheme.size() : 1;
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double run_glib(const Corpus& corpus, int reps, size_t& sink) {
  const auto start = Clock::now();
  for (int r = 0; r < reps; ++r) {
    for (const auto& c : corpus.cases) {
      GError* error = nullptr;
      GUri* uri = nullptr;
      GUri* base = c.base >= 0 ? corpus.glib[static_cast<size_t>(c.base)].get() : nullptr;
      if (base != nullptr) {
        uri = g_uri_parse_relative(base, c.input.c_str(), G_URI_FLAGS_NONE, &error);
      } else {
        uri = g_uri_parse(c.input.c_str(), G_URI_FLAGS_NONE, &error);
      }
      if (uri != nullptr) {
        sink += 2;
        g_uri_unref(uri);
      } else {
        sink += 1;
        g_clear_error(&error);
      }
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Row {
  const char* name = "";
  size_t inputs = 0;
  std::vector<double> ours, glib;  // seconds of each round
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  // The inputs are others' data kept outside the repository; without them
  // this benchmark has nothing to measure and says so (status 77: skipped).
  std::error_code ec;
  if (!std::filesystem::exists(VELTO_URL_TESTDATA, ec) && !ec) {
    std::printf(
        "bench_url: skipped: no URL conformance data at %s; configure with "
        "-DVELTO_CONFORMANCE_DIR=DIR, DIR holding url/urltestdata.json\n",
        VELTO_URL_TESTDATA);
    return 77;
  }
  const auto all = load(VELTO_URL_TESTDATA, false);
  const auto ascii = load(VELTO_URL_TESTDATA, true);
  if (!all || !ascii || all->cases.empty()) {
    std::fprintf(stderr, "cannot read the URL inputs at %s\n", VELTO_URL_TESTDATA);
    return 1;
  }
  const Corpus* corpora[] = {&*all, &*ascii};
  Row rows[2];
  rows[0].name = "all inputs";
  rows[1].name = "ASCII inputs only";
  // Rounds alternate between the two parsers (which one goes first, too) so
  // that drift in the machine hits both alike; medians are reported.
  size_t sink = 0;
  for (size_t k = 0; k < 2; ++k) {
    rows[k].inputs = corpora[k]->cases.size();
    run_ours(*corpora[k], 1, sink);
    run_glib(*corpora[k], 1, sink);
    for (int i = 0; i < rounds; ++i) {
      if (i % 2 == 0) {
        rows[k].ours.push_back(run_ours(*corpora[k], reps, sink));
        rows[k].glib.push_back(run_glib(*corpora[k], reps, sink));
      } else {
        rows[k].glib.push_back(run_glib(*corpora[k], reps, sink));
        rows[k].ours.push_back(run_ours(*corpora[k], reps, sink));
      }
    }
  }
  std::printf("URL parse throughput, one thread, %d repetitions, median of %d alternating rounds\n", reps, rounds);
  std::printf(
      "vx::url: WHATWG parse into a URL record (percent-encoding, IDNA and IP hosts, path\n"
      "normalisation, base resolution); GLib: RFC 3986 split with G_URI_FLAGS_NONE (no host\n"
      "normalisation, no IDNA, no percent-decoding) and g_uri_parse_relative against the base\n");
  std::printf("%-18s %7s %16s %16s %7s %7s %7s\n", "inputs", "count", "vx::url URLs/s", "GLib URLs/s", "ratio", "min",
              "max");
  for (const auto& row : rows) {
    const double urls = static_cast<double>(row.inputs) * reps;
    std::vector<double> ratios;  // per round: vx::url time over GLib time
    for (size_t i = 0; i < row.ours.size(); ++i) ratios.push_back(row.ours[i] / row.glib[i]);
    std::printf("%-18s %7zu %16.0f %16.0f %7.2f %7.2f %7.2f\n", row.name, row.inputs, urls / median(row.ours),
                urls / median(row.glib), median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
  }
  std::printf("ratio = vx::url time / GLib time of the same round (above 1: vx::url slower)\n");
  return sink == 0 ? 2 : 0;
}
