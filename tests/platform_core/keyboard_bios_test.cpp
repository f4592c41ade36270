/*
 * Drives the keyboard services of interrupt 16h and compares their answers with the head, tail and
 * flag words in the BIOS data area. Keys pushed by a test first wait on the host side. They move
 * into the ring when the program asks for one, and the shift bits follow the key being handed
 * over. Some tests bypass the queue and fill the ring directly, so the ring's own limits can be
 * seen.
 */
#include "machine_fixture.h"
#include "platform/bios/bios_services.h"
#include "platform/devices/keyboard.h"

namespace {

using KeyboardBiosTest = MachineTest;

uint16_t Head() {
    return PeekWord(BiosDataSegment, BdaKeyboardHead);
}
uint16_t Tail() {
    return PeekWord(BiosDataSegment, BdaKeyboardTail);
}
// Bits 0 and 1 are the right and left Shift keys; either one counts.
bool ShiftDown() {
    return PeekByte(BiosDataSegment, BdaKeyboardFlags) & 0x03;
}

TEST_F(KeyboardBiosTest, StoredKeysLandInTheRingAt001E) {
    StoreKeyInRing(KeyForCharacter('a'));
    StoreKeyInRing(PcKey{0, 0x48, false});  // Up
    EXPECT_EQ(Head(), 0x001E);
    // Each key takes one word, so two keys move the tail from 001Eh to 0022h.
    EXPECT_EQ(Tail(), 0x0022);
    EXPECT_EQ(PeekWord(BiosDataSegment, 0x001E), 0x1E61);  // 'a', scan 1Eh
    EXPECT_EQ(PeekWord(BiosDataSegment, 0x0020), 0x4800);
}

TEST_F(KeyboardBiosTest, TypedKeysEnterTheRingOneAtATimeAsTheDoorAsks) {
    PushKeys("ab");
    DeliverPendingInterrupts();
    // Nobody has asked for a key yet: both are held on the host side.
    EXPECT_EQ(Head(), Tail());
    EXPECT_EQ(PendingHostKeys(), 2);
    Registers peek = Call(0x16, 0x0100);
    EXPECT_FALSE(peek.Flags & ZeroFlag);
    EXPECT_EQ(peek.AL(), 'a');
    EXPECT_EQ(Tail() - Head(), 2);  // one key in the ring
    EXPECT_EQ(PendingHostKeys(), 1);
    // The peek has already brought 'a' into the ring, so this read takes it without fetching 'b'.
    // That is why the ring is empty again below.
    EXPECT_EQ(Call(0x16, 0x0000).AL(), 'a');
    // Until the door asks again, a key typed now stays on the host side too.
    PushKeys("c");
    DeliverPendingInterrupts();
    EXPECT_EQ(Head(), Tail());
    EXPECT_EQ(Call(0x16, 0x0000).AL(), 'b');
    EXPECT_EQ(Call(0x16, 0x1000).AL(), 'c');
    EXPECT_EQ(PendingHostKeys(), 0);
}

TEST_F(KeyboardBiosTest, AKeyTypedWhileTheDoorWaitsGoesStraightIn) {
    EXPECT_TRUE(Call(0x16, 0x0100).Flags & ZeroFlag);  // the door asked and found nothing
    PushKeys("q");
    DeliverPendingInterrupts();  // the keyboard interrupt
    EXPECT_EQ(Tail() - Head(), 2);
    EXPECT_EQ(PendingHostKeys(), 0);
}

TEST_F(KeyboardBiosTest, PeekLeavesTheKeyAndReadTakesIt) {
    Registers empty = Call(0x16, 0x0100);
    EXPECT_TRUE(empty.Flags & ZeroFlag);

    PushKeys("\r");
    Registers peek = Call(0x16, 0x0100);
    EXPECT_FALSE(peek.Flags & ZeroFlag);
    EXPECT_EQ(peek.AX, 0x1C0D);
    // The extended peek, 11h, must see the same word as 01h, and neither may move the head.
    EXPECT_EQ(Call(0x16, 0x1100).AX, 0x1C0D);
    EXPECT_EQ(Call(0x16, 0x0000).AX, 0x1C0D);
    EXPECT_EQ(Head(), Tail());
    EXPECT_TRUE(Call(0x16, 0x0100).Flags & ZeroFlag);
}

TEST_F(KeyboardBiosTest, ReadingTheRingWordsDirectlyAgreesWithTheBios) {
    StoreKeyInRing(KeyForCharacter('x'));
    StoreKeyInRing(KeyForCharacter('y'));
    // What a door does to empty the buffer: head := tail, with interrupts off.
    bool previous = DisableInterrupts();
    PokeWord(BiosDataSegment, BdaKeyboardHead, PeekWord(BiosDataSegment, BdaKeyboardTail));
    RestoreInterrupts(previous);
    // The answer has to come from comparing the two words in memory. A key count kept elsewhere
    // would still report two keys here.
    EXPECT_TRUE(Call(0x16, 0x0100).Flags & ZeroFlag);
    PushKeys("z");
    EXPECT_EQ(Call(0x16, 0x1000).AL(), 'z');
}

TEST_F(KeyboardBiosTest, RingHoldsFifteenKeys) {
    std::string stored;
    for (char c = 'a'; StoreKeyInRing(KeyForCharacter(c)); ++c) stored += c;
    EXPECT_EQ(stored, "abcdefghijklmno");
    // Fifteen keys put the tail at 003Ch. One more step gives (1Eh + 2) % 32 = 0, which is the
    // head again, and equal words would mean an empty ring.
    EXPECT_EQ((Tail() - 0x1E + 2) % 32 + 0x1E, Head());  // full: one slot stays free
    std::string typed;
    for (int i = 0; i < 15; ++i) typed += static_cast<char>(Call(0x16, 0x0000).AL());
    EXPECT_EQ(typed, stored);
    // Keys typed now go round the ring's end word.
    PushKeys("pqrs");
    for (int i = 0; i < 4; ++i) typed += static_cast<char>(Call(0x16, 0x0000).AL());
    EXPECT_EQ(typed, "abcdefghijklmnopqrs");
    // Without the wrap, nineteen reads of two bytes would carry the head from 001Eh to 0044h.
    EXPECT_GE(Head(), 0x001E);
    EXPECT_LT(Head(), 0x003E);
}

TEST_F(KeyboardBiosTest, APasteLongerThanTheRingArrivesWhole) {
    std::string pasted;
    for (int i = 0; i < 300; ++i) pasted += static_cast<char>('a' + i % 26);
    PushKeys(pasted.c_str());
    std::string typed;
    for (size_t i = 0; i < pasted.size(); ++i) typed += static_cast<char>(Call(0x16, 0x0000).AL());
    EXPECT_EQ(typed, pasted);
}

TEST_F(KeyboardBiosTest, KeysWaitWhileInterruptsAreOff) {
    // Without this request the key would stay on the host side anyway, and the check with
    // interrupts off would prove nothing.
    Call(0x16, 0x0100);  // the door is reading
    bool previous = DisableInterrupts();
    PushKeys("q");
    PeekByte(0, 0);
    EXPECT_EQ(Head(), Tail());
    RestoreInterrupts(previous);
    EXPECT_NE(Head(), Tail());
}

TEST_F(KeyboardBiosTest, ShiftBitsAreSetWhileAShiftedKeyIsHandled) {
    PushKey(PcKey{0, 0x48, true});  // Shift-Up
    PushKey(PcKey{0, 0x50, false});
    // Pushing a shifted key changes no flags; the bits are set when that key is read and cleared
    // when the plain key after it is read.
    EXPECT_FALSE(ShiftDown());
    EXPECT_EQ(Call(0x16, 0x0000).AX, 0x4800);
    EXPECT_TRUE(ShiftDown());
    EXPECT_EQ(Call(0x16, 0x0200).AL() & 0x03, 0x02);
    EXPECT_EQ(Call(0x16, 0x0000).AX, 0x5000);
    EXPECT_FALSE(ShiftDown());

    PushKey(PcKey{0, 0x53, true});
    Call(0x16, 0x0000);
    EXPECT_TRUE(ShiftDown());
    Call(0x16, 0x0100);  // the ring is empty: Shift was let go
    EXPECT_FALSE(ShiftDown());
}

TEST_F(KeyboardBiosTest, OtherFlagBitsSurviveTheShiftModel) {
    PokeByte(BiosDataSegment, BdaKeyboardFlags, 0x24);  // Ctrl and Num Lock
    PushKey(PcKey{0, 0x4B, true});
    Call(0x16, 0x0000);
    // 24h plus the left Shift bit, 02h, gives 26h. The peek at the empty ring then takes away the
    // Shift bit alone.
    EXPECT_EQ(Call(0x16, 0x1200).AL(), 0x26);
    Call(0x16, 0x0100);
    EXPECT_EQ(Call(0x16, 0x0200).AL(), 0x24);
}

TEST_F(KeyboardBiosTest, ReadWaitsThroughTheIdleHookUntilAKeyArrives) {
    // The hook captures nothing, so its counter needs static storage, and it is zeroed because the
    // value outlives a repeated run of the test.
    static int idleCalls;
    idleCalls = 0;
    SetIdleHook([] {
        if (++idleCalls == 3) PushKeys("k");
    });
    EXPECT_EQ(Call(0x16, 0x0000).AL(), 'k');
    EXPECT_EQ(idleCalls, 3);
}

TEST_F(KeyboardBiosTest, StoreKeystrokePutsAKeyInTheRing) {
    // Service 05h takes the scan code in CH and the character in CL, so 2E00h is a key without a
    // character.
    EXPECT_EQ(Call(0x16, 0x0500, 0, 0x2E00).AL(), 0);  // Alt-C
    EXPECT_EQ(Call(0x16, 0x1000).AX, 0x2E00);
}

TEST_F(KeyboardBiosTest, HeadWordOutsideTheRingIsRepairedNotFollowed) {
    // 0100h lies beyond the ring, which ends at 003Eh.
    PokeWord(BiosDataSegment, BdaKeyboardHead, 0x0100);
    PushKeys("m");
    DeliverPendingInterrupts();
    EXPECT_EQ(Call(0x16, 0x0000).AL(), 'm');
    EXPECT_EQ(PeekByte(BiosDataSegment, 0x0100), 0);
}

TEST(KeyForCharacter, UsesThePcScanCodes) {
    struct Case {
        unsigned char c;
        uint8_t scan;
    } cases[] = {{'a', 0x1E}, {'A', 0x1E}, {'c', 0x2E}, {'1', 0x02}, {'0', 0x0B}, {' ', 0x39}, {'\r', 0x1C},
                 {8, 0x0E},   {27, 0x01},  {'/', 0x35}, {'?', 0x35}, {3, 0x2E},   {'q', 0x10}, {'m', 0x32}};
    // Scan codes name the physical key, so '/' and '?' share 35h, and character 3 (Ctrl-C) has the
    // code of 'c'. The cast prints control characters as numbers.
    for (const Case& c : cases) EXPECT_EQ(KeyForCharacter(c.c).ScanCode, c.scan) << int(c.c);
}

}  // namespace
