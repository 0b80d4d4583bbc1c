#pragma once
// Shared by the writes of the configuration dialogs that need a disabled drive.

namespace drive {
class CQd;
}  // namespace drive

namespace config {

// Worker thread. The drive object's disable question, asked from the drive's state as it is now
// (the status groups may be paused, or a cycle behind): 0 to go on, non-zero when the user said No
// or the drive stayed enabled.
int ConfirmDisableDriveNow(drive::CQd& qd, bool momentarily = false);

}  // namespace config
