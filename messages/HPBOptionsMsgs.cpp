#include "messages/HPBOptionsMsgs.h"

#include <cstring>

#include "config/PVDID.h"

HPBOptionsDataMsg::HPBOptionsDataMsg() : HPBOptionsDataMsg(0, 0, 0, Corvane::string()) {}

HPBOptionsDataMsg::HPBOptionsDataMsg(int32_t operation, int32_t number, int32_t remote_id,
                                     const Corvane::string& text)
    : MessageTimeStamp(kType, kVersion), m_operation(operation), m_number(number),
      m_remote_id(remote_id), m_text(text)
{}

HPBOptionsDataMsg::HPBOptionsDataMsg(const void* body, uint32_t length) : HPBOptionsDataMsg()
{
    Decode(body, length);
}

HPBOptionsDataMsg::~HPBOptionsDataMsg() {}

bool HPBOptionsDataMsg::XdrProc(CXDR* xdr)
{
    return MessageTimeStamp::XdrProc(xdr) && xdr->XdrInt(&m_operation) && xdr->XdrInt(&m_number) &&
           xdr->XdrInt(&m_remote_id) && xdr->XdrString(&m_text);
}

bool HPBOptionsDataMsg::operator==(const HPBOptionsDataMsg& other) const
{
    return MessageTimeStamp::operator==(other) && m_operation == other.m_operation &&
           m_number == other.m_number && m_remote_id == other.m_remote_id &&
           strcmp(m_text.Text(), other.m_text.Text()) == 0;
}

HPBOptionsRspMsg::HPBOptionsRspMsg(int32_t status) : Message(kType, kVersion), m_status(status) {}

HPBOptionsRspMsg::HPBOptionsRspMsg(const void* body, uint32_t length) : HPBOptionsRspMsg()
{
    Decode(body, length);
}

bool HPBOptionsRspMsg::XdrProc(CXDR* xdr)
{
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_status);
}

namespace Corvane {

namespace {

// What an operation's text shows besides its name.
enum Shows { kName, kNetwork, kRemote, kVlan };

struct OperationText {
    const char* name;
    Shows shows;
};

// By operation type, from 0.
const OperationText kOperations[] = {
    {"MOD_GLOBAL", kName},         {"ADD_NETWORK", kNetwork},   {"MOD_NETWORK", kNetwork},
    {"DEL_NETWORK", kNetwork},     {"ADD_REMOTE", kRemote},     {"MOD_REMOTE", kRemote},
    {"DEL_REMOTE", kRemote},       {"MOD_SYSTEM", kName},       {"MOD_CONFIG", kName},
    {"ADD_BLADE", kName},          {"DEL_BLADE", kName},        {"MOD_HEARTBEAT", kName},
    {"TYPE_DOESNT_MATTER", kName}, {"ADD_VLAN", kVlan},         {"MOD_VLAN", kVlan},
    {"DEL_VLAN", kVlan},           {"MOD_GLOBAL_SMALL", kName}, {"UNDEFINED", kName},
    {"CONFIRM_CONFIG", kName},
};

const char* const kStatuses[] = {
    "OK",
    "HPB_LOAD_FAIL",
    "NET_ALREADY_EXIST",
    "NET_NOT_FOUND",
    "SYNC_ERROR",
    "REMOTE_ALREADY_EXIST",
    "REMOTE_NOT_FOUND",
    "HPB_WRITE_FILE_FAIL",
    "BLADE_CFG_LOAD_FAIL",
    "ADD_BLADE_FAIL",
    "SAME_OPTION_RCV",
    "VLAN_NOT_FOUND",
    "VLAN_ALREADY_EXIST",
};

}  // namespace

string HPBOptionTypeText(int32_t operation, int32_t number, int32_t remote_id)
{
    const int32_t count = static_cast<int32_t>(sizeof kOperations / sizeof kOperations[0]);
    if (operation < 0 || operation >= count)
        return string::Format("UNKNOWN type %d", operation);
    const OperationText& op = kOperations[operation];
    switch (op.shows) {
    case kNetwork:
        return string::Format("%s net %d", op.name, number);
    case kVlan:
        return string::Format("%s vlan %d", op.name, number);
    case kRemote: {
        string remote;
        PVDID(static_cast<uint32_t>(remote_id)).toString(remote);
        return string::Format("%s net %d remote %s", op.name, number, remote.Text());
    }
    case kName:
        break;
    }
    return string(op.name);
}

string HPBOptionStatusText(int32_t status)
{
    const int32_t count = static_cast<int32_t>(sizeof kStatuses / sizeof kStatuses[0]);
    if (status < 0 || status >= count)
        return string("UNKNOWN status");
    return string(kStatuses[status]);
}

}  // namespace Corvane
