// A private D-Bus daemon started by a test, and stand-ins for the desktop
// services the front ends call on it (tests/dbus/bus_standin.cpp): logind's
// Inhibit and the notification service. Point the front end at the bus
// with DBUS_SYSTEM_BUS_ADDRESS / DBUS_SESSION_BUS_ADDRESS.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace testing_support {

// A child process whose standard output (and standard error, when
// merged) is read line by line on a thread of its own; the test waits for
// lines instead of sleeping. The child inherits the test's environment.
class ChildLines {
 public:
  explicit ChildLines(const std::vector<std::string>& argv, bool withStderr = false);
  ~ChildLines();  // SIGTERM to a child still running, then waits for it
  pid_t Pid() const { return pid_; }
  // Waits for the child's end and for the last of its lines: its exit
  // status, -1 when it did not exit normally.
  int WaitForExit();
  ChildLines(const ChildLines&) = delete;
  ChildLines& operator=(const ChildLines&) = delete;

  // The first line starting with prefix, waiting for it up to limit;
  // empty when none came.
  std::string WaitForLine(const std::string& prefix, std::chrono::milliseconds limit) const;
  // Every line so far.
  std::vector<std::string> Lines() const;
  // The lines starting with prefix so far.
  std::vector<std::string> LinesStartingWith(const std::string& prefix) const;

 private:
  void ReadLines(int fd);

  pid_t pid_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
};

class PrivateBus {
 public:
  PrivateBus();
  const std::string& Address() const { return address_; }
  bool Running() const { return !address_.empty(); }

 private:
  TempDir dir_;
  std::string address_;
  std::unique_ptr<ChildLines> daemon_;
};

// The stand-in for a service ("logind" or "notifications") on the bus,
// ready once constructed (Ready() false when it did not come up).
class BusStandIn {
 public:
  BusStandIn(const PrivateBus& bus, const std::string& service);
  bool Ready() const { return ready_; }
  const ChildLines& Calls() const { return calls_; }

 private:
  ChildLines calls_;
  bool ready_ = false;
};

// What a recording asks logind for: "sleep:idle|Ombrel|WHY|block".
std::string InhibitArguments(const std::string& why);

}  // namespace testing_support
