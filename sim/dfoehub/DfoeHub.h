// DfoeHub: the hub's side of the features and options exchange for one remote, as a hub
// process hosts it. It owns a master DFOE layer (with its receive-only controller for the
// remote's DID) on the frame path it is given: frames the hub sends go down the frame
// path, frames from the remote are pushed up into the layer by the frame path. Its options
// come from a hub options file: the groups DFOE, RMT_... (the dynamic options pushed to
// the remote), GLOBAL (the process-wide parameters, read first) and ETH0.
//
// Start loads the file, reloads the layer and, until the hub's own acquisition tracking
// exists, reports the remote as acquired. Reload reads the file again (a changed RMT_
// group gives the remote a new options version).
//
// Event-loop thread only; the caller drives the timer manager.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/Options.h"
#include "link/DfoeLayer.h"

class Protocol;

namespace Corvane {

namespace Timer {
class Manager;
}

class DfoeHub {
public:
    DfoeHub(::Protocol* frame_path, Timer::Manager* timers, const std::string& options_path,
            uint32_t remote_did);
    ~DfoeHub();
    DfoeHub(const DfoeHub&) = delete;
    DfoeHub& operator=(const DfoeHub&) = delete;

    // False (GetError says why) when the file cannot be read or the layer refuses it.
    bool Start();
    bool Reload();

    DfoeLayer& Layer() { return *m_layer; }
    const Options& GetOptions() const { return m_options; }
    const std::string& GetError() const { return m_error; }

private:
    bool Load();

    ::Protocol* m_frame_path;
    std::string m_options_path;
    std::unique_ptr<DfoeLayer> m_layer;
    Options m_options;
    std::string m_error;
};

}  // namespace Corvane
