#include "desktop/Notification.h"

#include "desktop/Bus.h"

namespace desktop {

bool Notify(const std::string& summary, const std::string& body, const std::string& icon) {
  std::string reason;
  BusHandle bus = OpenBus(BusKind::Session, reason);
  if (!bus) return false;
  sd_bus_message* raw = nullptr;
  int status = sd_bus_message_new_method_call(bus.get(), &raw, "org.freedesktop.Notifications",
                                              "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                              "Notify");
  MessageHandle call(raw);
  // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's).
  if (status >= 0) {
    status = sd_bus_message_append(call.get(), "susssasa{sv}i", kNotificationAppName, 0u, icon.c_str(),
                                   summary.c_str(), body.c_str(), 0, 0, -1);
  }
  if (status >= 0) status = sd_bus_message_set_expect_reply(call.get(), 0);
  if (status >= 0) status = sd_bus_send(bus.get(), call.get(), nullptr);
  // Closing the handle flushes the message out before the connection ends.
  return status >= 0;
}

}  // namespace desktop
