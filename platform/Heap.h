// How the process's heap gives memory back to the system.
#pragma once

namespace platform {

// Has every block of 128 KiB and more mapped for itself, so that it goes
// back to the system when freed. (glibc otherwise raises that bound to the
// largest block freed so far, up to 32 MiB: once a large folder's listing
// has freed its temporary blocks of 10 MB, every later block below that
// size comes from a heap that keeps what is freed, and an image of one
// folder of 200,000 files peaks 15 MB higher.)
void MapLargeBlocksApart();

}  // namespace platform
