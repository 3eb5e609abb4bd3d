// The project file: what is saved is read back the same, and a file that
// is wrong is refused at its first wrong line, named by its number.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "workflow/ProjectFile.h"

namespace {

// Joliet, BurnProof and CheckNames are left at their defaults, which the round trip expects to be
// true, while the options set here include both yes and no. Two paths end in the same name, one of
// them with a trailing slash.
workflow::TProject Sample() {
  workflow::TProject project;
  project.Paths = {"/home/me/Photos", "/home/me/notes.txt", "/srv/Photos/"};
  // The accents make the label pass through UTF-8 in the file and come back as UTF-16.
  project.Compilation.Label = u"Été 2026";
  project.Compilation.Udf = true;
  project.Compilation.RockRidge = false;
  project.Compilation.BootImage = "/boot/floppy.img";
  project.Disc.Verify = true;
  project.Disc.KeepFilesOnDisc = false;
  project.RenameLongNames = false;
  return project;
}

TEST(ProjectFile, SavedAndOpenedTheSame) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "ombrel-project-test.ombrel";
  std::string error;
  ASSERT_TRUE(workflow::SaveProject(file.string(), Sample(), error)) << error;
  workflow::TProject read;
  ASSERT_TRUE(workflow::LoadProject(file.string(), read, error)) << error;
  // Removed before the values are compared, so a mismatch below leaves no file behind.
  std::filesystem::remove(file);
  const workflow::TProject sample = Sample();
  EXPECT_EQ(read.Paths, sample.Paths);
  EXPECT_EQ(read.Compilation.Label, sample.Compilation.Label);
  EXPECT_EQ(read.Compilation.BootImage, sample.Compilation.BootImage);
  EXPECT_TRUE(read.Compilation.Udf && !read.Compilation.RockRidge && read.Compilation.Joliet);
  EXPECT_TRUE(read.Disc.Verify && !read.Disc.KeepFilesOnDisc && read.Disc.BurnProof);
  EXPECT_FALSE(read.RenameLongNames);
  EXPECT_TRUE(read.CheckNames);

  std::string text;
  ASSERT_TRUE(workflow::ProjectText(sample, text, error));
  // The disc path is the last name of the source path under the root, so /home/me/Photos and
  // /srv/Photos/ both land at /Photos. The clash is kept as two entries, and the trailing slash
  // stays in the source path only.
  EXPECT_NE(text.find("entry /Photos\t/home/me/Photos\n"), std::string::npos) << text;
  EXPECT_NE(text.find("entry /Photos\t/srv/Photos/\n"), std::string::npos) << text;
}

TEST(ProjectFile, WrongLinesAreNamed) {
  const std::string head = "ombrel-compilation 1\n";
  const struct {
    std::string Text;
    std::string Error;
  } cases[] = {
      {"", "the file is empty: no Ombrel compilation"},
      {"label x\n", "line 1: this is no Ombrel compilation (it must begin with 'ombrel-compilation 1')"},
      {head + "joliet maybe\n", "line 2: 'joliet' takes yes or no, not 'maybe'"},
      {head + "# note\nspeed 4x\n", "line 3: unknown setting 'speed'"},
      {head + "entry /a /home/a\n", "line 2: an entry is its disc path, a tab and its source path"},
      {head + "entry /a\thome/a\n", "line 2: the source path must start with '/'"},
      {head + "entry /b\t/home/a\n", "line 2: the disc path must be '/a': each entry lands in the root under its own name"},
      {head + "entry /\t/\n", "line 2: the source path names no file or folder"},
      {head + "label " + std::string(200, 'x') + "\n", "line 2: the label is longer than 128 bytes"},
      {head + "label \xff\xfe\n", "line 2: the label is not UTF-8 text"},
      {head + "boot-image boot.img\n", "line 2: the boot image path must start with '/'"},
      // Lines a save could not write back as they were read.
      {head + "label a\tb\n", "line 2: the label holds a tab or a carriage return"},
      {head + "entry /a\rb\t/x/a\rb\n", "line 2: the source path holds a character no path can hold"},
      {head + "boot-image /b\r\r\n", "line 2: the boot image path holds a carriage return"},
      {head + std::string(9000, 'x') + "\n", "line 2: the line is too long"},
  };
  for (const auto& c : cases) {
    // Starts from a filled project, so that a parse which fails halfway and has already touched
    // the paths would show in the last check.
    workflow::TProject project = Sample();
    std::string error;
    EXPECT_FALSE(workflow::ParseProject(c.Text, project, error)) << c.Text;
    EXPECT_EQ(error, c.Error);
    EXPECT_EQ(project.Paths, Sample().Paths) << "unchanged on failure";
  }
}

TEST(ProjectFile, PathsAProjectCannotKeepAreRefused) {
  workflow::TProject project;
  std::string text, error;
  // An entry takes one line of the file, so a newline inside a path would split it in two; the
  // save is refused instead.
  project.Paths = {"/home/a\nb"};
  EXPECT_FALSE(workflow::ProjectText(project, text, error));
  project.Paths = {"relative/path"};
  EXPECT_FALSE(workflow::ProjectText(project, text, error));
  EXPECT_NE(error.find("relative/path"), std::string::npos);
  // With the paths gone, only the newline in the boot image path is left to cause the refusal.
  project.Paths.clear();
  project.Compilation.BootImage = "/boot\n.img";
  EXPECT_FALSE(workflow::ProjectText(project, text, error));
}

}  // namespace
