// Boot discs made by `ombrel-cli image`, read back by xorriso's El Torito
// and system area reports, fdisk and the bytes themselves: boot loaders of
// any size with their load size and boot information table, the disc's own
// file as boot image, EFI images, hybrid partition tables, and the set-ups
// that are refused. (tests/qemu/run-boot-test.sh boots such images.)
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/RunTool.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RandomBytes;
using testing_support::ReadWholeFile;
using testing_support::RunCli;
using testing_support::RunTool;
using testing_support::ShellQuote;
using testing_support::ToolResult;

uint32_t LE32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
  return v;
}

// The line of xorriso's report that starts so; empty when none does.
std::string ReportLine(const std::string& report, const std::string& start) {
  const size_t at = report.find(start);
  if (at == std::string::npos) return {};
  return report.substr(at, report.find('\n', at) - at);
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  const std::regex word("[^ ]+");
  for (auto it = std::sregex_iterator(line.begin(), line.end(), word); it != std::sregex_iterator(); ++it) {
    fields.push_back(it->str());
  }
  return fields;
}

class CliBootImage : public ::testing::Test {
 protected:
  testing_support::TempDir tmp;

  std::string Src(const std::string& relative) const { return tmp / ("src/" + relative); }
  std::string File(const std::string& relative, size_t size) {
    tmp.WriteFile("src/" + relative, RandomBytes(size, seed_++));
    return Src(relative);
  }

  // Makes boot.iso with the options and the folder src/files; asserts success.
  std::string Image(std::vector<std::string> options) {
    const std::string image = tmp / "boot.iso";
    std::vector<std::string> args = {"image", "-o", image};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(Src("files"));
    const ToolResult made = RunCli(args);
    EXPECT_EQ(made.Status, 0) << made.Output;
    return image;
  }

  static std::string Report(const std::string& image, const std::string& what) {
    const ToolResult report = RunTool("xorriso -indev " + ShellQuote(image) + " " + what + " 2>&1");
    EXPECT_EQ(report.Status, 0) << report.Output;
    return report.Output;
  }

 private:
  uint32_t seed_ = 7;
};

// The boot information table as boot loaders check it: the descriptor's
// and the image's own address, its length, and the sum of its words from
// byte 64 on; every other byte is the file's.
TEST_F(CliBootImage, BootLoaderOfAnySizeCarriesItsLoadSizeAndBootInfoTable) {
  const std::string loader = File("loader.bin", 40001);  // a short last word
  File("files/readme.txt", 100);
  const std::string image = Image({"--boot", loader, "--boot-load-size", "8", "--boot-info-table"});

  const std::string report = Report(image, "-report_el_torito plain");
  const std::vector<std::string> entry = Fields(ReportLine(report, "El Torito boot img :   1"));
  ASSERT_EQ(entry.size(), 13u) << report;
  EXPECT_EQ(entry[6], "BIOS");
  EXPECT_EQ(entry[8], "none");
  EXPECT_EQ(entry[11], "8");
  const uint32_t lba = static_cast<uint32_t>(std::stoul(entry[12]));
  // (xorriso cannot size a boot image outside the tree, so it does not judge
  // its table; the bytes are checked here.)
  const std::string source = ReadWholeFile(loader);
  const std::string copy = ReadWholeFile(image).substr(size_t{lba} * 2048, source.size());
  uint32_t sum = 0;
  std::string padded = source + std::string(3, '\0');
  for (size_t i = 64; i < source.size(); i += 4) sum += LE32(padded, i);
  EXPECT_EQ(LE32(copy, 8), 16u);
  EXPECT_EQ(LE32(copy, 12), lba);
  EXPECT_EQ(LE32(copy, 16), 40001u);
  EXPECT_EQ(LE32(copy, 20), sum);
  EXPECT_EQ(copy.substr(24, 40), std::string(40, '\0'));
  EXPECT_EQ(copy.substr(0, 8), source.substr(0, 8));
  EXPECT_TRUE(copy.compare(64, std::string::npos, source, 64) == 0);
  EXPECT_TRUE(ReadWholeFile(loader) == source) << "the loader file itself was changed";
}

// A file of the disc as boot image: the catalog points at its own data.
TEST_F(CliBootImage, DiscFileBootsFromItsOwnData) {
  File("files/boot/loader.bin", 9000);
  File("files/other.bin", 5000);
  const std::string image = Image({"--boot", "/files/boot/loader.bin", "--boot-info-table"});
  const std::string report = Report(image, "-report_el_torito plain");
  EXPECT_NE(report.find("El Torito img path :   1  /files/boot/loader.bin"), std::string::npos) << report;
  EXPECT_NE(ReportLine(report, "El Torito img opts :   1").find("boot-info-table"), std::string::npos) << report;
  // The file reads back with its table; elsewhere it is the source's.
  const std::string out = tmp / "loader.out";
  ASSERT_EQ(RunTool("xorriso -osirrox on -indev " + ShellQuote(image) + " -extract /files/boot/loader.bin " +
                    ShellQuote(out) + " 2>&1").Status, 0);
  const std::string read = ReadWholeFile(out), source = ReadWholeFile(Src("files/boot/loader.bin"));
  ASSERT_EQ(read.size(), source.size());
  EXPECT_TRUE(read.compare(64, std::string::npos, source, 64) == 0);
  EXPECT_EQ(LE32(read, 16), 9000u);
}

// The catalog as a file of the disc: in every view (ISO 9660 with Rock
// Ridge, Joliet, UDF) the file is the catalog's own sector, in place of the
// file of that name the tree held.
TEST_F(CliBootImage, NamedCatalogIsAFileAtTheCatalogsSector) {
  File("files/isolinux/loader.bin", 9000);
  File("files/isolinux/boot.cat", 300);  // an old catalog, as unpacked from an image
  const std::string image = Image({"--udf", "--boot", "/files/isolinux/loader.bin", "--boot-info-table",
                                   "--boot-catalog", "files/isolinux/boot.cat"});
  const std::string report = Report(image, "-report_el_torito plain");
  EXPECT_NE(report.find("El Torito cat path : /files/isolinux/boot.cat"), std::string::npos) << report;
  const std::vector<std::string> catalog = Fields(ReportLine(report, "El Torito catalog  :"));
  ASSERT_EQ(catalog.size(), 6u) << report;
  const std::string sector = ReadWholeFile(image).substr(std::stoul(catalog[4]) * 2048, 2048);

  const std::string quoted = ShellQuote(image), out = tmp / "out";
  const struct {
    const char* view;
    std::string command;
    std::string file;
  } views[] = {
      {"Rock Ridge", "xorriso -osirrox on -indev " + quoted + " -extract /files/isolinux/boot.cat " +
                         ShellQuote(out + "/rr.cat"), out + "/rr.cat"},
      {"Joliet", "isoinfo -J -i " + quoted + " -x /files/isolinux/boot.cat > " + ShellQuote(out + "/joliet.cat"),
       out + "/joliet.cat"},
      {"UDF", "7z x -tudf -o" + ShellQuote(out + "/udf") + " " + quoted + " files/isolinux/boot.cat",
       out + "/udf/files/isolinux/boot.cat"},
  };
  fs::create_directories(out);
  for (const auto& v : views) {
    const ToolResult read = RunTool(v.command + " 2>&1");
    ASSERT_EQ(read.Status, 0) << v.view << ": " << read.Output;
    EXPECT_TRUE(ReadWholeFile(v.file) == sector) << v.view << " reads another boot.cat";
  }
}

// The EFI image in a section of its own beside the BIOS entry, or alone;
// its sector count covers it whole, or is 0 where 16 bits cannot.
TEST_F(CliBootImage, EfiImageHasItsOwnCatalogSection) {
  const struct {
    const char* name;
    size_t efiBytes;
    bool withBios;
    const char* count;
  } cases[] = {
      {"beside BIOS", 1000000, true, "1954"},
      {"alone", 1000000, false, "1954"},
      {"too large for 16 bits", 40u << 20, false, "0"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string efi = File("efi.img", k.efiBytes);
    File("files/readme.txt", 10);
    std::vector<std::string> options = {"--efi-boot", efi};
    if (k.withBios) {
      options.insert(options.end(), {"--boot", File("loader.bin", 5000)});
    }
    const std::string image = Image(options);
    const std::string report = Report(image, "-report_el_torito plain");
    const std::string n = k.withBios ? "2" : "1";
    const std::vector<std::string> entry = Fields(ReportLine(report, "El Torito boot img :   " + n));
    ASSERT_EQ(entry.size(), 13u) << report;
    EXPECT_EQ(entry[6], "UEFI");
    EXPECT_EQ(entry[8], "none");
    EXPECT_EQ(entry[11], k.count);
    const std::string copy = ReadWholeFile(image).substr(std::stoul(entry[12]) * 2048, k.efiBytes);
    EXPECT_TRUE(copy == ReadWholeFile(efi));
    if (k.withBios) {
      EXPECT_NE(ReportLine(report, "El Torito boot img :   1").find("BIOS"), std::string::npos);
    }
  }
}

// Without an EFI image a hybrid image has one active partition over the
// whole image, whole MiB; the MBR code is the one given, pointed at the
// boot image in 512-byte sectors.
TEST_F(CliBootImage, HybridImageHasAnMBRThatPointsAtTheBootLoader) {
  std::string code = RandomBytes(432, 99);
  tmp.WriteFile("mbr.bin", code);
  File("files/readme.txt", 10);
  const std::string image = Image({"--boot", File("loader.bin", 30000), "--hybrid", "--hybrid-mbr", tmp / "mbr.bin"});
  const std::string bytes = ReadWholeFile(image);
  ASSERT_EQ(bytes.size() % (1 << 20), 0u);
  EXPECT_EQ(bytes.substr(0, 432), code);
  const std::string report = Report(image, "-report_el_torito plain");
  const std::vector<std::string> entry = Fields(ReportLine(report, "El Torito boot img :   1"));
  ASSERT_EQ(entry.size(), 13u) << report;
  EXPECT_EQ(LE32(bytes, 432), 4 * std::stoul(entry[12]));
  EXPECT_EQ(static_cast<uint8_t>(bytes[446]), 0x80);
  EXPECT_EQ(static_cast<uint8_t>(bytes[450]), 0x17);
  EXPECT_EQ(LE32(bytes, 454), 0u);
  EXPECT_EQ(LE32(bytes, 458), bytes.size() / 512);
  EXPECT_EQ(bytes.substr(510, 2), "\x55\xAA");

  const ToolResult fdisk = RunTool("LC_ALL=C /sbin/fdisk -l " + ShellQuote(image) + " 2>&1");
  EXPECT_NE(fdisk.Output.find("boot.iso1 *        0"), std::string::npos) << fdisk.Output;
  EXPECT_NE(fdisk.Output.find(" 17 Hidden"), std::string::npos) << fdisk.Output;
  // The ISO 9660 volume reads as before.
  const ToolResult files = RunTool("xorriso -indev " + ShellQuote(image) + " -find / -type f 2>&1");
  EXPECT_NE(files.Output.find("'/files/readme.txt'"), std::string::npos) << files.Output;
}

TEST_F(CliBootImage, SetUpsThatCannotWorkAreRefused) {
  File("files/readme.txt", 10);
  const std::string loader = File("loader.bin", 5000);
  tmp.WriteFile("big-mbr.bin", std::string(513, 'x'));
  const struct {
    const char* name;
    std::vector<std::string> options;
    int status;
    const char* message;
  } cases[] = {
      {"hybrid without a boot image", {"--hybrid"}, 1, "a hybrid image needs a boot image"},
      {"floppy emulation of a boot loader", {"--boot", loader, "--boot-emulation", "floppy"}, 1, "floppy"},
      {"disc path the disc does not hold", {"--boot", "/files/none.bin"}, 1, "as boot image"},
      {"MBR code larger than an MBR", {"--boot", loader, "--hybrid", "--hybrid-mbr", tmp / "big-mbr.bin"}, 1,
       "MBR boot code"},
      {"no EFI image file", {"--efi-boot", tmp / "missing.img"}, 1, "as EFI boot image"},
      {"load size beyond 16 bits", {"--boot", loader, "--boot-load-size", "65536"}, 2, "--boot-load-size"},
      {"boot catalog without a boot image", {"--boot-catalog", "/boot.cat"}, 1, "a boot catalog needs a boot image"},
      {"boot catalog in a folder the disc does not hold", {"--boot", loader, "--boot-catalog", "/none/boot.cat"}, 1,
       "Boot catalog cannot be placed at"},
      {"boot catalog where a folder is", {"--boot", loader, "--boot-catalog", "/files"}, 1,
       "Boot catalog cannot be placed at"},
  };
  for (const auto& k : cases) {
    std::vector<std::string> args = {"image", "-o", tmp / "refused.iso"};
    args.insert(args.end(), k.options.begin(), k.options.end());
    args.push_back(Src("files"));
    const ToolResult run = RunCli(args);
    EXPECT_EQ(run.Status, k.status) << k.name << ": " << run.Output;
    EXPECT_NE(run.Output.find(k.message), std::string::npos) << k.name << ": " << run.Output;
    EXPECT_FALSE(fs::exists(tmp / "refused.iso")) << k.name;
  }
}

// The pre-burn check names boot set-ups that cannot work; a sound one
// passes it.
TEST_F(CliBootImage, CheckNamesBootSetUpsThatCannotWork) {
  File("files/readme.txt", 10);
  const std::string tiny = File("tiny.bin", 40);
  const std::string notFat = File("not-fat.img", 8192);
  const ToolResult bad = RunCli({"check", "--boot", tiny, "--boot-info-table", "--efi-boot", notFat, Src("files")});
  EXPECT_EQ(bad.Status, 1) << bad.Output;
  EXPECT_NE(bad.Output.find("boot: the boot image has 40 bytes: too small for a boot information table"),
            std::string::npos)
      << bad.Output;
  EXPECT_NE(bad.Output.find("boot: the EFI boot image '" + notFat + "' is not a FAT image"), std::string::npos)
      << bad.Output;
  EXPECT_NE(bad.Output.find("the disc would not boot"), std::string::npos) << bad.Output;

  const std::string fat = tmp / "fat.img";
  ASSERT_EQ(RunTool("/sbin/mkfs.vfat -C " + ShellQuote(fat) + " 256 2>&1").Status, 0);
  const ToolResult good = RunCli({"check", "--boot", File("loader.bin", 4000), "--boot-info-table", "--efi-boot", fat,
                                  Src("files")});
  EXPECT_EQ(good.Status, 0) << good.Output;
  EXPECT_EQ(good.Output.find("boot:"), std::string::npos) << good.Output;
}

}  // namespace
