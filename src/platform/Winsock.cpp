// What every socket component can tell from its server text alone.
#include "platform/Winsock.h"

#include "platform/RemoteAddress.h"

bool Winsock::WantsStartTls() const
{
    return RemoteAddress::Parse(RemoteHost()).startTls;
}
