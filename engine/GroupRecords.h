#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/VocabularyItem.h"
#include "platform/Messages.h"
#include "transport/CellSink.h"

namespace engine {

// A record of the caller that a group variable or cyclic item can be bound to. Group reads write
// it on the engine's and the channels' threads while windows read it: its value and read status
// are one word, stored and read whole, so that a reader never sees the value of one read with the
// status of another.
struct CCellHolder : public transport::CCellSink {
    struct Reading {
        uint32_t value = 0;
        uint8_t status = 0;
    };

    CCellHolder() = default;
    CCellHolder(const CCellHolder& other)
        : transport::CCellSink(),
          result(other.result),
          reportWord(other.reportWord),
          word_(other.word_.load()) {}
    CCellHolder& operator=(const CCellHolder& other) {
        result = other.result;
        reportWord = other.reportWord;
        word_.store(other.word_.load());
        return *this;
    }
    virtual ~CCellHolder() = default;

    Reading Read() const { return Unpack(word_.load()); }
    uint32_t Value() const { return Read().value; }
    uint8_t Status() const { return Read().status; }
    void Set(uint32_t value, uint8_t status) { word_.store(Pack(value, status)); }
    // One half; the other stays as it is.
    void SetValue(uint32_t value) {
        uint64_t word = word_.load();
        while (!word_.compare_exchange_weak(word, Pack(value, Unpack(word).status))) {
        }
    }
    void SetStatus(uint8_t status) {
        uint64_t word = word_.load();
        while (!word_.compare_exchange_weak(word, Pack(Unpack(word).value, status))) {
        }
    }
    void StoreReading(uint32_t value, uint8_t status) override { Set(value, status); }
    void StoreStatus(uint8_t status) override { SetStatus(status); }

    // The result of the last once-execution, written by the thread that executes the group.
    int32_t result = 0;
    // The library group callback compares and reports the holder only while this is not 0.
    uint32_t reportWord = 1;

  private:
    static uint64_t Pack(uint32_t value, uint8_t status) { return uint64_t{status} << 32 | value; }
    static Reading Unpack(uint64_t word) {
        return {static_cast<uint32_t>(word), static_cast<uint8_t>(word >> 32)};
    }

    std::atomic<uint64_t> word_{0};
};

// One variable of an own group. The vocabulary item is copied: a vocabulary reloaded meanwhile
// must not leave the group pointing into a freed table.
struct _Variable {
    bool used = false;
    VocabularyItem item;
    int direction = 0;  // 1 write, anything else read
    // Caller's memory of the value; none when the variable is bound to a holder.
    void* value = nullptr;
    uint32_t size = 0;
    // Caller's memory whose first 32-bit word takes the result of a once-execution.
    void* result = nullptr;
    // A bound holder takes the value, its status and the result instead.
    CCellHolder* holder = nullptr;
    uint32_t* extra = nullptr;

    bool IsWrite() const { return direction == 1; }
};

// A group of a channel that the engine drives itself (serial, box, offline).
class CGroup {
  public:
    static constexpr int kMaxVariables = 50;

    CGroup(platform::WindowHandle window, unsigned message) : notifyWindow(window), notifyMessage(message) {}
    virtual ~CGroup() = default;

    // Takes the first free slot, else appends; -1 when the group is full.
    int AddVariable(const VocabularyItem& item, int direction, void* value, uint32_t size, void* result,
                    CCellHolder* holder, uint32_t* extra);
    // Empties a slot; false when the index names no variable.
    bool RemoveVariable(int index);
    void RemoveAllVariables();
    int Count() const { return count_; }
    std::vector<_Variable>& Variables() { return variables_; }
    const std::vector<_Variable>& Variables() const { return variables_; }

    int32_t cycleMs = 0;
    platform::WindowHandle notifyWindow;
    unsigned notifyMessage;

  private:
    std::vector<_Variable> variables_;
    int count_ = 0;
};

// One variable of a group that the fieldbus channel library keeps.
class CVariableBridge {
  public:
    explicit CVariableBridge(uint32_t size) : copy(size, 0), size(size) {}
    virtual ~CVariableBridge() = default;

    int32_t id = -1;
    CCellHolder* holder = nullptr;
    void* value = nullptr;
    // A holder's value as the library writes it on its own thread; the group callback hands it
    // on to the holder together with its status.
    uint8_t received[4] = {};
    std::vector<uint8_t> copy;
    uint32_t size;
    int32_t resultWord = 0;
    uint8_t first = 1;
};

// What the library hands back to the group callback as its context.
class CGroupBridge {
  public:
    CGroupBridge(platform::WindowHandle window, unsigned message)
        : notifyWindow(window), notifyMessage(message) {}
    virtual ~CGroupBridge() = default;

    const platform::WindowHandle notifyWindow;
    const unsigned notifyMessage;
    // The cycle the group was last started with (ms; 0: not cyclic); the groups' lock guards it.
    int32_t cycleMs = 0;
    // Held by the callback while it reads the variables, and by whoever changes the list.
    std::mutex mutex;
    std::vector<std::unique_ptr<CVariableBridge>> variables;  // mutex
};

// A run of registers moved by one Modbus transaction when an own group is executed once.
class COggettoGruppo {
  public:
    virtual ~COggettoGruppo() = default;

    uint16_t address = 0;
    uint8_t size = 0;  // bytes: the item's size for a single variable, else registers * 2
    uint8_t write = 0;
    bool run = false;  // formed from a sorted list (even when it holds one variable)
    std::vector<_Variable*> variables;
};

// Key of the library notify records: group id and the low 16 bits of the node address.
inline uint32_t GroupBridgeKey(int32_t group, uint32_t nodeAddress) {
    return (static_cast<uint32_t>(group) << 16) | (nodeAddress & 0xFFFF);
}

// First-run offset of a cyclic group, uniform in [0, cycle); 0 for a cycle of 0.
uint32_t RandomFirstRunOffset(uint32_t cycleMs);

}  // namespace engine
