// ombrel-bus-standin ADDRESS SERVICE: a stand-in for a desktop service on
// a private bus, for the tests. SERVICE is
//   logind         org.freedesktop.login1.Manager.Inhibit: hands out the
//                  write end of a pipe and reports when every copy of it is
//                  closed (the inhibitor released);
//   notifications  org.freedesktop.Notifications.Notify;
//   portal=N       the desktop portal's settings as Debian 12's portal
//                  has them: Read only, which wraps the value in two
//                  variants, color-scheme N (0 none, 1 dark, 2 light);
//   portal2=N      a later portal's: ReadOne (one variant) and Read.
//                  Both portals take org.ombrel.StandIn.SetColorScheme(u)
//                  from the test and send SettingChanged for it.
// Every call is printed on stdout, one line each, flushed at once:
//   ready
//   inhibit N WHAT|WHO|WHY|MODE
//   release N
//   notify APP|SUMMARY|BODY
//   read METHOD NAMESPACE KEY
//   scheme N
// It runs until it is ended by a signal.
#include <fcntl.h>
#include <sys/epoll.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// ---- the desktop portal's settings ------------------------------------------
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
uint32_t gColorScheme = 0;

bool IsColorScheme(const char* group, const char* key) {
  return std::strcmp(group, "org.freedesktop.appearance") == 0 && std::strcmp(key, "color-scheme") == 0;
}

// Reads the namespace and key of a Read or ReadOne call; an error reply
// as the portal sends it for any other setting.
int ReadSetting(sd_bus_message* call, const char* method, sd_bus_error* error, bool& known) {
  const char *group = nullptr, *key = nullptr;
  const int status = sd_bus_message_read(call, "ss", &group, &key);
  if (status < 0) return status;
  Say(std::string("read ") + method + " " + group + " " + key);
  known = IsColorScheme(group, key);
  if (!known) return sd_bus_error_set(error, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
  return 0;
}

int ReplyWrapped(sd_bus_message* call, int wrappings) {
  sd_bus_message* reply = nullptr;
  int status = sd_bus_message_new_method_return(call, &reply);
  for (int i = 0; status >= 0 && i < wrappings; ++i) {
    status = sd_bus_message_open_container(reply, 'v', i + 1 < wrappings ? "v" : "u");
  }
  if (status >= 0) status = sd_bus_message_append(reply, "u", gColorScheme);
  for (int i = 0; status >= 0 && i < wrappings; ++i) status = sd_bus_message_close_container(reply);
  if (status >= 0) status = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return status < 0 ? status : 1;
}

int Read(sd_bus_message* call, void*, sd_bus_error* error) {
  bool known = false;
  const int status = ReadSetting(call, "Read", error, known);
  return known ? ReplyWrapped(call, 2) : status;
}

int ReadOne(sd_bus_message* call, void*, sd_bus_error* error) {
  bool known = false;
  const int status = ReadSetting(call, "ReadOne", error, known);
  return known ? ReplyWrapped(call, 1) : status;
}

int SetColorScheme(sd_bus_message* call, void*, sd_bus_error*) {
  int status = sd_bus_message_read(call, "u", &gColorScheme);
  if (status < 0) return status;
  Say("scheme " + std::to_string(gColorScheme));
  status = sd_bus_emit_signal(sd_bus_message_get_bus(call), kPortalPath, kSettings, "SettingChanged", "ssv",
                              "org.freedesktop.appearance", "color-scheme", "u", gColorScheme);
  if (status < 0) return status;
  return sd_bus_reply_method_return(call, "");
}

const sd_bus_vtable kPortalV1[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Read", "ss", "v", Read, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("SettingChanged", "ssv", 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kPortalV2[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Read", "ss", "v", Read, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ReadOne", "ss", "v", ReadOne, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("SettingChanged", "ssv", 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kStandInControl[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("SetColorScheme", "u", "", SetColorScheme, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// ---- logind, notifications ----------------------------------------------------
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

// Adds the objects of service and owns its name.
int Serve(sd_bus* bus, const std::string& service) {
  int status;
  const char* name;
  if (service == "logind") {
    status = sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                      kLogind, nullptr);
    name = "org.freedesktop.login1";
  } else if (service == "notifications") {
    status = sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                      kNotifications, nullptr);
    name = "org.freedesktop.Notifications";
  } else {
    const bool later = service.rfind("portal2=", 0) == 0;
    if (!later && service.rfind("portal=", 0) != 0) return -EINVAL;
    gColorScheme = static_cast<uint32_t>(std::strtoul(service.c_str() + service.find('=') + 1, nullptr, 10));
    status = sd_bus_add_object_vtable(bus, nullptr, kPortalPath, kSettings, later ? kPortalV2 : kPortalV1, nullptr);
    if (status >= 0) {
      status = sd_bus_add_object_vtable(bus, nullptr, kPortalPath, "org.ombrel.StandIn", kStandInControl, nullptr);
    }
    name = "org.freedesktop.portal.Desktop";
  }
  if (status < 0) return status;
  return sd_bus_request_name(bus, name, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: ombrel-bus-standin ADDRESS logind|notifications|portal=N|portal2=N\n", stderr);
    return 2;
  }
  sd_bus* bus = nullptr;
  int status = sd_bus_new(&bus);
  if (status >= 0) status = sd_bus_set_address(bus, argv[1]);
  if (status >= 0) status = sd_bus_set_bus_client(bus, 1);
  if (status >= 0) status = sd_bus_negotiate_fds(bus, 1);
  if (status >= 0) status = sd_bus_start(bus);
  if (status < 0) return Fail("cannot connect", status);
  status = Serve(bus, argv[2]);
  if (status < 0) return Fail("cannot serve", status);
  sd_event* event = nullptr;
  status = sd_event_default(&event);
  if (status >= 0) status = sd_bus_attach_event(bus, event, SD_EVENT_PRIORITY_NORMAL);
  if (status < 0) return Fail("cannot attach the event loop", status);
  Say("ready");
  status = sd_event_loop(event);
  return status < 0 ? Fail("event loop", status) : 0;
}
