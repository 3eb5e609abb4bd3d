// ombrel-cli: the command-line front end over the recording engine.
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "Usage: ombrel-cli [--virtual-drive FILE[:PROFILE]]... [--trace FILE] COMMAND ...\n"
    "\n"
    "Commands:\n"
    "  drives                          list drives, then the image-file target\n"
    "  info     [-d N]                 medium and drive information\n"
    "  speeds   [-d N]                 write speeds the drive accepts for its medium\n"
    "  image    -o FILE [opts] PATH... save the compilation as an ISO image file\n"
    "  burn     [-d N] [opts] PATH...  write the compilation to the medium\n"
    "  burn-iso [-d N] FILE            write an existing image file\n"
    "  erase    [-d N] [--full]        erase a rewritable medium (quick by default)\n"
    "  eject | load [-d N]\n"
    "\n"
    "Options of image and burn:\n"
    "  -V LABEL            volume label (default \"My Volume\")\n"
    "  --no-joliet         no Joliet long names\n"
    "  --udf               add a UDF 1.50 bridge\n"
    "  --iso1999           add an ISO 9660:1999 descriptor\n"
    "  --boot FILE         make the disc bootable with this boot image\n"
    "  --dedupe            store identical files once\n"
    "  --cache-size MB     image cache size\n"
    "  --speed Nx|max      write speed\n"
    "  --test-write        simulate the recording\n"
    "  --finalize          close the disc after writing\n"
    "  --no-burnproof      no buffer-underrun protection\n"
    "  --eject             eject the medium afterwards\n"
    "  --rename-long-names shorten long names instead of leaving them out\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc >= 2) std::fprintf(stderr, "ombrel-cli: unknown command '%s'\n\n", argv[1]);
  std::fputs(kUsage, stderr);
  return 2;
}
