#include "platform/desktop/FontWarmUp.h"

#include <fontconfig/fontconfig.h>

// FcInit makes the configuration every later fontconfig call of the process uses, Qt's included.
FontWarmUp::FontWarmUp() : reader_([] { FcInit(); }) {}

FontWarmUp::~FontWarmUp()
{
    Wait();
}

void FontWarmUp::Wait()
{
    if (reader_.joinable())
        reader_.join();
}
