#pragma once
// The title of a setup window of the drive: the window's name, then the connection as the main
// frame's title names it after the program's name ("Supply Setup - Xul - Regulator v. 1.0"); in a
// configuration mode of the peer tool, the configuration's node.

#include <string>

namespace drive {
class CQd;
}  // namespace drive

namespace drive::ui {

std::string SetupWindowTitle(drive::CQd& qd, const std::string& window);

}  // namespace drive::ui
