/*
 * Sets up analog input 0 through the AI0 variables: conversion settings with a picture of the
 * resulting characteristic, filter, levels and the live values. OnInitDialog finds out whether the
 * drive has an analog input, builds the rows from that and hooks up the controls. From then on the
 * base page moves the bound values, while ShowOwn adds what the rows do not cover: the peer tool's
 * settings, an unlisted filter and the picture. ShowOwn stands still during an edit, and
 * refreshing_ keeps its own changes to the controls from being taken for one. In host mode the
 * peer tool's settings are written before the drive.
 */
#include "setup/AnalogInputSmPage.h"

#include <algorithm>

#include <wx/combobox.h>
#include <wx/statbmp.h>
#include <wx/window.h>

#include "drive/Qd.h"
#include "platform/ui/Images.h"
#include "setup/DriveSetupSheet.h"
#include "setup/PagePicture.h"
#include "setup/SetupLists.h"

namespace setup {

using platform::ui::ControlKind;
using platform::ui::DluRect;

namespace {

namespace st = platform::ui::style;

// The first button of a pair stands for 0, the second for 1. The pairs are ordered V settings, V
// polarity, R settings, R polarity, and Conversion(i), kConversionNames, kLabels and kErrors use
// the same index, so they must be reordered together.
constexpr int kAnalogPairs[4][2] = {{IDC_AISM_V_ONLY_POSITIVE, IDC_AISM_V_SYMMETRICAL},
                                    {IDC_AISM_VP_NORMAL, IDC_AISM_VP_INVERTED},
                                    {IDC_AISM_R_ONLY_POSITIVE, IDC_AISM_R_SYMMETRICAL},
                                    {IDC_AISM_RP_NORMAL, IDC_AISM_RP_INVERTED}};

// The update controls start hidden and are shown by refresh_.Load, in host mode only. st::Group on
// the first button of each pair keeps the four pairs independent of one another; on the reference
// level field it ends the last pair.
std::vector<platform::ui::ControlSpec> AnalogControls() {
    return {
        {IDC_AISM_GROUP, ControlKind::GroupBox, "Analog input 0", 0, DluRect{7, 7, 342, 78}},
        {IDC_AISM_INPUT_PICTURE, ControlKind::Picture, "", 0, DluRect{14, 18, 90, 62}},
        {1930, ControlKind::Static, "Value:", 0, DluRect{120, 22, 50, 8}},
        {IDC_AISM_VALUE, ControlKind::Static, "0", st::Sunken | st::Center, DluRect{175, 20, 60, 12}},
        {1931, ControlKind::Static, "V", 0, DluRect{239, 22, 10, 8}},
        {1932, ControlKind::Static, "Filtered value:", 0, DluRect{120, 40, 55, 8}},
        {IDC_AISM_FILTERED, ControlKind::Static, "0", st::Sunken | st::Center, DluRect{175, 38, 60, 12}},
        {1933, ControlKind::Static, "V", 0, DluRect{239, 40, 10, 8}},
        {IDC_AISM_UPDATE_LABEL, ControlKind::Static, "Update on:", st::Hidden, DluRect{120, 62, 40, 8}},
        {IDC_AISM_UPDATE, ControlKind::Combo, "", st::DropList | st::Hidden, DluRect{162, 60, 70, 14}},
        {IDC_AISM_REFRESH_TIME, ControlKind::Edit, "", st::Hidden, DluRect{236, 60, 30, 12}},
        {IDC_AISM_MS, ControlKind::Static, "ms", st::Hidden, DluRect{268, 62, 12, 8}},
        {IDC_AISM_SYNC_COUNTER, ControlKind::Edit, "", st::Hidden, DluRect{282, 60, 25, 12}},
        {IDC_AISM_SYNC, ControlKind::Static, "Sync", st::Hidden, DluRect{310, 62, 20, 8}},
        {1934, ControlKind::GroupBox, "Filter", 0, DluRect{7, 90, 342, 32}},
        {IDC_AISM_FILTER_TYPE_LABEL, ControlKind::Static, "Type:", 0, DluRect{14, 104, 30, 8}},
        {IDC_AISM_FILTER_TYPE, ControlKind::Combo, "", st::DropList, DluRect{46, 102, 120, 14}},
        {IDC_AISM_FREQUENCY_LABEL, ControlKind::Static, "Frequency:", 0, DluRect{180, 104, 45, 8}},
        {IDC_AISM_FREQUENCY, ControlKind::Edit, "", st::Number, DluRect{228, 102, 50, 12}},
        {IDC_AISM_HZ, ControlKind::Static, "Hz", 0, DluRect{282, 104, 12, 8}},
        {1935, ControlKind::GroupBox, "Conversion parameters", 0, DluRect{7, 128, 200, 115}},
        {1936, ControlKind::Static, "VSettings:", 0, DluRect{14, 142, 50, 8}},
        {IDC_AISM_V_ONLY_POSITIVE, ControlKind::Radio, "only positive", st::Group, DluRect{66, 141, 65, 10}},
        {IDC_AISM_V_SYMMETRICAL, ControlKind::Radio, "symmetrical", 0, DluRect{135, 141, 65, 10}},
        {1937, ControlKind::Static, "VPolarity:", 0, DluRect{14, 158, 50, 8}},
        {IDC_AISM_VP_NORMAL, ControlKind::Radio, "normal", st::Group, DluRect{66, 157, 65, 10}},
        {IDC_AISM_VP_INVERTED, ControlKind::Radio, "inverted", 0, DluRect{135, 157, 65, 10}},
        {1938, ControlKind::Static, "RSettings:", 0, DluRect{14, 174, 50, 8}},
        {IDC_AISM_R_ONLY_POSITIVE, ControlKind::Radio, "only positive", st::Group, DluRect{66, 173, 65, 10}},
        {IDC_AISM_R_SYMMETRICAL, ControlKind::Radio, "symmetrical", 0, DluRect{135, 173, 65, 10}},
        {1939, ControlKind::Static, "RPolarity:", 0, DluRect{14, 190, 50, 8}},
        {IDC_AISM_RP_NORMAL, ControlKind::Radio, "normal", st::Group, DluRect{66, 189, 65, 10}},
        {IDC_AISM_RP_INVERTED, ControlKind::Radio, "inverted", 0, DluRect{135, 189, 65, 10}},
        {IDC_AISM_REF_LEVEL_LABEL, ControlKind::Static, "VRefLevel (Vref):", 0, DluRect{14, 210, 70, 8}},
        {IDC_AISM_REF_LEVEL, ControlKind::Edit, "", st::Group, DluRect{90, 208, 50, 12}},
        {IDC_AISM_REF_LEVEL_UNIT, ControlKind::Static, "V", 0, DluRect{144, 210, 10, 8}},
        {1940, ControlKind::Static, "V0Zone (V0):", 0, DluRect{14, 226, 70, 8}},
        {IDC_AISM_ZERO_ZONE, ControlKind::Edit, "", 0, DluRect{90, 224, 50, 12}},
        {1941, ControlKind::Static, "V", 0, DluRect{144, 226, 10, 8}},
        {IDC_AISM_CHARACTERISTIC, ControlKind::Picture, "", 0, DluRect{215, 133, 134, 110}},
    };
}

// If the image cannot be loaded, the picture shown before stays.
void ShowPicture(platform::ui::ControlHost& host, int id, int resource) {
    auto* picture = host.ItemAs<wxStaticBitmap>(id);
    const wxBitmap bitmap = platform::ui::LoadImageResource(resource);
    if (picture != nullptr && bitmap.IsOk()) picture->SetBitmap(bitmap);
}

}  // namespace

// The four settings form a table index: v counts 8, r 4, vp 2 and rp 1, and any nonzero value
// counts as set. For example v=1, r=0, vp=1, rp=0 gives 10 and picture 1924. With v and r both set
// only equal or different polarities matter: 12 and 15 give 1927, 13 and 14 give 1926. The
// parameter order differs from that of kAnalogPairs.
int CharacteristicPicture(int v, int r, int vp, int rp) {
    static constexpr int kTable[16] = {1915, 1916, 1928, 1917, 1918, 1919, 1920, 1921,
                                       1922, 1923, 1924, 1925, 1927, 1926, 1926, 1927};
    const int index = (v != 0 ? 8 : 0) | (r != 0 ? 4 : 0) | (vp != 0 ? 2 : 0) | (rp != 0 ? 1 : 0);
    return kTable[index];
}

// The bindings are left empty here because the rows depend on the drive's description, which
// OnInitDialog reads.
CPP_AnalogInputSm::CPP_AnalogInputSm(drive::CQd& qd)
    : CSetupPage("Analog input", AnalogControls(), {}, qd, "Tunova.chm::/ID_PAR_PAG_AnalogInput.html",
                 drive::ui::Cycles{kRefreshMs, {kGroupCycleMs}}) {}

CPP_AnalogInputSm::~CPP_AnalogInputSm() = default;

// Inside a setup sheet the page uses the sheet's shared cells, otherwise its own. Code here must
// go through this method and not read ownConversion_ directly, or it would miss the sheet's
// values.
drive::CParamDw& CPP_AnalogInputSm::Conversion(int i) {
    CPS_DriveSetup* sheet = SetupSheet();
    return sheet != nullptr ? sheet->SharedCell(static_cast<size_t>(i))
                            : ownConversion_[static_cast<size_t>(i)];
}

// Needs filterChoices_ and hasInput_ to be set already, as both shape the rows.
std::vector<drive::ui::Binding> CPP_AnalogInputSm::Rows() {
    using drive::ui::NumberRow;
    // The conversion settings first (VSettings, RSettings, VPolarity, RPolarity), then the input's.
    static constexpr int kOrder[4] = {0, 2, 1, 3};
    static constexpr int kLabels[4] = {1936, 1937, 1938, 1939};
    static constexpr const char* kErrors[4] = {"Error writing AI0VSettings", "Error writing AI0VPolarity",
                                               "Error writing AI0RSettings", "Error writing AI0RPolarity"};
    std::vector<drive::ui::Binding> rows;
    // i is the setting's index, not the row's position: the second row has i = 2 and so takes the
    // R settings pair, label 1938 and "Error writing AI0RSettings".
    for (int i : kOrder)
        rows.push_back(drive::ui::RadioPairRow(kAnalogPairs[i][0], kAnalogPairs[i][1], kConversionNames[i])
                           .Label(kLabels[i])
                           .Error(kErrors[i])
                           .Shared(Conversion(i)));
    if (!hasInput_) return rows;
    // The drive holds thousandths of the shown unit: a raw 2500 appears as 2.500. The limit is in
    // shown units too, 4294967.295 being the largest 32-bit value, 4294967295, times 0.001.
    rows.push_back(NumberRow(IDC_AISM_REF_LEVEL, "AI0VMaxLevel")
                       .Scaled(0.001, 3)
                       .Label(IDC_AISM_REF_LEVEL_LABEL)
                       .Limits(0.0, 4294967.295)
                       .Error("Error writing AI0VRefLevel"));
    rows.push_back(NumberRow(IDC_AISM_ZERO_ZONE, "AI0V0Zona")
                       .Scaled(0.001, 3)
                       .Label(1940)
                       .Limits(0.0, 4294967.295)
                       .Error("Error writing AI0VZona"));
    rows.push_back(drive::ui::ChoiceRow(IDC_AISM_FILTER_TYPE, "AI0TypeFilter", filterChoices_)
                       .Label(IDC_AISM_FILTER_TYPE_LABEL)
                       .Named("Filter type")
                       .Error("Error writing AI0FilterType"));
    rows.push_back(NumberRow(IDC_AISM_FREQUENCY, "AI0FreqFilter")
                       .Label(IDC_AISM_FREQUENCY_LABEL)
                       .Named("Filter frequency")
                       .Limits(0.0, 4294967295.0)
                       .Error("Error writing AI0FilterFrequency"));
    rows.push_back(drive::ui::ShownRow(IDC_AISM_VALUE, "AI0Value").Scaled(0.001, 3));
    rows.push_back(drive::ui::ShownRow(IDC_AISM_FILTERED, "AI0FilterdValue").Scaled(0.001, 3));
    return rows;
}

bool CPP_AnalogInputSm::OnInitDialog() {
    drive::CQd& qd = Drive();
    filterChoices_ = ReadSetupList(qd.DriveData(), "AnalogInputFilter");
    hasInput_ = false;
    std::string inputName;
    // The first entry that is analog and has mode 0 is taken, and its hardware name becomes the
    // group's title.
    for (const auto& list : qd.Parameters().ioLists)
        if (list->analog != 0 && list->mode == 0) {
            hasInput_ = true;
            inputName = list->hardwareName;
            break;
        }
    // The rows must be in place before the base class initialises the dialog with them.
    SetBindings(Rows());
    if (!CSetupPage::OnInitDialog()) return false;
    if (hasInput_) SetItemText(IDC_AISM_GROUP, inputName);
    // Without an analog input only the conversion settings remain to be set.
    if (!hasInput_)
        for (int id : {IDC_AISM_FILTER_TYPE, IDC_AISM_FREQUENCY, IDC_AISM_REF_LEVEL, IDC_AISM_ZERO_ZONE})
            EnableItem(id, false);
    // The input's drawing stands on the page's own colour, not its drawing's backdrop.
    ShowPagePicture(*this, IDC_AISM_INPUT_PICTURE, 1907, 0xECE9D8);

    hostMode_ = qd.IsHostMode();
    if (hostMode_) refresh_.Load(qd, *this, kRefreshIds);
    // refresh_.Show fills these fields from code, which can raise the same change event as typing.
    // Without the test on refreshing_ a mere refresh would put the page into editing.
    auto edit = [this] {
        if (!refreshing_) StartEditing();
    };
    for (int id : {IDC_AISM_REFRESH_TIME, IDC_AISM_SYNC_COUNTER})
        OnCommand(id, platform::ui::Notify::Changed, edit);
    OnCommand(IDC_AISM_UPDATE, platform::ui::Notify::SelChanged, [this] {
        if (!refreshing_) StartEditing();
        UpdateModeControls();
    });
    // A click on a pair edits and redraws the characteristic at once.
    for (const auto& pair : kAnalogPairs)
        for (int id : pair)
            OnCommand(id, platform::ui::Notify::Clicked, [this] {
                // Editing starts first, so that ShowOwn leaves the picture alone and does not go
                // back to the drive's settings before the user has written or dropped the change.
                StartEditing();
                ShowCharacteristic();
            });
    return true;
}

// Draws from the radio buttons, not from the drive's cells, so that a click not yet written shows
// too. The result is kept in shownPicture_, which ShowOwn compares against to avoid loading the
// same image on each pass.
void CPP_AnalogInputSm::ShowCharacteristic() {
    int settings[4];
    for (int i = 0; i < 4; ++i) settings[i] = IsItemChecked(kAnalogPairs[i][1]) == 1 ? 1 : 0;
    shownPicture_ = CharacteristicPicture(settings[0], settings[2], settings[1], settings[3]);
    ShowPicture(*this, IDC_AISM_CHARACTERISTIC, shownPicture_);
}

void CPP_AnalogInputSm::UpdateModeControls() {
    refresh_.UpdateControls(Drive(), *this, kRefreshIds);
}

// Does nothing during an edit, so the user's unwritten choices stay on screen. It is called again
// and again, and therefore changes the filter and the picture only where they differ.
void CPP_AnalogInputSm::ShowOwn() {
    if (!IsCreated() || Editing()) return;
    refreshing_ = true;
    if (hostMode_ && hasInput_) refresh_.Show(Drive(), *this, 0, kRefreshIds);
    // A filter the description's list lacks shows as "none" where the list has it.
    if (const std::optional<size_t> row = RowOf("AI0TypeFilter"); row && hasInput_) {
        const auto type = Reading(*row);
        auto* filter = ItemAs<wxComboBox>(IDC_AISM_FILTER_TYPE);
        const bool listed = std::any_of(filterChoices_.begin(), filterChoices_.end(),
                                        [&](const auto& choice) { return choice.second == type.value; });
        // A combo the user is in is left alone, and a reading that is not valid says nothing about
        // the filter, so "none" is chosen only for a valid type missing from the list.
        if (filter != nullptr && !filter->HasFocus() && type.status == drive::kCellValid && !listed) {
            const int none = filter->FindString("none", true);
            if (none != wxNOT_FOUND && filter->GetSelection() != none) filter->SetSelection(none);
        }
    }
    // The characteristic of the settings the drive gave.
    bool all = true;
    // One unread setting would count as 0 and could pick a wrong picture, so all four must be
    // valid.
    for (int i = 0; i < 4; ++i) all &= Conversion(i).IsValid();
    if (all) {
        int settings[4];
        for (int i = 0; i < 4; ++i) settings[i] = Conversion(i).Value() != 0 ? 1 : 0;
        // The cells decide whether to redraw, but ShowCharacteristic draws from the buttons. If
        // the buttons still lag behind the cells, shownPicture_ keeps differing and the next pass
        // tries again.
        if (CharacteristicPicture(settings[0], settings[2], settings[1], settings[3]) != shownPicture_)
            ShowCharacteristic();
    }
    refreshing_ = false;
}

void CPP_AnalogInputSm::OnValuesShown() {
    ShowOwn();
}

void CPP_AnalogInputSm::OnRefresh() {
    ShowOwn();
}

// The controls are refreshed first because ShowOwn may redraw the characteristic from the radio
// buttons.
void CPP_AnalogInputSm::Refresh() {
    if (!IsCreated()) return;
    RefreshControls();
    ShowOwn();
}

// Posted once editing ends, as a control that keeps the focus is passed over by the refresh.
void CPP_AnalogInputSm::OnEditChanged(bool editing) {
    if (!editing) Post(kDropFocusMessage);
}

bool CPP_AnalogInputSm::OnBeforeWrite(const drive::WritePlan& plan) {
    (void)plan;
    // The peer tool's update settings go first: its refusal stops the write before the drive.
    if (!hostMode_) return true;
    // The only input is at address 0, and its empty prefix makes a refusal name the plain field,
    // such as "Refresh time". False stops the write.
    return refresh_.WriteSettings(Drive(), *this, Wx(), {{0, kRefreshIds, ""}});
}

// The base class goes first: ShowOwn returns at once while the page is still editing, so it can
// bring back the drive's picture and the tool's settings only after that state has ended.
void CPP_AnalogInputSm::LeaveModified() {
    CSetupPage::LeaveModified();
    Post(kDropFocusMessage);
    ShowOwn();
}

}  // namespace setup
