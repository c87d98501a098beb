// Device-lock round trips (take, release) beside the bare system calls that
// any file lock needs (exclusive create, write, close, unlink), side by side
// in one run.
//   bench_lock [round trips of each kind, default 20000]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>

#include "velto/signin/device_lock.hpp"
#include "velto/signin/signed_out_marker.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Measures three kinds of round trip one after another in a new temporary directory, and prints
// each as a rate and as a share of the bare one. per_second runs a callable a fixed number of
// times and divides by the time taken. The callables abort when a create or a take fails, so such
// a trip cannot pass for a fast one. Each must leave the lock free again, as the next trip starts
// by taking it.
template <class F>
double per_second(int rounds, F&& round_trip) {
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) round_trip();
  const std::chrono::duration<double> took = Clock::now() - start;
  return rounds / took.count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
  char tmpl[] = "/tmp/velto-bench-lock-XXXXXX";
  // mkdtemp fills in the X's in place, so tmpl must be a writable array and holds the real
  // directory name from here on.
  if (!mkdtemp(tmpl)) return 1;
  const fs::path dir = fs::path(tmpl) / "signin";
  fs::create_directories(dir);
  const std::string bare_path = (dir / "bare.lock").string();
  const std::string pid = std::to_string(getpid()) + "\n";

  const double bare = per_second(rounds, [&] {
    // O_EXCL makes the call fail if the file exists, so the unlink below is what lets the next
    // trip succeed.
    const int fd = open(bare_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) std::abort();
    if (write(fd, pid.data(), pid.size()) < 0) std::abort();
    close(fd);
    unlink(bare_path.c_str());
  });
  const double lock = per_second(rounds, [&] {
    auto taken = velto::signin::acquire_device_lock(dir, std::chrono::milliseconds(0));
    if (!std::holds_alternative<velto::signin::DeviceLock>(taken)) std::abort();
    velto::signin::device_lock_release(std::get<velto::signin::DeviceLock>(taken));
  });
  const double marker = per_second(rounds, [&] {
    // The marker is written while the lock is held; the extra time per trip over the loop above is
    // the cost of that write.
    auto taken = velto::signin::acquire_device_lock(dir, std::chrono::milliseconds(0));
    if (!std::holds_alternative<velto::signin::DeviceLock>(taken)) std::abort();
    velto::signin::write_signed_out_at(dir);
    velto::signin::device_lock_release(std::get<velto::signin::DeviceLock>(taken));
  });

  std::printf("%-36s %14s %10s\n", "round trip", "per second", "vs bare");
  std::printf("%-36s %14.0f %10.2f\n", "bare create/write/close/unlink", bare, 1.0);
  // Rates are divided, not times, so below 1 is slower than bare: 40000 beside 50000 per second
  // prints 0.80.
  std::printf("%-36s %14.0f %10.2f\n", "acquire_device_lock + release", lock, lock / bare);
  std::printf("%-36s %14.0f %10.2f\n", "lock + write_signed_out_at + release", marker, marker / bare);
  fs::remove_all(tmpl);
  return 0;
}
