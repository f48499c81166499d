// A network watch double: what it can tell and what it says are the test's to set, and the test
// raises its signals by hand. By default it is a machine that can tell nothing, as the real watch
// is without NetworkManager and logind.
#pragma once

#include "platform/NetworkWatch.h"

class FakeNetworkWatch final : public NetworkWatch {
    Q_OBJECT

public:
    bool known = false;
    bool online = true;
    bool resumeKnown = false;

    bool Known() const override { return known; }
    bool Online() const override { return online; }
    bool ResumeKnown() const override { return resumeKnown; }

    // As the real watch does: the signal only on a change, with Online() already the new value.
    void SetOnline(bool now)
    {
        if (now == online)
            return;
        online = now;
        emit OnlineChanged(now);
    }
    void RaiseResumed() { emit Resumed(); }
};
