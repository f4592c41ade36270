// Opening the host line of a GANTRY_COMn setting: connect, listen, inherit, stdio, device.
#include "platform/host/open_line.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/door_reach.h"
#include "platform/host/descriptor_line.h"
#include "platform/host/encoding_probe_line.h"
#include "platform/host/utf8_line.h"

namespace {

std::string SystemError() {
    return std::strerror(errno);
}

// Nagle's delay would hold back the echo of a key; the line batches by itself.
void SendAtOnce(int fd) {
    const int on = 1;
    // The result is not looked at: an inherited socket that is not TCP refuses the option, and the
    // line is used all the same.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The caller owns the list and must give it to freeaddrinfo. On nullptr, error holds the
// resolver's own text, since getaddrinfo reports through its result and not through errno.
addrinfo* Resolve(const LineSetting& setting, bool passive, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(setting.Port);
    const int result = getaddrinfo(setting.Host.c_str(), port.c_str(), &hints, &found);
    if (result != 0) {
        error = gai_strerror(result);
        return nullptr;
    }
    return found;
}

int Connect(const LineSetting& setting, std::string& error) {
    addrinfo* found = Resolve(setting, false, error);
    if (found == nullptr) return -1;
    int fd = -1;
    // The addresses are tried in the resolver's order until one connects. After a success, error
    // may still hold the reason an earlier address failed, so only the returned descriptor tells
    // the outcome.
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            // The text is made before close, which may overwrite errno.
            error = SystemError();
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

// Binds and tells the sysop where it waits (the port the host chose, for port 0).
int Listen(const LineSetting& setting, std::string& error) {
    addrinfo* found = Resolve(setting, true, error);
    if (found == nullptr) return -1;
    int listener = -1;
    // Stops at the first address that can be bound, so a host name with several addresses is
    // listened to on one of them.
    for (addrinfo* a = found; a != nullptr && listener < 0; a = a->ai_next) {
        listener = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (listener < 0) continue;
        const int on = 1;
        // Lets a door started again bind its port while connections of the previous run still
        // linger in TIME_WAIT.
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(listener, a->ai_addr, a->ai_addrlen) != 0 || listen(listener, 1) != 0) {
            error = SystemError();
            close(listener);
            listener = -1;
        }
    }
    freeaddrinfo(found);
    if (listener < 0) return -1;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // With port 0 the setting does not know the port; the bound socket does.
    getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
    char host[NI_MAXHOST] = "", port[NI_MAXSERV] = "";
    // The numeric flags keep this from looking up names, which could delay the start.
    getnameinfo(reinterpret_cast<sockaddr*>(&bound), length, host, sizeof host, port, sizeof port,
                NI_NUMERICHOST | NI_NUMERICSERV);
    WriteHostErrorLine(std::string("Waiting for a caller on ") + host + " port " + port);
    return listener;
}

// Builds the line from the inside out: the descriptor line, then at most one wrapper that owns it
// and translates or probes. GANTRY_ENCODING is not consulted here, so a setting that arrives
// without an encoding counts as cp437.
std::unique_ptr<HostLine> WithOptions(const LineSetting& setting, DescriptorLineOptions options) {
    std::unique_ptr<HostLine> line = std::make_unique<DescriptorLine>(options);
    switch (setting.Encoding.value_or(LineEncoding::Cp437)) {
        case LineEncoding::Cp437:
            break;
        case LineEncoding::Utf8:
            line = std::make_unique<Utf8HostLine>(std::move(line));
            break;
        case LineEncoding::Auto:
            // The probe goes out as soon as this is built, so the descriptor must already be
            // connected to the caller.
            line = std::make_unique<EncodingProbeLine>(std::move(line));
            break;
    }
    return line;
}

// A connected socket of a tcp: or listen: line, closed when the line goes.
std::unique_ptr<HostLine> SocketLine(const LineSetting& setting, int fd) {
    SendAtOnce(fd);
    DescriptorLineOptions options;
    options.Telnet = options.OfferTelnet = setting.Telnet;
    options.ReadFd = options.WriteFd = fd;
    options.Kind = DescriptorKind::Socket;
    options.CloseAtEnd = true;
    return WithOptions(setting, options);
}

// A listen: line: bound at power-on, its caller taken when the machine's software first uses
// the port (the door checks its door file and its driver before it takes the caller, and a
// door that ends before then never answers one). Until then the line looks as a BBS leaves
// it, with the caller there: what the UART sees does not change when the caller is taken.
class ListenLine : public HostLine {
  public:
    // Takes over the listener: it is closed by Open once the wait is decided, or by the destructor
    // if no caller was ever taken.
    ListenLine(const LineSetting& setting, int listener) : setting_(setting), listener_(listener) {}
    ~ListenLine() override {
        if (listener_ >= 0) close(listener_);
    }

    void Open() override {
        // A listener_ of -1 marks the wait as decided, with a caller or without, so later calls
        // return at once.
        if (listener_ < 0) return;
        // Blocks until someone connects. The close-on-exec flag is asked for again because an
        // accepted socket does not inherit it from the listener.
        const int caller = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // A signal ends the wait; the next use of the port waits again unless the signal ended
        // the program.
        if (caller < 0 && errno == EINTR) return;
        if (caller < 0) {
            WriteHostErrorLine("GANTRY: no caller on " + setting_.Host + " port " +
                               std::to_string(setting_.Port) + ": " + SystemError());
            lost_ = true;
        } else {
            line_ = SocketLine(setting_, caller);
            // DTR and RTS set while there was no caller were only remembered; the new line learns
            // them here, before it can report a change.
            line_->SetOutputs(dtr_, rts_);
            // The device set its handler on this object, so changes of the inner line are passed
            // on through it.
            line_->SetChangeHandler([this] { Changed(); });
        }
        // Closed after success and failure alike: the line serves one caller, and nobody else is
        // left queued on the port.
        close(listener_);
        listener_ = -1;
        // Told last, so that a handler which looks at the line at once finds the new state and
        // WaitingForCaller already false.
        Changed();
    }
    bool WaitingForCaller() const override { return listener_ >= 0; }
    bool Receive(ReceivedByte& byte) override { return line_ && line_->Receive(byte); }
    bool Transmit(uint8_t byte) override { return line_ && line_->Transmit(byte); }
    size_t TransmitRun(const uint8_t* bytes, size_t count) override {
        // Passed on as a run; the inherited version would feed the inner line byte by byte and
        // lose its bulk buffering.
        return line_ ? line_->TransmitRun(bytes, count) : 0;
    }
    ModemInputs Inputs() const override {
        if (line_) return line_->Inputs();
        // Before the caller is taken, carrier, CTS and DSR are shown on; after a failed accept all
        // inputs are off, which looks like a lost caller.
        return lost_ ? ModemInputs{} : ModemInputs{.Dcd = true, .Cts = true, .Dsr = true};
    }
    void SetOutputs(bool dtr, bool rts) override {
        dtr_ = dtr;
        rts_ = rts;
        if (line_) line_->SetOutputs(dtr, rts);
    }
    void SetBreak(bool on) override {
        if (line_) line_->SetBreak(on);
    }
    void Pump(PumpKind kind) override {
        if (line_) line_->Pump(kind);
    }
    // The listener is not offered here: a caller who connects wakes nothing and waits until Open
    // takes the connection.
    int WakeFd() const override { return line_ ? line_->WakeFd() : -1; }
    int OutputWaitFd() const override { return line_ ? line_->OutputWaitFd() : -1; }
    int PollMilliseconds() const override { return line_ ? line_->PollMilliseconds() : -1; }
    size_t InputWaiting() const override { return line_ ? line_->InputWaiting() : 0; }

  private:
    LineSetting setting_;
    int listener_;
    std::unique_ptr<HostLine> line_;
    bool lost_ = false;
    bool dtr_ = false, rts_ = false;
};

DescriptorKind KindOf(int fd) {
    switch (InheritedHandleKind(fd)) {
        case HostDescriptorKind::Socket:
            return DescriptorKind::Socket;
        case HostDescriptorKind::Terminal:
            return DescriptorKind::Terminal;
        default:
            return DescriptorKind::Stream;
    }
}

}  // namespace

std::unique_ptr<HostLine> OpenHostLine(const LineSetting& setting, std::string& error) {
    DescriptorLineOptions options;
    options.Telnet = setting.Telnet;
    options.OfferTelnet = setting.Telnet;
    switch (setting.Kind) {
        case LineKind::Tcp: {
            const int fd = Connect(setting, error);
            // Socket lines fill in their own options, so those prepared above serve only the
            // descriptor, stdio and device cases.
            return fd < 0 ? nullptr : SocketLine(setting, fd);
        }
        case LineKind::Listen: {
            const int listener = Listen(setting, error);
            if (listener < 0) return nullptr;
            return std::make_unique<ListenLine>(setting, listener);
        }
        case LineKind::Fd:
            // Asked first, because KindOf would take a number with nothing open behind it for a
            // plain stream.
            if (InheritedHandleKind(setting.Fd) == HostDescriptorKind::NotOpen) {
                error = "descriptor " + std::to_string(setting.Fd) + " is not open";
                return nullptr;
            }
            options.ReadFd = options.WriteFd = setting.Fd;
            options.Kind = KindOf(setting.Fd);
            options.RawTerminal = options.Kind == DescriptorKind::Terminal;
            // The BBS may have negotiated on this connection already: answer, start nothing.
            options.OfferTelnet = false;
            if (options.Kind == DescriptorKind::Socket) SendAtOnce(setting.Fd);
            break;
        case LineKind::Stdio:
            options.ReadFd = STDIN_FILENO;
            options.WriteFd = STDOUT_FILENO;
            options.Kind = KindOf(STDIN_FILENO);
            options.RawTerminal = options.Kind == DescriptorKind::Terminal;
            break;
        case LineKind::Device: {
            // O_NONBLOCK keeps the open from waiting for carrier on a serial port, and O_NOCTTY
            // keeps the device from becoming the door's controlling terminal.
            const int fd = open(setting.Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                error = SystemError();
                return nullptr;
            }
            // A path may also name an ordinary file or another device, which opens without error
            // but has no terminal settings to change.
            if (!isatty(fd)) {
                close(fd);
                error = "not a terminal device";
                return nullptr;
            }
            options.ReadFd = options.WriteFd = fd;
            options.Kind = DescriptorKind::Terminal;
            options.RawTerminal = true;
            // The descriptor was opened here, so the line must close it; for an inherited one or
            // stdio this is not set.
            options.CloseAtEnd = true;
            break;
        }
    }
    return WithOptions(setting, options);
}
