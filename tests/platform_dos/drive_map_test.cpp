// DOS names onto host names: case, separators, drives and current directories.
#include "dos_fixture.h"

namespace {

// Checks how a DOS name becomes a host path, mostly by comparing HostPathOf with a path in the
// fixture's temporary directory. The cases go from matching names without regard to case, through
// separators and dots, to drive letters taken from the environment and the current directory.
// Drive settings and the host's current directory are read when the machine starts, so tests that
// alter them do so before RestartMachine. The open, create and change directory calls are tried
// too, to show that they follow the same mapping.
class DriveMapTest : public DosTest {};

TEST_F(DriveMapTest, ExistingComponentsMatchRegardlessOfCase) {
    WriteHostFile("pce/pcedoor.da0", "x");
    EXPECT_EQ(HostPathOf(Text(DosDirectory() + "PCE\\PCEDOOR.DA0")), HostPath("pce/pcedoor.da0"));
    EXPECT_EQ(HostPathOf(Text("Pce\\PceDoor.Da0")), HostPath("pce/pcedoor.da0"));
}

// Among entries that differ only in case, the one spelled as written is taken, at every
// component; where none is, the first in byte order.
TEST_F(DriveMapTest, TheSpellingAsWrittenWinsOverOtherCases) {
    WriteHostFile("wall/MOON.DAT", "upper");
    WriteHostFile("wall/Moon.dat", "mixed");
    WriteHostFile("wall/moon.dat", "lower");
    WriteHostFile("WALL/moon.dat", "other directory");
    EXPECT_EQ(HostPathOf(Text("wall\\moon.dat")), HostPath("wall/moon.dat"));
    EXPECT_EQ(HostPathOf(Text("WALL\\moon.dat")), HostPath("WALL/moon.dat"));
    // WALL is settled first because it matches as written; its only file is then taken, although
    // wall holds an exact Moon.dat.
    EXPECT_EQ(HostPathOf(Text("WALL\\Moon.dat")), HostPath("WALL/moon.dat"));
    // No directory is spelled Wall, so WALL comes first in byte order. The choice is not taken
    // back for the sake of the exact MOON.DAT in wall.
    EXPECT_EQ(HostPathOf(Text("Wall\\MOON.DAT")), HostPath("WALL/moon.dat"));
    // None of the three files is spelled this way, and MOON.DAT is the first of them in byte
    // order.
    EXPECT_EQ(HostPathOf(Text("wall\\mOON.dat")), HostPath("wall/MOON.DAT"));
    uint16_t handle = 0, done = 0;
    ASSERT_EQ(DosOpen(Text("wall\\Moon.dat"), AccessRead, handle), DosOk);
    char bytes[8] = {};
    ASSERT_EQ(DosRead(handle, bytes, sizeof bytes, done), DosOk);
    EXPECT_EQ(std::string(bytes, done), "mixed");
    DosClose(handle);
}

TEST_F(DriveMapTest, AbsoluteDosNameFromTheHostRoot) {
    WriteHostFile("Pce/PCEDOOR.DA0", "x");
    // C: is the host root: the whole host path, upper-cased and with backslashes, finds it.
    std::string dos = "C:";
    for (char c : HostPath("PCE/pcedoor.da0")) dos += c == '/' ? '\\' : static_cast<char>(std::toupper(c));
    EXPECT_EQ(HostPathOf(Text(dos)), HostPath("Pce/PCEDOOR.DA0"));
}

TEST_F(DriveMapTest, BothSeparatorsAndRelativeNames) {
    WriteHostFile("srv/bbs/express.cf0", "x");
    EXPECT_EQ(HostPathOf(Text(directory_ + "/srv/bbs/EXPRESS.CF0")), HostPath("srv/bbs/express.cf0"));
    EXPECT_EQ(HostPathOf(Text("srv/BBS\\express.CF0")), HostPath("srv/bbs/express.cf0"));
    EXPECT_EQ(HostPathOf(Text(".\\srv\\..\\srv\\bbs\\EXPRESS.CF0")), HostPath("srv/bbs/express.cf0"));
}

TEST_F(DriveMapTest, NewFileKeepsTheNameAsWritten) {
    std::filesystem::create_directory(HostPath("wall"));
    uint16_t handle = 0;
    ASSERT_EQ(DosCreate(Text("WALL\\MoonPlan.DAT"), 0, handle), DosOk);
    DosClose(handle);
    // The existing directory keeps its host spelling, while the new file gets the letters the
    // caller wrote.
    EXPECT_TRUE(std::filesystem::exists(HostPath("wall/MoonPlan.DAT")));
}

TEST_F(DriveMapTest, MissingDirectoryOrFileErrors) {
    uint16_t handle = 0;
    EXPECT_EQ(DosOpen(Text("NOWHERE\\FILE.TXT"), AccessRead, handle), DosErrorPathNotFound);
    EXPECT_EQ(DosOpen(Text("FILE.TXT"), AccessRead, handle), DosErrorFileNotFound);
    // Create may make the file but not the directory above it, so a missing directory is an error
    // here too.
    EXPECT_EQ(DosCreate(Text("NOWHERE\\FILE.TXT"), 0, handle), DosErrorPathNotFound);
}

TEST_F(DriveMapTest, DriveFromTheEnvironment) {
    WriteHostFile("d-drive/Doors/MOONPLAN.DAT", "x");
    ScopedEnvironment drive("GANTRY_DRIVE_D", HostPath("d-drive").c_str());
    RestartMachine();
    EXPECT_EQ(HostPathOf(Text("D:\\DOORS\\moonplan.dat")), HostPath("d-drive/Doors/MOONPLAN.DAT"));
    EXPECT_EQ(HostPathOf(Text("d:/doors/moonplan.dat")), HostPath("d-drive/Doors/MOONPLAN.DAT"));
    // ".." stops at the drive's root instead of leaving it.
    EXPECT_EQ(HostPathOf(Text("D:\\..\\..\\DOORS\\MOONPLAN.DAT")), HostPath("d-drive/Doors/MOONPLAN.DAT"));
    uint16_t handle = 0;
    EXPECT_EQ(DosOpen(Text("E:\\X"), AccessRead, handle), DosErrorPathNotFound);
    // Drives count from 0 for A:, so 4 is E:, which has no directory set.
    EXPECT_EQ(DosSetCurrentDrive(4), DosErrorInvalidDrive);
}

TEST_F(DriveMapTest, CurrentDriveAndDirectoryStartFromTheHost) {
    EXPECT_EQ(DosGetCurrentDrive(), 2);
    Text current;
    ASSERT_EQ(DosGetCurrentDirectory(0, current), DosOk);
    // For "C:\tmp\x\" this leaves "tmp\x\", and the next line drops the closing backslash, since
    // DOS reports the directory without either end.
    std::string expected = DosDirectory().substr(3);  // without "C:\"
    expected.pop_back();
    EXPECT_EQ(current.Str(), expected);
}

TEST_F(DriveMapTest, CurrentDriveIsTheOneHoldingTheCwd) {
    std::filesystem::create_directories(HostPath("nodes/node1"));
    ScopedEnvironment drive("GANTRY_DRIVE_N", HostPath("nodes").c_str());
    // Moves C: away from the host root, so that N: is the drive that holds the current directory.
    ScopedEnvironment c("GANTRY_DRIVE_C", HostPath("c-drive").c_str());
    std::filesystem::create_directory(HostPath("c-drive"));
    std::filesystem::current_path(HostPath("nodes/node1"));
    RestartMachine();
    EXPECT_EQ(DosGetCurrentDrive(), 'N' - 'A');
    Text current;
    ASSERT_EQ(DosGetCurrentDirectory(0, current), DosOk);
    EXPECT_EQ(current, "node1");
    // Here drives count from 1 and 0 means the current one, so 3 is C:, which starts at its root
    // and gives an empty string.
    ASSERT_EQ(DosGetCurrentDirectory(3, current), DosOk);
    EXPECT_EQ(current, "");
}

// A C: drive set elsewhere does not move the door away from the directory it was started
// in: files named without a path are still the host's current directory's.
TEST_F(DriveMapTest, ACurrentDirectoryOnNoDriveStaysTheProgramsOwn) {
    std::filesystem::create_directories(HostPath("c-drive"));
    std::filesystem::create_directories(HostPath("door"));
    ScopedEnvironment c("GANTRY_DRIVE_C", HostPath("c-drive").c_str());
    std::filesystem::current_path(HostPath("door"));
    RestartMachine();
    // The start directory lies outside C:, so it gets a drive letter of its own, here D:.
    EXPECT_EQ(DosGetCurrentDrive(), 'D' - 'A');
    EXPECT_EQ(HostPathOf(Text("MOONPLAN.DAT")), HostPath("door") + "/MOONPLAN.DAT");
    EXPECT_EQ(HostPathOf(Text("C:\\X")), HostPath("c-drive") + "/X");
}

TEST_F(DriveMapTest, ChangeDirectoryMovesRelativeNamesAndTheHost) {
    WriteHostFile("Doors/Wall/moonplan.dat", "wall");
    ASSERT_EQ(DosChangeDirectory(Text("DOORS\\WALL")), DosOk);
    Text current;
    ASSERT_EQ(DosGetCurrentDirectory(0, current), DosOk);
    // Reports the directory in the host's spelling, not in the capitals it was asked for.
    EXPECT_EQ(current.Str(), DosDirectory().substr(3) + "Doors\\Wall");
    // The host process moves along, so host calls with relative names agree with the DOS ones.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(HostPath("Doors/Wall")));
    EXPECT_EQ(HostPathOf(Text("MOONPLAN.DAT")), HostPath("Doors/Wall/moonplan.dat"));
    ASSERT_EQ(DosChangeDirectory(Text("..")), DosOk);
    EXPECT_EQ(HostPathOf(Text("WALL\\MOONPLAN.DAT")), HostPath("Doors/Wall/moonplan.dat"));
    EXPECT_EQ(DosChangeDirectory(Text("NOWHERE")), DosErrorPathNotFound);
    // The name exists but is a file, which counts as a missing path.
    EXPECT_EQ(DosChangeDirectory(Text("WALL\\MOONPLAN.DAT")), DosErrorPathNotFound);
}

TEST_F(DriveMapTest, NameEndsAtItsFirstNul) {
    WriteHostFile("door.sys", "x");
    Text name("DOOR.SYS");
    // The text goes on past the zero byte, but the DOS name ends there, so "junk" must have no
    // effect.
    name += '\0';
    name += "junk";
    EXPECT_EQ(HostPathOf(name), HostPath("door.sys"));
}

}  // namespace
