// The management stream's frames and the registry of message handlers.
//
// Every message on the management stream travels as one frame: a signed 32-bit big-endian
// body length L, then L bytes of the XDR encoding of one Message (its header word first,
// so bytes 4-5 of the frame hold the version and bytes 6-7 the type). No padding or
// trailer follows.
//
// XdrMsgHandler_base cuts the stream its deriving class supplies (write, read,
// InputDrained) into frames, one frame per run of ReceiveFrame, and calls the callback
// registered for the body's type; it also encodes and frames outgoing messages. Two
// variants decide when ReceiveFrame runs: XdrMsgHandler on a 1 ms periodic timer,
// XdrMsgHandler_Act as an event-loop activity; either way a burst of frames is dispatched
// one per expiry or loop turn and processing stops once the stream runs dry.
//
// What the reader promises:
// - A length above MaxBodyLength () (kMaxBodyLength, 1 MiB, unless the deriving class
//   says less; the largest message, an options text, holds at most 131072 bytes) or below
//   0 is unusable: "XdrMsgHandler -- message len abnormal %d\n" and the close callback. No
//   frame can make the reader allocate more than 1 MiB.
// - One run of ReceiveFrame reads at most kReadBudget bytes, so that a long frame is taken
//   in over several runs and no peer holds the loop.
// - A body under 4 bytes (the empty frame too) has no header word: it is dropped with the
//   same report and the stream goes on with the next frame.
// - A frame cut anywhere is completed by later reads; its bytes are never read twice.
// - Keep-alives (type 9999) never reach a callback.
//
// The destructor requires that no callback runs (a failed check stops the process).
// Everything runs on the event-loop thread.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/Activity.h"
#include "runtime/Callback.h"
#include "runtime/Timer.h"

class Message;

namespace Corvane {

class XdrMsgHandler_base {
public:
    static constexpr int32_t kMaxBodyLength = 1048576;
    static constexpr int32_t kKeepAliveType = 9999;
    static constexpr int32_t kReadBudget = 16384;

    // The callback of a type: (body, body length).
    using MsgCallback = CallbackBuffer2<const uint8_t*, uint32_t>;

    struct CbkRegistration {
        int32_t type;
        CallbackRef<MsgCallback> callback;
    };

    XdrMsgHandler_base();
    virtual ~XdrMsgHandler_base();

    XdrMsgHandler_base(const XdrMsgHandler_base&) = delete;
    XdrMsgHandler_base& operator=(const XdrMsgHandler_base&) = delete;

    // Puts bytes on the stream: the count accepted.
    virtual int write(const void* bytes, int count) = 0;
    // Takes at most count received bytes: the count, 0 or less when none are there.
    virtual int read(void* buffer, int count) = 0;
    // A read found nothing.
    virtual void InputDrained() = 0;
    // One complete body: keep-alives ignored, the registered callback called, an
    // unregistered type reported.
    virtual void ProcessData(const uint8_t* body, uint32_t length);
    // The longest body accepted now.
    virtual int32_t MaxBodyLength() const { return kMaxBodyLength; }
    // Makes ReceiveFrame run soon and repeatedly, until StopProcessing.
    virtual void StartProcessing() = 0;
    virtual void StopProcessing() = 0;

    // Encodes, frames and writes the message with one write; false when encoding fails or
    // the stream took less than the frame. The message is deleted afterwards with
    // delete_after.
    bool SendData(Message* message, bool delete_after);
    // Advances the reader by what the stream gives, up to one complete frame; true when
    // there is nothing more to read for now.
    bool ReceiveFrame();
    // Enters or replaces the callback of a type.
    void Register(int32_t type, MsgCallback* callback);
    void Unregister(int32_t type);
    // Stops processing and forgets a partly received frame.
    void ResetReader();

    bool IsProcessing() const { return m_in_processing; }
    // True while a body (not a length word) is being received.
    bool IsReadingBody() const { return m_body != nullptr; }

    // Invoked for an unusable frame; set by the deriving class.
    CallbackRef<CallbackBuffer> m_close_callback;

protected:
    // The frame is complete: leaves the body state and dispatches or drops the body.
    void FinishBody();

    std::vector<CbkRegistration> m_registry;  // registration order
    uint8_t* m_body;
    int32_t m_received;
    int32_t m_body_length;
    uint8_t m_length_word[4];
    bool m_in_processing;
};

class XdrMsgHandler : public XdrMsgHandler_base {
public:
    // The timer "XdrMsgHandler_baseTimer - <name>" on the manager (may be null).
    XdrMsgHandler(Timer::Manager* manager, const char* name);
    ~XdrMsgHandler() override;

    // Starts the 1 ms timer unless it runs.
    void StartProcessing() override;
    void StopProcessing() override;

    Timer::CallbackPeriodicTimer& GetTimer() { return m_timer; }

private:
    void OnTimer(unsigned int now, void* user_data);

    Timer::CallbackPeriodicTimer m_timer;
};

class XdrMsgHandler_Act : public XdrMsgHandler_base {
public:
    // The activity "XdrMsgHandlerActivity - <name>".
    explicit XdrMsgHandler_Act(const char* name);
    ~XdrMsgHandler_Act() override;

    // Queues the activity on the main event loop.
    void StartProcessing() override;
    void StopProcessing() override;

    ActivityHold& GetActivity() { return *m_activity; }

private:
    ActivityHold* m_activity;
};

}  // namespace Corvane
