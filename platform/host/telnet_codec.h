#pragma once
// TELNET on a host line, through libtelnet: the caller's bytes with the protocol taken out
// (negotiations answered and consumed, CR NUL and CR LF received as CR), the door's bytes
// with IAC doubled. As the server side we offer to echo, to suppress go-ahead and binary
// mode both ways. Compression (MCCP) is never offered, and a caller's compression start is
// taken out before libtelnet could begin inflating what follows.
#include "platform/machine_side.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct telnet_t;
union telnet_event_t;

class TelnetCodec {
  public:
    // Where the codec's output goes: bytes for the host, and data for the device.
    class Endpoint {
      public:
        virtual void TelnetToHost(const char* bytes, size_t size) = 0;
        virtual void TelnetToDevice(const char* bytes, size_t size) = 0;

      protected:
        ~Endpoint() = default;
    };

    explicit TelnetCodec(Endpoint& endpoint);
    ~TelnetCodec();
    TelnetCodec(const TelnetCodec&) = delete;
    TelnetCodec& operator=(const TelnetCodec&) = delete;

    // Starts our side of the negotiation. Not on a connection a BBS has negotiated already.
    void Offer();
    // Bytes from the host.
    void Receive(const char* bytes, size_t size);
    // Data for the host.
    void Send(const char* bytes, size_t size);
    void SendBreak();

  private:
    // Where the caller's stream is, as far as telling subnegotiations from the rest needs.
    enum class Stream { Data, Iac, Option, Sub, SubIac };

    static void Event(telnet_t* telnet, telnet_event_t* event, void* self);
    void Data(const char* bytes, size_t size);
    // Appends to `kept` what of `bytes` libtelnet may see: everything but subnegotiations.
    void DropSubnegotiations(const char* bytes, size_t size, std::string& kept);

    Endpoint& endpoint_;
    telnet_t* telnet_ = nullptr;
    bool afterCr_ = false;  // the last data byte was CR: a NUL or LF after it is dropped
    Stream stream_ = Stream::Data;
};
