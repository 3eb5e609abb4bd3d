#include "platform/VirtualProfiles.h"

namespace platform {
namespace vd {

// Speeds in kB/s (1000 bytes per second): CD 1x 176.4, DVD 1x 1385, BD 1x 4495.
const std::vector<ProfileInfo>& Profiles() {
  static const std::vector<ProfileInfo> profiles = {
      {kProfileNone, "none", Family::Cd, Kind::None, 0, false, false, false, 8467, {}, {}},
      {kProfileCdRom, "cdrom", Family::Cd, Kind::Rom, 0, false, false, false, 8467, {}, {}},
      {kProfileCdR, "cdr", Family::Cd, Kind::Sequential, 359846, false, false, true, 8467,
       {8467, 7056, 5645, 4234, 2822, 1411, 706}, {}},
      {kProfileCdRw, "cdrw", Family::Cd, Kind::Sequential, 359846, true, true, true, 5645,
       {4234, 2822, 1764, 706}, {}},
      {kProfileDvdRom, "dvdrom", Family::Dvd, Kind::Rom, 0, false, false, false, 22160, {}, {}},
      {kProfileDvdR, "dvd-r", Family::Dvd, Kind::Sequential, 2295104, false, false, true, 22160,
       {22160, 11080, 5540}, {}},
      {kProfileDvdRam, "dvd-ram", Family::Dvd, Kind::Random, 2236704, true, false, false, 6925,
       {6925, 4155, 2770}, {{0x00, 2236704, 2048}}},
      {kProfileDvdRwRestricted, "dvd-rw", Family::Dvd, Kind::RestrictedOverwrite, 2295104, true, true,
       false, 11080, {8310, 5540, 2770},
       {{0x10, 2295104, 16}, {0x13, 2295104, 16}, {0x15, 2295104, 16}}},
      {kProfileDvdRwSequential, "dvd-rw-seq", Family::Dvd, Kind::Sequential, 2295104, true, true, true,
       11080, {8310, 5540, 2770}, {{0x10, 2295104, 16}, {0x15, 2295104, 16}}},
      {kProfileDvdPlusRw, "dvd+rw", Family::Dvd, Kind::Random, 2295104, true, false, false, 11080,
       {11080, 5540}, {{0x26, 2295104, 0}}},
      {kProfileDvdPlusR, "dvd+r", Family::Dvd, Kind::Sequential, 2295104, false, false, false, 22160,
       {22160, 11080, 5540}, {}},
      {kProfileDvdPlusRDl, "dvd+r-dl", Family::Dvd, Kind::Sequential, 4173824, false, false, false, 11080,
       {11080, 5540, 3324}, {}},
      {kProfileBdRom, "bdrom", Family::Bd, Kind::Rom, 0, false, false, false, 35960, {}, {}},
      {kProfileBdR, "bd-r", Family::Bd, Kind::Sequential, 12219392, false, false, false, 35960,
       {53940, 26970, 17980, 8990}, {}},
      {kProfileBdRe, "bd-re", Family::Bd, Kind::Random, 11826176, true, false, false, 35960,
       {8990, 4495}, {{0x30, 11826176, 0x3000}, {0x31, 12219392, 0}}},
  };
  return profiles;
}

const ProfileInfo& InfoOf(uint16_t profile) {
  for (const ProfileInfo& p : Profiles()) {
    if (p.Profile == profile) return p;
  }
  return Profiles().front();
}

const std::vector<uint16_t>& ProfileListOrder() {
  static const std::vector<uint16_t> order = {
      kProfileBdRe,      kProfileBdR,   kProfileBdRom,  kProfileDvdPlusRDl,      kProfileDvdPlusR,
      kProfileDvdPlusRw, kProfileDvdRwSequential,       kProfileDvdRwRestricted, kProfileDvdRam,
      kProfileDvdR,      kProfileDvdRom, kProfileCdRw,  kProfileCdR,             kProfileCdRom,
  };
  return order;
}

uint32_t OneXBytesPerSecond(Family family) {
  switch (family) {
    case Family::Cd: return 150u * 1024u;
    case Family::Dvd: return 1385000u;
    case Family::Bd: return 4495000u;
  }
  return 1385000u;
}

}  // namespace vd

std::optional<uint16_t> ProfileFromName(std::string_view name) {
  for (const vd::ProfileInfo& p : vd::Profiles()) {
    if (name == p.Name) return p.Profile;
  }
  return std::nullopt;
}

const char* ProfileName(uint16_t profile) {
  for (const vd::ProfileInfo& p : vd::Profiles()) {
    if (p.Profile == profile) return p.Name;
  }
  return nullptr;
}

const std::vector<uint16_t>& VirtualProfiles() {
  static const std::vector<uint16_t> all = [] {
    std::vector<uint16_t> v;
    for (const vd::ProfileInfo& p : vd::Profiles()) v.push_back(p.Profile);
    return v;
  }();
  return all;
}

}  // namespace platform
