// The event manager: the board control's record of which device listens to which event and
// which devices send it, kept for the operator's "evtmgr" console only. Delivery never
// consults it (BoardCtrl::SendEvent calls the receiver directly).
//
// A record is (event, listener, sender, hits); sender 0 marks the listener's registration.
// Records stay in insertion order. Conflicts are counted, never fatal:
// - Register twice for the same (event, listener): one record, one registration failure;
// - Subscribe for an event without a listener, or a record that exists: a subscription
//   failure;
// - CheckEvent without a record: a check failure.
// The failed-send counter is process-wide: BoardCtrl::SendEvent counts into it and the
// console prints it.
#pragma once

#include <cstdint>
#include <list>

namespace Corvane {

class Writable;

struct EventRecord {
    int event;
    int listener;
    int sender;  // 0: the registration record
    uint32_t hits;
};

class EventMgr {
public:
    EventMgr() = default;
    ~EventMgr() { Clear(); }
    EventMgr(const EventMgr&) = delete;
    EventMgr& operator=(const EventMgr&) = delete;

    bool Register(int event, int listener);
    bool Subscribe(int event, int sender);
    bool SubscribeTo(int event, int sender, int listener);
    void Unsubscribe(int event, int sender);
    void UnsubscribeFrom(int event, int sender, int listener);
    void Unregister(int event, int listener);
    bool CheckEvent(int event, int listener, int sender);

    const EventRecord* FindRecord(int event, int listener, int sender) const;
    const EventRecord* FindRegistration(int event, int listener) const;
    // The listener of the event's first registration record, or 0.
    int FindListener(int event) const;
    void Clear() { m_records.clear(); }

    const std::list<EventRecord>& Records() const { return m_records; }
    uint32_t CheckFailures() const { return m_check_failures; }
    uint32_t RegistrationFailures() const { return m_registration_failures; }
    uint32_t SubscriptionFailures() const { return m_subscription_failures; }

    // Registers the console command "evtmgr" (help "Event details", mask 0xEFFFFFFE, debug
    // only) through the console hook of hw/HwConsole.h; nothing without one.
    void RegisterConsole();

    // The "evtmgr" command: argv[1] the sub-command (show [id], dump, regfailed, stats),
    // printed to out.
    void RunCommand(Writable& out, int argc, char** argv) const;

private:
    EventRecord* Find(int event, int listener, int sender);
    void PrintHeading(Writable& out) const;
    void PrintRecord(Writable& out, const EventRecord& record) const;
    void PrintEvent(Writable& out, int event) const;
    void PrintRegFailed(Writable& out) const;
    void PrintStats(Writable& out) const;

    uint32_t m_check_failures = 0;
    uint32_t m_registration_failures = 0;
    uint32_t m_subscription_failures = 0;
    std::list<EventRecord> m_records;
};

// The process-wide count of failed sends.
uint32_t GetSendEventFailures();
void CountSendEventFailure();
void ResetSendEventFailures();  // for tests

}  // namespace Corvane
