#pragma once

#include <cstdint>

namespace engine {

class CMain;
class CNodo;

// Reads failed with the node's silence, without a transfer of their own, count as unanswered for
// the calling thread (CMain::LastTransferUnanswered), as a transfer of its own would.
void NoteReadsSilenced(const CNodo& node);

// For a caller that holds a lock of its own in front of the node's across its transfers (the
// drive object): taken before that lock is waited for, it makes the calling thread's reads of the
// engine's current node count from then, as reads that waited for the node's lock do: another
// thread's transfer that went unanswered meanwhile fails them at once, with its failure, instead
// of sending them to the silent drive for a time-out of their own. For the scope's life.
class CReadsWaitedFrom {
  public:
    explicit CReadsWaitedFrom(const CMain* engine);
    ~CReadsWaitedFrom();
    CReadsWaitedFrom(const CReadsWaitedFrom&) = delete;
    CReadsWaitedFrom& operator=(const CReadsWaitedFrom&) = delete;

  private:
    const CNodo* previousNode_;
    uint64_t previousCount_;
};

}  // namespace engine
