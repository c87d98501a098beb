#include "src/main/update_commands.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <glib.h>

#include "framework/app/app.hpp"
#include "framework/events/emit.hpp"
#include "framework/ipc/command_args.hpp"
#include "src/main/base64_chunk.hpp"
#include "src/main/download_dir.hpp"
#include "src/main/installer_name.hpp"
#include "src/main/process.hpp"
#include "src/main/update_progress.hpp"
#include "src/main/update_slot.hpp"

namespace velto::shell {
namespace {

constexpr const char* kPoisoned = "state poisoned";
constexpr const char* kNoDownload = "no download in progress";
constexpr const char* kProgressEvent = "velto://update-progress";
constexpr auto kExitDelay = std::chrono::nanoseconds(900'000'000);
constexpr size_t kKeptChunkBuffer = 16u << 20;  // a larger chunk's buffer is let go after it

std::string path_text(const std::filesystem::path& p) {
  gchar* valid = g_utf8_make_valid(p.c_str(), -1);
  std::string text(valid);
  g_free(valid);
  return text;
}

// Lets the installer replace the shell: the loop ends with 0, or, when the
// loop is gone already, the process ends itself after the clean-up.
void exit_after_install_delay(const vx::AppHandle& app) {
  std::this_thread::sleep_for(kExitDelay);
  if (!app.request_exit(0)) {
    app.shutdown_cleanup();
    _exit(0);
  }
}

}  // namespace

vx::CommandResult velto_update_begin(const vx::Invoke& call) {
  auto slot = call.app->state<UpdateSlot>();
  if (!slot) return vx::CommandResult::error("state not managed for field `slot` on command `velto_update_begin`");
  auto filename = vx::args::text(call, "filename");
  if (!filename) return vx::CommandResult::error(filename.error().text);
  auto total = vx::args::opt_u64(call, "total");
  if (!total) return vx::CommandResult::error(total.error().text);

  auto name = clean_installer_name(filename.value());
  if (!name) return vx::CommandResult::error(name.error().text);
  const std::filesystem::path dir = update_download_dir();
  if (auto ready = ensure_private_download_dir(dir); !ready) return vx::CommandResult::error(ready.error().text);
  const std::filesystem::path path = dir / name.value();
  if (auto created = create_empty_installer(path); !created) return vx::CommandResult::error(created.error().text);

  const bool replaced = slot->with_lock([&](UpdateDownload& download) {
    download = UpdateDownload{path, total.value().value_or(0), 0};
  });
  if (!replaced) return vx::CommandResult::error(kPoisoned);
  return vx::CommandResult::value(path_text(path));
}

vx::CommandResult velto_update_chunk(const vx::Invoke& call) {
  auto slot = call.app->state<UpdateSlot>();
  if (!slot) return vx::CommandResult::error("state not managed for field `slot` on command `velto_update_chunk`");
  auto data = vx::args::text_view(call, "data");  // chunks are large: no copy
  if (!data) return vx::CommandResult::error(data.error().text);

  // One buffer for every chunk (the commands run on the loop thread): a
  // download is many chunks of one size.
  thread_local std::vector<uint8_t> bytes;
  struct Release {
    ~Release() {
      if (bytes.capacity() > kKeptChunkBuffer) std::vector<uint8_t>().swap(bytes);
    }
  } release;
  if (auto decoded = decode_base64_chunk(data.value(), bytes); !decoded) {
    return vx::CommandResult::error(decoded.error().text);
  }

  uint64_t received = 0, total = 0;
  std::optional<std::string> failure;
  const bool unpoisoned = slot->with_lock([&](UpdateDownload& download) {
    if (!download.path) {
      failure = kNoDownload;
      return;
    }
    if (auto appended = append_to_installer(*download.path, bytes); !appended) {
      failure = appended.error().text;
      return;
    }
    download.received += bytes.size();
    received = download.received;
    total = download.total;
  });
  if (!unpoisoned) return vx::CommandResult::error(kPoisoned);
  if (failure) return vx::CommandResult::error(*failure);
  (void)vx::emit(*call.app, kProgressEvent, update_progress_json(received, total, update_percent(received, total)));
  return vx::CommandResult::value(received);
}

vx::CommandResult velto_update_install(const vx::Invoke& call) {
  auto slot = call.app->state<UpdateSlot>();
  if (!slot) return vx::CommandResult::error("state not managed for field `slot` on command `velto_update_install`");

  UpdateDownload download;
  if (!slot->with_lock([&](const UpdateDownload& current) { download = current; })) {
    return vx::CommandResult::error(kPoisoned);
  }
  if (!download.path) return vx::CommandResult::error(kNoDownload);

  struct stat st {};
  if (stat(download.path->c_str(), &st) != 0 || st.st_size == 0 ||
      static_cast<uint64_t>(st.st_size) != download.received) {
    return vx::CommandResult::error("incomplete download");
  }
  if (download.total != 0 && download.total != download.received) return vx::CommandResult::error("size mismatch");

  const InstallerLaunch launch = installer_launch(*download.path);
  if (launch.make_executable) (void)chmod(download.path->c_str(), 0755);
  auto started = spawn_process(launch.argv, {.search_path = launch.search_path, .discard_output = true});
  if (!started) return vx::CommandResult::error("Failed to start installer: " + started.error().text);

  try {
    std::thread(exit_after_install_delay, *call.app).detach();
  } catch (const std::system_error&) {
    // No thread to wait with: the installer has started, so leave at once.
    (void)call.app->request_exit(0);
  }
  return vx::CommandResult::value(path_text(*download.path));
}

}  // namespace velto::shell
