#include "messages/MessageCatalogue.h"

#include <algorithm>
#include <cstring>

#include "messages/ConfigQueryMsgs.h"
#include "messages/DiagnosticMsg.h"
#include "messages/DownloadPackageMsg.h"
#include "messages/EthernetStatsMsgs.h"
#include "messages/EventMsg.h"
#include "messages/ExceptionRecordMsgs.h"
#include "messages/FctRcsMsg.h"
#include "messages/HubCommandMsgs.h"
#include "messages/IGrpTimePlanMsg_9_0.h"
#include "messages/SctRcsMsg.h"
#include "messages/TctRcsMsg.h"
#include "messages/TransmitControlMsgs.h"
#include "messages/GeoLocationMsg.h"
#include "messages/HPBOptionsMsgs.h"
#include "messages/LegacyDownloadMsgs.h"
#include "messages/ModemControlMsgs.h"
#include "messages/ModemParamsMsg.h"
#include "messages/NmsKeepAliveStatsMsg.h"
#include "messages/OduControlMsgs.h"
#include "messages/OptionsDataMsg.h"
#include "messages/RemoteExternalDeviceRsp.h"
#include "messages/SorvikVersionsMsgs.h"
#include "messages/SystemTrayRspMsg.h"
#include "messages/ApplicationVersionRequest.h"
#include "messages/DVBS2_RemoteACMStatsMsg.h"
#include "messages/DebugDestRequestMsg.h"
#include "messages/ModulateCarrierMsg.h"
#include "messages/NmsInfoRequestDataMsg.h"
#include "messages/NmsInfoRequestQueryMsg.h"
#include "messages/NmsKeepAliveReqMsg.h"
#include "messages/NmsNRDMeshDebugRequestMsg.h"
#include "messages/NmsNRDRemoteStatusMsg.h"
#include "messages/NotificationMgmtMsg.h"
#include "messages/OfflineReqMsg.h"
#include "messages/PointingMsg.h"
#include "messages/RoleChangeReqMsg.h"
#include "messages/ServiceActionRequest.h"
#include "messages/ServiceLevelStatsMsg.h"
#include "messages/TCPConnectionKeepAliveMsg.h"
#include "messages/PasswordChallengeReqMsg.h"
#include "messages/PasswordChallengeRspMsg.h"
#include "messages/SecureStatusMsg.h"
#include "messages/ArpUpdateMsg.h"
#include "messages/DVBS2_HLCTunnelStatsMsg.h"
#include "messages/HubBroadcastMsgs.h"
#include "messages/IpStatMsgs.h"
#include "messages/LinkMaintenanceMsg.h"
#include "messages/LinkMaintenanceMsg_14_0.h"
#include "messages/NmsQueryHPBMsgs.h"
#include "messages/NmsQueryMcastBladeMsgs.h"
#include "messages/OOB_InfoMsg.h"
#include "messages/OTAStatMsgs.h"

namespace Corvane {

namespace {

template <typename... T>
constexpr uint16_t V(T... versions)
{
    return static_cast<uint16_t>(((1u << versions) | ...));
}

constexpr auto kBothWays = MessageDirection::kBothWays;
constexpr auto kNmsToUnit = MessageDirection::kNmsToUnit;
constexpr auto kUnitToNms = MessageDirection::kUnitToNms;
constexpr auto kHubToUnit = MessageDirection::kHubToUnit;
constexpr auto kUnitToHub = MessageDirection::kUnitToHub;
constexpr auto kUnitToLan = MessageDirection::kUnitToLan;
constexpr auto kNotUsed = MessageDirection::kNotUsed;

constexpr int32_t kNoAnswer = CatalogueEntry::kNoAnswer;
constexpr uint32_t kNoHeader = CatalogueEntry::kNoHeader;
constexpr uint32_t kSenderChosenType = CatalogueEntry::kSenderChosenType;
constexpr uint32_t kAcceptedIgnored = CatalogueEntry::kAcceptedIgnored;
constexpr uint32_t kExternal = CatalogueEntry::kExternal;
constexpr uint32_t kAlternate = CatalogueEntry::kAlternate;

// type, versions, class, direction, answer type, flags, operations
const CatalogueEntry kTable[] = {
    {0, V(0), "Corvane::CompressedOptionsDataMsg", kBothWays, kNoAnswer, kNoHeader | kExternal,
     kNotBuilt},
    {1, V(0), "ModemParamsMsg", kBothWays, kNoAnswer, kAcceptedIgnored,
     MessageOpsOf<::ModemParamsMsg>()},
    {2, V(0), "ModemStatusReqMsg", kNmsToUnit, 1, 0, MessageOpsOf<::ModemStatusReqMsg>()},
    {3, V(0), "ModemEnableTxMsg", kNmsToUnit, kNoAnswer, 0, MessageOpsOf<::ModemEnableTxMsg>()},
    {4, V(0), "ModemDisableTxMsg", kNmsToUnit, kNoAnswer, 0, MessageOpsOf<::ModemDisableTxMsg>()},
    {5, V(0), "ModemEnableRxMsg", kNmsToUnit, 17, 0, MessageOpsOf<::ModemEnableRxMsg>()},
    {6, V(0), "ModemDisableRxMsg", kNmsToUnit, 18, 0, MessageOpsOf<::ModemDisableRxMsg>()},
    {7, V(0), "ModemResetMsg", kNmsToUnit, kNoAnswer, 0, MessageOpsOf<::ModemResetMsg>()},
    {11, V(0), "ModemTxFreqMsg", kNotUsed, kNoAnswer, 0, MessageOpsOf<::ModemTxFreqMsg>()},
    {12, V(0), "OduParamsMsg", kNotUsed, kNoAnswer, 0, MessageOpsOf<::OduParamsMsg>()},
    {13, V(0), "PasswordChallengeReqMsg", kUnitToNms, kNoAnswer, 0,
     MessageOpsOf<PasswordChallengeReqMsg>()},
    {14, V(0), "PasswordChallengeRspMsg", kNmsToUnit, kNoAnswer, 0,
     MessageOpsOf<PasswordChallengeRspMsg>()},
    {16, V(0), "SecureStatusMsg", kUnitToNms, kNoAnswer, 0, MessageOpsOf<SecureStatusMsg>()},
    {17, V(0), "ModemEnableRxRspMsg", kUnitToNms, kNoAnswer, 0,
     MessageOpsOf<::ModemEnableRxRspMsg>()},
    {18, V(0), "ModemDisableRxRspMsg", kUnitToNms, kNoAnswer, 0,
     MessageOpsOf<::ModemDisableRxRspMsg>()},
    {20, V(0), "DownloadReqMsg", kNotUsed, kNoAnswer, 0, MessageOpsOf<::DownloadReqMsg>()},
    {21, V(0), "DownloadRspMsg", kNotUsed, kNoAnswer, 0, MessageOpsOf<::DownloadRspMsg>()},
    {22, V(0), "DownloadDataMsg", kNotUsed, kNoAnswer, 0, MessageOpsOf<::DownloadDataMsg>()},
    {23, V(0), "VersionReqMsg", kNotUsed, kNoAnswer, 0, MessageOpsOf<::VersionReqMsg>()},
    {24, V(0), "VersionRspMsg", kNotUsed, kNoAnswer, 0, MessageOpsOf<::VersionRspMsg>()},
    {25, V(1), "OptionsDataMsg", kBothWays, 26, 0, MessageOpsOf<::OptionsDataMsg>()},
    {26, V(0), "OptionsDownloadRspMsg", kUnitToNms, kNoAnswer, 0,
     MessageOpsOf<::OptionsDownloadRspMsg>()},
    {27, V(0), "OptionsUploadReqMsg", kNmsToUnit, 25, 0, MessageOpsOf<::OptionsUploadReqMsg>()},
    {28, V(0), "DownloadPackageMsg", kNmsToUnit, kNoAnswer, 0,
     MessageOpsOf<::DownloadPackageMsg>()},
    {30, V(0), "EventMsg", kUnitToNms, kNoAnswer, 0, MessageOpsOf<::EventMsg>()},
    {31, V(0), "EventSettingsMsg", kNotUsed, kNoAnswer, 0, MessageOpsOf<::EventSettingsMsg>()},
    {40, V(0), "EthernetStatsReqMsg", kNotUsed, kNoAnswer, 0,
     MessageOpsOf<::EthernetStatsReqMsg>()},
    {41, V(0), "EthernetStatsRspMsg", kNotUsed, kNoAnswer, 0,
     MessageOpsOf<::EthernetStatsRspMsg>()},
    {42, V(0), "ResetEthernetStatsReqMsg", kNmsToUnit, 114, 0,
     MessageOpsOf<::ResetEthernetStatsReqMsg>()},
    {53, V(0), "TimestampMsg", kNotUsed, kNoAnswer, kExternal, kNotBuilt},
    {54, V(0), "DebugDestRequestMsg", kNmsToUnit, kNoAnswer, kAcceptedIgnored,
     MessageOpsOf<::DebugDestRequestMsg>()},
    {60, V(0), "IPConfigReqMsg", kNotUsed, kNoAnswer, 0, MessageOpsOf<::IPConfigReqMsg>()},
    {61, V(0), "IPConfigMsg", kNotUsed, kNoAnswer, 0, MessageOpsOf<::IPConfigMsg>()},
    {62, V(0), "BoardConfigReqMsg", kNotUsed, kNoAnswer, 0, MessageOpsOf<::BoardConfigReqMsg>()},
    {63, V(0), "BoardConfigRspMsg", kNotUsed, kNoAnswer, 0, MessageOpsOf<::BoardConfigRspMsg>()},
    {64, V(0), "OOB_InfoMsg", kHubToUnit, kNoAnswer, 0, MessageOpsOf<::OOB_InfoMsg>()},
    {65, V(0), "OfflineReqMsg", kNmsToUnit, 66, 0, MessageOpsOf<::OfflineReqMsg>()},
    {66, V(0), "OfflineRspMsg", kUnitToNms, kNoAnswer, 0, MessageOpsOf<::OfflineRspMsg>()},
    {67, V(0), "GeoLocationMsg", kNmsToUnit, 68, 0, MessageOpsOf<::GeoLocationMsg>()},
    {68, V(0), "GeoLocationRspMsg", kUnitToNms, kNoAnswer, 0, MessageOpsOf<::GeoLocationRspMsg>()},
    {69, V(0), "Corvane::OOB_GeoLocationMsg", kHubToUnit, kNoAnswer, 0,
     MessageOpsOf<OOB_GeoLocationMsg>()},
    {74, V(0), "SystemTrayReqMsg", kNotUsed, kNoAnswer, 0, MessageOpsOf<::SystemTrayReqMsg>()},
    {75, V(0, 1), "SystemTrayRspMsg", kUnitToLan, kNoAnswer, 0, MessageOpsOf<::SystemTrayRspMsg>()},
    {76, V(0), "ResetSystemTrayReqMsg", kNotUsed, kNoAnswer, 0,
     MessageOpsOf<::ResetSystemTrayReqMsg>()},
    {77, V(0), "ExceptionRecordReqMsg", kNotUsed, kNoAnswer, 0,
     MessageOpsOf<::ExceptionRecordReqMsg>()},
    {78, V(0), "ExceptionRecordRspMsg", kNotUsed, kNoAnswer, 0,
     MessageOpsOf<::ExceptionRecordRspMsg>()},
    {90, V(0), "PVRoutingTableReqMsg", kNotUsed, kNoAnswer, 0,
     MessageOpsOf<::PVRoutingTableReqMsg>()},
    {91, V(0), "PVRoutingTableMsg", kNotUsed, kNoAnswer, 0, MessageOpsOf<::PVRoutingTableMsg>()},
    {92, V(0), "NmsKeepAliveReqMsg", kNotUsed, kNoAnswer, 0, MessageOpsOf<::NmsKeepAliveReqMsg>()},
    {101, V(0), "NmsOptionsReqMsg", kNotUsed, kNoAnswer, 0, MessageOpsOf<::NmsOptionsReqMsg>()},
    {109, V(0), "NmsKeepAliveStatsMsg", kNotUsed, kNoAnswer, 0,
     MessageOpsOf<::NmsKeepAliveStatsMsg>()},
    {110, V(0, 1, 2, 3), "NmsNRDRemoteStatusMsg", kUnitToNms, kNoAnswer, 0,
     MessageOpsOf<::NmsNRDRemoteStatusMsg>()},
    {111, V(0), "HPBOptionsDataMsg", kNotUsed, kNoAnswer, 0, MessageOpsOf<::HPBOptionsDataMsg>()},
    {112, V(0), "HPBOptionsRspMsg", kNotUsed, kNoAnswer, 0, MessageOpsOf<::HPBOptionsRspMsg>()},
    {113, V(0), "NmsInfoRequestDataMsg", kNmsToUnit, 114, 0,
     MessageOpsOf<::NmsInfoRequestDataMsg>()},
    {114, V(0), "NmsInfoRequestRspMsg", kUnitToNms, kNoAnswer, 0,
     MessageOpsOf<::NmsInfoRequestRspMsg>()},
    {115, V(0), "NmsQueryHPBMsg", kNotUsed, kNoAnswer, 0, MessageOpsOf<::NmsQueryHPBMsg>()},
    {116, V(0), "NmsQueryHPBRspMsg", kNotUsed, kNoAnswer, 0, MessageOpsOf<::NmsQueryHPBRspMsg>()},
    {117, V(0), "NmsInfoRequestQueryMsg", kNmsToUnit, 118, 0,
     MessageOpsOf<::NmsInfoRequestQueryMsg>()},
    {118, V(0), "NmsInfoRequestQueryRspMsg", kUnitToNms, kNoAnswer, 0,
     MessageOpsOf<::NmsInfoRequestQueryRspMsg>()},
    {119, V(0), "NmsNRDMeshDebugRequestMsg", kNmsToUnit, 120, 0,
     MessageOpsOf<::NmsNRDMeshDebugRequestMsg>()},
    {120, V(0), "NmsNRDMeshDebugRspMsg", kUnitToNms, kNoAnswer, 0,
     MessageOpsOf<::NmsNRDMeshDebugRspMsg>()},
    {121, V(0), "NmsNRDMeshDebugStatsMsg", kUnitToNms, kNoAnswer, 0,
     MessageOpsOf<::NmsNRDMeshDebugStatsMsg>()},
    {125, V(0), "Corvane::ServiceLevelStatsMsg", kUnitToNms, kNoAnswer,
     CatalogueEntry::kDrainingEncoder, MessageOpsOf<ServiceLevelStatsMsg>()},
    {126, V(0), "RemoteExternalDeviceRsp", kNotUsed, kNoAnswer, kAlternate,
     MessageOpsOf<::RemoteExternalDeviceRsp>()},
    {126, V(0), "Corvane::RemoteExternalDeviceRsp", kUnitToNms, kNoAnswer, 0,
     MessageOpsOf<Corvane::RemoteExternalDeviceRsp>()},
    {151, V(0), "VariableResetRequestMsg", kNmsToUnit, kNoAnswer, 0,
     MessageOpsOf<::VariableResetRequestMsg>()},
    {152, V(0), "RoleChangeReqMsg", kNmsToUnit, 153, 0, MessageOpsOf<::RoleChangeReqMsg>()},
    {153, V(0), "RoleChangeRspMsg", kUnitToNms, kNoAnswer, 0, MessageOpsOf<::RoleChangeRspMsg>()},
    {158, V(0), "Corvane::ServiceActionRequest", kNmsToUnit, 159, 0,
     MessageOpsOf<ServiceActionRequest>()},
    {159, V(0), "Corvane::ServiceActionResponse", kUnitToNms, kNoAnswer, 0,
     MessageOpsOf<ServiceActionResponse>()},
    {160, V(0), "SorvikVersionsRequest", kNmsToUnit, 161, 0,
     MessageOpsOf<::SorvikVersionsRequest>()},
    {161, V(0), "SorvikVersionsResponse", kUnitToNms, kNoAnswer, 0,
     MessageOpsOf<::SorvikVersionsResponse>()},
    {170, V(0), "PointingMsg", kNmsToUnit, kNoAnswer, 0, MessageOpsOf<::PointingMsg>()},
    {171, V(0), "ContinuousWaveMsg", kNmsToUnit, 172, 0, MessageOpsOf<::ContinuousWaveMsg>()},
    {172, V(0), "ContinuousWaveRspMsg", kUnitToNms, kNoAnswer, 0,
     MessageOpsOf<::ContinuousWaveRspMsg>()},
    {173, V(0), "ModulateCarrierMsg", kNmsToUnit, 174, 0, MessageOpsOf<::ModulateCarrierMsg>()},
    {174, V(0), "ModulateCarrierRspMsg", kUnitToNms, kNoAnswer, 0,
     MessageOpsOf<::ModulateCarrierRspMsg>()},
    {176, V(0), "OduPowerRequestMsg", kNmsToUnit, 177, 0, MessageOpsOf<::OduPowerRequestMsg>()},
    {177, V(0), "OduPowerRspMsg", kUnitToNms, kNoAnswer, 0, MessageOpsOf<::OduPowerRspMsg>()},
    {178, V(0), "PointingRspMsg", kNotUsed, kNoAnswer, 0, MessageOpsOf<::PointingRspMsg>()},
    {179, V(0), "Odu10MRequestMsg", kNmsToUnit, 180, 0, MessageOpsOf<::Odu10MRequestMsg>()},
    {180, V(0), "Odu10MRspMsg", kUnitToNms, kNoAnswer, 0, MessageOpsOf<::Odu10MRspMsg>()},
    {183, V(0), "PowerOffsetSyncMsg", kHubToUnit, kNoAnswer, 0,
     MessageOpsOf<::PowerOffsetSyncMsg>()},
    {222, V(0), "IGrpTimePlanMsg_9_0", kHubToUnit, kNoAnswer, 0,
     MessageOpsOf<::IGrpTimePlanMsg_9_0>()},
    {252, V(0), "DiagnosticMsg", kUnitToNms, kNoAnswer, 0, MessageOpsOf<::DiagnosticMsg>()},
    {253, V(0), "HubOffsetMsg", kHubToUnit, kNoAnswer, 0, MessageOpsOf<::HubOffsetMsg>()},
    {254, V(0), "NetKeyMsg", kHubToUnit, kNoAnswer, kExternal, kNotBuilt},
    {272, V(0), "Corvane::SctRcsMsg", kHubToUnit, kNoAnswer, 0,
     MessageOps{&SctRcsMsg::MakeCatalogueInstance, &SameCatalogueMessage<SctRcsMsg>}},
    {273, V(0), "Corvane::FctRcsMsg", kHubToUnit, kNoAnswer, 0,
     MessageOps{&FctRcsMsg::MakeCatalogueInstance, &SameCatalogueMessage<FctRcsMsg>}},
    {274, V(0), "Corvane::TctRcsMsg", kHubToUnit, kNoAnswer, 0,
     MessageOps{&TctRcsMsg::MakeCatalogueInstance, &SameCatalogueMessage<TctRcsMsg>}},
    {276, V(0), "Corvane::LinkMaintenanceMsg", kNotUsed, kNoAnswer, kAlternate,
     MessageOpsOf<LinkMaintenanceMsg>()},
    {276, V(0), "Corvane::LinkMaintenanceMsg_14_0", kHubToUnit, kNoAnswer, 0,
     MessageOpsOf<LinkMaintenanceMsg_14_0>()},
    {302, V(0), "TxParamsRspMsg", kUnitToHub, kNoAnswer, 0, MessageOpsOf<::TxParamsRspMsg>()},
    {306, V(0), "TxODUMsg", kHubToUnit, kNoAnswer, 0, MessageOpsOf<::TxODUMsg>()},
    {307, V(0), "TxPowerMsg", kBothWays, kNoAnswer, 0, MessageOpsOf<::TxPowerMsg>()},
    {308, V(0), "TxFrequencyMsg", kNmsToUnit, 356, 0, MessageOpsOf<::TxFrequencyMsg>()},
    {309, V(0), "ResetMsg", kHubToUnit, kNoAnswer, 0, MessageOpsOf<::ResetMsg>()},
    {310, V(0), "ENCMsg", kHubToUnit, kNoAnswer, 0, MessageOpsOf<::ENCMsg>()},
    {311, V(0), "FlashDACMsg", kHubToUnit, kNoAnswer, 0, MessageOpsOf<::FlashDACMsg>()},
    {312, V(0), "RxODUMsg", kHubToUnit, kNoAnswer, 0, MessageOpsOf<::RxODUMsg>()},
    {355, V(1), "StopTxMsg", kHubToUnit, kNoAnswer, 0, MessageOpsOf<::StopTxMsg>()},
    {356, V(0), "TxFrequencyRspMsg", kUnitToNms, kNoAnswer, 0, MessageOpsOf<::TxFrequencyRspMsg>()},
    {358, V(1), "CrossPolTestMsg", kHubToUnit, kNoAnswer, 0, MessageOpsOf<::CrossPolTestMsg>()},
    {359, V(0), "PowerMgmtMsg", kHubToUnit, kNoAnswer, 0, MessageOpsOf<::PowerMgmtMsg>()},
    {360, V(0), "TimeplanSeqSyncMsg", kUnitToHub, kNoAnswer, 0,
     MessageOpsOf<::TimeplanSeqSyncMsg>()},
    {361, V(0), "TxSymbolRateMsg", kNmsToUnit, 362, 0, MessageOpsOf<::TxSymbolRateMsg>()},
    {362, V(0), "TxSymbolRateRspMsg", kUnitToNms, kNoAnswer, 0,
     MessageOpsOf<::TxSymbolRateRspMsg>()},
    {395, V(0), "NotificationsQryMsg", kNmsToUnit, 397, 0, MessageOpsOf<::NotificationsQryMsg>()},
    {396, V(0), "NotificationMgmtMsg", kNmsToUnit, 397, 0, MessageOpsOf<::NotificationMgmtMsg>()},
    {397, V(0), "NotificationsStatusRsp", kUnitToNms, kNoAnswer, 0,
     MessageOpsOf<::NotificationsStatusRsp>()},
    {401, V(0), "IpStatDataMsg", kNotUsed, kNoAnswer, 0, MessageOpsOf<::IpStatDataMsg>()},
    {402, V(0), "IpStatCollectMsg", kNotUsed, kNoAnswer, kSenderChosenType,
     MessageOpsOf<::IpStatCollectMsg>()},
    {403, V(0, 2, 3), "OTACastStatDataMsg", kNotUsed, kNoAnswer, 0,
     MessageOpsOf<::OTACastStatDataMsg>()},
    {404, V(0, 2), "OTAStatDataMsg", kNotUsed, kNoAnswer, 0, MessageOpsOf<::OTAStatDataMsg>()},
    {405, V(0), "OTAStatCollectMsg", kNotUsed, kNoAnswer, kSenderChosenType,
     MessageOpsOf<::OTAStatCollectMsg>()},
    {502, V(0), "NmsQueryMcastBladeReqMsg", kNotUsed, kNoAnswer, 0,
     MessageOpsOf<::NmsQueryMcastBladeReqMsg>()},
    {503, V(0), "NmsQueryMcastBladeRspMsg", kNotUsed, kNoAnswer, 0,
     MessageOpsOf<::NmsQueryMcastBladeRspMsg>()},
    {600, V(0), "ApplicationVersionRequest", kNmsToUnit, 601, 0,
     MessageOpsOf<::ApplicationVersionRequest>()},
    {601, V(0), "ApplicationVersionResponse", kUnitToNms, kNoAnswer, 0,
     MessageOpsOf<::ApplicationVersionResponse>()},
    {914, V(0), "Corvane::TreeOptionsMessage", kUnitToNms, kNoAnswer, kExternal, kNotBuilt},
    {914, V(0), "Corvane::XmlMssg", kNotUsed, kNoAnswer, kExternal | kAlternate, kNotBuilt},
    {915, V(0), "Corvane::InstalledPackageQueryMessage", kNmsToUnit, kNoAnswer, kExternal,
     kNotBuilt},
    {1000, V(0), "Corvane::ArpUpdateMsg", kHubToUnit, kNoAnswer, 0, MessageOpsOf<ArpUpdateMsg>()},
    {1100, V(0), "DVBS2_RemoteACMStatsMsg", kNotUsed, kNoAnswer, 0,
     MessageOpsOf<::DVBS2_RemoteACMStatsMsg>()},
    {1300, V(0), "DVBS2_HLCTunnelStatsMsg", kNotUsed, kNoAnswer, 0,
     MessageOpsOf<::DVBS2_HLCTunnelStatsMsg>()},
    {1351, V(0), "LineCardBrisolConfigMsg", kNmsToUnit, kNoAnswer, kAcceptedIgnored,
     MessageOpsOf<::LineCardBrisolConfigMsg>()},
    {9999, V(0), "TCPConnectionKeepAliveMsg", kBothWays, kNoAnswer, 0,
     MessageOpsOf<::TCPConnectionKeepAliveMsg>()},
    {65535, V(0), "PanicMsg", kHubToUnit, kNoAnswer, 0, MessageOpsOf<::PanicMsg>()},
};

constexpr size_t kRows = sizeof kTable / sizeof kTable[0];

// Operations bound at start-up for the external rows, by row index.
MessageOps s_bound[kRows];

const CatalogueEntry* FirstOfType(uint16_t type)
{
    const CatalogueEntry* row =
        std::lower_bound(kTable, kTable + kRows, type,
                         [](const CatalogueEntry& e, uint16_t t) { return e.type < t; });
    return (row != kTable + kRows && row->type == type) ? row : nullptr;
}

}  // namespace

const CatalogueEntry* MessageCatalogue::Begin()
{
    return kTable;
}
const CatalogueEntry* MessageCatalogue::End()
{
    return kTable + kRows;
}
size_t MessageCatalogue::Count()
{
    return kRows;
}

const CatalogueEntry* MessageCatalogue::Find(uint16_t type)
{
    for (const CatalogueEntry* row = FirstOfType(type); row && row != End() && row->type == type;
         ++row) {
        if (!row->Has(CatalogueEntry::kAlternate) && !row->Has(CatalogueEntry::kNoHeader))
            return row;
    }
    return nullptr;
}

const CatalogueEntry* MessageCatalogue::FindClass(const char* class_name)
{
    if (!class_name)
        return nullptr;
    for (const CatalogueEntry& row : kTable) {
        if (strcmp(row.class_name, class_name) == 0)
            return &row;
    }
    return nullptr;
}

MessageOps MessageCatalogue::OpsOf(const CatalogueEntry& entry)
{
    if (entry.Has(CatalogueEntry::kExternal)) {
        size_t index = static_cast<size_t>(&entry - kTable);
        return index < kRows ? s_bound[index] : kNotBuilt;
    }
    return entry.ops;
}

Message* MessageCatalogue::Make(const CatalogueEntry& entry)
{
    MessageOps ops = OpsOf(entry);
    return ops.make ? ops.make() : nullptr;
}

Message* MessageCatalogue::Make(uint16_t type)
{
    const CatalogueEntry* row = Find(type);
    return row ? Make(*row) : nullptr;
}

Message* MessageCatalogue::MakeClass(const char* class_name)
{
    const CatalogueEntry* row = FindClass(class_name);
    return row ? Make(*row) : nullptr;
}

int32_t MessageCatalogue::AnswerType(uint16_t type)
{
    const CatalogueEntry* row = Find(type);
    return row ? row->answer : CatalogueEntry::kNoAnswer;
}

bool MessageCatalogue::BindExternal(const char* class_name, MessageOps ops)
{
    const CatalogueEntry* row = FindClass(class_name);
    if (!row || !row->Has(CatalogueEntry::kExternal))
        return false;
    if ((ops.make == nullptr) != (ops.same == nullptr))
        return false;
    s_bound[row - kTable] = ops;
    return true;
}

}  // namespace Corvane
