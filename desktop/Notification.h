// Desktop notifications through the freedesktop notification service on
// the session bus.
#pragma once

#include <string>

namespace desktop {

inline constexpr const char* kNotificationAppName = "Ombrel";

// Shows summary and body as a notification of the program, with the named
// icon. Fire and forget: no answer is waited for, so a missing or slow
// service never holds the caller up. False when the session bus could not
// be reached or the message not sent.
bool Notify(const std::string& summary, const std::string& body, const std::string& icon = "ombrel");

}  // namespace desktop
