#include "platform/host/encoding_probe_line.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "platform/host/clock.h"
#include "platform/host/utf8_line.h"

namespace {

// The probe's character starts in column 1: a UTF-8 terminal leaves the cursor in column 2.
constexpr int Utf8Column = 2;
// What a terminal that does not answer may have drawn: the character as two, and the request
// as "←[6n" where it does not know it.
constexpr int MostDrawn = 6;

bool Faulty(const ReceivedByte& byte) {
    return byte.ParityError || byte.FramingError || byte.Overrun || byte.Break;
}

}  // namespace

EncodingProbeLine::EncodingProbeLine(std::unique_ptr<HostLine> line) : line_(std::move(line)) {
    line_->SetChangeHandler([this] { Changed(); });
    for (char c : std::string_view(Probe)) line_->Transmit(static_cast<uint8_t>(c));
    line_->Pump(PumpKind::Now);
    answerBy_ = ClockMilliseconds() + AnswerWaitMs;
    WatchTheWait();
}

void EncodingProbeLine::WatchTheWait() {
    watchFd_ = epoll_create1(EPOLL_CLOEXEC);
    timerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (watchFd_ < 0 || timerFd_ < 0) return;
    epoll_event event{.events = EPOLLIN, .data = {}};
    epoll_ctl(watchFd_, EPOLL_CTL_ADD, timerFd_, &event);
    FollowLineWakeFd();
    SetTimer(AnswerWaitMs);
}

// The line watches its input only while RTS lets it come (and while it has a caller).
void EncodingProbeLine::FollowLineWakeFd() {
    const int fd = line_->WakeFd();
    if (watchFd_ < 0 || fd == watchedLineFd_) return;
    if (watchedLineFd_ >= 0) epoll_ctl(watchFd_, EPOLL_CTL_DEL, watchedLineFd_, nullptr);
    epoll_event event{.events = EPOLLIN, .data = {}};
    if (fd >= 0) epoll_ctl(watchFd_, EPOLL_CTL_ADD, fd, &event);
    watchedLineFd_ = fd;
}

void EncodingProbeLine::SetTimer(int64_t milliseconds) {
    if (timerFd_ < 0) return;
    itimerspec at{};
    at.it_value.tv_sec = milliseconds / 1000;
    at.it_value.tv_nsec = milliseconds % 1000 * 1'000'000;
    timerfd_settime(timerFd_, 0, &at, nullptr);
}

void EncodingProbeLine::FollowTimer() {
    uint64_t rang = 0;
    if (timerFd_ < 0 || read(timerFd_, &rang, sizeof rang) != sizeof rang) return;
    SetTimer(std::max<int64_t>(answerBy_ - ClockMilliseconds(), 1));
}

int EncodingProbeLine::WakeFd() const {
    return found_ == Finding::Waiting && watchFd_ >= 0 ? watchFd_ : line_->WakeFd();
}

// What the door sent reaches the caller, in the encoding its terminal has; so the answer is
// waited for here when the door ends sooner.
EncodingProbeLine::~EncodingProbeLine() {
    if (found_ == Finding::Waiting) WaitForAnswer();
    SendHeld();
    line_->SetChangeHandler(nullptr);
    if (watchFd_ >= 0) close(watchFd_);
    if (timerFd_ >= 0) close(timerFd_);
}

void EncodingProbeLine::Keep(std::string& keys) {
    for (char c : keys) typeAhead_.push_back(ReceivedByte{.Value = static_cast<uint8_t>(c)});
    keys.clear();
}

void EncodingProbeLine::ReadAnswer() {
    ReceivedByte byte;
    std::string keys;
    while (found_ == Finding::Waiting && line_->Receive(byte)) {
        if (Faulty(byte)) {
            reader_.Release(keys);
            Keep(keys);
            typeAhead_.push_back(byte);
        } else if (reader_.Take(byte.Value, keys)) {
            const int column = reader_.Column();
            Decide(column == Utf8Column ? Finding::Utf8 : Finding::OneByte,
                   std::clamp(column - 1, 0, MostDrawn));
            return;
        }
        Keep(keys);
        if (typeAhead_.size() >= MostTypeAhead) break;
    }
    // A line that lost its caller gets no answer.
    const bool callerGone = watchedLineFd_ >= 0 && line_->WakeFd() != watchedLineFd_;
    if (typeAhead_.size() >= MostTypeAhead || callerGone || ClockMilliseconds() >= answerBy_)
        Decide(Finding::NoAnswer, MostDrawn);
    else
        FollowTimer();
}

void EncodingProbeLine::WaitForAnswer() {
    ReadAnswer();
    while (found_ == Finding::Waiting) {
        const int64_t left = answerBy_ - ClockMilliseconds();
        pollfd input{line_->WakeFd(), POLLIN, 0};
        if (left <= 0 || input.fd < 0 || !rts_ || poll(&input, 1, static_cast<int>(left)) <= 0) {
            Decide(Finding::NoAnswer, MostDrawn);
            return;
        }
        line_->Pump(PumpKind::Now);
        ReadAnswer();
    }
}

void EncodingProbeLine::Decide(Finding finding, int drawn) {
    std::string keys;
    reader_.Release(keys);  // the start of an answer that did not come in time
    Keep(keys);
    found_ = finding;
    SetTimer(0);
    lateAnswerPossible_ = finding == Finding::NoAnswer;
    held_.insert(0, "\r" + std::string(static_cast<size_t>(drawn), ' ') + "\r");
    if (finding == Finding::Utf8) {
        auto utf8 = std::make_unique<Utf8HostLine>(std::move(line_));
        utf8->Received(typeAhead_);
        typeAhead_.clear();
        line_ = std::move(utf8);
        line_->SetChangeHandler([this] { Changed(); });
    }
    SendHeld();
}

bool EncodingProbeLine::SendHeld() {
    size_t sent = 0;
    while (sent < held_.size() && line_->Transmit(static_cast<uint8_t>(held_[sent]))) ++sent;
    held_.erase(0, sent);
    return held_.empty();
}

void EncodingProbeLine::TakeOutLateAnswer() {
    ReceivedByte byte;
    std::string keys;
    while (typeAhead_.empty() && line_->Receive(byte)) {
        if (Faulty(byte)) {
            reader_.Release(keys);
            Keep(keys);
            typeAhead_.push_back(byte);
            continue;
        }
        if (reader_.Take(byte.Value, keys)) lateAnswerPossible_ = false;
        Keep(keys);
        if (!lateAnswerPossible_) break;
    }
    if (typeAhead_.empty()) {
        reader_.Release(keys);
        Keep(keys);
    }
}

bool EncodingProbeLine::Receive(ReceivedByte& byte) {
    if (found_ == Finding::Waiting) ReadAnswer();
    if (found_ == Finding::Waiting || !doorHasSpoken_ || !rts_) return false;
    if (typeAhead_.empty() && lateAnswerPossible_) TakeOutLateAnswer();
    if (typeAhead_.empty()) return line_->Receive(byte);
    byte = typeAhead_.front();
    typeAhead_.pop_front();
    return true;
}

size_t EncodingProbeLine::InputWaiting() const {
    if (found_ == Finding::Waiting || !doorHasSpoken_ || !rts_) return 0;
    return typeAhead_.size() + line_->InputWaiting();
}

bool EncodingProbeLine::Transmit(uint8_t byte) {
    doorHasSpoken_ = true;
    if (found_ == Finding::Waiting) {
        if (held_.size() >= MostHeldOutput) return false;
        held_ += static_cast<char>(byte);
        return true;
    }
    return SendHeld() && line_->Transmit(byte);
}

ModemInputs EncodingProbeLine::Inputs() const {
    ModemInputs inputs = line_->Inputs();
    inputs.Cts = inputs.Cts && (found_ == Finding::Waiting ? held_.size() < MostHeldOutput : held_.empty());
    return inputs;
}

// A hang-up while the answer is awaited: what the door sent goes out first, as it would have.
void EncodingProbeLine::SetOutputs(bool dtr, bool rts) {
    if (dtr_ && !dtr) {
        if (found_ == Finding::Waiting) WaitForAnswer();
        SendHeld();
    }
    dtr_ = dtr;
    rts_ = rts;
    line_->SetOutputs(dtr, rts);
    if (found_ == Finding::Waiting) FollowLineWakeFd();
}

void EncodingProbeLine::Pump(PumpKind kind) {
    line_->Pump(kind);
    const bool waited = found_ == Finding::Waiting;
    if (waited) ReadAnswer();
    if (found_ == Finding::Waiting || (!waited && held_.empty())) return;
    // The erasing and the door's output go out with this pump, not the next.
    SendHeld();
    line_->Pump(kind);
}
