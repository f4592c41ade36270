// Host lines behind a UART, with the test as the caller on the other end: a socket pair, a
// TCP connection, a pty. Registers are read as the door's driver reads them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "device_fixture.h"
#include "platform/devices/com_ports.h"
#include "platform/door_reach.h"
#include "platform/host/clock.h"
#include "platform/host/descriptor_line.h"
#include "platform/host/open_line.h"

namespace {

constexpr uint16_t Com1 = 0x3F8;
constexpr uint16_t Thr = Com1, Rbr = Com1, Mcr = Com1 + 4, Lsr = Com1 + 5, Msr = Com1 + 6;

// What the peer has received, pumping the door's side meanwhile, until `size` bytes came,
// the line fell quiet for five seconds after something came (long enough for a test held off
// the processor on a busy machine), or it closed.
std::string ReadPeer(int fd, size_t size) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto lastData = std::chrono::steady_clock::now();
    while (got.size() < size && std::chrono::steady_clock::now() < deadline) {
        PumpComLines(PumpKind::Now);
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) {
            if (!got.empty() && std::chrono::steady_clock::now() - lastData > std::chrono::seconds(5)) break;
            continue;
        }
        char chunk[65536];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        got.append(chunk, static_cast<size_t>(n));
        lastData = std::chrono::steady_clock::now();
    }
    return got;
}

void WritePeer(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Bytes the UART has received, read as a polling driver reads them.
std::string ReceiveAll(size_t size) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < size && std::chrono::steady_clock::now() < deadline) {
        PumpComLines(PumpKind::Now);
        while (PortIn(Lsr) & 0x01) got += static_cast<char>(PortIn(Rbr));
    }
    return got;
}

void Send(const std::string& bytes) {
    for (char c : bytes) PortOut(Thr, static_cast<uint8_t>(c));
    PumpComLines(PumpKind::Now);
}

bool PeerSeesEnd(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return false;
    char c;
    return read(fd, &c, 1) == 0;
}

class HostLineTest : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair_), 0);
    }
    void TearDown() override {
        RemoveComPorts();
        for (int fd : pair_)
            if (fd >= 0) close(fd);
        DeviceTest::TearDown();
    }
    // The door's end of the pair as an inherited socket (fd:N) behind COM1.
    void InstallDoorEnd(bool telnet = false) {
        LineSetting setting;
        std::string error;
        ASSERT_TRUE(
            ParseLineSetting("fd:" + std::to_string(pair_[0]) + (telnet ? ",telnet" : ""), setting, error));
        std::unique_ptr<HostLine> line = OpenHostLine(setting, error);
        ASSERT_NE(line, nullptr) << error;
        InstallComPort(1, UartType::Ns16550A, std::move(line), PortStart::AsTheBbsLeftIt);
    }
    int caller() const { return pair_[1]; }
    int pair_[2] = {-1, -1};
};

TEST_F(HostLineTest, BytesGoBothWaysThroughTheRegisters) {
    InstallDoorEnd();
    WritePeer(caller(), "hello, door");
    EXPECT_EQ(ReceiveAll(11), "hello, door");
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    Send(all);
    EXPECT_EQ(ReadPeer(caller(), all.size()), all);
    EXPECT_EQ(PortIn(Msr) & 0x80, 0x80);  // carrier while connected
}

TEST_F(HostLineTest, DtrDroppedShutsTheConnectionDown) {
    const int bbsCopy = dup(pair_[0]);
    InstallDoorEnd();
    Send("bye");
    PortOut(Mcr, 0x02);  // DTR down, RTS up
    EXPECT_EQ(ReadPeer(caller(), 3), "bye");
    EXPECT_TRUE(PeerSeesEnd(caller()));
    PumpComLines(PumpKind::Now);
    EXPECT_EQ(PortIn(Msr) & 0x88, 0x08);  // carrier gone, its change bit set
    close(bbsCopy);
}

TEST_F(HostLineTest, DtrRaisedAtEndLeavesTheConnection) {
    const int bbsCopy = dup(pair_[0]);
    InstallDoorEnd();
    Send("from the door");
    RemoveComPorts();  // the door ends
    EXPECT_EQ(ReadPeer(caller(), 13), "from the door");
    WritePeer(bbsCopy, "BBS again");
    EXPECT_EQ(ReadPeer(caller(), 9), "BBS again");
    close(bbsCopy);
}

TEST_F(HostLineTest, WhatTheDoorSentLastStillReachesACallerWhoReadsLate) {
    const int small = 4096;
    setsockopt(pair_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    InstallDoorEnd();
    std::string sent;
    while (sent.size() < 40000) sent += static_cast<char>('A' + sent.size() % 23);
    for (char c : sent) PortOut(Thr, static_cast<uint8_t>(c));
    std::string got;
    std::thread caller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the caller is slow to read
        char chunk[65536];
        ssize_t n;
        while ((n = read(pair_[1], chunk, sizeof chunk)) > 0 && got.size() < sent.size())
            got.append(chunk, n);
    });
    RemoveComPorts();  // the door ends with output still queued for the host
    shutdown(pair_[0], SHUT_WR);
    caller.join();
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
}

TEST_F(HostLineTest, TheCallerHangingUpDropsCarrier) {
    InstallDoorEnd();
    EXPECT_EQ(PortIn(Msr) & 0x80, 0x80);
    close(pair_[1]);
    pair_[1] = -1;
    PumpComLines(PumpKind::Now);
    EXPECT_EQ(PortIn(Msr) & 0x88, 0x08);
    Send("into the void");  // no crash, no hang: the chip still sends
    EXPECT_EQ(PortIn(Lsr) & 0x60, 0x60);
}

TEST_F(HostLineTest, UntakenOutputStaysWithCtsDropped) {
    const int small = 4096;
    setsockopt(pair_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    InstallDoorEnd();
    std::string sent;
    while (sent.size() < 4'000'000 && (PortIn(Lsr) & 0x20)) {
        const char c = static_cast<char>('a' + sent.size() % 26);
        PortOut(Thr, static_cast<uint8_t>(c));
        sent += c;
    }
    ASSERT_LT(sent.size(), 4'000'000u) << "the host never refused output";
    EXPECT_EQ(PortIn(Msr) & 0x11, 0x01);  // CTS shown dropped, and its change
    EXPECT_EQ(PortIn(Lsr) & 0x60, 0x00);  // a byte waits in THR
    const std::string got = ReadPeer(caller(), sent.size());
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "the bytes came out of order or changed";
    EXPECT_EQ(PortIn(Lsr) & 0x60, 0x60);
    EXPECT_EQ(PortIn(Msr) & 0x11, 0x11);  // CTS back
}

// The driver polling LSR for room does no host I/O: output the host refused goes when the
// time-slice release finds the host has room again.
TEST_F(HostLineTest, HeldOutputMovesInTheIdleWaitNotInARegisterRead) {
    UseHostClock();
    const int small = 4096;
    setsockopt(pair_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    InstallDoorEnd();
    size_t sent = 0;
    while (sent < 4'000'000 && (PortIn(Lsr) & 0x20)) PortOut(Thr, static_cast<uint8_t>(sent++));
    ASSERT_LT(sent, 4'000'000u) << "the host never refused output";
    // The caller takes what has reached it, so the host has room again.
    char chunk[65536];
    while (recv(caller(), chunk, sizeof chunk, MSG_DONTWAIT) > 0) {
    }
    Uart& uart = *ComPortUart(1);
    EXPECT_EQ(uart.ReadPort(UartRegister::Lsr) & 0x20, 0x00) << "a register read moved host output";
    IdleWait();
    EXPECT_EQ(PortIn(Lsr) & 0x20, 0x20) << "the idle wait left the held output where it was";
}

TEST_F(HostLineTest, RtsDroppedHoldsTheCallersBytesUntilItRises) {
    InstallDoorEnd();
    PortOut(Mcr, 0x01);  // DTR up, RTS down
    WritePeer(caller(), "wait for me");
    PumpComLines(PumpKind::Now);
    EXPECT_EQ(PortIn(Lsr) & 0x01, 0x00);
    PortOut(Mcr, 0x03);
    EXPECT_EQ(ReceiveAll(11), "wait for me");
}

TEST_F(HostLineTest, TelnetInheritedOnlyAnswers) {
    InstallDoorEnd(true);
    Send(
        std::string("a\xFF"
                    "b",
                    3));
    EXPECT_EQ(ReadPeer(caller(), 4), std::string("a\xFF\xFF"
                                                 "b",
                                                 4));  // nothing offered, IAC doubled
    // DO ECHO (agreed), DO TTYPE (refused), then Enter as CR NUL and as CR LF.
    WritePeer(caller(), std::string("\xFF\xFD\x01\xFF\xFD\x18x\r\0y\r\nz", 13));
    EXPECT_EQ(ReceiveAll(5), "x\ry\rz");
    EXPECT_EQ(ReadPeer(caller(), 6), "\xFF\xFB\x01\xFF\xFC\x18");  // WILL ECHO, WONT TTYPE
}

// A caller's IAC SB COMPRESS2 IAC SE would have libtelnet inflate everything after it: it is
// taken out wherever the reads split it, also where it cuts another subnegotiation short
// (libtelnet ends that one there and starts the next), and what follows arrives as the plain
// bytes it is. Compression asked for either way is refused.
TEST_F(HostLineTest, TelnetNeverDecompressesTheCallersInput) {
    const std::string start("\xFF\xFA\x56\xFF\xF0", 5);
    const std::string unfinished("\xFF\xFA\x18x\xFF\xFFy", 7);  // TTYPE's, with a doubled IAC
    for (const std::string& stream :
         {"ab" + start + "plain\xFF\xFF\r", "ab" + unfinished + start + "plain\xFF\xFF\r"})
        for (size_t split = 0; split <= stream.size(); ++split) {
            SCOPED_TRACE(testing::Message() << stream.size() << " bytes split at " << split);
            RemoveComPorts();
            close(pair_[0]);
            close(pair_[1]);
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair_), 0);
            InstallDoorEnd(true);
            WritePeer(caller(), stream.substr(0, split));
            PumpComLines(PumpKind::Now);
            WritePeer(caller(), stream.substr(split));
            EXPECT_EQ(ReceiveAll(9), "abplain\xFF\r");
        }
    WritePeer(caller(), "\xFF\xFD\x56\xFF\xFB\x56");               // DO COMPRESS2, WILL COMPRESS2
    EXPECT_EQ(ReadPeer(caller(), 6), "\xFF\xFC\x56\xFF\xFE\x56");  // WONT, DONT
}

TEST_F(HostLineTest, TelnetOfOurOwnOffersOptions) {
    DescriptorLineOptions options;
    options.ReadFd = options.WriteFd = pair_[0];
    options.Kind = DescriptorKind::Socket;
    options.Telnet = options.OfferTelnet = true;
    InstallComPort(1, UartType::Ns16550A, std::make_unique<DescriptorLine>(options),
                   PortStart::AsTheBbsLeftIt);
    PumpComLines(PumpKind::Now);
    EXPECT_EQ(ReadPeer(caller(), 15),
              std::string("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x00", 15));
}

// A TELNET client on a raw line: its first negotiation is said once, however the bytes are
// split across reads; doubled FFh bytes (a raw caller's own) are no negotiation.
TEST_F(HostLineTest, RawLineSaysTelnetNegotiationOnce) {
    const struct {
        std::string First, Rest;
        bool Said;
    } cases[] = {
        {"\xFF", "\xFD\x01\xFF\xFB\x18", true},
        {"\xFF\xFD", "\x01\xFF\xFB\x18", true},
        {"a\xFF\xFF", "\xFD\x01", false},
        {"\xFF\xFF\xFF", "\xFA", true},
    };
    const std::string notice =
        "GANTRY: the caller's client speaks TELNET on a line set without ,telnet: add ,telnet to its "
        "GANTRY_COMn setting\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.First + "|" + c.Rest));
        RemoveComPorts();
        close(pair_[0]);
        close(pair_[1]);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair_), 0);
        InstallDoorEnd();
        testing::internal::CaptureStderr();
        WritePeer(caller(), c.First);
        EXPECT_EQ(ReceiveAll(c.First.size()), c.First);
        WritePeer(caller(), c.Rest);
        EXPECT_EQ(ReceiveAll(c.Rest.size()), c.Rest);  // the bytes still reach the door
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.Said ? notice : "");
        EXPECT_EQ(TakeHostNotice(), c.Said ? notice.substr(0, notice.size() - 1) : "");
    }
}

int ClosedLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

TEST(HostLineOpenTest, LinesThatCannotOpenSayWhy) {
    const struct {
        std::string Value, Reason;
    } cases[] = {
        {"tcp:127.0.0.1:" + std::to_string(ClosedLoopbackPort()), "Connection refused"},
        {"/dev/no-such-tty", "No such file or directory"},
        {"/dev/null", "not a terminal device"},
        {"fd:987", "descriptor 987 is not open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        LineSetting setting;
        std::string error;
        ASSERT_TRUE(ParseLineSetting(c.Value, setting, error));
        EXPECT_EQ(OpenHostLine(setting, error), nullptr);
        EXPECT_EQ(error, c.Reason);
    }
}

TEST(HostLineOpenTest, LineNotOpeningIsNamedAndNoUart) {
    MachineSettings settings{.Video = "vga", .Model = "at", .Console = "none"};
    const std::string value = "tcp:127.0.0.1:" + std::to_string(ClosedLoopbackPort());
    settings.ComLines[1] = value;
    testing::internal::CaptureStderr();
    StartMachine(settings);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "GANTRY: GANTRY_COM2=" + value + ": the line cannot be opened: Connection refused\n");
    EXPECT_EQ(PortIn(0x2FD), 0xFF);
    StopMachine();
}

TEST(HostLineOpenTest, ListenWaitsForOneCallerAndServesIt) {
    const int port = ClosedLoopbackPort();
    MachineSettings settings{.Video = "vga", .Model = "at", .Console = "none"};
    settings.ComLines[0] = "listen:127.0.0.1:" + std::to_string(port);
    settings.Uart = "16450";
    int caller = -1;
    std::thread dialer([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            caller = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return;
            close(caller);
            caller = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    testing::internal::CaptureStderr();
    StartMachine(settings);
    const std::string said = testing::internal::GetCapturedStderr();
    dialer.join();
    ASSERT_GE(caller, 0);
    EXPECT_EQ(said, "Waiting for a caller on 127.0.0.1 port " + std::to_string(port) + "\n");
    // The caller's bytes wait in the line until a driver arms the receiver; this test reads
    // the chip as a polling driver would.
    ComPortUart(1)->ArmReceiver();
    WritePeer(caller, "hi");
    EXPECT_EQ(ReceiveAll(2), "hi");
    EXPECT_EQ(PortIn(Com1 + 2) & 0xC0, 0x00);  // the type asked for
    Send("there");
    EXPECT_EQ(ReadPeer(caller, 5), "there");
    StopMachine();
    close(caller);
}

TEST_F(HostLineTest, PtyCarriesTheCallerUntilItCloses) {
    int master = -1, slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    close(slave);
    LineSetting setting;
    std::string error;
    ASSERT_TRUE(ParseLineSetting(name, setting, error));
    std::unique_ptr<HostLine> line = OpenHostLine(setting, error);
    ASSERT_NE(line, nullptr) << error;
    InstallComPort(1, UartType::Ns16550A, std::move(line), PortStart::AsTheBbsLeftIt);
    WritePeer(master, "typed\r");
    EXPECT_EQ(ReceiveAll(6), "typed\r");  // raw: no echo, CR kept
    Send("shown\r\n");
    EXPECT_EQ(ReadPeer(master, 7), "shown\r\n");
    EXPECT_EQ(PortIn(Msr) & 0x80, 0x80);
    close(master);
    PumpComLines(PumpKind::Now);
    EXPECT_EQ(PortIn(Msr) & 0x88, 0x08);
}

TEST_F(HostLineTest, StdioTerminalRawWhileOpen) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const int savedIn = dup(STDIN_FILENO), savedOut = dup(STDOUT_FILENO);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    termios before{};
    tcgetattr(STDIN_FILENO, &before);
    LineSetting setting;
    std::string error;
    ASSERT_TRUE(ParseLineSetting("stdio", setting, error));
    std::unique_ptr<HostLine> line = OpenHostLine(setting, error);
    termios during{};
    tcgetattr(STDIN_FILENO, &during);
    line.reset();
    termios after{};
    tcgetattr(STDIN_FILENO, &after);
    dup2(savedIn, STDIN_FILENO);
    dup2(savedOut, STDOUT_FILENO);
    close(savedIn);
    close(savedOut);
    close(slave);
    close(master);
    EXPECT_NE(before.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

}  // namespace
