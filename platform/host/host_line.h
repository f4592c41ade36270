#pragma once
// The host side of a serial line: what stands behind a UART (and the FOSSIL service) on the
// host, as a modem stands behind a real one: a socket, a tty or pty, standard input and
// output, or a scripted line in tests. The device takes and gives bytes one at a time from
// the line's buffers; the line moves them to and from the host in batches when pumped.
#include "platform/machine_side.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// A byte the line received, with what the receiver saw with it.
struct ReceivedByte {
    uint8_t Value = 0;
    bool ParityError = false;
    bool FramingError = false;
    bool Overrun = false;  // bytes were lost before this one
    bool Break = false;    // a break condition (Value is 0)
};

// The modem's outputs as the UART's inputs see them.
struct ModemInputs {
    bool Dcd = false;
    bool Cts = false;  // dropped also while the host cannot take more output
    bool Dsr = false;
    bool Ri = false;
    friend bool operator==(const ModemInputs&, const ModemInputs&) = default;
};

enum class PumpKind {
    Batch,  // a delivery point: system calls only when a batch is due
    Now,    // before and after an idle wait: send everything, read what waits
};

class HostLine {
  public:
    HostLine() = default;
    HostLine(const HostLine&) = delete;
    HostLine& operator=(const HostLine&) = delete;
    virtual ~HostLine() = default;

    // The next byte the host delivered; false when none waits or RTS holds the input back.
    virtual bool Receive(ReceivedByte& byte) = 0;
    // Queues a byte for the host; false when the host cannot take more now.
    virtual bool Transmit(uint8_t byte) = 0;
    // Queues the first bytes of a run, in order, as far as the host takes them; answers how
    // many it took. A line that buffers in bulk takes a run in one piece.
    virtual size_t TransmitRun(const uint8_t* bytes, size_t count) {
        size_t taken = 0;
        while (taken < count && Transmit(bytes[taken])) ++taken;
        return taken;
    }
    virtual ModemInputs Inputs() const = 0;
    // DTR dropped hangs up; RTS dropped stops the input (nothing is lost, it waits).
    virtual void SetOutputs(bool dtr, bool rts) = 0;
    // The transmitter holds the line in the break condition while on is set.
    virtual void SetBreak(bool on) = 0;
    // The machine's software is about to use the line (a register access, a FOSSIL call): a
    // line still waiting for its caller takes the caller now.
    virtual void Open() {}
    // True while Open still has a caller to take; once false, Open does nothing again.
    virtual bool WaitingForCaller() const { return false; }
    // Moves bytes between the buffers and the host.
    virtual void Pump(PumpKind kind) = 0;
    // A host descriptor that becomes readable when input arrives, for the idle wait; -1 if none.
    virtual int WakeFd() const { return -1; }
    // The program's controlling terminal hung up (SIGHUP). A line that is that terminal has
    // lost its caller: true, and carrier is gone from then on.
    virtual bool TerminalHungUp() { return false; }
    // While output waits for the host: a descriptor that becomes writable when the host has
    // room again, for the idle wait; -1 otherwise.
    virtual int OutputWaitFd() const { return -1; }
    // The longest an idle wait may go without pumping the line, where a change on it wakes
    // no descriptor (a serial port's modem lines); -1 for no limit.
    virtual int PollMilliseconds() const { return -1; }
    // Received bytes the line holds for the device and would give it now (none while RTS
    // holds the input back), so the idle wait knows the door has input coming.
    virtual size_t InputWaiting() const = 0;

    // Called when the line changes on its own (input arrives, a modem input moves), so the
    // device looks at once.
    void SetChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

  protected:
    void Changed() {
        if (changed_) changed_();
    }

  private:
    std::function<void()> changed_;
};
