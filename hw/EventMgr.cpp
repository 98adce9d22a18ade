/*
 * Keeps one flat list of event records and answers console queries by scanning it. Registrations
 * and subscriptions share the list and differ only in the sender field, so each lookup compares
 * the event, listener and sender together. A subscription that names no listener takes it from the
 * event's first registration record, so listeners have to register before such senders subscribe.
 * The failed-send counter lives outside the class, so it outlasts any single manager.
 */
#include "hw/EventMgr.h"

#include <cstring>

#include "hw/BoardCtrl.h"
#include "hw/DeviceIds.h"
#include "hw/EventIds.h"
#include "hw/HwConsole.h"
#include "runtime/Writable.h"

namespace Corvane {
namespace {

uint32_t s_send_failures = 0;

const char kUsage[] =
    "Usage: evt_debugmgr\n"
    "\t\t\t\t\t\t\t \rstats          shows the stats of Events\n"
    "\t\t\t\t\t\t\t \rshow           shows all the events by the order of events\n"
    "\t\t\t\t\t\t\t \rshow <id no.>  shows specific event\n"
    "\t\t\t\t\t\t\t \rdump           shows all the events by the order of listener\n"
    "\t\t\t\t\t\t\t \rregfailed      shows all the failed registrations\n";

// The id of "show <id>": all decimal digits. Ids beyond the catalogue match no record.
bool ParseEventId(const char* text, int* id)
{
    // Without this test an empty argument would skip the loop and be accepted as id 0.
    if (!text[0])
        return false;
    long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        // Growth stops once the value passes kMaxEventId, so a long digit string cannot overflow,
        // while the loop still checks the remaining characters. With a limit of 500, "99999" would
        // go 9, 99, 999 and stay at 999, which then becomes -1.
        if (value <= kMaxEventId)
            value = value * 10 + (*p - '0');
    }
    *id = value <= kMaxEventId ? static_cast<int>(value) : -1;
    return true;
}

// The "evtmgr" command of the current board control's event manager.
void EvtmgrCommand(void*, Writable& out, int argc, char** argv)
{
    // The board control is looked up on each run because the command is registered with a null
    // context. With no board or no manager the command prints nothing.
    BoardCtrl* board = BoardCtrl::Instance();
    if (board && board->GetEventMgr())
        board->GetEventMgr()->RunCommand(out, argc, argv);
}

}  // namespace

uint32_t GetSendEventFailures()
{
    return s_send_failures;
}

void CountSendEventFailure()
{
    ++s_send_failures;
}

void ResetSendEventFailures()
{
    s_send_failures = 0;
}

// Returns a pointer into the list. It stays valid while other records come and go, because
// std::list does not move its elements, and ends when its own record is erased.
EventRecord* EventMgr::Find(int event, int listener, int sender)
{
    for (EventRecord& record : m_records)
        if (record.event == event && record.listener == listener && record.sender == sender)
            return &record;
    return nullptr;
}

const EventRecord* EventMgr::FindRecord(int event, int listener, int sender) const
{
    // Casting away const is sound because Find changes nothing and the result is handed back as
    // const.
    return const_cast<EventMgr*>(this)->Find(event, listener, sender);
}

const EventRecord* EventMgr::FindRegistration(int event, int listener) const
{
    return FindRecord(event, listener, 0);
}

int EventMgr::FindListener(int event) const
{
    for (const EventRecord& record : m_records)
        if (record.event == event && record.sender == 0)
            return record.listener;
    return 0;
}

bool EventMgr::Register(int event, int listener)
{
    if (FindRegistration(event, listener)) {
        ++m_registration_failures;
        return false;
    }
    m_records.push_back({event, listener, 0, 0});
    return true;
}

// The listener is resolved now and stored in the record. If there is none, FindListener's 0 goes
// on to SubscribeTo, which counts the failure.
bool EventMgr::Subscribe(int event, int sender)
{
    return SubscribeTo(event, sender, FindListener(event));
}

// The listener need not be registered for the event; it only has to be nonzero and the triple new.
bool EventMgr::SubscribeTo(int event, int sender, int listener)
{
    if (listener == 0 || FindRecord(event, listener, sender)) {
        ++m_subscription_failures;
        return false;
    }
    m_records.push_back({event, listener, sender, 0});
    return true;
}

// Looks up the first registered listener, as Subscribe does. A record made through SubscribeTo for
// another listener has to be removed with UnsubscribeFrom.
void EventMgr::Unsubscribe(int event, int sender)
{
    int listener = FindListener(event);
    if (listener != 0)
        UnsubscribeFrom(event, sender, listener);
}

void EventMgr::UnsubscribeFrom(int event, int sender, int listener)
{
    if (listener == 0)
        return;
    for (auto it = m_records.begin(); it != m_records.end(); ++it)
        if (it->event == event && it->listener == listener && it->sender == sender) {
            // Erasing invalidates the iterator, so the loop must end here. One removal is enough,
            // since Register and SubscribeTo refuse duplicate triples.
            m_records.erase(it);
            return;
        }
}

void EventMgr::Unregister(int event, int listener)
{
    m_records.remove_if([&](const EventRecord& record) {
        // The sender is left out on purpose of the comparison: the registration goes together with
        // every subscription to this listener for the event.
        return record.event == event && record.listener == listener;
    });
}

bool EventMgr::CheckEvent(int event, int listener, int sender)
{
    EventRecord* record = Find(event, listener, sender);
    if (!record) {
        ++m_check_failures;
        return false;
    }
    ++record->hits;
    return true;
}

void EventMgr::RegisterConsole()
{
    // Shared by all managers, so only the first successful call registers. A failed attempt leaves
    // it false and a later call tries again.
    static bool registered = false;  // the command tree keeps a command for good
    if (!registered)
        registered = RegisterHwCommand("evtmgr", "Event details", kHwDebugCommandMask, true,
                                       EvtmgrCommand, nullptr);
}

void EventMgr::PrintHeading(Writable& out) const
{
    // The padding lines the titles up with PrintRecord's columns: "Event Id:" plus 31 is 40
    // characters, the same as "(001)" plus 35, and "Listener:" plus 16 matches 5 plus 20.
    out.Printf("Event Id:%31s Listener:%16s Sender:\n", " ", " ");
}

void EventMgr::PrintRecord(Writable& out, const EventRecord& record) const
{
    out.Printf("(%03d)%-35s (%03d)%-20s (%03d)%-20s\n", record.event, EventName(record.event),
               record.listener, DeviceName(record.listener), record.sender,
               DeviceName(record.sender));
}

void EventMgr::PrintEvent(Writable& out, int event) const
{
    for (const EventRecord& record : m_records)
        if (record.event == event)
            PrintRecord(out, record);
}

void EventMgr::PrintRegFailed(Writable& out) const
{
    out.Printf("Registration has never occured for\n");
    for (int event = 0; event <= kMaxEventId; ++event) {
        bool registered = false;
        for (const EventRecord& record : m_records)
            registered = registered || (record.event == event && record.sender == 0);
        if (!registered)
            out.Printf("(%03d)%-35s\n", event, EventName(event));
    }
    out.Printf("\nMultiple Registration has occured for\nEvent Id:%31s Listener\n", " ");
    for (int event = 0; event <= kMaxEventId; ++event) {
        int count = 0;
        for (const EventRecord& record : m_records)
            count += record.event == event && record.sender == 0;
        // One listener is the normal case. The rows need a second scan because the count is known
        // only after the first.
        if (count < 2)
            continue;
        for (const EventRecord& record : m_records)
            if (record.event == event && record.sender == 0)
                out.Printf("(%03d)%-35s (%03d)%-20s\n", event, EventName(event), record.listener,
                           DeviceName(record.listener));
        out.Printf("\n");
    }
}

void EventMgr::PrintStats(Writable& out) const
{
    out.Printf("No. of Event Registration Failed    = %d\n",
               static_cast<int>(m_registration_failures));
    out.Printf("No. of Event Subscription Failed    = %d\n",
               static_cast<int>(m_subscription_failures));
    out.Printf("No. of Check Events Failed          = %d\n", static_cast<int>(m_check_failures));
    out.Printf("No. of Send Events Failed           = %d\n",
               static_cast<int>(GetSendEventFailures()));
    out.Printf("Total Number of Devices             = %d\n", kDeviceSlots);
    out.Printf("\n");
}

void EventMgr::RunCommand(Writable& out, int argc, char** argv) const
{
    const char* command = argc >= 2 ? argv[1] : "";
    // The form with an id must be tested before the bare "show", which would otherwise match it
    // too.
    if (strcmp(command, "show") == 0 && argc >= 3) {
        int event;
        if (!ParseEventId(argv[2], &event)) {
            out.Printf("Invalid character after evt_debugmgr show: %s\n", argv[2]);
            return;
        }
        PrintHeading(out);
        PrintEvent(out, event);
    } else if (strcmp(command, "show") == 0) {
        PrintHeading(out);
        // Looping over ids groups the rows by event, whereas "dump" below keeps the order of the
        // list.
        for (int event = 0; event <= kMaxEventId; ++event)
            PrintEvent(out, event);
    } else if (strcmp(command, "dump") == 0) {
        PrintHeading(out);
        for (const EventRecord& record : m_records)
            PrintRecord(out, record);
    } else if (strcmp(command, "regfailed") == 0) {
        PrintRegFailed(out);
    } else if (strcmp(command, "stats") == 0) {
        PrintStats(out);
    } else {
        out.Printf("%s", kUsage);
    }
}

}  // namespace Corvane
