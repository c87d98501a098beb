/*
 * Checks how a download's file name is reduced to a usable installer name, and how an installer's
 * path is turned into a command to start it. Both tests walk a table and print the input on
 * failure, so a failing row can be told from the others. The kind of installer is judged by the
 * extension in both steps.
 */
#include "src/main/installer_name.hpp"

#include <gtest/gtest.h>

namespace velto::shell {
namespace {

// The part after the last slash or backslash is kept, characters such as blanks and brackets are
// dropped, and dots at either end go: "My Setup (2).EXE" becomes "MySetup2.EXE". With its
// extension a name may have 128 bytes, so 124 letters and ".exe" pass while 125 fail.
TEST(InstallerName, Cleaned) {
  struct Case {
    std::string filename;
    std::string expected;  // the name, or the error text
  } cases[] = {
      {"C:\\Downloads\\My Setup (2).EXE", "MySetup2.EXE"},
      {"..shell.AppImage..", "shell.AppImage"},
      {"/home/u/dl/velto_1.2-3.deb", "velto_1.2-3.deb"},
      {"a/b\\c/setup.msi", "setup.msi"},
      {"\u0646\u0635\u0628.exe", "unsupported installer kind"},  // only ".exe" is left, then "exe"
      {".exe", "unsupported installer kind"},
      {"setup.zip", "unsupported installer kind"},
      {"setup.exe.txt", "unsupported installer kind"},
      {"update.deb/", "bad installer name"},
      {"update.deb\\", "bad installer name"},
      {"", "bad installer name"},
      {"...", "bad installer name"},
      {"!!! ()", "bad installer name"},
      {std::string(124, 'a') + ".exe", std::string(124, 'a') + ".exe"},
      {std::string(125, 'a') + ".exe", "bad installer name"},
      // Dropped characters do not count towards the limit.
      {std::string(124, 'a') + "    .exe", std::string(124, 'a') + ".exe"},
  };
  for (const Case& c : cases) {
    auto name = clean_installer_name(c.filename);
    EXPECT_EQ(name.ok() ? name.value() : name.error().text, c.expected) << c.filename;
  }
}

TEST(InstallerLaunch, ByKind) {
  using Argv = std::vector<std::string>;
  struct Case {
    const char* path;
    Argv argv;
    // Only the .deb row needs a PATH search, as xdg-open is a bare name; the other rows start the
    // file by its full path.
    bool search_path, make_executable;
  } cases[] = {
      {"/tmp/velto-update/MySetup2.EXE", {"/tmp/velto-update/MySetup2.EXE", "/S", "/UPDATE", "/R"}, false, false},
      {"/tmp/velto-update/x.msi", {"/tmp/velto-update/x.msi", "/S", "/UPDATE", "/R"}, false, false},
      {"/tmp/velto-update/shell.AppImage", {"/tmp/velto-update/shell.AppImage"}, false, true},
      {"/tmp/velto-update/v.deb", {"xdg-open", "/tmp/velto-update/v.deb"}, true, false},
  };
  for (const Case& c : cases) {
    InstallerLaunch launch = installer_launch(c.path);
    EXPECT_EQ(launch.argv, c.argv) << c.path;
    EXPECT_EQ(launch.search_path, c.search_path) << c.path;
    EXPECT_EQ(launch.make_executable, c.make_executable) << c.path;
  }
}

}  // namespace
}  // namespace velto::shell
