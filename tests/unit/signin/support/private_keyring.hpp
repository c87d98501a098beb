// A private Secret Service for one test process: its own D-Bus session,
// gnome-keyring with an unlocked default collection, HOME and
// XDG_RUNTIME_DIR in a temporary directory. Register it with
// ::testing::AddGlobalTestEnvironment before any test touches the bus.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>

namespace velto::signin::testing {

class PrivateKeyring : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

  static const std::string& bus_address();
  static const std::string& home();

 private:
  pid_t bus_pid_ = -1;
  pid_t keyring_pid_ = -1;
};

// Starts a bare session bus that cannot start a Secret Service; answers its address.
std::string start_bare_bus(pid_t& pid);
void stop_process(pid_t& pid);

// dbus-monitor on the private bus, writing what it sees into `log`; answers
// once it watches.
pid_t start_bus_monitor(const std::string& log);

}  // namespace velto::signin::testing
