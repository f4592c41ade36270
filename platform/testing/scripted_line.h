#pragma once
// A host line driven by a test: the test plays the caller and the modem (bytes, line errors,
// break, DCD/CTS/DSR/RI, how much output the host takes) and reads back what the door sent
// and how it drives DTR, RTS and break.
#include "platform/machine_side.h"

#include <cstddef>
#include <deque>
#include <limits>
#include <string>
#include <string_view>

#include "platform/host/host_line.h"

class ScriptedHostLine : public HostLine {
  public:
    static constexpr size_t Unlimited = std::numeric_limits<size_t>::max();

    // ---- the caller's and the modem's side ----
    void Inject(std::string_view bytes);
    void Inject(const ReceivedByte& byte);
    void InjectParityError(uint8_t value);
    void InjectFramingError(uint8_t value);
    void InjectOverrun(uint8_t value);  // the byte arrives after lost ones
    void InjectBreak();
    void SetDcd(bool on);
    void SetCts(bool on);
    void SetDsr(bool on);
    void SetRi(bool on);
    // How many more bytes the host takes before it is full (CTS is then shown dropped).
    void SetRoom(size_t bytes);
    // Bytes injected and not yet received by the device.
    size_t PendingInput() const { return input_.size(); }

    // ---- what the door did ----
    const std::string& Sent() const { return sent_; }
    std::string TakeSent();  // what was sent since the last call
    bool Dtr() const { return dtr_; }
    bool Rts() const { return rts_; }
    bool InBreak() const { return break_; }
    int Hangups() const { return hangups_; }  // DTR drops

    // ---- HostLine ----
    bool Receive(ReceivedByte& byte) override;
    bool Transmit(uint8_t byte) override;
    ModemInputs Inputs() const override;
    void SetOutputs(bool dtr, bool rts) override;
    void SetBreak(bool on) override;
    void Pump(PumpKind) override {}
    size_t InputWaiting() const override { return rts_ ? input_.size() : 0; }

  private:
    std::deque<ReceivedByte> input_;
    std::string sent_;
    size_t takenUpTo_ = 0;
    size_t room_ = Unlimited;
    ModemInputs inputs_{.Dcd = true, .Cts = true, .Dsr = true, .Ri = false};
    bool dtr_ = false;
    bool rts_ = false;
    bool break_ = false;
    int hangups_ = 0;
};
