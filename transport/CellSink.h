#pragma once

#include <cstdint>

namespace transport {

// A caller's cell that a group read lands in while other threads read it: the value and its read
// status are handed over in one call (0 valid, 2 read error), never written piecemeal through raw
// memory.
class CCellSink {
  public:
    static constexpr uint8_t kValid = 0;
    static constexpr uint8_t kReadError = 2;

    virtual void StoreReading(uint32_t value, uint8_t status) = 0;
    // The status alone: the value of the last good read stays.
    virtual void StoreStatus(uint8_t status) = 0;

  protected:
    CCellSink() = default;
    CCellSink(const CCellSink&) = default;
    CCellSink& operator=(const CCellSink&) = default;
    ~CCellSink() = default;
};

}  // namespace transport
