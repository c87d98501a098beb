// Every shell of the family must compute the same sign-in directory.
#include "velto/signin/signin_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace velto::signin {
namespace {

// Runs `signin_dir()` under a table of environments and compares the path text it returns, then
// checks the hash that ends the directory name. A case sets or clears all four variables before
// the call, since the environment belongs to the process and would otherwise carry over from the
// case before. An unset variable and an empty one are separate inputs here.
struct EnvCase {
  const char* name;
  std::optional<std::string> signin_dir, runtime_dir, tmpdir, home;
  std::string expected;
};

void set_or_unset(const char* key, const std::optional<std::string>& value) {
  if (value)
    setenv(key, value->c_str(), 1);
  else
    unsetenv(key);
}

class SigninDir : public ::testing::TestWithParam<EnvCase> {};

TEST_P(SigninDir, FollowsTheFamilysRule) {
  const auto& c = GetParam();
  set_or_unset("VELTO_SIGNIN_DIR", c.signin_dir);
  set_or_unset("XDG_RUNTIME_DIR", c.runtime_dir);
  set_or_unset("TMPDIR", c.tmpdir);
  set_or_unset("HOME", c.home);
  // The native text is compared because path comparison would overlook the doubled slash in
  // "/srv/x//y/".
  EXPECT_EQ(signin_dir().native(), c.expected);
}

const auto none = std::nullopt;

// The unset, empty and non-UTF-8 homes share the suffix 84222325, the hash of an empty string. An
// empty XDG_RUNTIME_DIR is passed over, but an empty TMPDIR is taken and leaves a relative name.
INSTANTIATE_TEST_SUITE_P(
    Environments, SigninDir,
    ::testing::Values(
        EnvCase{"explicit_dir_taken_unchanged", "/srv/x//y/", "/run/u", none, "/root", "/srv/x//y/"},
        EnvCase{"explicit_relative_dir_stays_relative", "relative/dir", none, none, none, "relative/dir"},
        EnvCase{"empty_explicit_dir_falls_back", "", "/run/u", none, "/home/user", "/run/u/velto-signin-09ba673d"},
        EnvCase{"home_root", none, "/run/u", none, "/root", "/run/u/velto-signin-d5b83f0a"},
        EnvCase{"home_unset", none, "/run/u", none, none, "/run/u/velto-signin-84222325"},
        EnvCase{"home_empty", none, "/run/u", none, "", "/run/u/velto-signin-84222325"},
        EnvCase{"home_not_utf8", none, "/run/u", none, "/home/\xff", "/run/u/velto-signin-84222325"},
        EnvCase{"empty_runtime_dir_uses_tmpdir", none, "", "/var/tmp", "/root", "/var/tmp/velto-signin-d5b83f0a"},
        EnvCase{"empty_tmpdir_is_taken", none, none, "", "/root", "velto-signin-d5b83f0a"},
        EnvCase{"nothing_set_uses_tmp", none, none, none, "/home/user", "/tmp/velto-signin-09ba673d"}),
    [](const auto& info) { return info.param.name; });

TEST(SigninHomeHash, IsTheLowHalfOf64BitFnv1a) {
  // Reference: 64-bit FNV-1a, offset 0xcbf29ce484222325, prime 0x100000001b3.
  auto fnv64 = [](std::string_view s) {
    uint64_t h = 0xcbf29ce484222325ull;
    // Bytes are read unsigned, as a negative char would be sign-extended and flip higher bits.
    for (unsigned char b : s) h = (h ^ b) * 0x100000001b3ull;
    return static_cast<uint32_t>(h);
  };
  for (std::string_view s : {"", "/root", "/home/user", "/home/\xc3\xa9l\xc3\xa8ve"})
    EXPECT_EQ(signin_home_hash(s), fnv64(s)) << s;
  EXPECT_EQ(signin_home_hash("/home/user"), 0x09ba673du);
}

}  // namespace
}  // namespace velto::signin
