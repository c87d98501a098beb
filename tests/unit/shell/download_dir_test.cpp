/*
 * Checks where update installers are stored and how they are written to disk. One function derives
 * the directory from TMPDIR, another creates it or accepts an existing private one, and two more
 * start an installer at zero length and then add chunks to it. The file system tests share a
 * fixture that gives each test its own temporary directory and deletes it afterwards. The last
 * test covers ownership of a file descriptor across a move.
 */
#include "src/main/download_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "env_table.hpp"

namespace velto::shell {
namespace {

namespace fs = std::filesystem;
using testing::table_env;

TEST(UpdateDownloadDir, InsideTempDir) {
  EXPECT_EQ(update_download_dir(table_env({})), fs::path("/tmp/velto-update"));
  EXPECT_EQ(update_download_dir(table_env({{"TMPDIR", "/var/tmp/u"}})), fs::path("/var/tmp/u/velto-update"));
  // Set but empty is still set.
  EXPECT_EQ(update_download_dir(table_env({{"TMPDIR", ""}})), fs::path("velto-update"));
}

class DownloadDirFs : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place with the name it
    // created.
    char tmpl[] = "/tmp/velto-logic-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    // The overload taking an error code does not report failure by throwing, so a failed clean-up
    // does not fail the test.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  static mode_t mode_of(const fs::path& p) {
    // lstat describes a link itself rather than its target. The mask drops the file type and keeps
    // the permission and special bits.
    struct stat st {};
    EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }
  static std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path root_;
};

TEST_F(DownloadDirFs, FreshDirectoryIsPrivate) {
  const fs::path dir = root_ / "a" / "b" / "velto-update";
  ASSERT_TRUE(ensure_private_download_dir(dir).ok());
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_TRUE(fs::is_directory(root_ / "a" / "b"));
  // Accepted again once it exists.
  EXPECT_TRUE(ensure_private_download_dir(dir).ok());
}

TEST_F(DownloadDirFs, UnsafeExistingDirectoriesRefused) {
  const fs::path target = root_ / "elsewhere";
  fs::create_directory(target);

  const fs::path writable = root_ / "writable";
  fs::create_directory(writable);
  // Set explicitly, since the umask may strip write bits from the mode that create_directory uses.
  ASSERT_EQ(chmod(writable.c_str(), 0777), 0);

  const fs::path group_writable = root_ / "group-writable";
  fs::create_directory(group_writable);
  ASSERT_EQ(chmod(group_writable.c_str(), 0770), 0);

  const fs::path link = root_ / "link";
  fs::create_directory_symlink(target, link);

  const fs::path file = root_ / "file";
  std::ofstream(file) << "x";

  std::vector<fs::path> refused = {writable, group_writable, link, file};
  // Only root can give a directory to another user, so this case is added only then. Its mode is
  // 0700, which leaves the owner as the sole reason for refusal.
  if (geteuid() == 0) {
    const fs::path foreign = root_ / "foreign";
    fs::create_directory(foreign);
    ASSERT_EQ(chmod(foreign.c_str(), 0700), 0);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    refused.push_back(foreign);
  }
  for (const fs::path& dir : refused) {
    auto ready = ensure_private_download_dir(dir);
    ASSERT_FALSE(ready.ok()) << dir;
    EXPECT_EQ(ready.error().text, "download directory is not private: " + dir.string());
  }
  EXPECT_TRUE(fs::is_empty(target));  // nothing went through the link
}

TEST_F(DownloadDirFs, ParentThatIsAFileReportsTheSystemText) {
  std::ofstream(root_ / "plain") << "x";
  // A regular file stands where the parent directory should be, so creation fails in the system
  // call and not in the privacy check.
  auto ready = ensure_private_download_dir(root_ / "plain" / "velto-update");
  ASSERT_FALSE(ready.ok());
  EXPECT_FALSE(ready.error().text.empty());
}

TEST_F(DownloadDirFs, CreateThenAppend) {
  const fs::path file = root_ / "setup.exe";
  // Existing contents prove that creation truncates the file.
  std::ofstream(file) << "old contents";
  ASSERT_TRUE(create_empty_installer(file).ok());
  EXPECT_EQ(read_file(file), "");

  const std::vector<uint8_t> first = {'a', 'b'}, second = {'c'};
  ASSERT_TRUE(append_to_installer(file, first).ok());
  ASSERT_TRUE(append_to_installer(file, second).ok());
  // An empty chunk succeeds and adds nothing, so the file holds "ab" and then "c".
  ASSERT_TRUE(append_to_installer(file, {}).ok());
  EXPECT_EQ(read_file(file), "abc");
}

TEST_F(DownloadDirFs, MissingFileIsNotCreatedByAppend) {
  const fs::path file = root_ / "gone.deb";
  auto appended = append_to_installer(file, std::vector<uint8_t>{'x'});
  ASSERT_FALSE(appended.ok());
  EXPECT_EQ(appended.error().text, "No such file or directory");
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(DownloadDirFs, SymbolicLinksNotFollowed) {
  const fs::path victim = root_ / "victim";
  std::ofstream(victim) << "keep";
  const fs::path link = root_ / "setup.AppImage";
  fs::create_symlink(victim, link);

  auto created = create_empty_installer(link);
  ASSERT_FALSE(created.ok());
  // This is the system text for ELOOP, the error open gives when O_NOFOLLOW meets a symbolic link.
  EXPECT_EQ(created.error().text, "Too many levels of symbolic links");
  auto appended = append_to_installer(link, std::vector<uint8_t>{'x'});
  ASSERT_FALSE(appended.ok());
  EXPECT_EQ(appended.error().text, "Too many levels of symbolic links");
  EXPECT_EQ(read_file(victim), "keep");

  // A dangling link must not create its target either.
  const fs::path dangling = root_ / "dangling.exe";
  fs::create_symlink(root_ / "nowhere", dangling);
  EXPECT_FALSE(create_empty_installer(dangling).ok());
  EXPECT_FALSE(fs::exists(root_ / "nowhere"));
}

TEST(UniqueFd, ClosesOnceAndMoves) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The write end is closed by hand, as only the read end is handed to UniqueFd.
  close(fds[1]);
  {
    UniqueFd a(fds[0]);
    // The move must leave -1 in a; otherwise both destructors would close the same number at the
    // end of this block.
    UniqueFd b(std::move(a));
    EXPECT_EQ(a.get(), -1);
    EXPECT_EQ(b.get(), fds[0]);
  }
  EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);  // closed by b, exactly once
}

}  // namespace
}  // namespace velto::shell
