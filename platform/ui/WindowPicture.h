#pragma once
// A picture of a window drawn by the window itself, for the smoke tests' and journeys' artifacts.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

class wxWindow;

namespace platform::ui {

// The pixels a window drew of itself, kept to be compared with a later picture of it or saved.
class WindowPicture {
  public:
    // Has the window (top-level or child, with everything inside it) draw itself (GUI thread).
    // Windows that cover it on the screen, or a screen it is not on, make no difference. Nothing
    // when the window is not shown.
    static std::optional<WindowPicture> Take(wxWindow* window);

    // A PNG file; false when it can't be written.
    bool Save(const std::filesystem::path& file) const;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // How many pixels are exactly 0xRRGGBB.
    size_t CountOf(uint32_t rgb) const;
    // The same size and the same pixels.
    friend bool operator==(const WindowPicture&, const WindowPicture&) = default;

  private:
    WindowPicture(int width, int height, int stride) : width_(width), height_(height), stride_(stride) {}
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
    // Rows of 32-bit pixels, native-endian 0x00RRGGBB.
    std::vector<unsigned char> pixels_;
};

// Takes the window's picture and saves it. False when the window is not shown or the file can't
// be written.
bool SaveWindowPicture(wxWindow* window, const std::filesystem::path& file);

}  // namespace platform::ui
