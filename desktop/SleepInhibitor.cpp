#include "desktop/SleepInhibitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "desktop/Bus.h"

namespace desktop {
namespace {

// logind answers at once; a bus that does not answer within this long is
// treated as absent rather than holding the recording up.
constexpr uint64_t kInhibitTimeoutUsec = 5'000'000;

// The file descriptor logind hands out, duplicated out of the reply (which
// owns its own copy); -1 with reason filled on any failure.
int TakeInhibitor(const std::string& why, std::string& reason) {
  BusHandle bus = OpenBus(BusKind::System, reason);
  if (!bus) return -1;
  sd_bus_message* raw = nullptr;
  int status = sd_bus_message_new_method_call(bus.get(), &raw, "org.freedesktop.login1", "/org/freedesktop/login1",
                                              "org.freedesktop.login1.Manager", "Inhibit");
  MessageHandle call(raw);
  if (status >= 0) status = sd_bus_message_append(call.get(), "ssss", kInhibitWhat, kInhibitWho, why.c_str(), kInhibitMode);
  if (status < 0) {
    reason = std::string("the Inhibit call could not be made (") + std::strerror(-status) + ")";
    return -1;
  }
  BusError error;
  sd_bus_message* rawReply = nullptr;
  status = sd_bus_call(bus.get(), call.get(), kInhibitTimeoutUsec, error.get(), &rawReply);
  MessageHandle reply(rawReply);
  if (status < 0) {
    reason = "logind did not grant it (" + error.Text(status) + ")";
    return -1;
  }
  int fd = -1;
  status = sd_bus_message_read(reply.get(), "h", &fd);
  if (status < 0 || fd < 0) {
    reason = "logind's answer holds no file descriptor";
    return -1;
  }
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (own < 0) reason = std::string("the inhibitor could not be kept (") + std::strerror(errno) + ")";
  return own;
}

}  // namespace

SleepInhibitor::SleepInhibitor(Report report) : report_(std::move(report)) {}

SleepInhibitor::~SleepInhibitor() { Release(); }

bool SleepInhibitor::Hold(const std::string& why) {
  if (Held()) return true;
  std::string reason;
  fd_ = TakeInhibitor(why, reason);
  if (Held()) return true;
  if (!reported_ && report_) report_(reason);
  reported_ = true;
  return false;
}

void SleepInhibitor::Release() {
  if (!Held()) return;
  ::close(fd_);
  fd_ = -1;
}

}  // namespace desktop
