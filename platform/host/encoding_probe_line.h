#pragma once
// The `,auto` line option: the line finds out at connect whether the caller's terminal speaks
// UTF-8 or a one-byte code page. It puts the cursor at the start of the row, sends one
// two-byte UTF-8 character and asks where the cursor is (ESC [ 6 n): one column further is a
// UTF-8 terminal, two columns a one-byte one (CP437 or Latin-1); no answer within half a
// second is taken as code page 437. What the probe drew is erased before the door's first
// byte, and the answer is taken out of the input while the caller's keys around it are kept
// in their order. From then on, for the whole call, the line is as with `,utf8` or as without.
#include "platform/machine_side.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/host/cursor_report.h"
#include "platform/host/host_line.h"

class EncodingProbeLine : public HostLine {
  public:
    enum class Finding { Waiting, Utf8, OneByte, NoAnswer };
    // The probe as it goes to the caller: column 1, "é" in UTF-8, the position request.
    static constexpr char Probe[] = "\r\xC3\xA9\x1B[6n";
    static constexpr int64_t AnswerWaitMs = 500;
    // The door's output held while the answer is awaited; beyond it CTS is shown dropped.
    static constexpr size_t MostHeldOutput = 16384;
    // The caller's keys kept while the answer is awaited; a caller who sends more before
    // answering counts as one who does not answer.
    static constexpr size_t MostTypeAhead = 4096;

    // Sends the probe on `line` (open, before anything else is sent on it).
    explicit EncodingProbeLine(std::unique_ptr<HostLine> line);
    ~EncodingProbeLine() override;

    Finding Found() const { return found_; }

    bool Receive(ReceivedByte& byte) override;
    bool Transmit(uint8_t byte) override;
    ModemInputs Inputs() const override;
    void SetOutputs(bool dtr, bool rts) override;
    void SetBreak(bool on) override { line_->SetBreak(on); }
    void Pump(PumpKind kind) override;
    // While the answer is awaited: readable on the caller's input and when the wait is over.
    int WakeFd() const override;
    int OutputWaitFd() const override { return line_->OutputWaitFd(); }
    int PollMilliseconds() const override { return line_->PollMilliseconds(); }
    // Nothing while the answer is awaited or the caller's keys wait for the door to speak.
    size_t InputWaiting() const override;

  private:
    // Takes what the caller sent while the answer is awaited; decides on the answer, or when
    // the wait is over.
    void ReadAnswer();
    // Waits on the host for the rest of the wait (a hang-up or the end while still waiting).
    void WaitForAnswer();
    // `drawn`: how many columns the probe's character took, as far as is known.
    void Decide(Finding finding, int drawn);
    // After no answer: a report that arrives late is still no key. A report is only looked
    // for in what has arrived, so a lone Esc key is never held back.
    void TakeOutLateAnswer();
    // The caller's bytes `keys`, in order behind the type-ahead kept so far.
    void Keep(std::string& keys);
    // Hands the held output to the line; true when none is left.
    bool SendHeld();
    // The idle wait sleeps until input comes or the wait is over, not to its next tick: one
    // descriptor for the line's input and a timer at the end of the wait.
    void WatchTheWait();
    void FollowLineWakeFd();
    // The timer at `milliseconds` from now; 0 stops it.
    void SetTimer(int64_t milliseconds);
    // The timer rang: set again for what is left when the clock says the wait is not over.
    void FollowTimer();

    std::unique_ptr<HostLine> line_;  // put in the UTF-8 translation once a UTF-8 terminal answered
    Finding found_ = Finding::Waiting;
    int64_t answerBy_ = 0;  // on the clock's millisecond scale
    int watchFd_ = -1;      // epoll: the line's input and timerFd_
    int timerFd_ = -1;
    int watchedLineFd_ = -1;  // the line's input descriptor watched, -1 when it has none
    CursorReportReader reader_;
    bool lateAnswerPossible_ = false;
    // The driver's open empties the chip: the caller's keys wait until the door has spoken.
    bool doorHasSpoken_ = false;
    bool dtr_ = false;
    bool rts_ = false;
    std::deque<ReceivedByte> typeAhead_;  // as the line received them
    std::string held_;                    // the door's output, behind the probe's erasing
};
