// The device lock across processes, its 20 s lease, and the directory it
// trusts.
#include "velto/signin/device_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "velto/signin/signed_out_marker.hpp"

namespace velto::signin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

timespec ts(time_t s, long ns) { return timespec{s, ns}; }

TEST(DeviceLockStale, LeaseBoundary) {
  const timespec now = ts(1'000'000, 500'000'000);
  EXPECT_FALSE(device_lock_is_stale(ts(1'000'000 - 20, 500'000'000), now)) << "exactly 20 s is not stale";
  EXPECT_TRUE(device_lock_is_stale(ts(1'000'000 - 20, 499'999'999), now)) << "20 s and 1 ns is stale";
  EXPECT_FALSE(device_lock_is_stale(ts(1'000'000 - 19, 0), now));
  EXPECT_TRUE(device_lock_is_stale(ts(0, 0), now));
  EXPECT_FALSE(device_lock_is_stale(ts(1'000'000, 500'000'001), now)) << "the future is never stale";
  EXPECT_FALSE(device_lock_is_stale(ts(2'000'000, 0), now));
  // A lease and a fraction apart, whichever of the two has the larger fraction.
  EXPECT_TRUE(device_lock_is_stale(ts(1'000'000 - 21, 999'999'999), now)) << "20.5 s is stale";
  EXPECT_FALSE(device_lock_is_stale(ts(1'000'000 - 20, 999'999'999), now)) << "19.5 s is not";
  // Times at the ends of the range do not overflow.
  const time_t earliest = std::numeric_limits<time_t>::min(), latest = std::numeric_limits<time_t>::max();
  EXPECT_TRUE(device_lock_is_stale(ts(earliest, 0), ts(latest, 999'999'999)));
  EXPECT_TRUE(device_lock_is_stale(ts(earliest, 0), now));
  EXPECT_FALSE(device_lock_is_stale(ts(latest, 0), ts(earliest, 0)));
  EXPECT_FALSE(device_lock_is_stale(ts(latest - 20, 0), ts(latest, 0)));
}

class DeviceLocking : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/velto-lock-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    dir_ = root_ / "signin";
    lock_path_ = dir_ / kDeviceLockName;
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A lock file left by someone else, modified `age` ago (negative: in the future).
  void plant_lock(std::chrono::nanoseconds age) {
    fs::create_directories(dir_);
    std::ofstream(lock_path_) << "1\n";
    backdate_lock(age);
  }
  void backdate_lock(std::chrono::nanoseconds age) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const auto at = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec) - age;
    const auto secs = std::chrono::floor<std::chrono::seconds>(at);
    const timespec times[2] = {{secs.count(), static_cast<long>((at - secs).count())},
                               {secs.count(), static_cast<long>((at - secs).count())}};
    ASSERT_EQ(utimensat(AT_FDCWD, lock_path_.c_str(), times, 0), 0);
  }
  static mode_t mode_of(const fs::path& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  fs::path root_, dir_, lock_path_;
};

TEST_F(DeviceLocking, FreeLockIsTakenAtOnceAndHoldsThePid) {
  fs::create_directories(dir_);
  fs::permissions(dir_, fs::perms::all);
  const auto start = std::chrono::steady_clock::now();
  auto taken = acquire_device_lock(dir_, 3000ms);
  ASSERT_TRUE(std::holds_alternative<DeviceLock>(taken));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 40ms);
  auto& lock = std::get<DeviceLock>(taken);
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(lock.path(), lock_path_);
  EXPECT_EQ(read_file(lock_path_), std::to_string(getpid()) + "\n");
  EXPECT_EQ(mode_of(dir_), 0700u);

  device_lock_release(lock);
  EXPECT_FALSE(lock.held());
  EXPECT_FALSE(fs::exists(lock_path_));
  // A second release must not remove a lock someone else took meanwhile.
  std::ofstream(lock_path_) << "other\n";
  device_lock_release(lock);
  EXPECT_TRUE(fs::exists(lock_path_));
}

TEST_F(DeviceLocking, MissingParentsAreCreated) {
  auto taken = acquire_device_lock(root_ / "a" / "b" / "c", 0ms);
  EXPECT_TRUE(std::holds_alternative<DeviceLock>(taken));
}

TEST_F(DeviceLocking, ReleaseLeavesAFileAnotherHolderRecreated) {
  auto taken = acquire_device_lock(dir_, 0ms);
  ASSERT_TRUE(std::holds_alternative<DeviceLock>(taken));
  // Our lease ran out and another process took the lock over.
  const fs::path replacement = dir_ / "replacement";
  std::ofstream(replacement) << "4242\n";
  fs::rename(replacement, lock_path_);
  device_lock_release(std::get<DeviceLock>(taken));
  EXPECT_EQ(read_file(lock_path_), "4242\n");
}

// A guard built for a known file holds it only while that very file stands there.
TEST_F(DeviceLocking, GuardAdoptsOnlyTheFileItNames) {
  plant_lock(0s);
  struct stat st {};
  ASSERT_EQ(stat(lock_path_.c_str(), &st), 0);
  DeviceLock stranger(lock_path_, st.st_dev, st.st_ino + 1);
  EXPECT_FALSE(stranger.held());
  device_lock_release(stranger);
  EXPECT_TRUE(fs::exists(lock_path_));

  DeviceLock adopted(lock_path_, st.st_dev, st.st_ino);
  EXPECT_TRUE(adopted.held());
  device_lock_release(adopted);
  EXPECT_FALSE(fs::exists(lock_path_));
}

TEST_F(DeviceLocking, GuardReleasesWhenItGoesOutOfScope) {
  {
    auto taken = acquire_device_lock(dir_, 0ms);
    ASSERT_TRUE(std::holds_alternative<DeviceLock>(taken));
    DeviceLock moved = std::move(std::get<DeviceLock>(taken));
    EXPECT_TRUE(fs::exists(lock_path_));
  }
  EXPECT_FALSE(fs::exists(lock_path_));
}

TEST_F(DeviceLocking, FreshLockTimesOutAfterTheWait) {
  plant_lock(0s);
  fs::permissions(dir_, fs::perms::all);
  const auto start = std::chrono::steady_clock::now();
  auto taken = acquire_device_lock(dir_, 300ms);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(std::holds_alternative<LockError>(taken));
  EXPECT_EQ(std::get<LockError>(taken).kind(), LockError::Kind::Timeout);
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 300ms + 40ms + 200ms) << "the wait plus at most one poll";
  EXPECT_EQ(mode_of(dir_), 0700u) << "the mode is set also when the wait runs out";
  EXPECT_EQ(read_file(lock_path_), "1\n");
}

TEST_F(DeviceLocking, WaitOfZeroStillMakesOneAttempt) {
  plant_lock(1s);
  const auto start = std::chrono::steady_clock::now();
  auto taken = acquire_device_lock(dir_, 0ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 40ms);
  ASSERT_TRUE(std::holds_alternative<LockError>(taken));
  EXPECT_EQ(std::get<LockError>(taken).kind(), LockError::Kind::Timeout);
  fs::remove(lock_path_);
  EXPECT_TRUE(std::holds_alternative<DeviceLock>(acquire_device_lock(dir_, 0ms)));
}

TEST_F(DeviceLocking, LockJustOverTheLeaseIsTakenOver) {
  plant_lock(20s + 50ms);
  // With a wait of 0 any poll would end in Timeout: taking it proves no wait.
  auto taken = acquire_device_lock(dir_, 0ms);
  ASSERT_TRUE(std::holds_alternative<DeviceLock>(taken));
  EXPECT_EQ(read_file(lock_path_), std::to_string(getpid()) + "\n");
}

TEST_F(DeviceLocking, LockJustUnderTheLeaseIsNot) {
  plant_lock(20s - 300ms);
  auto taken = acquire_device_lock(dir_, 0ms);
  ASSERT_TRUE(std::holds_alternative<LockError>(taken));
  EXPECT_EQ(read_file(lock_path_), "1\n");
}

TEST_F(DeviceLocking, FutureDatedLockIsNeverStale) {
  plant_lock(-3600s);
  auto taken = acquire_device_lock(dir_, 100ms);
  ASSERT_TRUE(std::holds_alternative<LockError>(taken));
  EXPECT_EQ(std::get<LockError>(taken).kind(), LockError::Kind::Timeout);
}

TEST_F(DeviceLocking, DirectoryThatCannotBeMadeIsAnIoError) {
  std::ofstream(root_ / "file") << "x";
  auto taken = acquire_device_lock(root_ / "file" / "signin", 3000ms);
  ASSERT_TRUE(std::holds_alternative<LockError>(taken));
  EXPECT_EQ(std::get<LockError>(taken).kind(), LockError::Kind::Io);
  EXPECT_FALSE(std::get<LockError>(taken).text().empty());
}

// The directory may sit in a shared /tmp under a predictable name.
TEST_F(DeviceLocking, SymlinkedDirectoryIsRefusedAndItsMarkerUntrusted) {
  const fs::path real = root_ / "real";
  fs::create_directories(real);
  std::ofstream(real / kSignedOutMarkerName) << "42\n";
  fs::create_symlink(real, dir_);
  auto taken = acquire_device_lock(dir_, 0ms);
  ASSERT_TRUE(std::holds_alternative<LockError>(taken));
  EXPECT_EQ(std::get<LockError>(taken).kind(), LockError::Kind::Io);
  EXPECT_EQ(std::get<LockError>(taken).text(), "the sign-in directory is a symbolic link");
  EXPECT_FALSE(fs::exists(real / kDeviceLockName));
  EXPECT_EQ(read_signed_out_at(dir_), 0);
  write_signed_out_at(dir_);
  EXPECT_EQ(read_file(real / kSignedOutMarkerName), "42\n");
}

TEST_F(DeviceLocking, ForeignDirectoryIsRefusedAndItsMarkerUntrusted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
  fs::create_directories(dir_);
  std::ofstream(dir_ / kSignedOutMarkerName) << "42\n";
  ASSERT_EQ(chown(dir_.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  auto taken = acquire_device_lock(dir_, 0ms);
  ASSERT_TRUE(std::holds_alternative<LockError>(taken));
  EXPECT_EQ(std::get<LockError>(taken).kind(), LockError::Kind::Io);
  EXPECT_EQ(std::get<LockError>(taken).text(), "the sign-in directory belongs to another user");
  EXPECT_EQ(mode_of(dir_), 0777u) << "a foreign directory is left as it is";
  EXPECT_FALSE(fs::exists(lock_path_));
  EXPECT_EQ(read_signed_out_at(dir_), 0);
  write_signed_out_at(dir_);
  EXPECT_EQ(read_file(dir_ / kSignedOutMarkerName), "42\n");
}

// Holders append "+pid" on entry and "-pid" on exit; with mutual exclusion
// every "+" is followed by the "-" of the same process. Each holder also
// raises the marker and checks that it grew.
TEST_F(DeviceLocking, ProcessesNeverHoldTheLockTogether) {
  constexpr int kProcesses = 8, kRounds = 25;
  fs::create_directories(dir_);
  const fs::path log = root_ / "log";
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int bad = 0;
      for (int r = 0; r < kRounds; ++r) {
        auto taken = acquire_device_lock(dir_, 10000ms);
        if (!std::holds_alternative<DeviceLock>(taken)) _exit(2);
        const int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        const std::string in = "+" + std::to_string(getpid()) + "\n";
        const std::string out = "-" + std::to_string(getpid()) + "\n";
        if (write(fd, in.data(), in.size()) < 0) bad = 3;
        const int64_t before = read_signed_out_at(dir_);
        write_signed_out_at(dir_);
        if (read_signed_out_at(dir_) <= before) bad = 4;
        usleep(200);
        if (write(fd, out.data(), out.size()) < 0) bad = 3;
        close(fd);
        device_lock_release(std::get<DeviceLock>(taken));
      }
      _exit(bad);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }
  std::ifstream in(log);
  std::string enter, leave;
  int rounds = 0;
  while (std::getline(in, enter)) {
    ASSERT_TRUE(std::getline(in, leave));
    ASSERT_EQ(enter[0], '+');
    ASSERT_EQ(leave, "-" + enter.substr(1)) << "two holders at once after round " << rounds;
    ++rounds;
  }
  EXPECT_EQ(rounds, kProcesses * kRounds);
  EXPECT_FALSE(fs::exists(lock_path_));
}

// The guard's file was taken over and replaced by remove-then-create, the
// order in which ext4 hands the freed inode to the new file (tmpfs does not).
// Releasing the old guard must leave the new holder's file alone.
TEST_F(DeviceLocking, ReleaseLeavesAReplacementThatMayReuseTheInode) {
  struct Root {
    const char* name;
    fs::path path;
    bool must_be_tmpfs;
  };
  const Root roots[] = {{"the tests' temporary directory", root_, false}, {"a tmpfs", "/dev/shm", true}};
  for (const auto& root : roots) {
    SCOPED_TRACE(root.name);
    struct statfs fs_info {};
    ASSERT_EQ(statfs(root.path.c_str(), &fs_info), 0);
    if (root.must_be_tmpfs) {
      ASSERT_EQ(fs_info.f_type, TMPFS_MAGIC);
    }
    char tmpl[] = "velto-release-XXXXXX";
    const fs::path dir = root.path / tmpl;
    std::string pattern = dir.string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path lock_path = fs::path(pattern) / kDeviceLockName;
    for (int attempt = 0; attempt < 20; ++attempt) {
      auto taken = acquire_device_lock(pattern, 0ms);
      ASSERT_TRUE(std::holds_alternative<DeviceLock>(taken));
      ASSERT_EQ(unlink(lock_path.c_str()), 0);
      const int fd = open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, "4242\n", 5), 5);
      close(fd);
      device_lock_release(std::get<DeviceLock>(taken));
      ASSERT_EQ(read_file(lock_path), "4242\n") << "attempt " << attempt;
      ASSERT_EQ(unlink(lock_path.c_str()), 0);
    }
    fs::remove_all(pattern);
  }
}

// Contenders released together at a stale lock: in every round exactly one
// takes it over. The lock is either a dead holder's file or the file of a
// holder that overran its lease and releases at the same moment. Each winner
// raises the marker, which must grow from round to round, and still finds its
// own file after everyone has tried.
TEST_F(DeviceLocking, StaleLockIsTakenOverByExactlyOneContender) {
  constexpr int kMaxRounds = 4000;
  constexpr auto kBudget = 1500ms;  // per case
  struct Shared {
    pthread_barrier_t barrier;
    std::atomic<bool> stop;
    std::atomic<int> errors;
    std::atomic<int64_t> last_marker;
    std::atomic<int> winners[kMaxRounds];
  };
  struct Case {
    const char* name;
    int contenders;
    bool holder_releases;
  };
  const Case cases[] = {
      {"sixteen contenders, dead holder", 16, false},
      {"eight contenders, dead holder", 8, false},
      {"eight contenders, overrunning holder releases", 8, true},
  };
  fs::create_directories(dir_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* shared = new (memory) Shared{};
    pthread_barrierattr_t attr;
    pthread_barrierattr_init(&attr);
    pthread_barrierattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    ASSERT_EQ(pthread_barrier_init(&shared->barrier, &attr, c.contenders + 1), 0);
    pthread_barrierattr_destroy(&attr);
    auto meet = [shared] { pthread_barrier_wait(&shared->barrier); };

    std::vector<pid_t> children;
    for (int p = 0; p < c.contenders; ++p) {
      const pid_t pid = fork();
      if (pid == 0) {
        const std::string mine = std::to_string(getpid()) + "\n";
        for (int round = 0;; ++round) {
          meet();  // the stale lock is in place
          if (shared->stop) _exit(0);
          auto taken = acquire_device_lock(dir_, 0ms);
          auto* lock = std::get_if<DeviceLock>(&taken);
          if (lock) {
            ++shared->winners[round];
            write_signed_out_at(dir_);
            const int64_t marker = read_signed_out_at(dir_);
            if (marker <= shared->last_marker.exchange(marker)) ++shared->errors;
          } else if (std::get<LockError>(taken).kind() != LockError::Kind::Timeout) {
            ++shared->errors;
          }
          meet();  // everyone has tried
          if (lock) {
            if (read_file(lock_path_) != mine) ++shared->errors;
            device_lock_release(*lock);
          }
          meet();  // the winner has released
        }
      }
      ASSERT_GE(pid, 0);
      children.push_back(pid);
    }

    const auto deadline = std::chrono::steady_clock::now() + kBudget;
    int rounds = 0;
    std::optional<DeviceLock> holder;
    for (;; ++rounds) {
      if (fs::exists(lock_path_)) ++shared->errors;  // the last winner's lock stayed
      if (c.holder_releases) {
        auto taken = acquire_device_lock(dir_, 0ms);
        if (auto* lock = std::get_if<DeviceLock>(&taken))
          holder.emplace(std::move(*lock));
        else
          ++shared->errors;
        backdate_lock(25s);
      } else {
        plant_lock(25s);
      }
      shared->stop = rounds == kMaxRounds || std::chrono::steady_clock::now() > deadline;
      meet();
      if (shared->stop) break;
      if (holder) {
        device_lock_release(*holder);
        holder.reset();
      }
      meet();
      meet();
    }
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
    holder.reset();
    fs::remove(lock_path_);
    EXPECT_GT(rounds, 100) << "too few rounds to show anything";
    int bad_rounds = 0;
    for (int r = 0; r < rounds; ++r) {
      if (shared->winners[r] != 1) {
        if (bad_rounds++ == 0) ADD_FAILURE() << "round " << r << " had " << shared->winners[r] << " holders";
      }
    }
    EXPECT_EQ(bad_rounds, 0) << "of " << rounds << " rounds";
    EXPECT_EQ(shared->errors.load(), 0);
    pthread_barrier_destroy(&shared->barrier);
    munmap(memory, sizeof(Shared));
  }
}

// Another process keeps an flock of the lock file (it was stopped while it
// judged the file, or it is no shell of ours): every step still ends within
// its bound, and no file is removed without the flock.
TEST_F(DeviceLocking, AnFlockKeptElsewhereStallsNoStep) {
  // Holds an flock of the file at the lock's path until it is ended; returns once it is held.
  auto keep_flock = [&]() -> pid_t {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open(lock_path_.c_str(), O_RDONLY);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) _exit(1);
      (void)!write(ready[1], "x", 1);
      std::this_thread::sleep_for(10s);
      _exit(0);
    }
    char byte = 0;
    close(ready[1]);
    const bool held = pid > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    return held ? pid : -1;
  };
  auto reap = [](pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFSIGNALED(status);
  };

  struct Case {
    const char* name;
    std::chrono::nanoseconds age;  // of the planted lock
  };
  const Case cases[] = {{"fresh lock", 0s}, {"stale lock", 25s}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plant_lock(c.age);
    const pid_t keeper = keep_flock();
    ASSERT_GT(keeper, 0);
    const auto start = std::chrono::steady_clock::now();
    auto taken = acquire_device_lock(dir_, 300ms);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(std::holds_alternative<LockError>(taken));
    EXPECT_EQ(std::get<LockError>(taken).kind(), LockError::Kind::Timeout);
    EXPECT_LT(took, 300ms + 40ms + 500ms) << "the wait plus at most one poll";
    EXPECT_EQ(read_file(lock_path_), "1\n") << "removed without its flock";
    EXPECT_TRUE(reap(keeper));
    fs::remove(lock_path_);
  }

  // Our guard's own file, flocked elsewhere when it is released.
  auto taken = acquire_device_lock(dir_, 0ms);
  ASSERT_TRUE(std::holds_alternative<DeviceLock>(taken));
  const pid_t keeper = keep_flock();
  ASSERT_GT(keeper, 0);
  const auto start = std::chrono::steady_clock::now();
  device_lock_release(std::get<DeviceLock>(taken));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms) << "the release waited for the flock";
  EXPECT_FALSE(std::get<DeviceLock>(taken).held());
  EXPECT_TRUE(reap(keeper));
}

// A program the shell starts while it holds the lock (speech, an installer)
// must not inherit the guard's open file, which would outlive the holder.
TEST_F(DeviceLocking, ProgramsStartedWhileHeldDoNotInheritTheLockFile) {
  auto open_files_of_a_child = [] {
    std::string out;
    FILE* ls = popen("ls -l /proc/self/fd/", "r");
    if (!ls) return out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, ls)) > 0;) out.append(buffer, n);
    pclose(ls);
    return out;
  };
  auto taken = acquire_device_lock(dir_, 0ms);
  ASSERT_TRUE(std::holds_alternative<DeviceLock>(taken));
  struct stat st {};
  ASSERT_EQ(stat(lock_path_.c_str(), &st), 0);
  const std::string created = open_files_of_a_child();
  ASSERT_NE(created.find(" -> /proc/"), std::string::npos) << created;  // the listing itself is open
  EXPECT_EQ(created.find(kDeviceLockName), std::string::npos) << created;

  DeviceLock adopted(lock_path_, st.st_dev, st.st_ino);
  ASSERT_TRUE(adopted.held());
  const std::string adopted_files = open_files_of_a_child();
  EXPECT_EQ(adopted_files.find(kDeviceLockName), std::string::npos) << adopted_files;
  device_lock_release(adopted);
}

// Two callers in one process contend for the file as two processes do.
TEST_F(DeviceLocking, ThreadsNeverHoldTheLockTogether) {
  std::atomic<int> inside{0}, overlaps{0}, failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      for (int r = 0; r < 30; ++r) {
        auto taken = acquire_device_lock(dir_, 10000ms);
        if (!std::holds_alternative<DeviceLock>(taken)) {
          ++failures;
          continue;
        }
        if (++inside != 1) ++overlaps;
        std::this_thread::sleep_for(100us);
        --inside;
        device_lock_release(std::get<DeviceLock>(taken));
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
}  // namespace velto::signin
