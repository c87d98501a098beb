// The path group: standard directories under a private HOME and the textual
// path rules.
#include <glib.h>

#include "framework/core/gobject_ptr.hpp"
#include "group_fixture.hpp"

namespace {

using vx::Json;
using vx::test::call;
using vx::test::value_of;

// Members initialise in declaration order, so private_home() runs before make_app() and
// path_group(). Keep home first: the expected paths below are all built from it. GoogleTest
// constructs a new fixture for each test, so no test sees another's app or group.
struct PathGroup : ::testing::Test {
  std::string home = vx::test::private_home();
  vx::AppHandle app = vx::test::make_app();
  vx::groups::Group group = vx::groups::path_group();
};

TEST_F(PathGroup, ResolvesStandardDirectories) {
  // Must equal the identifier of the app that make_app() builds, because directories 13 to 17 end
  // in it or contain it.
  const std::string id = "example.vx.groups";
  struct Case {
    uint32_t directory;
    std::string expected;
  } cases[] = {
      {2, home + "/cache"},
      {3, home + "/config"},
      {4, home + "/data"},
      {5, home + "/data"},
      {12, home + "/tmp"},
      {13, home + "/config/" + id},
      {14, home + "/data/" + id},
      {15, home + "/data/" + id},
      {16, home + "/cache/" + id},
      {17, home + "/data/" + id + "/logs"},
      {18, home + "/Desktop"},
      {20, home + "/data/fonts"},
      {21, home},
      {22, home + "/run"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_of(call(app, group, "resolve_directory", {{"directory", c.directory}})), c.expected)
        << "directory " << c.directory;
  }
  // The extra path is reduced as text before it is joined: "a" is cancelled by "..", leaving
  // "b.json" directly under directory 13. The test creates neither "a" nor the file.
  EXPECT_EQ(value_of(call(app, group, "resolve_directory", {{"directory", 13}, {"path", "a/../b.json"}})),
            home + "/config/" + id + "/b.json");
}

TEST_F(PathGroup, RefusesUnknownDirectoriesAndBadArguments) {
  // A relative path is refused as soon as it climbs above its base, even if it starts inside:
  // "a/../../x" goes one level down, back to the base, then one above it. An absolute path gets an
  // error of its own. A number sent as the string "3" is not converted.
  struct Case {
    const char* cmd;
    Json args;
    std::string error;
  } cases[] = {
      {"resolve_directory", {{"directory", 99}}, "unknown path"},
      {"resolve_directory", {{"directory", 0}}, "unknown path"},
      // No XDG user-dirs file in the private HOME: the music folder is not configured.
      {"resolve_directory", {{"directory", 1}}, "unknown path"},
      {"resolve_directory",
       {{"directory", 3}, {"path", "/etc/passwd"}},
       "the path must be relative to the base directory"},
      {"resolve_directory",
       {{"directory", 3}, {"path", "../../../etc/passwd"}},
       "the path must stay inside the base directory"},
      {"resolve_directory", {{"directory", 3}, {"path", "a/../../x"}}, "the path must stay inside the base directory"},
      {"resolve_directory",
       {{"directory", "3"}},
       "invalid args `directory` for command `plugin:path|resolve_directory`: invalid type: string \"3\", expected "
       "u32"},
      {"normalize", Json::object(),
       "invalid args `path` for command `plugin:path|normalize`: command plugin:path|normalize missing required key "
       "path"},
      {"join",
       {{"paths", {"a", 1}}},
       "invalid args `paths` for command `plugin:path|join`: invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = call(app, group, c.cmd, c.args);
    EXPECT_TRUE(r.is_error()) << c.cmd << " " << c.args.dump();
    // The whole text is compared, including the command name and argument name in the prefix, so a
    // change of wording in the argument readers shows up here.
    EXPECT_EQ(r.error_text(), c.error);
  }
}

TEST_F(PathGroup, TextualRules) {
  // In "/a//b/./c/../d/" the empty and "." parts vanish, ".." removes "c", and the closing slash
  // stays. Leading ".." parts survive in a relative path but are dropped at the root. join glues
  // its parts, so "/z" would not restart it, while resolve begins again at each absolute part and
  // discards "/x" and "y".
  struct Case {
    const char* cmd;
    Json args;
    // Json rather than a string, since is_absolute answers with a boolean.
    Json expected;
  } cases[] = {
      {"normalize", {{"path", "/a//b/./c/../d/"}}, "/a/b/d/"},
      {"normalize", {{"path", "../a/../../b"}}, "../../b"},
      {"normalize", {{"path", "/../.."}}, "/"},
      {"normalize", {{"path", ""}}, "."},
      {"normalize", {{"path", "a/.."}}, "."},
      {"join", {{"paths", {"/a", "b/", "../c", ""}}}, "/a/c"},
      {"join", {{"paths", Json::array()}}, "."},
      {"resolve", {{"paths", {"/x", "y", "/z", "w/.."}}}, "/z"},
      {"resolve", {{"paths", {"/x/", "y/"}}}, "/x/y"},
      {"dirname", {{"path", "/a/b/"}}, "/a"},
      {"dirname", {{"path", "/a"}}, "/"},
      {"dirname", {{"path", "a"}}, "."},
      {"dirname", {{"path", "//a//b"}}, "//a"},
      {"basename", {{"path", "/a/b.txt/"}}, "b.txt"},
      {"basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, "b"},
      {"basename", {{"path", ".txt"}, {"ext", ".txt"}}, ".txt"},
      {"extname", {{"path", "/a/b.tar.gz"}}, ".gz"},
      {"extname", {{"path", "/a/.bashrc"}}, ""},
      {"extname", {{"path", "name."}}, "."},
      {"extname", {{"path", "/a.d/file"}}, ""},
      {"is_absolute", {{"path", "/a"}}, true},
      {"is_absolute", {{"path", "a/b"}}, false},
      {"is_absolute", {{"path", ""}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_of(call(app, group, c.cmd, c.args)), c.expected) << c.cmd << " " << c.args.dump();
  }
}

TEST_F(PathGroup, ResolvesRelativePathsAgainstTheWorkingDirectory) {
  // g_get_current_dir() returns an allocated string that the caller must free, so it goes straight
  // into an owning pointer. The expected values are computed at run time because the working
  // directory depends on where the tests are started.
  vx::GCharPtr cwd(g_get_current_dir());
  EXPECT_EQ(value_of(call(app, group, "resolve", {{"paths", {"a", "b"}}})), std::string(cwd.get()) + "/a/b");
  // With no parts, resolve gives the working directory itself, where join gives ".".
  EXPECT_EQ(value_of(call(app, group, "resolve", {{"paths", Json::array()}})), std::string(cwd.get()));
}

}  // namespace
