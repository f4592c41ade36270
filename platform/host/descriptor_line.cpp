// Sockets, ttys, ptys and standard input and output as host lines, with batched I/O.
#include "platform/host/descriptor_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <utility>
#include <vector>

#include "platform/door_reach.h"
#include "platform/scheduling.h"

namespace {

// CTS is shown dropped above the high-water mark until the host has taken the output down
// to the low-water mark.
constexpr size_t HighWater = 49152;
// A read takes at most this much; the rest waits in the host's buffers (holding the caller
// back through the connection's own flow control) until the next read. A flood then reaches
// the device a read at a time, as a line delivers it over time, and meets the door's flow
// control: taken all at once it would overflow the driver's ring before the door has set
// its flow control up, and be lost.
constexpr size_t ReadBytes = 2048;
constexpr size_t LowWater = 16384;
constexpr int64_t FinalFlushNs = 2'000'000'000;
// A TELNET client negotiates as soon as it connects: on a line set without ,telnet, commands
// in this first stretch tell the sysop the setting is wrong (later, FFh bytes are a raw
// caller's own).
constexpr int64_t TelnetLookNs = 1'000'000'000;
constexpr uint8_t TelnetIac = 255;
constexpr uint8_t TelnetFirstNegotiation = 250;  // SB; then WILL, WONT, DO, DONT up to 254

int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Terminals put in raw mode, restored at exit however the program ends.
std::vector<std::pair<int, termios>> rawTerminals;

void RestoreRawTerminals() {
    for (const auto& [fd, saved] : rawTerminals) tcsetattr(fd, TCSANOW, &saved);
    rawTerminals.clear();
}

void RememberRawTerminal(int fd, const termios& saved) {
    // A static's destructor rather than atexit, whose stub is linked far from the start's code.
    static const struct RestoredAtExit {
        ~RestoredAtExit() { RestoreRawTerminals(); }
    } restoredAtExit;
    rawTerminals.emplace_back(fd, saved);
}

void ForgetRawTerminal(int fd) {
    std::erase_if(rawTerminals, [fd](const auto& entry) { return entry.first == fd; });
}

int SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return flags;
}

}  // namespace

bool MakeTerminalRaw(int fd, termios& original) {
    const auto known = std::find_if(rawTerminals.begin(), rawTerminals.end(),
                                    [fd](const auto& entry) { return entry.first == fd; });
    if (known != rawTerminals.end()) {
        original = known->second;
    } else {
        if (tcgetattr(fd, &original) != 0) return false;
        RememberRawTerminal(fd, original);
    }
    termios raw = original;
    cfmakeraw(&raw);
    int bits = 0;
    if (ioctl(fd, TIOCMGET, &bits) == 0) {
        raw.c_cflag |= CLOCAL | CREAD;  // carrier is watched through TIOCMGET instead
        raw.c_cflag &= ~HUPCL;          // closing the line at exit must not hang up
    }
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
    return true;
}

DescriptorLine::DescriptorLine(const DescriptorLineOptions& options)
    : options_(options),
      input_(std::make_unique<RingBuffer<uint8_t, BufferSize>>(UnsetRing{})),
      output_(std::make_unique<RingBuffer<uint8_t, BufferSize>>(UnsetRing{})),
      openedNs_(MonotonicNs()) {
    // A socket is read and written with MSG_DONTWAIT; other descriptors are made non-blocking
    // for the door's run (the flag is shared with the BBS's copy, so it is put back at the end).
    if (options_.Kind != DescriptorKind::Socket) {
        // A pipe whose reader went away must end the call as carrier loss, not kill the door
        // before it writes the door files back (sockets are written with MSG_NOSIGNAL).
        std::signal(SIGPIPE, SIG_IGN);
        readFlags_ = SetNonBlocking(options_.ReadFd);
        if (options_.WriteFd != options_.ReadFd) writeFlags_ = SetNonBlocking(options_.WriteFd);
    }
    if (options_.Kind == DescriptorKind::Terminal) {
        int bits = 0;
        hasModemLines_ = ioctl(options_.ReadFd, TIOCMGET, &bits) == 0;
        modemBits_ = bits;
        if (options_.RawTerminal) termiosSaved_ = MakeTerminalRaw(options_.ReadFd, savedTermios_);
    }
    if (options_.Telnet) {
        telnet_ = std::make_unique<TelnetCodec>(static_cast<TelnetCodec::Endpoint&>(*this));
        if (options_.OfferTelnet) telnet_->Offer();
    }
}

// What the door sent before it ended still reaches a caller who is reading, within a bound,
// so a caller who stopped reading cannot hold the node.
DescriptorLine::~DescriptorLine() {
    const int64_t giveUpAt = MonotonicNs() + FinalFlushNs;
    Flush();
    while (connected_ && !output_->Empty() && MonotonicNs() < giveUpAt) {
        pollfd room{options_.WriteFd, POLLOUT, 0};
        poll(&room, 1, static_cast<int>((giveUpAt - MonotonicNs()) / 1'000'000 + 1));
        Flush();
    }
    if (termiosSaved_) {
        tcsetattr(options_.ReadFd, TCSANOW, &savedTermios_);
        ForgetRawTerminal(options_.ReadFd);
    }
    if (readFlags_ >= 0) fcntl(options_.ReadFd, F_SETFL, readFlags_);
    if (writeFlags_ >= 0) fcntl(options_.WriteFd, F_SETFL, writeFlags_);
    if (options_.CloseAtEnd) {
        close(options_.ReadFd);
        if (options_.WriteFd != options_.ReadFd) close(options_.WriteFd);
    }
}

bool DescriptorLine::Receive(ReceivedByte& byte) {
    if (!rts_ || input_->Empty()) return false;
    byte = ReceivedByte{.Value = input_->Pop()};
    return true;
}

// After a hang-up the chip still sends; the bytes go nowhere, as into a modem without a call.
bool DescriptorLine::Transmit(uint8_t byte) {
    if (!connected_) return true;
    if (output_->Size() + (telnet_ && byte == 0xFF ? 2 : 1) > BufferSize) return false;
    if (output_->Empty()) oldestOutputNs_ = MonotonicNs();
    const char c = static_cast<char>(byte);
    if (telnet_) {
        telnet_->Send(&c, 1);
    } else {
        output_->Push(byte);
    }
    if (output_->Size() >= HighWater) holding_ = true;
    return true;
}

size_t DescriptorLine::TransmitRun(const uint8_t* bytes, size_t count) {
    if (!connected_) return count;
    if (telnet_) return HostLine::TransmitRun(bytes, count);  // FFh is doubled on the way
    if (count > 0 && output_->Empty()) oldestOutputNs_ = MonotonicNs();
    const size_t taken = output_->PushRun(bytes, count);
    if (output_->Size() >= HighWater) holding_ = true;
    return taken;
}

ModemInputs DescriptorLine::Inputs() const {
    ModemInputs inputs;
    if (options_.Kind == DescriptorKind::Terminal && hasModemLines_) {
        inputs.Dcd = connected_ && (modemBits_ & TIOCM_CAR);
        inputs.Cts = modemBits_ & TIOCM_CTS;
        inputs.Dsr = modemBits_ & TIOCM_DSR;
        inputs.Ri = modemBits_ & TIOCM_RNG;
    } else {
        inputs.Dcd = connected_;
        inputs.Cts = true;
        inputs.Dsr = true;
    }
    inputs.Cts = inputs.Cts && !holding_;
    return inputs;
}

void DescriptorLine::SetOutputs(bool dtr, bool rts) {
    const bool hangUp = dtr_ && !dtr;
    if (hasModemLines_) {
        if (dtr != dtr_) SetModemLine(TIOCM_DTR, dtr);
        if (rts != rts_) SetModemLine(TIOCM_RTS, rts);
    }
    dtr_ = dtr;
    rts_ = rts;
    if (hangUp) HangUp();
}

void DescriptorLine::SetModemLine(int line, bool on) {
    ioctl(options_.ReadFd, on ? TIOCMBIS : TIOCMBIC, &line);
}

void DescriptorLine::SetBreak(bool on) {
    if (options_.Kind == DescriptorKind::Terminal) {
        ioctl(options_.WriteFd, on ? TIOCSBRK : TIOCCBRK);
    } else if (on && telnet_ && connected_) {
        telnet_->SendBreak();
    }
}

// DTR dropped: what the UART had sent still goes out, then the call ends. A socket is shut
// down, which ends the connection also where the BBS holds another copy of it; a serial
// port's modem sees DTR drop and drops carrier itself; a line without modem lines (a pty,
// standard input and output) has no carrier from then on.
void DescriptorLine::HangUp() {
    if (!connected_) return;
    Flush();
    if (options_.Kind == DescriptorKind::Socket) {
        shutdown(options_.ReadFd, SHUT_RDWR);
        if (options_.WriteFd != options_.ReadFd) shutdown(options_.WriteFd, SHUT_RDWR);
        Disconnect();
    } else if (!hasModemLines_) {
        Disconnect();
    }
}

// The session's terminal hung up: when that is this line (the door runs on the caller's pty),
// the caller is gone, as a modem's carrier drops; the descriptors may well stay open.
bool DescriptorLine::TerminalHungUp() {
    if (!connected_ || options_.Kind != DescriptorKind::Terminal) return false;
    const pid_t session = getsid(0);
    if (session < 0 || tcgetsid(options_.ReadFd) != session) return false;
    Disconnect();
    Changed();
    return true;
}

void DescriptorLine::Disconnect() {
    connected_ = false;
    output_->Clear();
    holding_ = false;
}

void DescriptorLine::Pump(PumpKind kind) {
    if (!connected_) return;
    const bool now = kind == PumpKind::Now;
    if (!clockReadingPace_.Due(now)) return;
    const int64_t time = MonotonicNs();
    if (!output_->Empty() && (now || output_->Size() >= BatchBytes || time - oldestOutputNs_ >= BatchAgeNs)) {
        Flush();
    }
    if (connected_ && (now || time - lastReadNs_ >= ReadIntervalNs)) {
        lastReadNs_ = time;
        ReadInput();
    }
    if (hasModemLines_ && (now || time - lastModemReadNs_ >= ModemReadIntervalNs)) {
        lastModemReadNs_ = time;
        ReadModemLines();
    }
}

void DescriptorLine::Flush() {
    if (!connected_) return;
    std::array<uint8_t, BufferSize> chunk;
    while (!output_->Empty()) {
        const size_t size = output_->Peek(chunk.data(), chunk.size());
        const ssize_t written = options_.Kind == DescriptorKind::Socket
                                    ? send(options_.WriteFd, chunk.data(), size, MSG_DONTWAIT | MSG_NOSIGNAL)
                                    : write(options_.WriteFd, chunk.data(), size);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (written <= 0) {
            Disconnect();  // the caller's side is gone (EPIPE, ECONNRESET, EIO)
            return;
        }
        output_->Drop(static_cast<size_t>(written));
        oldestOutputNs_ = MonotonicNs();
        if (static_cast<size_t>(written) < size) break;
    }
    if (output_->Size() <= LowWater) holding_ = false;
}

// Reads what waits, as much as the input buffer has room for; nothing while RTS holds the
// input, so the host's own buffers and flow control hold the caller.
void DescriptorLine::ReadInput() {
    if (!rts_) return;
    std::array<char, ReadBytes> chunk;
    // TELNET can only shrink what it receives, so the room is enough for its data.
    const size_t room = std::min(ReadBytes, BufferSize - input_->Size());
    if (room == 0) return;
    ssize_t got;
    do {
        got = options_.Kind == DescriptorKind::Socket
                  ? recv(options_.ReadFd, chunk.data(), room, MSG_DONTWAIT)
                  : read(options_.ReadFd, chunk.data(), room);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got <= 0) {
        Disconnect();  // end of file, or EIO from a pty whose other side closed
        return;
    }
    if (telnet_) {
        telnet_->Receive(chunk.data(), static_cast<size_t>(got));
    } else {
        // Only the line's first second is looked at; after it, no clock reading per read.
        if (lookingForTelnet_ && MonotonicNs() - openedNs_ >= TelnetLookNs) lookingForTelnet_ = false;
        if (lookingForTelnet_) LookForTelnet(chunk.data(), static_cast<size_t>(got));
        TelnetToDevice(chunk.data(), static_cast<size_t>(got));
    }
}

void DescriptorLine::LookForTelnet(const char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        const auto c = static_cast<uint8_t>(bytes[i]);
        if (afterIac_ && c >= TelnetFirstNegotiation && c < TelnetIac) {
            lookingForTelnet_ = false;
            WriteHostNotice(
                "GANTRY: the caller's client speaks TELNET on a line set without ,telnet: add ,telnet to "
                "its GANTRY_COMn setting");
            return;
        }
        afterIac_ = c == TelnetIac && !afterIac_;  // IAC IAC is the data byte FFh
    }
}

void DescriptorLine::ReadModemLines() {
    int bits = 0;
    if (ioctl(options_.ReadFd, TIOCMGET, &bits) == 0) modemBits_ = bits;
}

void DescriptorLine::TelnetToHost(const char* bytes, size_t size) {
    output_->PushRun(reinterpret_cast<const uint8_t*>(bytes), size);
}

void DescriptorLine::TelnetToDevice(const char* bytes, size_t size) {
    input_->PushRun(reinterpret_cast<const uint8_t*>(bytes), size);
}

// While RTS holds the caller back, bytes waiting on the descriptor are not for now: watching it
// would wake the idle wait at once, again and again, until the door takes input.
int DescriptorLine::WakeFd() const {
    return connected_ && rts_ ? options_.ReadFd : -1;
}

int DescriptorLine::OutputWaitFd() const {
    return connected_ && !output_->Empty() ? options_.WriteFd : -1;
}

// Carrier loss on a serial port is seen within a tenth of a second.
int DescriptorLine::PollMilliseconds() const {
    return connected_ && hasModemLines_ ? 100 : -1;
}

size_t DescriptorLine::InputWaiting() const {
    return rts_ ? input_->Size() : 0;
}
