#pragma once
// The `,utf8` line option: a caller whose terminal speaks UTF-8 instead of code page 437.
// What the door sends is CP437; each byte from 80h up goes out as the UTF-8 of its glyph. What
// the caller types is UTF-8; each character comes back as its CP437 byte. ASCII, control
// characters and escape sequences included, passes both ways unchanged.
#include "platform/machine_side.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host/host_line.h"

// Appends the UTF-8 form of the CP437 bytes to `out`.
void Cp437ToUtf8Line(std::string_view cp437, std::string& out);

// Reads the caller's UTF-8 back to CP437. A character cut between two reads is completed by
// the next; a character the code page lacks, or bytes that are no UTF-8, each give "?".
class Utf8LineDecoder {
  public:
    static constexpr char Unknown = '?';
    // Appends the CP437 bytes of `utf8` to `out`.
    void Decode(std::string_view utf8, std::string& out);
    // Forgets a character cut short (the line was closed or reopened).
    void Reset() { pending_ = 0; }

  private:
    char32_t code_ = 0;
    int pending_ = 0;  // continuation bytes still to come
    int length_ = 0;   // bytes of the character being read, to refuse overlong forms
};

// A host line with the translation between it and the UART: the UART sends and receives CP437,
// the host line carries UTF-8. A glyph the host cannot take whole waits here, shown to the
// UART as a dropped CTS, so the UART's flow control holds its output until it is gone.
class Utf8HostLine : public HostLine {
  public:
    explicit Utf8HostLine(std::unique_ptr<HostLine> inner);
    ~Utf8HostLine() override;

    // Bytes taken from the inner line before the translation was put on it (the caller's keys
    // around a probe of the terminal): they are read first, as the line received them.
    void Received(const std::deque<ReceivedByte>& bytes);

    bool Receive(ReceivedByte& byte) override;
    bool Transmit(uint8_t byte) override;
    ModemInputs Inputs() const override;
    void SetOutputs(bool dtr, bool rts) override { inner_->SetOutputs(dtr, rts); }
    void SetBreak(bool on) override { inner_->SetBreak(on); }
    void Pump(PumpKind kind) override;
    int WakeFd() const override { return inner_->WakeFd(); }
    int OutputWaitFd() const override;
    int PollMilliseconds() const override { return inner_->PollMilliseconds(); }
    size_t InputWaiting() const override { return received_.size() + inner_->InputWaiting(); }
    bool TerminalHungUp() override { return inner_->TerminalHungUp(); }

  private:
    // Decodes one byte from the inner line into what waits for the UART.
    void Decode(const ReceivedByte& raw);
    // Hands the waiting bytes of a glyph to the host line; true when none are left.
    bool SendWaiting();

    std::unique_ptr<HostLine> inner_;
    Utf8LineDecoder decoder_;
    std::deque<ReceivedByte> received_;  // CP437, decoded and not yet taken
    std::string waiting_;                // UTF-8 the host line has not taken yet
};
