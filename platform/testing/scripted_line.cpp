// The scripted host line tests use in place of a caller and a modem.
#include "platform/testing/scripted_line.h"

// Bytes queue even while RTS is low; Receive hands them over only once the door raises it. The
// whole run ends in one Changed call.
void ScriptedHostLine::Inject(std::string_view bytes) {
    for (char c : bytes) input_.push_back(ReceivedByte{.Value = static_cast<uint8_t>(c)});
    Changed();
}

void ScriptedHostLine::Inject(const ReceivedByte& byte) {
    input_.push_back(byte);
    Changed();
}

void ScriptedHostLine::InjectParityError(uint8_t value) {
    Inject(ReceivedByte{.Value = value, .ParityError = true});
}

void ScriptedHostLine::InjectFramingError(uint8_t value) {
    Inject(ReceivedByte{.Value = value, .FramingError = true});
}

void ScriptedHostLine::InjectOverrun(uint8_t value) {
    Inject(ReceivedByte{.Value = value, .Overrun = true});
}

// A break is received as a zero character with framing error and break, as a UART sees a
// line held at space.
void ScriptedHostLine::InjectBreak() {
    Inject(ReceivedByte{.Value = 0, .FramingError = true, .Break = true});
}

void ScriptedHostLine::SetDcd(bool on) {
    inputs_.Dcd = on;
    Changed();
}

void ScriptedHostLine::SetCts(bool on) {
    inputs_.Cts = on;
    Changed();
}

void ScriptedHostLine::SetDsr(bool on) {
    inputs_.Dsr = on;
    Changed();
}

void ScriptedHostLine::SetRi(bool on) {
    inputs_.Ri = on;
    Changed();
}

// Replaces the room left rather than adding to it; 0 makes Transmit refuse and Inputs show CTS
// off.
void ScriptedHostLine::SetRoom(size_t bytes) {
    room_ = bytes;
    Changed();
}

// Only the mark moves, so Sent still holds everything: after "ab" is taken and "c" sent, this
// returns "c".
std::string ScriptedHostLine::TakeSent() {
    std::string recent = sent_.substr(takenUpTo_);
    takenUpTo_ = sent_.size();
    return recent;
}

// On false, `byte` is left untouched and the queue keeps its input.
bool ScriptedHostLine::Receive(ReceivedByte& byte) {
    if (!rts_ || input_.empty()) return false;
    byte = input_.front();
    input_.pop_front();
    return true;
}

bool ScriptedHostLine::Transmit(uint8_t byte) {
    if (room_ == 0) return false;
    // Unlimited is a mark, not a count, so it never runs down; with room 2 the third byte is
    // refused and not recorded.
    if (room_ != Unlimited) --room_;
    sent_.push_back(static_cast<char>(byte));
    return true;
}

ModemInputs ScriptedHostLine::Inputs() const {
    ModemInputs shown = inputs_;
    // Masks a copy, so the CTS the test set shows again once there is room.
    shown.Cts = shown.Cts && room_ != 0;
    return shown;
}

void ScriptedHostLine::SetOutputs(bool dtr, bool rts) {
    // Compared before dtr_ is overwritten: only a change from on to off counts, not a repeated
    // off.
    if (dtr_ && !dtr) ++hangups_;
    dtr_ = dtr;
    rts_ = rts;
}

void ScriptedHostLine::SetBreak(bool on) {
    break_ = on;
}
