#include "support/DirectImage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "engine/krvISO9660.h"
#include "platform/Files.h"

namespace testing_support {

namespace {

using engine::kSectorSize;

bool Fail(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return false;
}

// Copies the first size bytes of source to offset of image, skipping the
// holes of a sparse source so that the image keeps them.
bool CopyData(platform::FileHandle& source, platform::FileHandle& image, uint64_t offset, uint64_t size) {
  std::vector<char> buffer(1 << 20);
  const int fd = source.Descriptor();
  uint64_t position = 0;
  while (position < size) {
    const off_t data = lseek(fd, static_cast<off_t>(position), SEEK_DATA);
    if (data < 0 || static_cast<uint64_t>(data) >= size) break;  // only a hole is left
    const off_t hole = lseek(fd, data, SEEK_HOLE);
    const uint64_t end = std::min<uint64_t>(hole < 0 ? size : static_cast<uint64_t>(hole), size);
    for (uint64_t at = static_cast<uint64_t>(data); at < end;) {
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(buffer.size(), end - at));
      if (!source.Seek(at) || source.Read(buffer.data(), piece) != static_cast<int64_t>(piece)) {
        return false;
      }
      if (!image.Seek(offset + at) || !image.Write(buffer.data(), piece)) return false;
      at += piece;
    }
    position = end;
  }
  return true;
}

uint64_t SectorOffset(int32_t sector) { return static_cast<uint64_t>(sector) * kSectorSize; }

}  // namespace

bool WriteDirectImage(engine::TCompilation& c, const std::string& path, std::string* error) {
  engine::PrepareImage(c);
  if (!engine::BuildImageHeader(c)) return Fail(error, "header build refused");
  platform::FileHandle image;
  if (!image.Open(path, platform::FileMode::CreateAlways)) return Fail(error, "cannot create " + path);
  if (!image.Write(c.FHeader.data(), static_cast<size_t>(c.FHeaderSize))) {
    return Fail(error, "cannot write the header");
  }
  if (c.FBootImage[0] != 0) {
    platform::FileHandle boot;
    if (!boot.Open(std::string(c.FBootImage), platform::FileMode::Read) ||
        !CopyData(boot, image, SectorOffset(c.FBootImageSector), static_cast<uint64_t>(c.FBootImageSize))) {
      return Fail(error, std::string("cannot copy the boot image ") + c.FBootImage);
    }
  }
  for (int32_t i = 0; i < c.FFileCount; ++i) {
    const engine::TFileEntry* e = c.FFiles[static_cast<size_t>(i)];
    if (e->DirNode || e->Link || e->FixedExtent || e->Size == 0 || !e->HasSource()) continue;
    platform::FileHandle source;
    if (!source.Open(e->SourcePath(), platform::FileMode::Read) ||
        !CopyData(source, image, SectorOffset(c.FFileAreaStart + e->Extent), e->Size)) {
      return Fail(error, "cannot copy a source file");
    }
  }
  if (ftruncate(image.Descriptor(), static_cast<off_t>(SectorOffset(c.FSectorsToWrite))) != 0) {
    return Fail(error, "cannot size the image");
  }
  return true;
}

}  // namespace testing_support
