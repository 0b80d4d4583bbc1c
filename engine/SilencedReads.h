#pragma once

namespace engine {

class CNodo;

// Reads failed with the node's silence, without a transfer of their own, count as unanswered for
// the calling thread (CMain::LastTransferUnanswered), as a transfer of its own would.
void NoteReadsSilenced(const CNodo& node);

}  // namespace engine
