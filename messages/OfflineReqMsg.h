// OfflineReqMsg (type 65) and OfflineRspMsg (type 66), version 0: the NMS asks the unit to
// take its transmitter offline; the answer's result says whether that was done.
#pragma once

#include "messages/MessageShapes.h"

class OfflineReqMsg : public HeaderOnlyMsg<65> {
public:
    using HeaderOnlyMsg::HeaderOnlyMsg;
};

class OfflineRspMsg : public ResultMsg<66> {
public:
    using ResultMsg::ResultMsg;
};
