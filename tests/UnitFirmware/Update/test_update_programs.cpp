// A firmware update of the unit programs from another process: the unit runs on the
// simulated board under a fresh data root whose path holds a blank (the test makes no
// folder of the unit's), a test node logs in as administrator, sends a package made with
// tar and xz by file transfer and confirms it.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "UserProfile.h"

namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

bool RunTool(const QString& program, const QStringList& arguments, const QString& directory, QByteArray* output = nullptr) {
  QProcess process;
  process.setWorkingDirectory(directory);
  process.start(program, arguments);
  if (!process.waitForFinished(120000) || process.exitCode() != 0) return false;
  if (output) *output = process.readAllStandardOutput();
  return true;
}

// A child process read line by line.
class cChild {
public:
  cChild(const QString& program, const QStringList& arguments) {
    mProcess.setProcessChannelMode(QProcess::MergedChannels);
    mProcess.start(program, arguments);
  }
  ~cChild() {
    if (mProcess.state() != QProcess::NotRunning) {
      mProcess.kill();
      mProcess.waitForFinished(10000);
    }
  }
  // The first line not taken yet that starts with prefix (and that wanted accepts), taken
  // now; empty on time-out. Lines of other kinds stay for later waits, whatever order two
  // threads of the child print them in.
  QByteArray WaitForLine(const QByteArray& prefix, int timeoutMs = 60000,
                         const std::function<bool(const QByteArray&)>& wanted = nullptr) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
      const QList<QByteArray> lines = mOutput.split('\n');
      for (int i = 0; i + 1 < lines.size(); ++i) {
        if (mTaken.count(i) || !lines[i].startsWith(prefix) || (wanted && !wanted(lines[i]))) continue;
        mTaken.insert(i);
        return lines[i];
      }
      if (timer.elapsed() > timeoutMs || mProcess.state() == QProcess::NotRunning) return QByteArray();
      mProcess.waitForReadyRead(100);
      mOutput += mProcess.readAll();
    }
  }
  // The next "RECV <object>" line for the given method (replies to others come as well).
  QByteArray WaitForReceived(const QByteArray& object, const QByteArray& method, int timeoutMs = 60000) {
    return WaitForLine("RECV " + object, timeoutMs,
                       [&](const QByteArray& line) { return line.split(' ').value(4) == method; });
  }
  // The next error text the probe hears (4100) that starts with text. An upload refused
  // for want of the password is told so for each of its messages the unit takes, so more
  // than one "Authentication Error" may come before it.
  QByteArray WaitForError(const QByteArray& text) {
    for (;;) {
      const QByteArray line = WaitForReceived("Probe", "4100");
      const QByteArray said = QByteArray::fromHex(line.split(' ').value(5));
      if (line.isEmpty() || said.startsWith(text) || !said.startsWith("Error: Authentication Error")) return line;
    }
  }
  void Write(const QByteArray& line) {
    mProcess.write(line + '\n');
    mProcess.waitForBytesWritten(5000);
  }
  bool Stop() {
    mProcess.terminate();
    const bool stopped = mProcess.waitForFinished(30000);
    mOutput += mProcess.readAll();
    return stopped;
  }

  QProcess mProcess;
  QByteArray mOutput;
  std::set<int> mTaken;
};

struct sFamily {
  const char* program;
  const char* board;
  const char* folder;
  const char* updateBase;  // relative to the data root
  std::map<QString, QByteArray> files;
  QStringList checked;  // members with an md5 file
  const char* confirm;  // payload of the confirmation
};

class UpdateProgramTest : public ::testing::TestWithParam<int> {
protected:
  static const sFamily& Family(int index) {
    static const sFamily families[] = {
        {ZMX_BRINDEL_UNIT_PROGRAM,
         "ZMX_32",
         "BrindelFirmware",
         "/mnt/user/",
         {{"UnitVersion", "V1.62 - Rev. 95000\n"}, {"BrindelUnit", "new program"}, {"uImage", "new kernel"}},
         {"BrindelUnit", "uImage"},
         "-"},
        {ZMX_VOSKER_UNIT_PROGRAM,
         "ZMX_64",
         "Firmware",
         "/home/vosker/",
         {{"VoskerUnitVersion", "V1.62 - Rev. 95000\n"}, {"VoskerM4Version", "M4-2.00\n"}},
         {},
         "01"},
    };
    return families[index];
  }

  // The package as Firmware.tar.xz under a name the unit must not use.
  QString Package(const sFamily& family) {
    const QString stage = mWork.path() + "/stage";
    for (const auto& f : family.files) EXPECT_TRUE(WriteAll(stage + '/' + family.folder + '/' + f.first, f.second));
    for (const QString& member : family.checked) {
      QByteArray sum;
      EXPECT_TRUE(RunTool("md5sum", {member}, stage + '/' + family.folder, &sum));
      EXPECT_TRUE(WriteAll(stage + '/' + family.folder + '/' + member + ".md5", sum));
    }
    const QString package = mWork.path() + "/upload.bin";
    EXPECT_TRUE(RunTool("tar", {"-cJf", package, family.folder}, stage));
    return package;
  }

  QTemporaryDir mWork;
};

}  // namespace

TEST_P(UpdateProgramTest, UploadConfirmAndInstall) {
  const sFamily& family = Family(GetParam());
  const QString root = mWork.path() + "/zmx root";
  const QString base = root + family.updateBase;
  const QString package = Package(family);
  ASSERT_FALSE(QFileInfo::exists(root));

  cChild unit(family.program, {"--simulated-board", family.board, "--data-root", root, "--vidur-port", "0"});
  const QByteArray portLine = unit.WaitForLine("[UNIT PORT] ");
  ASSERT_FALSE(portLine.isEmpty()) << unit.mOutput.constData();
  const QByteArray port = portLine.mid(12).trimmed();
  ASSERT_FALSE(unit.WaitForLine("Booted in:", 120000).isEmpty());

  cChild node(ZMX_TEST_NODE, {"--unit", "Unit," + QString(port), "--object", "Probe,8", "--link",
                              "Unit/Update Uploader,4099,Probe,4099", "--link", "Unit/Update Uploader,4100,Probe,4100"});
  ASSERT_FALSE(node.WaitForLine("READY").isEmpty()) << node.mOutput.constData();
  // Both links asked of the unit before anything else is sent.
  ASSERT_FALSE(node.WaitForLine("LINKS 2").isEmpty()) << node.mOutput.constData();
  node.Write("find Unit/Update Uploader");
  // "FINDREPLY Unit/Update Uploader OK <conn> <handle>"
  const QList<QByteArray> found = node.WaitForLine("FINDREPLY").split(' ');
  ASSERT_EQ(found.size(), 6) << node.mOutput.constData();
  ASSERT_EQ(found[3], "OK");
  const QByteArray address = found[4] + ' ' + found[5];

  // Nothing is taken before the administrator password: the transfer ends at its first
  // piece and the error follows, once, as one NUL-terminated text.
  node.Write("send-file Unit/Update Uploader 4098 " + package.toUtf8());
  ASSERT_EQ(node.WaitForLine("SENDFILE"), "SENDFILE ERROR") << node.mOutput.constData();
  EXPECT_FALSE(QFileInfo::exists(base + "Firmware.tar.xz"));
  const QByteArray unauthorised = node.WaitForReceived("Probe", "4100");
  EXPECT_EQ(unauthorised.split(' ').value(4), "4100") << unauthorised.constData();
  EXPECT_EQ(QByteArray::fromHex(unauthorised.split(' ').value(5)), QByteArray("Error: Authentication Error", 28));
  // A wrong password: the text without the "Error: " of the upload errors.
  node.Write("send Probe " + address + " 4101 00000001");
  const QByteArray refused = node.WaitForError("Incorrect Admin password");
  EXPECT_EQ(refused.split(' ').value(4), "4100") << refused.constData();
  EXPECT_EQ(QByteArray::fromHex(refused.split(' ').value(5)), QByteArray("Incorrect Admin password", 25));

  // A fresh unit's administrator has the blank password.
  node.Write("send Probe " + address + " 4101 " + QByteArray::number(ENCRYPTED_BLANK_PASSWORD, 16).rightJustified(8, '0'));
  node.Write("send-file Unit/Update Uploader 4098 " + package.toUtf8());
  ASSERT_EQ(node.WaitForLine("SENDFILE"), "SENDFILE OK") << node.mOutput.constData();
  const QByteArray announced = node.WaitForReceived("Probe", "4099");
  ASSERT_FALSE(announced.isEmpty()) << node.mOutput.constData();
  EXPECT_EQ(announced.split(' ').value(4), "4099") << announced.constData();
  EXPECT_FALSE(QFileInfo::exists(base + "upload.bin"));

  node.Write("send Probe " + address + " 4096 " + family.confirm);
  if (GetParam() == 0) {
    ASSERT_FALSE(unit.WaitForLine("[SIMULATED] reboot").isEmpty()) << unit.mOutput.constData();
    EXPECT_EQ(ReadAll(base + "BrindelUnit"), QByteArray("new program"));
    EXPECT_EQ(ReadAll(root + "/mnt/eMMC/uImage"), QByteArray("new kernel"));
    EXPECT_TRUE(QFileInfo::exists(base + ".reset_config_flag"));
    EXPECT_FALSE(QFileInfo::exists(base + "Firmware.tar.xz"));
  } else {
    // The current settings are captured first (the unit's output is read meanwhile, so
    // its traces never fill the pipe and block it).
    QElapsedTimer timer;
    timer.start();
    while (!QFileInfo::exists(base + ".reboot_required") && timer.elapsed() < 60000) {
      unit.mProcess.waitForReadyRead(50);
      unit.mOutput += unit.mProcess.readAll();
    }
    for (const char* flag : {".update_requested", ".dsp_update_on_boot_requested", ".reboot_required",
                             ".pre_update_mixer_config", ".smtp_profile"})
      EXPECT_TRUE(QFileInfo::exists(base + flag)) << flag;
    EXPECT_FALSE(QFileInfo::exists(base + ".reset_config_flag"));
    EXPECT_TRUE(QFileInfo::exists(base + "Firmware.tar.xz")) << "installed at the next boot";
  }
  EXPECT_TRUE(node.Stop());
  EXPECT_TRUE(unit.Stop());
  EXPECT_EQ(unit.mProcess.exitCode(), 0);

  if (GetParam() == 1) {
    // The next start takes the e-mail profile kept over the update.
    cChild again(family.program, {"--simulated-board", family.board, "--data-root", root, "--vidur-port", "0"});
    ASSERT_FALSE(again.WaitForLine("Booted in:", 120000).isEmpty()) << again.mOutput.constData();
    EXPECT_FALSE(QFileInfo::exists(base + ".smtp_profile"));
    EXPECT_TRUE(again.Stop());
  }
}

INSTANTIATE_TEST_SUITE_P(Families, UpdateProgramTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 0 ? "BrindelUnit" : "VoskerUnit");
                         });
