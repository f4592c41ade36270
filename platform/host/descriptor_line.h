#pragma once
// A host line on descriptors: a connected socket, a tty or pty, or standard input and output.
// Bytes are buffered both ways and moved with one system call per direction and batch.
// Carrier is "connected" on a socket or stream and the real DCD on a tty that has modem lines.
#include "platform/machine_side.h"

#include <termios.h>

#include <cstdint>
#include <memory>

#include "platform/host/host_line.h"
#include "platform/host/telnet_codec.h"
#include "platform/ring_buffer.h"
#include "platform/scheduler.h"

enum class DescriptorKind {
    Socket,    // carrier while connected; DTR dropped shuts the connection down
    Terminal,  // a tty (real modem lines where it has them) or a pty
    Stream,    // anything else that reads and writes (a pipe)
};

struct DescriptorLineOptions {
    int ReadFd = -1;
    int WriteFd = -1;
    DescriptorKind Kind = DescriptorKind::Stream;
    bool CloseAtEnd = false;   // the line owns the descriptors
    bool RawTerminal = false;  // put the tty in raw mode (restored at the end)
    bool Telnet = false;
    bool OfferTelnet = false;  // start the negotiation (not where a BBS has done it)
};

// Puts a terminal in raw mode at once (no echo, no line editing, no signals from keys, 8 bits
// clean), its settings kept and put back when the program ends. A terminal made raw a second
// time keeps the settings it had before the first. `original` gets them; false when fd is no
// terminal.
bool MakeTerminalRaw(int fd, termios& original);

class DescriptorLine : public HostLine, private TelnetCodec::Endpoint {
  public:
    explicit DescriptorLine(const DescriptorLineOptions& options);
    ~DescriptorLine() override;

    bool Receive(ReceivedByte& byte) override;
    bool Transmit(uint8_t byte) override;
    size_t TransmitRun(const uint8_t* bytes, size_t count) override;
    ModemInputs Inputs() const override;
    void SetOutputs(bool dtr, bool rts) override;
    void SetBreak(bool on) override;
    void Pump(PumpKind kind) override;
    bool TerminalHungUp() override;
    int WakeFd() const override;
    int OutputWaitFd() const override;
    int PollMilliseconds() const override;
    size_t InputWaiting() const override;

  private:
    static constexpr size_t BufferSize = 65536;

    void TelnetToHost(const char* bytes, size_t size) override;
    void TelnetToDevice(const char* bytes, size_t size) override;
    void Flush();
    void ReadInput();
    void ReadModemLines();
    // Tells the sysop once when a raw line's first bytes hold TELNET negotiations.
    void LookForTelnet(const char* bytes, size_t size);
    void HangUp();
    void Disconnect();
    void SetModemLine(int line, bool on);

    DescriptorLineOptions options_;
    std::unique_ptr<TelnetCodec> telnet_;
    std::unique_ptr<RingBuffer<uint8_t, BufferSize>> input_;
    std::unique_ptr<RingBuffer<uint8_t, BufferSize>> output_;
    bool connected_ = true;
    bool holding_ = false;  // output above the high-water mark: CTS shown dropped
    bool dtr_ = false;
    bool rts_ = false;
    bool hasModemLines_ = false;  // TIOCMGET works (a serial port, not a pty)
    int modemBits_ = 0;           // TIOCM_* as last read
    int64_t oldestOutputNs_ = 0;  // when the oldest byte waiting for the host was queued
    int64_t lastReadNs_ = 0;
    int64_t openedNs_ = 0;
    bool afterIac_ = false;
    bool lookingForTelnet_ = true;  // in the first second, until TELNET is seen
    int64_t lastModemReadNs_ = 0;
    ClockReadingPace clockReadingPace_;
    int readFlags_ = -1, writeFlags_ = -1;  // descriptor flags to restore
    bool termiosSaved_ = false;
    struct termios savedTermios_ {};
};
