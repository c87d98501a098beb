/*
 * Feeds vx::ipc::read_body from real pipes and checks that the text and byte buffers it fills hold
 * exactly what was written. Every round builds a fresh PipedBody, whose thread writes while the
 * test thread reads. The announced length varies independently of the real size, so the result has
 * to follow the end of the stream.
 */
#include "framework/ipc/body_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

// A stream that delivers `data` through a pipe in pieces of `piece` bytes,
// so reads come back short as they do from a chunked body.
struct PipedBody {
  GInputStream* stream = nullptr;
  std::thread writer;
  PipedBody(const std::string& data, size_t piece) {
    int fds[2];
    if (pipe(fds) != 0) return;
    stream = g_unix_input_stream_new(fds[0], TRUE);
    // A body larger than the pipe's buffer blocks its writer until someone reads, so the writing
    // needs its own thread.
    writer = std::thread([fd = fds[1], data, piece] {
      for (size_t at = 0; at < data.size(); at += piece) {
        size_t n = std::min(piece, data.size() - at);
        if (write(fd, data.data() + at, n) != static_cast<ssize_t>(n)) break;
      }
      // Closing the write end is what gives the reader its end of file.
      close(fd);
    });
  }
  ~PipedBody() {
    // Joined before the stream goes: closing the read end under a busy writer would raise SIGPIPE.
    if (writer.joinable()) writer.join();
    if (stream) g_object_unref(stream);
  }
};

std::string pattern(size_t n) {
  std::string s(n, '\0');
  // 23 divides none of the piece sizes below, so a lost or swapped piece shifts the letters.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 23);
  return s;
}

TEST(BodyReader, ReadsTheWholeBodyWhateverItsAnnouncedLength) {
  struct Case {
    const char* name;
    std::optional<uint64_t> length;
    size_t size;
    size_t piece;
  };
  const Case cases[] = {
      {"length right", 300000, 300000, 300000},
      {"length right, in pieces", 300000, 300000, 1000},
      {"no length", std::nullopt, 300000, 7000},
      {"no length, small", std::nullopt, 10, 10},
      {"length too small", 10, 300000, 4096},
      {"length too large", 1000000, 10, 10},
      {"a length far past memory", uint64_t{1} << 40, 1000, 1000},
      {"empty", 0, 0, 1},
      {"empty, no length", std::nullopt, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = pattern(c.size);
    std::string text;
    {
      PipedBody body(data, c.piece);
      ASSERT_TRUE(body.stream);
      ASSERT_TRUE(vx::ipc::read_body(body.stream, c.length, 64, text));
    }
    EXPECT_EQ(text, data);
    EXPECT_GE(text.capacity(), text.size() + 64);
    std::vector<uint8_t> bytes;
    {
      PipedBody body(data, c.piece);
      ASSERT_TRUE(vx::ipc::read_body(body.stream, c.length, 0, bytes));
    }
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), data);
  }
}

TEST(BodyReader, AFailingStreamIsReported) {
  GInputStream* dir = g_unix_input_stream_new(open("/", O_RDONLY), TRUE);  // read() fails with EISDIR
  std::string text;
  EXPECT_FALSE(vx::ipc::read_body(dir, 100, 64, text));
  g_object_unref(dir);
  // A null stream counts as an empty body: the read succeeds and clears the old text.
  std::string none = "left over";
  EXPECT_TRUE(vx::ipc::read_body(nullptr, std::nullopt, 64, none));
  EXPECT_EQ(none, "");
}

}  // namespace
