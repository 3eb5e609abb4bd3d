// The virtual drive's answers to queries: identification and readiness,
// the tray, features, mode pages, disc, track and format information, the
// buffer and speeds.
#include <algorithm>
#include <cstring>

#include "platform/VirtualDriveWire.h"

namespace platform {

using namespace vd;

namespace {

// The caller passes only the low four bits of page byte 4, so the values refused are 4 to 7, 9, 14
// and 15.
bool ValidDataBlockType(uint8_t type) {
  return type <= 3 || type == 8 || (type >= 10 && type <= 13);
}

// Appends one feature descriptor: a four-byte header, then the data. The length byte counts the
// data alone and is one byte wide, so a feature can carry at most 255 bytes. Bit 1 of the third
// byte stays clear here; the caller sets it for persistent features. Code 0021h, version 1,
// current, with 8 data bytes starts 00 21 05 08.
void AppendFeature(std::vector<uint8_t>& out, uint16_t code, uint8_t version, bool current,
                   std::initializer_list<uint8_t> data) {
  out.push_back(static_cast<uint8_t>(code >> 8));
  out.push_back(static_cast<uint8_t>(code));
  out.push_back(static_cast<uint8_t>((version << 2) | (current ? 1 : 0)));
  out.push_back(static_cast<uint8_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

}  // namespace

// ---------------------------------------------------------------------------
// Identification and readiness.

Reply VirtualDrive::Inquiry(const Command& c) {
  if (c.Cdb[1] & 0x03) return InvalidFieldInCdb();  // no vital product data pages
  std::vector<uint8_t> d(36, 0);
  d[0] = 0x05;  // CD/DVD device
  d[1] = 0x80;  // removable
  d[2] = 0x05;
  d[3] = 0x02;
  // The additional length counts the bytes after this one: 36 - 5 = 31.
  d[4] = 31;
  // The text fields have fixed widths and no terminator, so short names are padded with spaces.
  // The three copies fill bytes 8 to 35 exactly.
  std::memcpy(&d[8], "OMBREL  ", 8);
  std::memcpy(&d[16], "VIRTUAL RECORDER", 16);
  std::memcpy(&d[32], "1.00", 4);
  return Reply::WithData(std::move(d), GetBE16(c.Cdb + 3));
}

// Checks neither the medium nor the faults itself, so a not-ready answer has to be given before
// the command reaches this handler.
Reply VirtualDrive::TestUnitReady(const Command&) { return Reply::Ok(); }

// The command succeeds and carries the drive's state as data. A missing medium takes precedence
// over a busy drive, and with neither the sense key stays 0. Looking at notReadyAnswers_ here does
// not use up one of the answers.
Reply VirtualDrive::RequestSense(const Command& c) {
  std::vector<uint8_t> d(18, 0);
  d[0] = 0x70;
  // Bytes that follow this one: 18 - 8 = 10.
  d[7] = 10;
  if (!HasMedium()) {
    d[2] = kNotReady;
    d[12] = 0x3A;
    d[13] = trayOpen_ ? 0x02 : 0x01;
  } else if (notReadyAnswers_ > 0 || Clock::now() < notReadyUntil_) {
    // Two causes end up here: counted answers still to be given, or a point in time the drive has
    // not reached yet.
    d[2] = kNotReady;
    d[12] = 0x04;
    d[13] = notReadyAscq_;
  }
  return Reply::WithData(std::move(d), c.Cdb[4]);
}

// The two low bits of CDB byte 4 act together: 2 opens the tray, 3 closes it, and 0 or 1 only
// spins the disc.
Reply VirtualDrive::StartStopUnit(const Command& c) {
  const bool loadEject = c.Cdb[4] & 0x02;
  const bool start = c.Cdb[4] & 0x01;
  if (!loadEject) return Reply::Ok();  // spin up or down: nothing to do
  if (!start) {
    // A locked tray refuses before anything is changed, so the medium and a running simulation
    // stay as they were.
    if (removalPrevented_) return Reply::Check(kIllegalRequest, 0x53, 0x02);
    // Pending state is saved while this medium is still the current one, because closing the tray
    // later may change to another.
    if (dirty_) SaveStateLocked();
    trayOpen_ = true;
    // A test write belongs to the disc that was in the drive, so it must not continue after an
    // eject.
    simulation_.reset();
    return Reply::Ok();
  }
  // Loading with the tray already closed changes nothing and raises no unit attention.
  if (trayOpen_) {
    trayOpen_ = false;
    if (!nextMedia_.empty()) {
      ChangeMediumLocked();
      // HasMedium() is asked again after the change, so that attention is raised only if the
      // change left a medium in the drive.
      if (HasMedium()) unitAttention_ = kAttentionMediumChanged;
    } else if (medium_.Profile() != kProfileNone) {
      // The same disc went back in. The host is told of a change all the same, since it cannot
      // know what happened while the tray was open.
      unitAttention_ = kAttentionMediumChanged;
    }
  }
  return Reply::Ok();
}

Reply VirtualDrive::PreventAllowRemoval(const Command& c) {
  // The latest command wins and nothing is counted, so one allow undoes any number of prevents.
  // StartStopUnit() obeys the flag and CapabilitiesPage() reports it.
  removalPrevented_ = (c.Cdb[4] & 0x01) != 0;
  return Reply::Ok();
}

// ---------------------------------------------------------------------------
// GET CONFIGURATION.

Reply VirtualDrive::GetConfiguration(const Command& c) {
  // The request type selects the features: 0 takes all from the starting code on, 1 only the
  // current ones from there on, 2 just the one with that code.
  const uint8_t rt = c.Cdb[1] & 0x03;
  if (rt == 3) return InvalidFieldInCdb();
  const uint16_t start = static_cast<uint16_t>(GetBE16(c.Cdb + 2));
  // Opening the tray leaves medium_ as it is, so the profile counts only while HasMedium() is
  // true.
  const uint16_t current = HasMedium() ? medium_.Profile() : uint16_t{kProfileNone};
  const ProfileInfo& info = InfoOf(current);
  const bool cd = HasMedium() && info.MediumFamily == Family::Cd;
  const bool dvd = HasMedium() && info.MediumFamily == Family::Dvd;
  const bool bd = HasMedium() && info.MediumFamily == Family::Bd;
  const bool formattable = current == kProfileDvdPlusRw || current == kProfileDvdRwRestricted ||
                           current == kProfileDvdRwSequential || current == kProfileDvdRam ||
                           current == kProfileBdRe;
  // An unformatted disc of these kinds cannot yet be written at random, so the feature is listed
  // but not current.
  const bool randomWritable = (current == kProfileDvdRam || current == kProfileBdRe) && medium_.Formatted();
  // Sectors in one writable unit: 32 on BD, 16 on DVD, and 1 on CD or without a medium.
  const uint8_t blocking = bd ? 32 : dvd ? 16 : 1;

  // Every feature the drive has, in code order; "current" follows the medium.
  struct Feature {
    // The code is also part of Bytes, but kept apart so that the filter below can compare it
    // without decoding.
    uint16_t Code;
    std::vector<uint8_t> Bytes;
  };
  std::vector<Feature> features;
  auto add = [&](uint16_t code, uint8_t version, bool isCurrent, std::initializer_list<uint8_t> data) {
    Feature f{code, {}};
    AppendFeature(f.Bytes, code, version, isCurrent, data);
    // Bit 1 of the third header byte. Feature 0107h with version 3 and current gives 0Dh from
    // AppendFeature() and 0Fh after this line.
    f.Bytes[2] |= (code <= 0x0003 || code == 0x0107) ? 0x02 : 0x00;  // persistent
    features.push_back(std::move(f));
  };
  {
    // The profile list is built by hand because its length depends on ProfileListOrder(). Its
    // flags byte 03h means version 0, persistent and current; the length is filled in after the
    // loop.
    Feature list{0x0000, {0x00, 0x00, 0x03, 0}};
    for (uint16_t p : ProfileListOrder()) {
      list.Bytes.push_back(static_cast<uint8_t>(p >> 8));
      list.Bytes.push_back(static_cast<uint8_t>(p));
      list.Bytes.push_back(p == current ? 1 : 0);
      list.Bytes.push_back(0);
    }
    // Four bytes per profile in a one-byte length leave room for 63 profiles at most.
    list.Bytes[3] = static_cast<uint8_t>(list.Bytes.size() - 4);
    features.push_back(std::move(list));
  }
  // The feature wants the last address, not the count. A capacity of 0 gives 0 here instead of
  // wrapping round to FFFFFFFFh.
  const uint32_t lastLba = medium_.Capacity() ? medium_.Capacity() - 1 : 0;
  add(0x0001, 2, true, {0, 0, 0, 2, 0x03, 0, 0, 0});
  add(0x0002, 1, true, {0x02, 0, 0, 0});
  add(0x0003, 0, true, {0x29, 0, 0, 0});
  // The block size is 0800h, that is 2048 bytes, and the blocking factor follows as a 16-bit
  // number whose high byte is 0.
  add(0x0010, 0, HasMedium(), {0, 0, 0x08, 0, 0, blocking, 0x01, 0});
  add(0x001D, 0, cd, {});
  add(0x001E, 2, cd, {0, 0, 0, 0});
  add(0x001F, 1, dvd, {0x01, 0, 0x01, 0});
  add(0x0020, 1, randomWritable,
      {static_cast<uint8_t>(lastLba >> 24), static_cast<uint8_t>(lastLba >> 16), static_cast<uint8_t>(lastLba >> 8),
       static_cast<uint8_t>(lastLba), 0, 0, 0x08, 0, 0, blocking, 0x01, 0});
  add(0x0021, 1,
      current == kProfileCdR || current == kProfileCdRw || current == kProfileDvdR ||
          current == kProfileDvdRwSequential,
      {0x01, 0x00, 0x01, 0x01, static_cast<uint8_t>(cd ? 7 : 16), 0, 0, 0});
  add(0x0023, 0, formattable, {0, 0, 0, 0});
  add(0x0024, 0, current == kProfileDvdRam || current == kProfileBdRe, {0x80, 0, 0, 0});
  add(0x0026, 0, current == kProfileDvdRwRestricted, {});
  add(0x002A, 1, current == kProfileDvdPlusRw, {0x01, 0x00, 0, 0});
  add(0x002B, 0, current == kProfileDvdPlusR, {0x01, 0, 0, 0});
  add(0x002D, 2, current == kProfileCdR || current == kProfileCdRw, {0x46, 0, 0x00, 0x01});
  add(0x002E, 1, current == kProfileCdR || current == kProfileCdRw, {0x66, 0x00, 0xFF, 0xFF});
  add(0x002F, 1, current == kProfileDvdR || current == kProfileDvdRwSequential, {0x46, 0, 0, 0});
  add(0x003B, 0, current == kProfileDvdPlusRDl, {0x01, 0, 0, 0});
  add(0x0040, 1, bd,
      {0, 0, 0, 0, 0, 0x06, 0, 0, 0, 0, 0, 0, 0, 0x06, 0, 0, 0, 0, 0, 0, 0, 0x06, 0, 0, 0, 0, 0, 0});
  add(0x0041, 1, current == kProfileBdR || current == kProfileBdRe,
      {0x01, 0, 0, 0, 0, 0x06, 0, 0, 0, 0, 0, 0, 0, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  add(0x0107, 3, true, {0x0B, 0, 0, 0});

  std::vector<uint8_t> d(8, 0);
  // The header names the current profile whichever features were asked for.
  PutBE16(&d[6], current);
  for (const Feature& f : features) {
    const bool isCurrent = f.Bytes[2] & 0x01;
    // With type 2 and a code the drive does not have, nothing matches and the host gets the bare
    // 8-byte header with a length of 4.
    const bool wanted = rt == 2 ? f.Code == start : (f.Code >= start && (rt == 0 || isCurrent));
    if (wanted) d.insert(d.end(), f.Bytes.begin(), f.Bytes.end());
  }
  // The length leaves out its own four bytes and describes the full answer, even if the host's
  // allocation length is shorter.
  PutBE32(&d[0], static_cast<uint32_t>(d.size() - 4));
  return Reply::WithData(std::move(d), GetBE16(c.Cdb + 7));
}

// ---------------------------------------------------------------------------
// MODE SENSE / MODE SELECT: pages 2Ah (capabilities) and 05h (write parameters).

std::vector<uint8_t> VirtualDrive::CapabilitiesPage(uint8_t pageControl) const {
  // The conditional yields a temporary vector in either case; binding it to a const reference
  // keeps it alive until the function returns.
  const auto& speeds = HasMedium() ? medium_.Info().WriteSpeeds : std::vector<uint16_t>{};
  // A fixed part of 32 bytes, then four bytes per write speed. Three speeds make 44 bytes, and the
  // page length byte then says 42.
  std::vector<uint8_t> p(32 + 4 * speeds.size(), 0);
  p[0] = 0x2A;
  p[1] = static_cast<uint8_t>(p.size() - 2);
  // The mask has the same length as the current page, so the speeds are counted before this
  // return.
  if (pageControl == 1) return p;  // nothing here is changeable
  p[2] = 0x3F;  // reads CD-R, CD-RW, method 2, DVD-ROM, DVD-R, DVD-RAM
  p[3] = 0x37;  // writes CD-R, CD-RW, DVD-R, DVD-RAM; test write
  p[4] = 0xF1;  // buffer underrun protection, multi-session, mode 2 forms, audio
  p[6] = static_cast<uint8_t>(0x29 | (removalPrevented_ ? 0x02 : 0x00));  // tray, eject, lock
  const bool defaults = pageControl == 2;
  const uint16_t maxRead = HasMedium() ? MaxReadSpeed() : InfoOf(kProfileNone).ReadSpeed;
  // A stored speed of 0 stands for the maximum, which is how SetCdSpeed() and SetStreaming()
  // record a return to the default.
  const uint16_t curRead = defaults || readSpeed_ == 0 ? maxRead : readSpeed_;
  const uint16_t maxWrite = MaxWriteSpeed();
  // The stored speed may have been chosen for a faster disc, so it is capped at what the present
  // medium allows.
  const uint16_t curWrite = defaults || writeSpeed_ == 0 ? maxWrite : std::min(writeSpeed_, maxWrite);
  PutBE16(&p[8], maxRead);
  PutBE16(&p[10], 256);
  PutBE16(&p[12], BufferCapacity() / 1024);
  PutBE16(&p[14], curRead);
  PutBE16(&p[18], maxWrite);
  PutBE16(&p[20], curWrite);
  PutBE16(&p[22], 1);
  PutBE16(&p[28], curWrite);
  PutBE16(&p[30], static_cast<uint32_t>(speeds.size()));
  // Each entry holds its speed in the last two of its four bytes, so the first speed sits at bytes
  // 34 and 35.
  for (size_t i = 0; i < speeds.size(); ++i) PutBE16(&p[32 + 4 * i + 2], speeds[i]);
  return p;
}

// Returns the stored page, the mask of changeable bits (1) or the defaults (2). ModeSelect()
// applies the same mask, so a bit set there is both advertised and accepted.
std::vector<uint8_t> VirtualDrive::WriteParametersPage(uint8_t pageControl) const {
  std::vector<uint8_t> p(writeParameters_, writeParameters_ + 2 + kWriteParametersPageLength);
  if (pageControl == 1) {
    // Bytes 6 and 9, everything from byte 16 on, bit 7 of byte 2 and the high half of byte 4 stay
    // 0 in the mask: the host cannot change them.
    std::fill(p.begin() + 2, p.end(), 0);
    p[2] = 0x7F;
    p[3] = 0xFF;
    p[4] = 0x0F;
    p[5] = 0xFF;
    p[7] = 0xFF;
    p[8] = 0xFF;
    std::fill(p.begin() + 10, p.begin() + 16, 0xFF);
  } else if (pageControl == 2) {
    // The defaults are write type 1, track mode 4, data block type 8 and an audio pause of 150
    // sectors, two seconds at 75 sectors a second.
    std::fill(p.begin() + 2, p.end(), 0);
    p[2] = 0x01;
    p[3] = 0x04;
    p[4] = 0x08;
    PutBE16(&p[14], 150);
  }
  return p;
}

Reply VirtualDrive::ModeSense(const Command& c) {
  const uint8_t pageControl = c.Cdb[2] >> 6;
  const uint8_t page = c.Cdb[2] & 0x3F;
  if (pageControl == 3) return Reply::Check(kIllegalRequest, 0x39, 0x00);  // no saved pages
  // The 8-byte header stays zero apart from the length, which also says that no block descriptors
  // precede the pages.
  std::vector<uint8_t> d(8, 0);
  auto append = [&d](const std::vector<uint8_t>& p) { d.insert(d.end(), p.begin(), p.end()); };
  // Page 3Fh asks for all pages, so it passes both tests and gets 05h before 2Ah.
  if (page == 0x05 || page == 0x3F) append(WriteParametersPage(pageControl));
  if (page == 0x2A || page == 0x3F) append(CapabilitiesPage(pageControl));
  // Nothing was appended after the header, so the page is one the drive does not have.
  if (d.size() == 8) return InvalidFieldInCdb();
  PutBE16(&d[0], static_cast<uint32_t>(d.size() - 2));
  return Reply::WithData(std::move(d), GetBE16(c.Cdb + 7));
}

// Every check comes before the first byte is stored, so a refused list leaves the write parameters
// as they were.
Reply VirtualDrive::ModeSelect(const Command& c) {
  const uint32_t listLength = GetBE16(c.Cdb + 7);
  // An empty list is a valid request that changes nothing.
  if (listLength == 0) return Reply::Ok();
  const uint8_t* list = c.Parameters(listLength);
  if (!list) return ParameterListLengthError();
  if (listLength < 8) return ParameterListLengthError();
  // Block descriptors are skipped, not read. With one of 8 bytes the page starts at offset 16.
  const uint32_t pageOffset = 8 + GetBE16(list + 6);
  // The length is tested twice: first for the two page header bytes, so that page[1] may be read,
  // and below for the page it announces.
  if (listLength < pageOffset + 2) return ParameterListLengthError();
  const uint8_t* page = list + pageOffset;
  if ((page[0] & 0x3F) != 0x05 || page[1] != kWriteParametersPageLength) return InvalidFieldInParameters();
  if (listLength < pageOffset + 2 + page[1]) return ParameterListLengthError();
  const uint8_t writeType = page[2] & 0x0F;
  const bool testWrite = page[2] & 0x10;
  if (writeType > 4 || !ValidDataBlockType(page[4] & 0x0F)) return InvalidFieldInParameters();
  // Without a medium a test write is accepted, since there is nothing yet to judge it by.
  if (testWrite && HasMedium() && !medium_.Info().TestWrite) return InvalidFieldInParameters();
  // Only the changeable bits are taken.
  const std::vector<uint8_t> mask = WriteParametersPage(1);
  // Starts after the page header, which stays as it is. For byte 4 with mask 0Fh, a stored 08h and
  // a sent 2Ah give 0Ah.
  for (size_t i = 2; i < mask.size(); ++i) {
    writeParameters_[i] = static_cast<uint8_t>((writeParameters_[i] & ~mask[i]) | (page[i] & mask[i]));
  }
  return Reply::Ok();
}

// ---------------------------------------------------------------------------
// Disc, track and format information.

Reply VirtualDrive::ReadDiscInformation(const Command& c) {
  if (c.Cdb[1] & 0x07) return InvalidFieldInCdb();  // only standard disc information
  const ProfileInfo& info = medium_.Info();
  std::vector<uint8_t> d(34, 0);
  PutBE16(&d[0], 32);
  // Bit 4 tells erasable, bits 2 and 3 the state of the last session, bits 0 and 1 the disc
  // status. Erasable with state 3 and status 2 gives 1Eh.
  d[2] = static_cast<uint8_t>((info.Erasable ? 0x10 : 0) | (medium_.LastSessionState() << 2) | medium_.DiscStatus());
  d[3] = 1;
  const uint16_t sessions = medium_.SessionCount();
  // Both stay 1 when no track belongs to the last session.
  uint16_t firstInLast = 1, lastInLast = 1;
  bool seen = false;
  for (size_t i = 0; i < medium_.Tracks().size(); ++i) {
    if (medium_.Tracks()[i].Session != sessions) continue;
    if (!seen) firstInLast = static_cast<uint16_t>(i + 1);
    seen = true;
    lastInLast = static_cast<uint16_t>(i + 1);
  }
  // Low bytes go here and the high bytes to 9, 10 and 11, so that numbers above 255 fit.
  d[4] = static_cast<uint8_t>(sessions);
  d[5] = static_cast<uint8_t>(firstInLast);
  d[6] = static_cast<uint8_t>(lastInLast);
  d[7] = 0x20;  // unrestricted use
  if (medium_.Profile() == kProfileDvdPlusRw && medium_.Formatted()) d[7] |= 0x03;
  d[8] = info.MediumFamily == Family::Cd ? 0x00 : 0xFF;
  d[9] = static_cast<uint8_t>(sessions >> 8);
  d[10] = static_cast<uint8_t>(firstInLast >> 8);
  d[11] = static_cast<uint8_t>(lastInLast >> 8);
  // All ones means that there is no such address; it stays so unless a further session could still
  // be added.
  uint32_t leadIn = 0xFFFFFFFF, leadOut = 0xFFFFFFFF;
  if (medium_.IsSequential() && !medium_.Finalized() && !medium_.Tracks().empty()) {
    leadIn = medium_.Tracks().back().Start;
    leadOut = medium_.Capacity();
    // On CD these two fields hold minutes, seconds and frames instead of a block address.
    if (info.MediumFamily == Family::Cd) {
      leadIn = ToMsf(leadIn);
      leadOut = ToMsf(leadOut);
    }
  }
  PutBE32(&d[16], leadIn);
  PutBE32(&d[20], leadOut);
  return Reply::WithData(std::move(d), GetBE16(c.Cdb + 7));
}

// The caller must pass a valid index, since it goes into the track table unchecked;
// ReadTrackInformation() makes sure of that.
std::vector<uint8_t> VirtualDrive::TrackInformation(size_t index) const {
  std::vector<uint8_t> d(48, 0);
  PutBE16(&d[0], 46);
  const ProfileInfo& info = medium_.Info();
  const uint16_t number = static_cast<uint16_t>(index + 1);
  d[2] = static_cast<uint8_t>(number);
  d[32] = static_cast<uint8_t>(number >> 8);
  // An overwritable medium is described as one track over its whole capacity, without a look at
  // the track table.
  if (medium_.IsOverwritable()) {
    const bool restricted = info.MediumKind == Kind::RestrictedOverwrite;
    d[3] = 1;
    d[5] = 0x04;
    d[6] = static_cast<uint8_t>(restricted ? 0x31 : 0x01);  // packet, fixed packet, mode 1
    d[7] = 0x01;                                            // next writable address valid
    PutBE32(&d[16], medium_.Capacity());
    PutBE32(&d[20], restricted ? 16 : 0);
    PutBE32(&d[24], medium_.Capacity());
    return d;
  }
  const Track& t = medium_.Tracks()[index];
  d[3] = static_cast<uint8_t>(t.Session);
  d[33] = static_cast<uint8_t>(t.Session >> 8);
  // The || binds before the ?:, so ROM media and all CDs get 4 and the other sequential media 5.
  d[5] = static_cast<uint8_t>(medium_.IsRom() || info.MediumFamily == Family::Cd ? 0x04 : 0x05);
  const bool open = !t.Closed;
  const bool blank = t.Written == 0;
  // A fresh open track without a reservation gives 61h: blank, open, data mode 1. The reserved bit
  // goes away once the track is closed.
  d[6] = static_cast<uint8_t>((t.Reserved && open ? 0x80 : 0) | (blank ? 0x40 : 0) | (open ? 0x20 : 0) | 0x01);
  // A reservation ends the track early. With start 1000, 500 reserved and 100 written, the limit
  // is 1500, the next writable address 1100, the free space 400 and the last recorded address
  // 1099.
  const uint32_t limit = t.Reserved ? t.Start + t.Reserved : medium_.Capacity();
  const bool writable = open && !medium_.Finalized() && t.Start + t.Written < limit;
  // These bits tell the host whether the last recorded and the next writable address below are
  // valid; without them a 0 there means nothing.
  d[7] = static_cast<uint8_t>((t.Written ? 0x02 : 0) | (writable ? 0x01 : 0));
  PutBE32(&d[8], t.Start);
  PutBE32(&d[12], writable ? t.Start + t.Written : 0);
  PutBE32(&d[16], writable ? limit - (t.Start + t.Written) : 0);
  PutBE32(&d[24], medium_.TrackSize(t));
  PutBE32(&d[28], t.Written ? t.Start + t.Written - 1 : 0);
  return d;
}

Reply VirtualDrive::ReadTrackInformation(const Command& c) {
  const uint8_t addressType = c.Cdb[1] & 0x03;
  const uint32_t value = GetBE32(c.Cdb + 2);
  const size_t trackCount = medium_.IsOverwritable() ? 1 : medium_.Tracks().size();
  // Stays at this value when no track matches, and every kind of lookup then ends in the same
  // refusal.
  size_t index = SIZE_MAX;
  if (addressType == 0) {  // the track holding an LBA
    if (medium_.IsOverwritable()) {
      if (value < medium_.Capacity()) index = 0;
    } else {
      for (size_t i = 0; i < trackCount; ++i) {
        const Track& t = medium_.Tracks()[i];
        // Subtracting after the first comparison avoids an overflow that Start plus size could
        // cause.
        if (value >= t.Start && value - t.Start < medium_.TrackSize(t)) index = i;
      }
    }
  } else if (addressType == 1) {  // a track number; FFh the invisible track
    if (value == 0xFF && medium_.IsSequential()) {
      // The invisible track is the open one at the end without a reservation.
      if (!medium_.Finalized() && !medium_.Tracks().back().Closed && !medium_.Tracks().back().Reserved)
        index = trackCount - 1;
    } else if (value >= 1 && value <= trackCount) {
      index = value - 1;
    }
  } else if (addressType == 2) {  // the first track of a session
    // The loop stops at the first match, which is the lowest track of the session.
    for (size_t i = 0; i < trackCount && index == SIZE_MAX; ++i) {
      const uint16_t session = medium_.IsOverwritable() ? 1 : medium_.Tracks()[i].Session;
      if (session == value) index = i;
    }
  }
  if (index == SIZE_MAX) return InvalidFieldInCdb();
  return Reply::WithData(TrackInformation(index), GetBE16(c.Cdb + 7));
}

Reply VirtualDrive::ReadTocPmaAtip(const Command& c) {
  const bool msf = c.Cdb[1] & 0x02;
  const uint8_t format = c.Cdb[2] & 0x0F;
  const uint8_t first = c.Cdb[6];
  const uint32_t allocation = GetBE16(c.Cdb + 7);
  auto address = [msf](uint32_t lba) { return msf ? ToMsf(lba) : lba; };

  if (format == 4) {  // ATIP: only recordable CDs carry one
    if (medium_.Profile() != kProfileCdR && medium_.Profile() != kProfileCdRw) return InvalidFieldInCdb();
    std::vector<uint8_t> d(28, 0);
    PutBE16(&d[0], 26);
    d[4] = 0x80 | 0x50;
    d[5] = 0x40;
    d[6] = static_cast<uint8_t>(0x80 | (medium_.Profile() == kProfileCdRw ? 0x40 : 0x00));
    PutBE24(&d[8], 0x611A42);  // lead-in start 97:26:66
    // ToMsf() fills up to four bytes; the field takes the lower three.
    PutBE24(&d[12], ToMsf(medium_.Capacity()) & 0xFFFFFF);
    return Reply::WithData(std::move(d), allocation);
  }
  // The table of contents covers the tracks of closed sessions.
  std::vector<size_t> listed;
  uint16_t closedSessions = 0;
  for (size_t i = 0; i < medium_.Tracks().size(); ++i) {
    const Track& t = medium_.Tracks()[i];
    // Sessions before the current one are closed by definition, the current one only on a
    // finalized disc. With a session count of 3 on an open disc, tracks of sessions 1 and 2 are
    // listed.
    const bool sessionClosed = medium_.Finalized() || t.Session < medium_.SessionCount();
    if (sessionClosed && t.Closed && t.Written) {
      listed.push_back(i);
      closedSessions = std::max(closedSessions, t.Session);
    }
  }
  // A disc without a closed session has no table of contents, so it is refused like an unknown
  // format. This also keeps back() below off an empty list.
  if (listed.empty() || (format != 0 && format != 1)) return InvalidFieldInCdb();
  const Track& last = medium_.Tracks()[listed.back()];
  std::vector<uint8_t> d(4, 0);
  // Appends an 8-byte entry and then writes the address into its last four bytes, counted from the
  // end of the grown vector.
  auto descriptor = [&](uint8_t number, uint32_t lba) {
    const uint8_t entry[8] = {0, 0x14, number, 0, 0, 0, 0, 0};
    d.insert(d.end(), entry, entry + 8);
    PutBE32(&d[d.size() - 4], address(lba));
  };
  if (format == 0) {
    d[2] = 1;
    d[3] = static_cast<uint8_t>(listed.back() + 1);
    for (size_t i : listed) {
      if (i + 1 >= first) descriptor(static_cast<uint8_t>(i + 1), medium_.Tracks()[i].Start);
    }
    // A starting track past the last one is an error, except AAh, which asks for the lead-out.
    if (first > d[3] && first != 0xAA) return InvalidFieldInCdb();
    descriptor(0xAA, last.Start + last.Written);
  } else {
    d[2] = 1;
    d[3] = static_cast<uint8_t>(closedSessions);
    // Format 1 wants the first track of the last closed session. A match is certain, because
    // closedSessions was taken from a listed track.
    size_t firstOfLast = listed.back();
    for (size_t i : listed) {
      if (medium_.Tracks()[i].Session == closedSessions) {
        firstOfLast = i;
        break;
      }
    }
    descriptor(static_cast<uint8_t>(firstOfLast + 1), medium_.Tracks()[firstOfLast].Start);
  }
  PutBE16(&d[0], static_cast<uint32_t>(d.size() - 2));
  return Reply::WithData(std::move(d), allocation);
}

Reply VirtualDrive::ReadFormatCapacities(const Command& c) {
  const ProfileInfo& info = medium_.Info();
  std::vector<uint8_t> d(4, 0);
  auto descriptor = [&d](uint32_t blocks, uint8_t typeByte, uint32_t parameter) {
    // An offset is kept, not a pointer, since resize() may move the bytes.
    const size_t at = d.size();
    d.resize(at + 8, 0);
    PutBE32(&d[at], blocks);
    d[at + 4] = typeByte;
    PutBE24(&d[at + 5], parameter);
  };
  if (!HasMedium()) {
    descriptor(InfoOf(kProfileBdR).Capacity, 0x03, kBlockSize);  // no medium: the largest the drive takes
  } else if (medium_.IsRom()) {
    descriptor(medium_.Capacity(), 0x02, kBlockSize);
  } else {
    // Sequential media report themselves as unformatted whatever they hold.
    const bool formatted = medium_.IsOverwritable() ? medium_.Formatted() : false;
    descriptor(medium_.Capacity(), formatted ? 0x02 : 0x01, kBlockSize);
    for (const FormatOffer& f : info.Formats) {
      // Quick grow applies only to a restricted overwrite disc.
      if (f.Type == 0x13 && medium_.Profile() != kProfileDvdRwRestricted) continue;
      // The format type fills the upper six bits, as FormatUnit() expects it back: 13h becomes
      // 4Ch.
      descriptor(f.Blocks, static_cast<uint8_t>(f.Type << 2), f.Parameter);
    }
  }
  d[3] = static_cast<uint8_t>(d.size() - 4);
  return Reply::WithData(std::move(d), GetBE16(c.Cdb + 7));
}

// The answer is the last address, not a count, so an empty or unformatted medium gives 0.
Reply VirtualDrive::ReadCapacity(const Command&) {
  uint32_t last = 0;
  if (medium_.IsRom()) {
    last = medium_.Capacity() ? medium_.Capacity() - 1 : 0;
  } else if (medium_.IsOverwritable()) {
    last = medium_.Formatted() && medium_.Capacity() ? medium_.Capacity() - 1 : 0;
  } else {
    const uint32_t end = medium_.RecordedEnd();
    last = end ? end - 1 : 0;
    // A closed CD track ends in two run-out blocks, which READ CAPACITY
    // counts as a real drive does and which do not read.
    constexpr uint32_t kCdRunOut = 2;
    const bool cd = medium_.Info().MediumFamily == Family::Cd;
    for (const Track& t : medium_.Tracks()) {
      // Only a closed track that reaches the recorded end counts. With an end of 1000 the answer
      // is 999 while that track is open and 1001 once it is closed.
      if (cd && end && t.Closed && t.Start + t.Written == end) last += kCdRunOut;
    }
  }
  std::vector<uint8_t> d(8, 0);
  PutBE32(&d[0], last);
  PutBE32(&d[4], kBlockSize);
  return Reply::WithData(std::move(d), 8);
}

// ---------------------------------------------------------------------------
// Buffer, speeds, DVD structures.

Reply VirtualDrive::ReadBufferCapacity(const Command& c) {
  // The fill is read once, so that the free space is worked out from a single value.
  const uint32_t fill = BufferFill();
  std::vector<uint8_t> d(12, 0);
  PutBE16(&d[0], 10);
  // When blocks are asked for, only the free space is given and the total stays 0.
  if (c.Cdb[1] & 0x01) {
    PutBE32(&d[8], (BufferCapacity() - fill) / kBlockSize);
  } else {
    PutBE32(&d[4], BufferCapacity());
    PutBE32(&d[8], BufferCapacity() - fill);
  }
  return Reply::WithData(std::move(d), GetBE16(c.Cdb + 7));
}

Reply VirtualDrive::SetCdSpeed(const Command& c) {
  const uint32_t read = GetBE16(c.Cdb + 2);
  const uint32_t write = GetBE16(c.Cdb + 4);
  // FFFFh asks for the maximum and is stored as 0; other values are rounded by the helper.
  readSpeed_ = read == 0xFFFF ? 0 : RoundReadSpeed(read);
  writeSpeed_ = write == 0xFFFF ? 0 : RoundWriteSpeed(write);
  return Reply::Ok();
}

Reply VirtualDrive::SetStreaming(const Command& c) {
  if (c.Cdb[8] != 0) return InvalidFieldInCdb();  // performance descriptors only
  const uint32_t listLength = GetBE16(c.Cdb + 9);
  // Only the 28 bytes of the descriptor are fetched, even if the host announces more.
  const uint8_t* p = listLength >= 28 ? c.Parameters(28) : nullptr;
  if (!p) return ParameterListLengthError();
  if (p[0] & 0x04) {  // restore the drive's defaults
    readSpeed_ = writeSpeed_ = 0;
    return Reply::Ok();
  }
  const uint32_t startLba = GetBE32(p + 4), endLba = GetBE32(p + 8);
  const uint32_t readSize = GetBE32(p + 12), readTime = GetBE32(p + 16);
  const uint32_t writeSize = GetBE32(p + 20), writeTime = GetBE32(p + 24);
  // The times are divisors below, so zero has to be refused first.
  if (readTime == 0 || writeTime == 0 || endLba < startLba) return InvalidFieldInParameters();
  // Size is in kB and time in milliseconds: 2770 kB in 500 ms is 5540 kB/s. The product needs 64
  // bits, and the result is capped at FFFFh before it is narrowed.
  readSpeed_ = RoundReadSpeed(static_cast<uint32_t>(std::min<uint64_t>(0xFFFF, uint64_t{readSize} * 1000 / readTime)));
  writeSpeed_ = RoundWriteSpeed(static_cast<uint32_t>(std::min<uint64_t>(0xFFFF, uint64_t{writeSize} * 1000 / writeTime)));
  return Reply::Ok();
}

}  // namespace platform
