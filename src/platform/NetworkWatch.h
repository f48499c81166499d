// What the machine can tell about its network: whether it is reachable now, and when the machine
// has woken from suspend. A check that comes due while the machine is offline can then wait.
//
// Promises every implementation keeps:
// - Signals come through the event loop on the UI thread, never inside a call.
// - OnlineChanged comes only when Online() changes, and Online() already gives the new value.
// - Where reachability cannot be told (Known() false), Online() is true for good and
//   OnlineChanged never comes: the program goes on as if the network were always there.
// - Resumed comes each time the machine wakes from suspend, where that can be told
//   (ResumeKnown()); the network is usually not back yet at that moment.
#pragma once

#include <QObject>

class NetworkWatch : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Whether the machine can tell if the network is reachable; fixed for the run.
    virtual bool Known() const = 0;
    // False only while the machine knows it is not connected to any network.
    virtual bool Online() const = 0;
    // Whether Resumed can come at all.
    virtual bool ResumeKnown() const = 0;

signals:
    void OnlineChanged(bool online);
    void Resumed();
};
