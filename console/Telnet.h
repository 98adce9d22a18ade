// Console::Telnet: the conversation side of a telnet console session, a LoginSession (the
// login, the shell and the final state) that speaks the server side of a minimal telnet
// protocol: on start it asks the client to leave echo and line editing to the server
// (character-at-a-time mode), and it answers the client's option requests:
//   WILL opt  ->  DONT opt, unless opt is BINARY or SGA (no answer)
//   DO opt    ->  WILL opt for BINARY, ECHO and SGA; WONT opt for every other option
//   WONT, DONT, subnegotiations and two-byte commands (NOP, AYT, GA...) get no answer.
// IAC IAC is the data byte 255. A two-byte command (IAC and a command byte from 240 to 249)
// ends after its second byte; WILL, WONT, DO and DONT take one option byte. A
// subnegotiation runs from IAC SB to IAC SE, however long, and none of it reaches the line
// editor: none of the options we accept has one, so its payload is discarded as it comes
// (nothing of it is kept). IAC IAC inside it is a payload byte; any other IAC pair inside
// it is skipped.
#pragma once

#include <cstdint>

#include "console/LoginSession.h"

namespace Corvane {
namespace Console {

class Telnet : public LoginSession {
public:
    // Telnet command and option bytes.
    enum : uint8_t {
        kSE = 240,
        kNOP = 241,
        kGA = 249,
        kSB = 250,
        kWILL = 251,
        kWONT = 252,
        kDO = 253,
        kDONT = 254,
        kIAC = 255,
    };
    enum : uint8_t { kOptBinary = 0, kOptEcho = 1, kOptSGA = 3, kOptLinemode = 34 };

    // Name "telnet". A null check is DefaultLoginCheck.
    Telnet(Server* server, LoginCheck check);

    // Resets the three states, sends the negotiation (WONT and DONT LINEMODE, WILL and DONT
    // ECHO, WILL and DO SGA, then WILL and DO BINARY when the TELNET and MOBILE parameters
    // ask for it) and makes the login current ("Username: ").
    bool Start() override;
    // The telnet receive machine, byte by byte; data bytes go on to Session::Input.
    // Returns len.
    int Input(const char* data, int len) override;
    // IAC, command, option through write.
    virtual void SendCommand(uint8_t command, uint8_t option);

    // Whether BINARY is negotiated at start: TELNET telnet_negotiation_mode 1, or a mode
    // other than 2 on a unit that is not mobile (MOBILE is_mobile 0).
    static bool NegotiateBinary();

private:
    enum Receive { kData, kCommand, kOption, kSub, kSubCommand };

    void InputByte(uint8_t c);
    void Answer(uint8_t command, uint8_t option);

    Receive m_receive;
    uint8_t m_verb;  // WILL, WONT, DO or DONT waiting for its option
};

}  // namespace Console
}  // namespace Corvane
