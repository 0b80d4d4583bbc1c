#pragma once

#include "engine/Channel.h"
#include "engine/ChannelDriver.h"
#include "engine/Main.h"

namespace engine {

// Whether a transfer on the channel (-1 the current one) goes to a wire: not on an offline one.
inline bool ChannelOnWire(const CMain& engine, int channelIndex) {
    const CChannel* channel = engine.Channel(channelIndex == -1 ? engine.CurrentChannel() : channelIndex);
    return channel != nullptr && channel->driver != nullptr;
}

}  // namespace engine
