// Which unit program a test of the PC side starts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Support/BuildPaths.h"

namespace {

// An executable file at path with its modification time `age` seconds in the past.
void Place(const QString& path, int age, QFile::Permissions permissions = QFile::ReadOwner | QFile::ExeOwner) {
  // The section call drops the last path component, so /a/b/VoskerUnit makes the folders /a/b.
  QDir().mkpath(path.section('/', 0, -2));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  ASSERT_TRUE(file.setPermissions(permissions | QFile::WriteOwner));
  struct stat info;
  ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &info), 0);
  // The age is taken off the times the file has just been given, so no second clock is read: age
  // 100 makes it 100 seconds older.
  struct utimbuf times = {info.st_atime - age, info.st_mtime - age};
  ASSERT_EQ(::utime(path.toLocal8Bit().constData(), &times), 0);
}

TEST(BuildPathsTest, UnitProgramPrefersAnUpToDateUnsanitizedBuild) {
  struct sCase {
    const char* what;
    int ownAge;    // -1: no program in the build folder
    int plainAge;  // -1: no unsanitized build
    bool plainExecutable;
    bool plainChosen;
  };
  // Equal ages go to the unsanitized build; it loses only when strictly older, not executable or
  // absent.
  const sCase cases[] = {
      {"no unsanitized build", 10, -1, true, false},
      {"unsanitized build newer", 100, 10, true, true},
      {"same age", 10, 10, true, true},
      {"unsanitized build older than the sanitized one", 10, 100, true, false},
      {"unsanitized program not executable", 100, 10, false, false},
      {"only the unsanitized build", -1, 10, true, true},
  };
  for (const sCase& c : cases) {
    // Each case gets an empty root, since a program left by an earlier case would change the
    // choice.
    QTemporaryDir root;
    const QString folder = root.path() + "/build/test";
    QDir().mkpath(folder);
    if (c.ownAge >= 0) Place(folder + "/UnitFirmware/VoskerUnit", c.ownAge);
    // Placed after the other program, so if a second passes between the two, "same age" makes this
    // one slightly newer and the expected choice still holds.
    if (c.plainAge >= 0)
      Place(folder + "-units/UnitFirmware/VoskerUnit", c.plainAge,
            c.plainExecutable ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner);
    const std::string expected =
        (c.plainChosen ? folder + "-units" : folder).toStdString() + "/UnitFirmware/VoskerUnit";
    EXPECT_EQ(nBuildPaths::UnitProgramIn(folder.toStdString(), "UnitFirmware/VoskerUnit"), expected) << c.what;
  }
}

}  // namespace
