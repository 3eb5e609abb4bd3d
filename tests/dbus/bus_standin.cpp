// ombrel-bus-standin ADDRESS SERVICE: a stand-in for a desktop service on
// a private bus, for the tests. SERVICE is
//   logind         org.freedesktop.login1.Manager.Inhibit: hands out the
//                  write end of a pipe and reports when every copy of it is
//                  closed (the inhibitor released);
//   notifications  org.freedesktop.Notifications.Notify.
// Every call is printed on stdout, one line each, flushed at once:
//   ready
//   inhibit N WHAT|WHO|WHY|MODE
//   release N
//   notify APP|SUMMARY|BODY
// It runs until it is ended by a signal.
#include <fcntl.h>
#include <sys/epoll.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int gNextInhibitor = 1;

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

int OnReleased(sd_event_source* source, int fd, uint32_t, void* userdata) {
  Say("release " + std::to_string(reinterpret_cast<intptr_t>(userdata)));
  sd_event_source_disable_unref(source);
  close(fd);
  return 0;
}

int Inhibit(sd_bus_message* call, void*, sd_bus_error*) {
  const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
  int status = sd_bus_message_read(call, "ssss", &what, &who, &why, &mode);
  if (status < 0) return status;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -errno;
  const intptr_t number = gNextInhibitor++;
  // The read end hangs up once every copy of the write end is closed.
  status = sd_event_add_io(sd_bus_get_event(sd_bus_message_get_bus(call)), nullptr, ends[0], EPOLLHUP, OnReleased,
                           reinterpret_cast<void*>(number));
  if (status < 0) return status;
  Say("inhibit " + std::to_string(number) + " " + what + "|" + who + "|" + why + "|" + mode);
  status = sd_bus_reply_method_return(call, "h", ends[1]);
  close(ends[1]);
  return status;
}

int Notify(sd_bus_message* call, void*, sd_bus_error*) {
  const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
  uint32_t replaces = 0;
  const int status = sd_bus_message_read(call, "susss", &app, &replaces, &icon, &summary, &body);
  if (status < 0) return status;
  Say(std::string("notify ") + app + "|" + summary + "|" + body);
  if (sd_bus_message_get_expect_reply(call)) return sd_bus_reply_method_return(call, "u", 1u);
  return 1;
}

const sd_bus_vtable kLogind[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ssss", "h", Inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kNotifications[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", Notify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

int Fail(const char* what, int status) {
  std::fprintf(stderr, "ombrel-bus-standin: %s: %s\n", what, std::strerror(-status));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: ombrel-bus-standin ADDRESS logind|notifications\n", stderr);
    return 2;
  }
  const bool logind = std::strcmp(argv[2], "logind") == 0;
  sd_bus* bus = nullptr;
  int status = sd_bus_new(&bus);
  if (status >= 0) status = sd_bus_set_address(bus, argv[1]);
  if (status >= 0) status = sd_bus_set_bus_client(bus, 1);
  if (status >= 0) status = sd_bus_negotiate_fds(bus, 1);
  if (status >= 0) status = sd_bus_start(bus);
  if (status < 0) return Fail("cannot connect", status);
  status = logind ? sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                             kLogind, nullptr)
                  : sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/Notifications",
                                             "org.freedesktop.Notifications", kNotifications, nullptr);
  if (status < 0) return Fail("cannot add the object", status);
  status = sd_bus_request_name(bus, logind ? "org.freedesktop.login1" : "org.freedesktop.Notifications", 0);
  if (status < 0) return Fail("cannot own the name", status);
  sd_event* event = nullptr;
  status = sd_event_default(&event);
  if (status >= 0) status = sd_bus_attach_event(bus, event, SD_EVENT_PRIORITY_NORMAL);
  if (status < 0) return Fail("cannot attach the event loop", status);
  Say("ready");
  status = sd_event_loop(event);
  return status < 0 ? Fail("event loop", status) : 0;
}
