#include "console/Telnet.h"

#include "config/GlobalParams.h"

namespace Corvane {
namespace Console {

namespace {

long GlobalInteger(const char* set_name, const char* key)
{
    ParamSet* set = GetGlobalParams().FindSet(set_name);
    return set ? set->GetInteger(key) : 0;
}

}  // namespace

Telnet::Telnet(Server* server, LoginCheck check)
    : LoginSession(server, check), m_receive(kData), m_verb(0)
{
    SetName("telnet");
}

bool Telnet::NegotiateBinary()
{
    long mode = GlobalInteger("TELNET", "telnet_negotiation_mode");
    return mode == 1 || (mode != 2 && GlobalInteger("MOBILE", "is_mobile") == 0);
}

bool Telnet::Start()
{
    ResetStates();
    m_receive = kData;

    SendCommand(kWONT, kOptLinemode);
    SendCommand(kDONT, kOptLinemode);
    SendCommand(kWILL, kOptEcho);
    SendCommand(kDONT, kOptEcho);
    SendCommand(kWILL, kOptSGA);
    SendCommand(kDO, kOptSGA);
    if (NegotiateBinary()) {
        SendCommand(kWILL, kOptBinary);
        SendCommand(kDO, kOptBinary);
    }
    SetState(&GetLogin());
    return true;
}

void Telnet::SendCommand(uint8_t command, uint8_t option)
{
    const char bytes[3] = {static_cast<char>(kIAC), static_cast<char>(command),
                           static_cast<char>(option)};
    write(bytes, 3);
}

int Telnet::Input(const char* data, int len)
{
    for (int i = 0; i < len; ++i)
        InputByte(static_cast<uint8_t>(data[i]));
    return len < 0 ? 0 : len;
}

void Telnet::InputByte(uint8_t c)
{
    switch (m_receive) {
    case kData:
        if (c == kIAC) {
            m_receive = kCommand;
        } else {
            char byte = static_cast<char>(c);
            Session::Input(&byte, 1);
        }
        return;

    case kCommand:
        if (c == kIAC) {
            m_receive = kData;
            char byte = static_cast<char>(c);
            Session::Input(&byte, 1);
        } else if (c == kSB) {
            m_receive = kSub;
        } else if (c >= kSE && c <= kGA) {
            m_receive = kData;  // a two-byte command: nothing follows it
        } else {
            m_verb = c;  // WILL, WONT, DO, DONT; an unknown byte takes one more too
            m_receive = kOption;
        }
        return;

    case kOption:
        m_receive = kData;
        Answer(m_verb, c);
        return;

    case kSub:
        if (c == kIAC)
            m_receive = kSubCommand;
        return;

    case kSubCommand:
        m_receive = c == kSE ? kData : kSub;
        return;
    }
}

void Telnet::Answer(uint8_t command, uint8_t option)
{
    switch (command) {
    case kWILL:
        if (option != kOptBinary && option != kOptSGA)
            SendCommand(kDONT, option);
        break;
    case kDO:
        if (option == kOptBinary || option == kOptEcho || option == kOptSGA)
            SendCommand(kWILL, option);
        else
            SendCommand(kWONT, option);
        break;
    default:
        break;
    }
}

}  // namespace Console
}  // namespace Corvane
