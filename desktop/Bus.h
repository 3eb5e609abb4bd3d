// Owning handles for the sd-bus objects the desktop units use, and opening
// the system and the session bus.
#pragma once

#include <systemd/sd-bus.h>

#include <memory>
#include <string>

namespace desktop {

struct BusCloser {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using BusHandle = std::unique_ptr<sd_bus, BusCloser>;
using MessageHandle = std::unique_ptr<sd_bus_message, MessageUnref>;

// An sd_bus_error freed when it goes out of scope.
class BusError {
 public:
  BusError() = default;
  ~BusError() { sd_bus_error_free(&error_); }
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  sd_bus_error* get() { return &error_; }
  // The error's message, else the name, else strerror of code.
  std::string Text(int code) const;

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

enum class BusKind { System, Session };

// Connects to the bus ($DBUS_SYSTEM_BUS_ADDRESS / $DBUS_SESSION_BUS_ADDRESS
// when set). Null with reason filled when it cannot be reached.
BusHandle OpenBus(BusKind kind, std::string& reason);

}  // namespace desktop
