/*
 * Checks how configuration is located and loaded into the global records. The fixture tests put
 * record images on disk, or leave them out, call the reading functions and inspect the globals.
 * The place where config.ra is found also decides which config.kor is used, so files go in the
 * current directory, in the one KORVIX names, or in neither.
 */
#include "foundation/config.h"

#include <gtest/gtest.h>

#include "tests/foundation/datafile_fixture.h"

namespace korvix::test {
namespace {

class ConfigTest : public DataFileTest {
 protected:
  void SetUp() override {
    DataFileTest::SetUp();
    std::filesystem::create_directories(dir_.file("home"));
    setenv("KORVIX", dir_.file("home").c_str(), 1);
    // The base has just stored its paths here. Clearing them means that what a test finds in
    // RaConfig came from the file it wrote.
    ZeroRecord(*RaConfig);
  }
  void TearDown() override {
    // Goes before the base call, which may put back a KORVIX value from outside the test; in the
    // other order this would erase it.
    unsetenv("KORVIX");
    DataFileTest::TearDown();
  }
  static std::string Config(const char* sysop) {
    ConfigRecord c;
    c.SysopName = sysop;
    return RecordBytes(c);
  }
  static std::string KoConfigBytes(bool capitalize) {
    KoConfigRecord k;
    k.CapitalizeNames = capitalize;
    return RecordBytes(k);
  }
};

TEST_F(ConfigTest, BothFilesComeFromTheCurrentDirectoryWhenConfigRaIsThere) {
  dir_.write("config.ra", Config("Here"));
  dir_.write("config.kor", KoConfigBytes(true));
  dir_.write("home/config.ra", Config("Home"));
  dir_.write("home/config.kor", KoConfigBytes(false));
  ReadConfigFiles();
  EXPECT_EQ(RaConfig->SysopName.get(), "Here");
  EXPECT_TRUE(KoConfig->CapitalizeNames);
}

TEST_F(ConfigTest, BothFilesComeFromTheSystemDirectoryOtherwise) {
  dir_.write("config.kor", KoConfigBytes(true));  // ignored: config.ra is not here
  dir_.write("home/config.ra", Config("Home"));
  dir_.write("home/config.kor", KoConfigBytes(false));
  ReadConfigFiles();
  EXPECT_EQ(RaConfig->SysopName.get(), "Home");
  EXPECT_FALSE(KoConfig->CapitalizeNames);
  EXPECT_FALSE(SessionEnded);
}

TEST_F(ConfigTest, AShortFileFillsWhatItHolds) {
  ConfigRecord c;
  c.SysopName = "Short";
  c.MultiLine = true;  // offset 1538: beyond what is kept
  // The cut at 1500 falls before offset 1538, so MultiLine never reaches the disk and keeps the
  // false left by SetUp.
  dir_.write("config.ra", RecordBytes(c).substr(0, 1500));
  dir_.write("config.kor", "");
  ReadConfigFiles();
  EXPECT_EQ(RaConfig->SysopName.get(), "Short");
  EXPECT_FALSE(RaConfig->MultiLine);
  EXPECT_FALSE(SessionEnded);
}

// The read still returns to its caller: the failure shows in the two flags.
TEST_F(ConfigTest, AMissingConfigurationIsFatal) {
  ReadConfigFiles();
  EXPECT_TRUE(SessionEnded);
  EXPECT_TRUE(FatalFileErrorSeen);
}

TEST_F(ConfigTest, TheLogTakesTheConfiguredNameAndStyle) {
  ConfigRecord c;
  c.LogFileName = "C:\\LOGS\\NODE*N.LOG";
  c.LogStyle = true;
  dir_.write("config.ra", RecordBytes(c));
  dir_.write("config.kor", KoConfigBytes(false));
  // Replaces *N in the configured name, so NODE*N.LOG becomes NODE3.LOG.
  NodeNumber = 3;
  ReadConfigFiles();
  EXPECT_EQ(CurrentSysLogName(), "C:\\LOGS\\NODE3.LOG");
}

TEST_F(ConfigTest, ModemAndTelnetComeThroughTheNameTable) {
  ModemRecord m;
  m.ComPort = 2;
  m.Connect115200 = "CONNECT 115200";
  TelnetRecord t;
  t.NodeDirTemplate = "C:\\NODES\\NODE*N";
  dir_.write(sys("modem.ra"), RecordBytes(m));
  dir_.write(sys("telnet.kor"), RecordBytes(t));
  // SetUp cleared SysPath, so it is set again before the name table is rebuilt from it.
  RaConfig->SysPath = (dir_.path() + "/sys").c_str();
  InitDataFileNames();
  ReadModemConfig();
  ReadTelnetConfig();
  EXPECT_EQ(Modem->ComPort, 2);
  EXPECT_EQ(Modem->Connect115200.get(), "CONNECT 115200");
  EXPECT_EQ(Telnet->NodeDirTemplate.get(), "C:\\NODES\\NODE*N");
}

TEST(KoConfigRecordTest, MonitorPasswordIsTheLengthByteAndItsText) {
  KoConfigRecord k;
  EXPECT_EQ(k.MonitorPassword(), "");
  k.SetMonitorPassword("letmein");
  EXPECT_EQ(k.MonitorPasswordLen, 7);
  EXPECT_EQ(k.MonitorPassword(), "letmein");
  k.MonitorPasswordLen = 255;  // the longest a length byte gives still lies in the record
  EXPECT_EQ(k.MonitorPassword().size(), 255u);
}

}  // namespace
}  // namespace korvix::test
