#pragma once
// A picture of the program's resources shown in a page's picture control, its drawing's backdrop
// colour made the page's own.

#include <cstdint>

namespace platform::ui {
class ControlHost;
}  // namespace platform::ui

namespace setup {

// resource 0 (or one without a file) clears the picture.
void ShowPagePicture(platform::ui::ControlHost& host, int id, int resource, uint32_t backdropRgb);

}  // namespace setup
