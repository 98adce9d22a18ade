/*
 * Turns one option group into a checked set of packet attributes and stamps that set on buffers.
 * Reload fills the record key by key and stops at the first bad value; Apply then writes the
 * record into the buffer's fields and, when a TOS mark is set, into the IPv4 header behind the
 * link prefix. ApplyNone gives a buffer neutral values without needing a record. The hit count
 * lives beside the attributes: Reload clears it and ToString prints it.
 */
#include "qos/classifier/ServiceLevel.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "config/Options.h"
#include "messages/MssgBuf.h"
#include "runtime/PacketHeader.h"
#include "runtime/Print.h"

namespace Corvane {

namespace {

constexpr int kErrorLevel = 2;
constexpr int kTraceLevel = 5;
constexpr uint16_t kFastPathFirst = 0xFFE0;
constexpr uint16_t kFastPathLast = 0xFFEF;
constexpr uint32_t kFlagsOfLevel =
    MssgBuf::kFlagStarOnly | MssgBuf::kFlagAccelerate | MssgBuf::kFlagWakeUp;

// "0x" and hexadecimal digits; any other text is 0.
uint16_t ParseFastPathAddress(const char* text)
{
    if (text[0] != '0' || text[1] != 'x')
        return 0;
    const char* digits = text + 2;
    // strtoul would itself skip blanks and accept a sign, so text such as "0x-1" has to be turned
    // away before the call.
    if (!isxdigit(static_cast<unsigned char>(*digits)))
        return 0;
    return static_cast<uint16_t>(strtoul(digits, nullptr, 16));
}

const char* YesNo(bool on)
{
    return on ? "YES" : "NO";
}

}  // namespace

ServiceLevel::~ServiceLevel() = default;

bool ServiceLevel::Reload(const Group* group)
{
    // Cleared before the checks, so a failed reload loses the count too. Fields are stored as they
    // are read: after false, those ahead of the bad value are already new.
    m_hits = 0;
    if (!group) {
        PrintLevel(kErrorLevel, "ServiceLevel::Reload(), options group is null!\n");
        return false;
    }
    if (!GetOptionInt(group, "service_level_id", &m_service_id, 0)) {
        PrintLevel(kErrorLevel, "ServiceLevel::Reload(), service_level_id missing!\n");
        return false;
    }
    // The id indexes a ServiceLevelArray, so 31 is the highest accepted and 32 is refused.
    if (m_service_id < 0 || m_service_id >= kLevels) {
        PrintLevel(kErrorLevel, "ServiceLevel::Reload(), invalid service_level_id = %d\n",
                   m_service_id);
        return false;
    }
    int vrid = 0;
    GetOptionInt(group, "virtual_remote_id", &vrid, 0);
    if (vrid < 0) {
        PrintLevel(kErrorLevel, "ServiceLevel::Reload(), invalid virtual_remote_id \"%d\"\n", vrid);
        return false;
    }
    m_vrid = static_cast<uint16_t>(vrid);
    m_name = string(GetOptionString(group, "name", "Default"));
    int value = 0;
    GetOptionInt(group, "accelerate", &value, 1);
    m_accelerate = value > 0;
    GetOptionInt(group, "carrier_id", &m_carrier_id, 0);
    if (m_carrier_id < 0) {
        PrintLevel(kErrorLevel, "ServiceLevel::Reload(), invalid carrier_id\"%d\"\n", m_carrier_id);
        return false;
    }
    // Needs m_carrier_id from above: without the key, carrier 0 means star only and carrier 5 does
    // not. An explicit star_only wins over the carrier.
    if (group->FindKey("star_only")) {
        GetOptionInt(group, "star_only", &value, 0);
        m_star_only = value > 0;
    } else {
        m_star_only = m_carrier_id == 0;
    }
    // Kept apart from the value so that a mark of 0 differs from having no mark.
    m_has_tos_mark = group->FindKey("TOS_MARK") != nullptr;
    if (m_has_tos_mark) {
        GetOptionInt(group, "TOS_MARK", &value, 0);
        m_tos_mark = static_cast<uint8_t>(value);
    }
    GetOptionInt(group, "trigger_wakeup", &value, 0);
    m_trigger_wakeup = value > 0;
    const char* fast_path = GetOptionString(group, "fast_path_address", "0");
    m_fast_path_address = strcmp(fast_path, "0") == 0 ? 0 : ParseFastPathAddress(fast_path);
    // 0 stands for no fast path and skips the range check. "0xffe5" passes; "0x10" gives 16 and
    // fails the reload.
    if (m_fast_path_address != 0 &&
        (m_fast_path_address < kFastPathFirst || m_fast_path_address > kFastPathLast)) {
        PrintLevel(kTraceLevel,
                   "SERviceLevel reload: m_name=%s, m_service_id=%0x,fast_path_address=%0x out of "
                   "range(0xFFE0,0xFFEF) return false\n",
                   m_name.Text(), m_service_id, m_fast_path_address);
        return false;
    }
    PrintLevel(kTraceLevel,
               "SERviceLevel reload: m_name=%s, m_service_id=%d,fast_path_address=%0x\n",
               m_name.Text(), m_service_id, m_fast_path_address);
    return true;
}

void ServiceLevel::Apply(MssgBuf* buf) const
{
    buf->m_vrid = m_vrid;
    // Cleared first because the lines below only set bits; a flag from an earlier classification
    // would otherwise stay.
    buf->m_flags &= ~kFlagsOfLevel;
    if (m_star_only)
        buf->m_flags |= MssgBuf::kFlagStarOnly;
    if (m_accelerate)
        buf->m_flags |= MssgBuf::kFlagAccelerate;
    if (m_trigger_wakeup)
        buf->m_flags |= MssgBuf::kFlagWakeUp;
    if (m_star_only)
        buf->m_dist_key = 0;
    buf->m_key = static_cast<uint32_t>(m_service_id);
    // At least 20 bytes must follow the link prefix before the version and header length are read.
    if (m_has_tos_mark && buf->m_length >= MssgBuf::kLinkPrefix + 20) {
        uint8_t* ip = buf->Data() + MssgBuf::kLinkPrefix;
        // The low four bits count 32-bit words: 0x45 gives 20 bytes, 0x4F gives 60, which the
        // buffer must then hold, and 0x44 gives 16 and is left alone. The checksum covers the TOS
        // byte, so it is recomputed after the write.
        const uint32_t header = (ip[0] & 0x0Fu) * 4u;
        if ((ip[0] >> 4) == 4 && header >= 20 && MssgBuf::kLinkPrefix + header <= buf->m_length) {
            ip[1] = m_tos_mark;
            SetIpv4HeaderChecksum(ip);
        }
    }
    buf->m_next_hop = m_fast_path_address;
    // Points into the same buffer, so the reference is valid just as long as the buffer is.
    buf->m_next_hop_ref = &buf->m_next_hop;
}

void ServiceLevel::ApplyNone(MssgBuf* buf)
{
    buf->m_vrid = 0;
    buf->m_key = 0;
    // Unlike Apply, this leaves m_dist_key and the packet's bytes as they are.
    buf->m_flags &= ~kFlagsOfLevel;
    buf->m_next_hop = 0;
    buf->m_next_hop_ref = &buf->m_next_hop;
}

string ServiceLevel::ToString() const
{
    string text = string::Format("\tService Level: %s\n", m_name.Text());
    text.AppendFormat("\t\toverall number of hits: %d\n", m_hits);
    text.AppendFormat("\t\tservice level id: %d\n", m_service_id);
    text.AppendFormat("\t\tcarrier id: %4d  vr_id: %4d\n", m_carrier_id, m_vrid);
    text.AppendFormat("\t\tstar only: %4s  Accelerate: %4s\r\n", YesNo(m_star_only),
                      YesNo(m_accelerate));
    return text;
}

}  // namespace Corvane
