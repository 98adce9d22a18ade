/*
 * Drives a telnet antenna unit from a table of states and events, whose entries are zero-ended
 * lists of codes that RunAction carries out. PointToSat turns the satellite settings into
 * m_targets, which the item checks and set commands read, so it fills them before it raises the
 * event. The query walk and the set walk share m_index, which returns to 0 between them.
 * Afterwards the client loops over status queries, adding a position query when the GPS device has
 * raised poll_due. A lost connection or late reply during a run leads back to kInit with
 * transmission blocked, where the next timer expiry reconnects.
 */
#include "mobility/SeaTel.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "config/Options.h"
#include "mobility/AntennaClientManager.h"
#include "runtime/Print.h"
#include "runtime/Saturate.h"

namespace Corvane {
namespace Mobility {
namespace SeaTel {

namespace {

// Numbers from kStateBase up stand for states and those below it for actions, so a new action
// needs a value under 20, or kStateBase has to rise. 0 is neither: it ends a list.
enum {
    kActConnect = 1,
    kActStartTimer = 2,
    kActStopTimer = 3,
    kActLost = 4,
    kActClear = 5,
    kActQueryItem = 6,
    kActCheckItem = 7,
    kActSetRow = 8,
    kActNextRow = 9,
    kActStatusQuery = 10,
    kActParseStatus = 11,
    kActPositionQuery = 12,
    kActParsePosition = 13,
    kActNoFix = 14,
    kActClose = 15,
    kActTimer1ms = 16,
    kActPointingDone = 17,
    kActProtocolError = 18,
    kActInternalError = 19,
    kStateBase = 20,
};

// kIdle is state 5, so TO(kIdle) is 25 in a list.
#define TO(state) (kStateBase + SeaTel::state)

const int kNone[] = {0};
const int kERR[] = {kActProtocolError, 0};
const int kINT[] = {kActInternalError, 0};
const int kCLOSE[] = {kActClose, 0};
// Losing the unit (a close, or a reply that does not come in time) blocks transmission:
// nothing says the antenna still tracks until a status reply does again.
const int kDISC[] = {TO(kInit), kActLost, kActStartTimer, 0};
// The timer started here is the pause before the next attempt: when it expires in kInit, kCONN
// runs.
const int kTMO[] = {TO(kInit), kActLost, kActClose, kActStartTimer, kActNoFix, 0};
const int kCONN[] = {TO(kConnect), kActStartTimer, kActConnect, 0};
const int kCLEAR[] = {TO(kClear), kActClear, kActStopTimer, kActStartTimer, 0};
// Changes the state but sends nothing, because a status reply is still due. That reply then counts
// as the answer kClear waits for and leads on to kGET, with m_index already 0.
const int kTOCLEAR[] = {TO(kClear), 0};
const int kGET[] = {TO(kGet), kActQueryItem, 0};
const int kCHECK[] = {kActCheckItem, kActQueryItem, 0};
const int kSET[] = {TO(kSet), kActSetRow, 0};
// kActNextRow has to come first: it moves m_index to the row that kActSetRow then sends, and after
// the last row it hands over to kSTAT instead.
const int kNEXTSET[] = {kActNextRow, kActSetRow, 0};
const int kSTAT[] = {TO(kStat), kActStartTimer, kActStatusQuery, 0};
// No timer start here: the timer started with the query keeps running, and its expiry in kIdle
// sends the next query. That makes connect_timeout the polling period as well.
const int kSTATUS[] = {TO(kIdle), kActParseStatus, 0};
const int kGPSPROG[] = {TO(kGPS), kActStartTimer, kActPositionQuery, 0};
const int kGPSDATA[] = {TO(kIdle), kActParsePosition, kActStartTimer, 0};
const int kNOFIX[] = {kActNoFix, 0};
// The position reply still due is taken in without being parsed; its arrival in kGPSWAIT runs
// kCLEAR, which begins the new run.
const int kGPSWAITPROG[] = {TO(kGPSWAIT), 0};
// Ends a run by way of a 1 ms timer, so the pointing-done callback comes from a later timeout and
// not from within the handling of a reply.
const int kEXITRUN[] = {TO(kEXIT), kActTimer1ms, 0};
const int kDONE[] = {kActPointingDone, 0};

// Columns: Connected, Data, Disconnected, Timeout, GPSTime, PointToSat.
const int* const kInitRow[] = {kERR, kERR, kERR, kCONN, kNOFIX, kCONN};
const int* const kConnectRow[] = {kCLEAR, kERR, kDISC, kTMO, kNOFIX, kNone};
const int* const kClearRow[] = {kINT, kGET, kDISC, kTMO, kNOFIX, kNone};
const int* const kGetRow[] = {kINT, kCHECK, kDISC, kTMO, kNone, kCLEAR};
const int* const kSetRowPrograms[] = {kINT, kNEXTSET, kDISC, kTMO, kNone, kCLEAR};
// A GPS request in kIdle goes through a status query first; ParseStatus then sees poll_due and
// goes on to the position query.
const int* const kIdleRow[] = {kINT, kERR, kDISC, kSTAT, kSTAT, kCLEAR};
const int* const kStatRow[] = {kINT, kSTATUS, kDISC, kTMO, kNone, kTOCLEAR};
const int* const kGpsRow[] = {kINT, kGPSDATA, kDISC, kTMO, kNone, kGPSWAITPROG};
const int* const kGpsWaitRow[] = {kINT, kCLEAR, kDISC, kTMO, kNone, kERR};
// The timeout alone acts here. The reply to the last set command, a disconnect or a further
// pointing request changes nothing.
const int* const kExitRow[] = {kNone, kNone, kNone, kDONE, kNone, kNone};
const int* const kDisconnectRow[] = {kINT, kNone, kDISC, kTMO, kNOFIX, kNone};

const ProtocolClient::StateRow kStates[] = {
    {"Init", kInitRow},     {"Connect", kConnectRow},   {"Clear", kClearRow},
    {"Get", kGetRow},       {"Set", kSetRowPrograms},   {"Idle", kIdleRow},
    {"Stat", kStatRow},     {"GPS", kGpsRow},           {"GPSWAIT", kGpsWaitRow},
    {"EXIT", kExitRow},     {"Disconnect", kDisconnectRow},
};
// This checks the number of rows, not their order: the rows must follow enum State, and the
// columns in each row enum Event.
static_assert(sizeof kStates / sizeof kStates[0] == SeaTel::kStateCount, "one row per state");

const char* const kEvents[] = {"Connected", "Data", "Disconnected", "Timeout", "GPSTime",
                               "PointToSat"};

const ProtocolClient::MachineTable kTable = {
    "SeaTel",
    kStates,
    SeaTel::kStateCount,
    kEvents,
    SeaTel::kEventCount,
    kStateBase,
    "SeaTel client protocol error,s=%d,e=%d",
    "SeaTel client internal error: invalid state/event combo,s=%d,e=%d",
    false,
    true,
};

// These enumerators index the definitions below and the values in m_connection, so a new setting
// needs the same position in both, and a larger count in the constructor and in the header's
// array.
enum { kAddr, kPort, kConnectTimeout, kIsDac97, kInstalledSkew };
const ParamDefinition kConnectionDefinitions[] = {
    {"addr", ParamValue("127.0.0.1")},
    {"port", ParamValue::Integer(6001)},
    {"connect_timeout", ParamValue::Integer(30)},
    {"is_dac97", ParamValue::Integer(0)},
    {"installed_skew", ParamValue::Integer(30)},
};

enum { kName, kLongitude, kHuntFrequency, kNoiseReferenceFrequency, kPolarity, kPolSkew, kNid,
       kDvbFec, kLnbVdc, kLnb22kHz };
const ParamDefinition kSatelliteDefinitions[] = {
    {"name", ParamValue("Unknown Satellite")},
    {"longitude", ParamValue::Real(0.0)},
    {"hunt_frequency", ParamValue::Real(1000.0)},
    {"noise_reference_frequency", ParamValue::Real(1000.0)},
    {"polarity", ParamValue("V")},
    {"pol_skew", ParamValue::Real(0.0)},
    {"nid", ParamValue::Integer(0)},
    {"dvb_fec", ParamValue::Integer(0)},
    {"lnb_vdc", ParamValue::Integer(18)},
    {"lnb_22khz", ParamValue::Integer(0)},
};

// The query items: command and the start of its reply (every reply ends at ">").
struct Item {
    const char* command;
    const char* start;
};
const Item kItems[SeaTel::kItemCount] = {
    {"S", "S"}, {"q", "Q"}, {"mh999\r", "m"}, {"mi999\r", "m"},
    {"mj999\r", "m"}, {"mW999\r", "m"}, {"mu999\r", "m"},
};

// The set commands: format, target, start of the reply.
struct SetRow {
    const char* format;
    int target;
    const char* start;
};
const SetRow kSetRows[SeaTel::kSetRowCount] = {
    {"mu%03d\r", 8, "m"}, {"c%04d\r", 9, "L"},   {"c%04d\r", 10, "L"}, {"c%04d\r", 11, "L"},
    {"c%04d\r", 12, "L"}, {"c%04d\r", 0, "L"},   {"d%04d\r", 1, "L"},  {"mQ%03d\r", 13, "m"},
    {"mW%03d\r", 2, "m"}, {"t%04x\r", 7, ""},    {"T%04d\r", 3, ""},
};

const char kPrompt[] = ">";
const char kClearCommand[] = "\033S";
const char kStatusCommand[] = "S";
// The item 0 reply's LNB voltage character, and the status reply's blocked character.
constexpr size_t kVoltageCharacter = 11;
constexpr size_t kStatusCharacter = 1;

// Each letter has a bit of its own, and 0 means none of the four. The result is both compared with
// the reply of item 5 and sent by the mW command.
int PolarisationCode(char letter)
{
    switch (letter) {
    case 'V':
        return 2;
    case 'H':
        return 4;
    case 'L':
        return 8;
    case 'R':
        return 16;
    default:  // N and anything else
        return 0;
    }
}

}  // namespace

// The counts 5 and 10 must equal the lengths of the definition tables and of the value arrays. The
// device's expiry callback captures this, and the device is a member, so the two go together.
SeaTel::SeaTel(Timer::Manager* manager)
    : ProtocolClient(manager, "SeaTelAntennaClientTimer", kTable, kExpectFraming, "SeaTel TCP"),
      m_connection(5, m_connection_values, kConnectionDefinitions),
      m_satellite(10, m_satellite_values, kSatelliteDefinitions),
      m_device("SeaTelAntenna", "SeaTelGPSDevice", manager)
{
    SetIdentityDefaults("SeaTel", "DAC-97");
    m_connection.Reset();
    m_satellite.Reset();
    m_device.on_expiry = [this] { OnDeviceTimer(); };
}

SeaTel::~SeaTel() = default;

AntennaClient* SeaTel::Create(Timer::Manager* manager)
{
    SeaTel* client = new SeaTel(manager);
    client->m_device.Register();
    return client;
}

void SeaTel::ComputeTargets(int targets[kTargetCount]) const
{
    const long lnb_vdc = SettingInteger(m_satellite, kLnbVdc);
    const bool tone = SettingInteger(m_satellite, kLnb22kHz) != 0;
    targets[0] = SaturatingCast<int>(SettingReal(m_satellite, kHuntFrequency));
    targets[1] = SaturatingCast<int>(SettingReal(m_satellite, kNoiseReferenceFrequency));
    targets[2] = PolarisationCode(SettingText(m_satellite, kPolarity)[0]);
    // Tenths of a degree counted westward. East 41.5 gives -415 and, after the wrap, 3185; west
    // 41.0, written -41.0, gives 410 directly.
    int longitude = SaturatingCast<int>(SettingReal(m_satellite, kLongitude) * -10.0);
    if (longitude < 0)
        longitude += 3600;
    targets[3] = longitude;
    // The shorter way round from 0 degrees, split into multiples of 256 and a rest. 3185 gives
    // 415, so targets 4 to 6 are 1, 159 and 0; 410 gives 1, 154 and 16. Longitudes 0 and 180 count
    // as the western side.
    const int distance = longitude <= 1800 ? longitude : 3600 - longitude;
    targets[4] = distance / 256;
    targets[5] = distance % 256;
    targets[6] = longitude <= 1800 ? 16 : 0;
    targets[7] = static_cast<int>(SettingInteger(m_satellite, kNid));
    targets[8] = static_cast<int>(SettingInteger(m_satellite, kDvbFec));
    // The two values of each pair in targets 9 to 12 differ in the lowest bit alone, which is set
    // for more than 15 volts or for the tone.
    targets[9] = lnb_vdc > 15 ? 35 : 34;
    targets[10] = lnb_vdc > 15 ? 39 : 38;
    targets[11] = tone ? 33 : 32;
    targets[12] = tone ? 49 : 48;
    // The sum is made in double, so a large installed_skew saturates in the outer cast instead of
    // overflowing an integer addition.
    targets[13] = SaturatingCast<int>(static_cast<double>(SettingInteger(m_connection, kInstalledSkew)) +
                                      SaturatingCast<int>(SettingReal(m_satellite, kPolSkew) + 0.5));
}

// Row 0 with a dvb_fec of 5 gives "mu005\r"; row 9 is hexadecimal, so a nid of 18 gives "t0012\r".
// The widths are minimums: a larger value makes the command longer.
std::string SeaTel::SetCommand(int row) const
{
    char text[64];
    snprintf(text, sizeof text, kSetRows[row].format, m_targets[kSetRows[row].target]);
    return text;
}

bool SeaTel::PointToSat(bool exit_when_done)
{
    if (mobility_global_debug_level > 6)
        Print("SeaTel:Point to sat\n");
    // Targets and flag are set before the event, since the actions it starts read both. Without
    // exit_when_done the event is the same as a timer expiry, which in kInit connects.
    ComputeTargets(m_targets);
    m_exit_when_done = exit_when_done;
    HandleEvent(exit_when_done ? kPointToSat : kTimeout);
    return true;
}

bool SeaTel::SwitchSatellite(Options* options, int satellite, bool exit_when_done)
{
    m_satellite.Reset();
    // With no options the satellite keeps the defaults that Reset has just restored.
    if (options)
        m_satellite.Load(options->FindIndexedGroup("SATELLITE", satellite));
    return PointToSat(exit_when_done);
}

bool SeaTel::Init(Timer::Manager* manager)
{
    if (mobility_global_debug_level > 6)
        Print("SeaTel:Init\n");
    InitEngine(manager, "SeaTelAntennaClient");
    return true;
}

bool SeaTel::Reload(Options* options)
{
    ReloadIdentity(options);
    m_connection.Reset();
    m_connection.LoadGroup(options, "ANTENNA");
    m_satellite.Reset();
    m_satellite.LoadGroup(options, "SATELLITE");
    return true;
}

long SeaTel::ConnectTimeout() const
{
    return SettingInteger(m_connection, kConnectTimeout);
}

bool SeaTel::IsDac97() const
{
    return SettingInteger(m_connection, kIsDac97) != 0;
}

void SeaTel::OnDeviceTimer()
{
    // The flag goes up before the event because most states ignore kGPSTime. A request during the
    // walks or an open status query thus stays pending until ParseStatus looks at it.
    m_device.poll_due = true;
    HandleEvent(kGPSTime);
}

// Carries out one action code. nullptr lets the current list go on; any other result is the list
// to go on with, which is how CheckItem, ParseStatus and the set walk choose the next state from
// data.
const int* SeaTel::RunAction(int code, int event)
{
    switch (code) {
    case kActConnect:
        Connect(SettingText(m_connection, kAddr), SettingInteger(m_connection, kPort), true);
        return nullptr;
    case kActStartTimer:
        StartTimerSeconds(ConnectTimeout());
        return nullptr;
    case kActStopTimer:
        StopTimer();
        return nullptr;
    case kActLost:
        ApplyBlocked(1);
        return nullptr;
    case kActClear:
        SendExpect(kClearCommand, "", kPrompt);
        // Starting over at item 0 with no difference noted means a run broken off in the middle of
        // either walk leaves nothing behind for this one.
        m_changed = false;
        ResetTelnetFilter();
        m_index = 0;
        return nullptr;
    case kActQueryItem:
        if (m_index < kItemCount)
            SendExpect(kItems[m_index].command, kItems[m_index].start, kPrompt);
        return nullptr;
    case kActCheckItem:
        return CheckItem();
    case kActSetRow:
        SendExpect(SetCommand(m_index).c_str(), kSetRows[m_index].start, kPrompt);
        // The last command is sent and the run ends without waiting for its reply, which kEXIT
        // ignores.
        if (m_index == kSetRowCount - 1 && m_exit_when_done)
            return kEXITRUN;
        return nullptr;
    case kActNextRow:
        m_status = 1;
        if (++m_index < kSetRowCount)
            return nullptr;
        // The walk is done: a pointing from the status query starts it from item 0.
        m_index = 0;
        m_changed = false;
        return kSTAT;
    case kActStatusQuery:
        SendExpect(kStatusCommand, "S", kPrompt);
        return nullptr;
    case kActParseStatus:
        return ParseStatus();
    case kActPositionQuery:
        PositionQuery();
        return nullptr;
    case kActParsePosition:
        ReadPosition();
        return nullptr;
    case kActNoFix:
        m_device.ReportNoFix(static_cast<int>(time(nullptr)));
        return nullptr;
    case kActClose:
        Close();
        return nullptr;
    case kActTimer1ms:
        StartTimerMs(1);
        return nullptr;
    case kActPointingDone:
        PointingDone();
        return kCLOSE;
    case kActProtocolError:
        ProtocolError(event);
        return nullptr;
    default:
        InternalError(event);
    }
}

bool SeaTel::ItemDiffers(int item) const
{
    const char* reply = ReplyText();
    int a = 0, b = 0;
    unsigned c = 0;
    switch (item) {
    case 0:
        // A reply too short for the voltage character counts as differing.
        if (ReplyLength() <= kVoltageCharacter)
            return true;
        // The low bit of this character is compared with the wanted voltage: '1' (0x31) has it set
        // and matches 18 volts, '0' (0x30) matches 13. This check reads the setting itself, not a
        // target.
        return (SettingInteger(m_satellite, kLnbVdc) > 15) ==
               ((static_cast<unsigned char>(reply[kVoltageCharacter]) & 1) != 0);
    case 1:
        // Each number takes at most four characters, so values that run together still separate:
        // "115012000012" reads as 1150, 1200 and hexadecimal 12, which is 18.
        return sscanf(reply, "%04d %04d %04x", &a, &b, &c) != 3 || a != m_targets[0] ||
               b != m_targets[1] || c != static_cast<unsigned>(m_targets[7]);
    default: {
        // The first two entries just keep the index in step, as the cases above deal with items 0
        // and 1.
        static const int kTargetOfItem[] = {0, 0, 4, 5, 6, 2, 8};
        return sscanf(reply, "%04d", &a) != 1 || a != m_targets[kTargetOfItem[item]];
    }
    }
}

const int* SeaTel::CheckItem()
{
    m_status = 1;
    if (m_index < kItemCount && ItemDiffers(m_index))
        m_changed = true;
    // A difference does not cut the walk short: all seven items are queried, and m_changed
    // remembers one mismatch until the end. m_index is then cleared so that the set walk begins at
    // row 0.
    ++m_index;
    if (m_index < kItemCount)
        return nullptr;
    m_index = 0;
    if (m_changed)
        return kSET;
    // Nothing to set: a run that is to end ends here, as after the last set command.
    return m_exit_when_done ? kEXITRUN : kSTAT;
}

// The low three bits of the status character decide. '0' (0x30) has them clear and lets
// transmission go on, while '4' (0x34) blocks it.
const int* SeaTel::ParseStatus()
{
    m_status = 1;
    // A reply too short for the status character counts as blocked.
    const bool blocked =
        ReplyLength() <= kStatusCharacter ||
        (static_cast<unsigned char>(ReplyText()[kStatusCharacter]) & 7) != 0;
    ApplyBlocked(blocked ? 1 : 0);
    return m_device.poll_due ? kGPSPROG : nullptr;
}

void SeaTel::PositionQuery()
{
    if (!m_device.active)
        return;
    // The two dialects frame the reply differently: the DAC-97 one ends at the prompt, the other
    // starts with "@" and ends at a carriage return.
    if (IsDac97())
        SendExpect("@", "", kPrompt);
    else
        SendExpect("?@\r", "@", "\r");
}

int SeaTel::DegreesMinutesToMicro(long long value)
{
    // Beyond this the micro-degrees no longer fit anything: the limit on that side.
    constexpr long long kLargest = 1000000000000LL;
    if (value > kLargest)
        return INT_MAX;
    if (value < -kLargest)
        return INT_MIN;
    // The last two digits are minutes: 4130 is 41 degrees 30 minutes and gives 41000000 + 500000.
    // Division and remainder both truncate towards zero, so -4130 gives exactly -41500000.
    const long long micro = (value / 100) * 1000000 + ((value % 100) * 1000000) / 60;
    return SaturatingCast<int>(static_cast<double>(micro));
}

void SeaTel::ParsePosition(const char* reply, bool dac97, int* latitude, int* longitude,
                           bool* valid)
{
    long long lat = 0, lon = 0;
    char lat_letter = 0, lon_letter = 0, status = 0;
    if (dac97) {
        int lat4 = 0, lon4 = 0;
        sscanf(reply, "%c%04d%c%04d", &lat_letter, &lat4, &lon_letter, &lon4);
        // This dialect sends four digits, the last being tens of minutes, so the factor 10 brings
        // them to dddmm. "N0413W0741" reads as 4130 and 7410, and the west letter then makes the
        // longitude negative.
        lat = static_cast<long long>(lat4) * 10;
        lon = static_cast<long long>(lon4) * 10;
        status = 'A';
    } else {
        // "4130,N,07410,W,A" gives 41500000 and -74166666 micro-degrees with a valid fix. %lld
        // reads decimal, so the leading zero has no effect.
        sscanf(reply, "%lld,%c,%lld,%c,%c", &lat, &lat_letter, &lon, &lon_letter, &status);
    }
    const int lat_micro = DegreesMinutesToMicro(lat);
    const int lon_micro = DegreesMinutesToMicro(lon);
    // Negating the most negative int would overflow: it saturates.
    *latitude = lat_letter == 'N' ? lat_micro : SaturatingCast<int>(-static_cast<double>(lat_micro));
    *longitude = lon_letter == 'E' ? lon_micro : SaturatingCast<int>(-static_cast<double>(lon_micro));
    *valid = status == 'A';
}

void SeaTel::ReadPosition()
{
    m_status = 1;
    int latitude = 0, longitude = 0;
    bool valid = false;
    ParsePosition(ReplyText(), IsDac97(), &latitude, &longitude, &valid);
    m_device.ReportFix(latitude, longitude, static_cast<int>(time(nullptr)), valid);
}

}  // namespace SeaTel
}  // namespace Mobility
}  // namespace Corvane
