#pragma once
// What a command of a window's write sequence (DriveBindings::WriteSequence) may answer besides 0
// (done) and a drive's error code.

namespace drive::ui {

// The command has told the user itself (the user's No to its question, a report of its own): the
// write stops there, the edit stays, and the kit tells nothing more.
inline constexpr int kStepTold = -0x7FFF0002;

}  // namespace drive::ui
