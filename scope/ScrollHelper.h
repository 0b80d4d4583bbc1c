#pragma once
// The scroll state of a window whose content is larger than the window: the bars fitted to the
// window's size, and the moves of the scroll codes and of the mouse wheel. The owner applies the
// moves to its window.

namespace scope {

class CScrollHelper {
  public:
    // Scroll codes, as the bars send them.
    enum Code { kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3, kThumbPosition = 4, kThumbTrack = 5 };
    static constexpr int kLineStep = 60;

    struct Bar {
        int maximum = 0;  // range 0..maximum
        int page = 0;
        int position = 0;
    };
    // What a fit gives: both bars, and how far the content moves (already scrolled amounts back).
    struct Fit {
        Bar horizontal, vertical;
        int moveX = 0, moveY = 0;
    };

    void SetContentSize(int width, int height) {
        contentWidth_ = width;
        contentHeight_ = height;
    }
    int ContentWidth() const { return contentWidth_; }
    int ContentHeight() const { return contentHeight_; }
    int PageWidth() const { return pageWidth_; }
    int PageHeight() const { return pageHeight_; }
    int ScrollX() const { return scrollX_; }
    int ScrollY() const { return scrollY_; }

    // The window's size without scroll bars; barX and barY where the bars stand now.
    Fit FitToSize(int width, int height, int barX, int barY);
    // The move of a vertical (horizontal) scroll code: the content moves by the opposite amount;
    // 0 when nothing moves (codes above 5 included).
    int OnVScroll(int code, int trackPosition);
    int OnHScroll(int code, int trackPosition);
    // The line steps of a wheel turn (negative: down), or a page step (page set) when the
    // setting is the page-scroll value; 0 when nothing can scroll.
    struct WheelSteps {
        int code = -1;  // kLineUp, kLineDown, kPageUp, kPageDown
        int count = 0;
    };
    WheelSteps Wheel(int delta, unsigned linesSetting) const;

  private:
    static void FitAxis(int size, int content, int& page, int& position, int bar, Bar& out, int& move);
    static int Move(int code, int track, int line, int page, int& position, int content);

    int contentWidth_ = 0, contentHeight_ = 0;
    int pageWidth_ = 0, pageHeight_ = 0;
    int scrollX_ = 0, scrollY_ = 0;
};

}  // namespace scope
