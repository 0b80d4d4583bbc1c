#pragma once

#include <cstdint>

namespace drive {

// The connection kinds as the connection window and its dialogs number them. They are not the
// engine's channel types (engine::channel_type); engine::ChannelKindOfType is the one table
// between the two.
namespace connection_kind {
constexpr uint16_t kOffline = 0;
constexpr uint16_t kSerial = 1;
constexpr uint16_t kFurther2 = 2;
constexpr uint16_t kFurther3 = 3;
constexpr uint16_t kLibrary = 4;
constexpr uint16_t kBridge = 5;
constexpr uint16_t kTwinCat = 6;
constexpr uint16_t kBox = 7;
}  // namespace connection_kind

}  // namespace drive
