// Files of fixed-size records: positioning, short records and sizes.
#include <array>

#include "dos_fixture.h"

namespace {

using RecordFileTest = UncheckedIoTest;

using Record = std::array<char, 8>;

// Eight copies of one letter, so the bytes of the finished file show which record ended up in
// which slot.
Record MakeRecord(char c) {
    Record r;
    r.fill(c);
    return r;
}

TEST_F(RecordFileTest, WriteSeekReadAndSize) {
    RecordFile f;
    Assign(f, Text("RECORDS.DAT"));
    // The second argument is the record size. Seek and FileSize then count in records, so the 24
    // bytes written below give a FileSize of 3.
    Rewrite(f, sizeof(Record));
    for (char c : {'a', 'b', 'c'}) {
        Record r = MakeRecord(c);
        WriteRecord(f, r.data());
    }
    EXPECT_EQ(FileSize(f), 3);
    Seek(f, 1);
    Record r{};
    ReadRecord(f, r.data());
    EXPECT_EQ(r, MakeRecord('b'));
    // Reading record 1 moved the position on to 2, so it has to go back before 'b' can be
    // overwritten.
    Seek(f, 1);
    Record z = MakeRecord('z');
    WriteRecord(f, z.data());
    ReadRecord(f, r.data());  // FileSize kept the position
    EXPECT_EQ(r, MakeRecord('c'));
    Close(f);
    EXPECT_EQ(IOResult(), 0);
    EXPECT_EQ(ReadHostFile("RECORDS.DAT"), "aaaaaaaazzzzzzzzcccccccc");
}

TEST_F(RecordFileTest, ShortRecordIsAnErrorForAWholeReadOnly) {
    WriteHostFile("pcedoor.da0", "12345");
    RecordFile f;
    Assign(f, Text("PCEDOOR.DA0"));
    Reset(f, sizeof(Record));
    ASSERT_EQ(IOResult(), 0);
    Record r = MakeRecord('-');
    ReadRecord(f, r.data());
    EXPECT_EQ(IOResult(), 100);
    Seek(f, 0);
    // A value this read cannot give, so the 5 expected below must come from the call itself.
    uint16_t bytesRead = 99;
    // Refilled so that the tail shows what was left alone: five bytes arrive and the last three
    // keep their dashes.
    r = MakeRecord('-');
    ReadRecordPart(f, r.data(), bytesRead);
    EXPECT_EQ(IOResult(), 0);
    EXPECT_EQ(bytesRead, 5);
    EXPECT_EQ(std::string(r.data(), 8), "12345---");
    ReadRecordPart(f, r.data(), bytesRead);
    EXPECT_EQ(bytesRead, 0);
    EXPECT_EQ(IOResult(), 0);
    // Whole records are counted: 5 bytes in records of 8 make 0.
    EXPECT_EQ(FileSize(f), 0);
    Close(f);
}

TEST_F(RecordFileTest, ResetUsesFileMode) {
    WriteHostFile("express.cf0", std::string(16, 'x'));
    RecordFile first, second;
    Assign(first, Text("EXPRESS.CF0"));
    Assign(second, Text("EXPRESS.CF0"));
    // Reset takes its access and sharing mode from this global, so it has to be set before each
    // Reset it is meant for.
    FileMode = AccessReadWrite | ShareDenyWrite;
    Reset(first, 16);
    ASSERT_EQ(IOResult(), 0);
    Reset(second, 16);  // read and write access, refused by the first open's deny-write
    EXPECT_EQ(IOResult(), DosErrorSharingViolation);
    FileMode = AccessRead | ShareDenyNone;
    Reset(second, 16);  // a reader that lets others write fits beside a deny-write writer
    EXPECT_EQ(IOResult(), 0);
    Close(first);
    Close(second);
    // The mode outlives the test, so it is put back to 2 for whatever runs next.
    FileMode = 2;
}

TEST_F(RecordFileTest, ErrorsOfStateAndMissingFiles) {
    RecordFile f;
    Record r{};
    ReadRecord(f, r.data());
    EXPECT_EQ(IOResult(), 102);
    Assign(f, Text("NONE.DAT"));
    Reset(f, 8);
    EXPECT_EQ(IOResult(), DosErrorFileNotFound);
    // After the failed Reset the file has a name but is not open. That gives 103, where the file
    // without a name gave 102 above.
    WriteRecord(f, r.data());
    EXPECT_EQ(IOResult(), 103);
    Close(f);
    EXPECT_EQ(IOResult(), 103);
}

TEST_F(RecordFileTest, ReadOnlyFileModeRefusesWrites) {
    WriteHostFile("f.dat", std::string(8, 'x'));
    RecordFile f;
    Assign(f, Text("F.DAT"));
    FileMode = AccessRead;
    Reset(f, 8);
    ASSERT_EQ(IOResult(), 0);
    Record r = MakeRecord('y');
    WriteRecord(f, r.data());
    EXPECT_EQ(IOResult(), DosErrorAccessDenied);
    Close(f);
    FileMode = 2;
    // Read back after Close, so a write held until then would show here too.
    EXPECT_EQ(ReadHostFile("f.dat"), std::string(8, 'x'));
}

}  // namespace
