#pragma once

#include <cstdint>
#include <mutex>

#include "platform/Messages.h"

namespace engine {

struct VocabularyItem;
struct CCellHolder;
class CNodo;

// Groups of the channels that keep them themselves (fieldbus library, bridge, ADS). Their drivers
// implement this beside CChannelDriver; the engine dispatches its group operations here and keeps
// the library's notify records itself. A channel whose driver lacks it answers with the codes of an
// unavailable channel (library -10, bridge 4373, ADS 4374).
class CGroupChannel {
  public:
    using Callback = void (*)(uint32_t, uint32_t, void*);

    virtual ~CGroupChannel() = default;

    virtual int GroupCreate(uint32_t nodeAddress, platform::WindowHandle window, unsigned message,
                            Callback callback, void* context) = 0;
    virtual int GroupRemove(int group) = 0;
    virtual int GroupRemoveAll() = 0;
    virtual int GroupExecute(uint32_t nodeAddress, int group, int32_t cycleMs) = 0;
    virtual int GroupStop(int group) = 0;
    virtual int GroupExecuteOnce(uint32_t nodeAddress, int group) = 0;
    virtual int GroupClear(int* group) = 0;
    // size < 0 on the library: VariableAddValue with the flags.
    virtual int VariableAdd(uint32_t nodeAddress, int* group, const VocabularyItem& item, int direction,
                            void* value, int32_t size, uint32_t flags, void* result, uint32_t* extra) = 0;
    // Holder variants: the holder's value field receives the value.
    virtual int GroupAddItem(uint32_t nodeAddress, int group, const VocabularyItem& item, int direction,
                             void* value, uint32_t size, CCellHolder* holder, int32_t* resultWord) = 0;
    virtual int VariableRemove(int group, int variable) = 0;
    virtual int VariableRemoveAll(int group) = 0;
};

// The pause of a channel's own cyclic group runs (fieldbus library, ADS). Pauses nest as those of
// the engine's cyclic thread do: an operation that pauses inside another one's pause finds the
// runs standing and leaves them standing when it resumes; only the outermost resume sets them
// going. A pause that failed holds no share and sets the runs going again.
class CGroupRunPause {
  public:
    // stop: stands the runs (waiting for the run under way), 0 when they stand.
    template <class Stop, class Go>
    int Pause(Stop stop, Go go) {
        std::lock_guard lock(mutex_);
        if (depth_++ > 0) return 0;
        const int rc = stop();
        if (rc != 0) {
            depth_ = 0;
            go();
        }
        return rc;
    }
    template <class Go>
    int Resume(Go go) {
        std::lock_guard lock(mutex_);
        if (depth_ > 1) {
            --depth_;
            return 0;
        }
        depth_ = 0;
        return go();
    }
    // The channel closed: its groups and their pause went with it.
    void Reset() {
        std::lock_guard lock(mutex_);
        depth_ = 0;
    }

  private:
    std::mutex mutex_;
    int depth_ = 0;
};

}  // namespace engine
