/*
 * Loads a picture resource, recolours its backdrop to match the parent window and hands it to the
 * page's bitmap control; a page without that control is left as it is.
 */
#include "setup/PagePicture.h"

#include <wx/image.h>
#include <wx/statbmp.h>

#include "platform/ui/Images.h"
#include "platform/ui/PropertySheet.h"

namespace setup {

void ShowPagePicture(platform::ui::ControlHost& host, int id, int resource, uint32_t backdropRgb) {
    auto* picture = host.ItemAs<wxStaticBitmap>(id);
    if (picture == nullptr) return;
    const wxBitmap bitmap = resource != 0 ? platform::ui::LoadImageResource(resource) : wxBitmap();
    if (!bitmap.IsOk()) {
        picture->SetBitmap(wxNullBitmap);
        return;
    }
    wxImage image = bitmap.ConvertToImage();
    const wxColour back = picture->GetParent()->GetBackgroundColour();
    // The colour is packed as 0xRRGGBB. Replace matches exact colours only, so blended edge pixels
    // keep theirs.
    image.Replace(static_cast<unsigned char>(backdropRgb >> 16), static_cast<unsigned char>(backdropRgb >> 8),
                  static_cast<unsigned char>(backdropRgb), back.Red(), back.Green(), back.Blue());
    picture->SetBitmap(wxBitmap(image));
}

}  // namespace setup
