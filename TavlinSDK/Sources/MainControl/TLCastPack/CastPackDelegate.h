#pragma once

#include "TavlinError.h"

// What the cast session reports to the master-control session, which passes
// it on unchanged. Every method is optional.
class CastPackDelegate {
public:
    virtual ~CastPackDelegate() = default;

    // A cast was set off; its success or its end follows.
    virtual void castPack_castStarted() {}
    virtual void castPack_castSuccess() {}
    virtual void castPack_castStopWithError(const OptionalTavlinError & /*error*/) {}
};
