// MnC_Handler_API: the registry of management information providers. A provider registers
// a callback for a (message id, key) pair; the handler of a request finds the registration
// for the pair and calls the provider with the request and an empty answer slot. The
// management TLS stream server implements the registry; it keeps the first registration
// of a pair and refuses a second.
#pragma once

#include <cstdint>

#include "messages/Message.h"
#include "runtime/Callback.h"

namespace Corvane {

// What a provider is called with: the request (not the provider's) and the answer slot,
// empty on the call. A provider that answers puts a new message there; the caller sends
// and deletes it.
struct MNCCallbackParams {
    const Message* request;
    Message* answer;
};

using MNCCallbackFunction = CallbackBuffer1<MNCCallbackParams*>;

// One registration: the pair and a counted reference to the provider's callback (added
// when the registration is made, dropped when it is destroyed).
class MNCCallback {
public:
    MNCCallback(uint32_t message_id, uint32_t key, MNCCallbackFunction* callback)
        : m_message_id(message_id), m_key(key), m_callback(callback)
    {}

    uint32_t GetMessageId() const { return m_message_id; }
    uint32_t GetKey() const { return m_key; }
    MNCCallbackFunction* GetCallback() const { return m_callback.Get(); }
    bool Is(uint32_t message_id, uint32_t key) const
    {
        return m_message_id == message_id && m_key == key;
    }

private:
    uint32_t m_message_id;
    uint32_t m_key;
    CallbackRef<MNCCallbackFunction> m_callback;
};

class MnC_Handler_API {
public:
    MnC_Handler_API() {}
    virtual ~MnC_Handler_API() {}
    MnC_Handler_API(const MnC_Handler_API&) = delete;
    MnC_Handler_API& operator=(const MnC_Handler_API&) = delete;

    // False, changing nothing, when the pair is already registered.
    virtual bool RegisterCallback(uint32_t message_id, uint32_t key,
                                  MNCCallbackFunction* callback) = 0;
    // The registration of the pair, or null.
    virtual const MNCCallback* FindCallback(uint32_t message_id, uint32_t key) = 0;
    // Takes the registration of the pair out when it holds this very callback, for a
    // provider that goes before the registry; true when one went. Base: a registry that
    // never takes one out.
    virtual bool WithdrawCallback(uint32_t, uint32_t, const MNCCallbackFunction*) { return false; }
};

}  // namespace Corvane
