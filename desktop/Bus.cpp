/*
 * Connects to the system or session bus and puts failures into words for the callers.
 */
#include "desktop/Bus.h"

#include <cstring>

namespace desktop {

std::string BusError::Text(int code) const {
  if (error_.message && *error_.message) return error_.message;
  if (error_.name && *error_.name) return error_.name;
  // sd-bus reports failures as negative errno values but strerror takes positive ones, so -2 is
  // looked up as 2.
  return std::strerror(code < 0 ? -code : code);
}

BusHandle OpenBus(BusKind kind, std::string& reason) {
  sd_bus* bus = nullptr;
  const int status = kind == BusKind::System ? sd_bus_open_system(&bus) : sd_bus_open_user(&bus);
  if (status < 0) {
    reason = std::string(kind == BusKind::System ? "no system bus" : "no session bus") + " (" +
             std::strerror(-status) + ")";
    return nullptr;
  }
  return BusHandle(bus);
}

}  // namespace desktop
