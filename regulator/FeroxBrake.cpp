// "Brake circuit": the brake resistor the supply unit uses, and an external one's data.
#include <cstdio>
#include <string>

#include <wx/combobox.h>
#include <wx/event.h>
#include <wx/image.h>
#include <wx/statbmp.h>

#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveCall.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "platform/StringHelpers.h"
#include "platform/ui/Images.h"
#include "regulator/FeroxPages.h"
#include "regulator/FeroxSetup.h"

namespace regulator {

using platform::ui::ControlKind;
using platform::ui::DluRect;
namespace st = platform::ui::style;
using Resizer = controls::CDlgItemResizer;

namespace {

// The selector value of the external resistor. It is compared with an entry's Value, not with its
// place in the list.
constexpr int kExternal = 1;
// The drawings' backdrop, made the page's own colour.
constexpr uint32_t kPictureBackdrop = 0xECE9D8;
constexpr const char* kSupplyType = "supply_type";
// The external resistor's variables, in the order of the fields.
constexpr const char* kExternalNames[3] = {"j_max_brake_ext", "p_nom_brake_ext", "rbrake_ext"};
// Index i means the same quantity in kExternalNames, in these three arrays, in sizes_ and in the
// local cells arrays: 0 energy, 1 power, 2 resistance. A change of order must be made in all of
// them.
constexpr int kFieldIds[3] = {IDC_FEROX_ENERGY, IDC_FEROX_POWER, IDC_FEROX_RESISTANCE};
constexpr int kLabelIds[3] = {IDC_FEROX_ENERGY_LABEL, IDC_FEROX_POWER_LABEL, IDC_FEROX_RESISTANCE_LABEL};
// ShowCircuit fills in "external" or "internal".
constexpr const char* kLabelTexts[3] = {"Energy RBrake %s:", "Power RBrake %s:", "Resistance RBrake %s:"};

std::vector<platform::ui::ControlSpec> BrakeControls() {
    return {
        {IDC_FEROX_SELECTOR_LABEL, ControlKind::Static, "Brake circuit selector:", 0, DluRect{7, 9, 80, 8}},
        {IDC_FEROX_SELECTOR, ControlKind::Combo, "", st::DropList, DluRect{90, 7, 150, 60}},
        {IDC_FEROX_CIRCUIT, ControlKind::Picture, "", 0, DluRect{7, 26, 200, 90}},
        {IDC_FEROX_ENERGY_LABEL, ControlKind::Static, "Energy RBrake internal:", 0, DluRect{7, 126, 110, 8}},
        {IDC_FEROX_ENERGY, ControlKind::Edit, "", 0, DluRect{120, 124, 60, 12}},
        {IDC_FEROX_ENERGY_UNIT, ControlKind::Static, "J", 0, DluRect{184, 126, 24, 8}},
        {IDC_FEROX_POWER_LABEL, ControlKind::Static, "Power RBrake internal:", 0, DluRect{7, 144, 110, 8}},
        {IDC_FEROX_POWER, ControlKind::Edit, "", 0, DluRect{120, 142, 60, 12}},
        {IDC_FEROX_POWER_UNIT, ControlKind::Static, "W", 0, DluRect{184, 144, 24, 8}},
        {IDC_FEROX_RESISTANCE_LABEL, ControlKind::Static, "Resistance RBrake internal:", 0,
         DluRect{7, 162, 110, 8}},
        {IDC_FEROX_RESISTANCE, ControlKind::Edit, "", 0, DluRect{120, 160, 60, 12}},
        {IDC_FEROX_RESISTANCE_UNIT, ControlKind::Static, "Ohm", 0, DluRect{184, 162, 24, 8}},
    };
}

// A drawing of the program's resources in the picture control, its backdrop the page's colour.
void ShowPicture(platform::ui::ControlHost& host, int id, int resource) {
    auto* picture = host.ItemAs<wxStaticBitmap>(id);
    if (picture == nullptr) return;
    const wxBitmap bitmap = platform::ui::LoadImageResource(resource);
    // A drawing that can't be loaded leaves the control empty instead of showing the previous
    // circuit.
    if (!bitmap.IsOk()) {
        picture->SetBitmap(wxNullBitmap);
        return;
    }
    wxImage image = bitmap.ConvertToImage();
    const wxColour back = picture->GetParent()->GetBackgroundColour();
    // Replaces only pixels of exactly this colour. Each cast keeps the low byte, so 0xECE9D8
    // splits into 0xEC, 0xE9 and 0xD8.
    image.Replace(static_cast<unsigned char>(kPictureBackdrop >> 16),
                  static_cast<unsigned char>(kPictureBackdrop >> 8),
                  static_cast<unsigned char>(kPictureBackdrop), back.Red(), back.Green(), back.Blue());
    picture->SetBitmap(wxBitmap(image));
}

// Shows the cell's 32 bits as a signed number: 0xFFFFFFFF becomes "-1".
std::string Decimal(uint32_t value) {
    return std::to_string(static_cast<long>(static_cast<int32_t>(value)));
}

}  // namespace

CPP_FeroxBrake::CPP_FeroxBrake(CPS_FeroxSetup& sheet, drive::CQd& qd)
    : CFeroxPage("Brake circuit", BrakeControls(), sheet, qd, "ch03s07s02.html",
                 drive::ui::Cycles{kRefreshMs, {kGroupCycleMs}}) {}

CPP_FeroxBrake::~CPP_FeroxBrake() = default;

// Builds the selector from the drive's data and hooks up the controls. Without a selector node the
// list stays empty, SelectedValue gives nothing and ShowCircuit leaves the page as it is.
bool CPP_FeroxBrake::OnInitDialog() {
    if (!CFeroxPage::OnInitDialog()) return false;
    entries_.clear();
    const foundation::CXmlNode* data = Drive().DriveData();
    if (const foundation::CXmlNode* selector =
            data != nullptr ? data->FindNode("Extra\\Brake\\Selector") : nullptr) {
        selector_ = selector->GetAttribute("Name", "rbrake_sel");
        // A Name attribute that is there but empty falls back to the usual cell as well.
        if (selector_.empty()) selector_ = "rbrake_sel";
        for (const foundation::CXmlNode* el : selector->Children())
            if (el->Name() == "El")
                entries_.emplace_back(el->GetAttribute("Text"), el->GetAttributeInt("Value", 0));
    }
    if (auto* combo = ItemAs<wxComboBox>(IDC_FEROX_SELECTOR)) {
        combo->Clear();
        // Appended in the order of entries_, so a position in the list is also an index into
        // entries_; SelectedValue, Refresh and WriteValues rely on this.
        for (const auto& [text, value] : entries_) combo->Append(wxString::FromUTF8(text));
        // While the list is open, listOpen_ keeps Refresh from moving the selection under the
        // user's hand.
        combo->Bind(wxEVT_COMBOBOX_DROPDOWN, [this](wxCommandEvent& event) {
            event.Skip();
            OnDropDownSelector();
        });
        combo->Bind(wxEVT_COMBOBOX_CLOSEUP, [this](wxCommandEvent& event) {
            // Closed without a choice: the refresh may move the selection again.
            event.Skip();
            listOpen_ = false;
        });
    }
    for (size_t i = 0; i < 3; ++i) {
        uint8_t isSigned = 0;
        uint32_t size = 0;
        // The cell's size in bytes later sets the largest value WriteValues accepts; if it can't
        // be had, sizes_ keeps what it held.
        if (Drive().GetCellInfo(kExternalNames[i], &isSigned, &size, nullptr) == 0 && size > 0)
            sizes_[i] = size;
        OnCommand(kFieldIds[i], platform::ui::Notify::Changed, [this] { OnChangeValue(); });
    }
    OnCommand(IDC_FEROX_SELECTOR, platform::ui::Notify::SelChanged, [this] { OnSelChangeSelector(); });
    return true;
}

// Gives the chosen entry's value, or nothing when no entry is chosen.
std::optional<int> CPP_FeroxBrake::SelectedValue() const {
    const auto* combo = ItemAs<wxComboBox>(IDC_FEROX_SELECTOR);
    const int index = combo != nullptr ? combo->GetSelection() : -1;
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return std::nullopt;
    return entries_[static_cast<size_t>(index)].second;
}

// The order of the rows is a contract, because readings are fetched by row number: 0 to 2 are the
// internal resistor's data, 3 the selector, 4 to 6 the external resistor's and 7 the supply type.
// A row added or moved here changes the numbers in OnValuesShown and TakePageCells too.
std::vector<drive::ui::Binding> CPP_FeroxBrake::Table() {
    // The internal resistor's data is read once; the choice, the external resistor and the supply
    // type are kept fresh.
    std::vector<drive::ui::Binding> table;
    for (const char* name : {"r_brake", "j_max_brake", "p_nom_brake"})
        table.push_back(drive::ui::CellRow(name).InGroup(-1));
    for (const std::string& name : {selector_, std::string(kExternalNames[0]), std::string(kExternalNames[1]),
                                    std::string(kExternalNames[2]), std::string(kSupplyType)})
        table.push_back(drive::ui::CellRow(name));
    // The cells stand in the order of their rows, and 3 is the selector's row.
    feed_.Reset({&selectorCell_, &energyCell_, &powerCell_, &resistanceCell_}, 3);
    return table;
}

void CPP_FeroxBrake::TakePageCells() {
    feed_.Take(*this);
    // The supply type is the drive object's cell.
    const engine::CCellHolder::Reading type = Reading(7);
    // A row not read yet leaves the drive object's cell alone. A failed read passes on its status
    // but keeps the last value.
    if (type.status != drive::kCellNotRead) {
        drive::CParamDw& cell = Drive().CurrentSet().Named(kSupplyType);
        cell.Set(type.status == drive::kCellValid ? type.value : cell.Value(), type.status);
    }
}

void CPP_FeroxBrake::OnValuesShown() {
    // The first show: no field holds the keyboard, the refresh fills every one of them.
    DropFocus();
    // The rows come as resistance, energy, power, unlike the fields, which start with energy. They
    // are stored before Refresh because ShowCircuit writes them into the fields.
    internalResistance_ = Reading(0).value;
    internalEnergy_ = Reading(1).value;
    internalPower_ = Reading(2).value;
    TakePageCells();
    Refresh();
}

void CPP_FeroxBrake::OnRefresh() {
    TakePageCells();
    Refresh();
}

void CPP_FeroxBrake::OnDestroy() {
    // With no picture on record, the next window's first Refresh calls ShowCircuit and loads the
    // drawing into its new control.
    shownPicture_ = -1;
    CFeroxPage::OnDestroy();
}

// Brings the page in line with the cells. It does nothing while an edit is open, so that the
// user's choice and typed values are not overwritten.
void CPP_FeroxBrake::Refresh() {
    if (!IsAlive() || editOpen_) return;
    // Setting a field's text can raise its Changed notice; OnChangeValue ignores it while this is
    // set, or the refresh would open an edit by itself.
    refreshing_ = true;
    auto* combo = ItemAs<wxComboBox>(IDC_FEROX_SELECTOR);
    const engine::CCellHolder::Reading selector = selectorCell_.Read();
    if (!listOpen_ && selector.status == drive::kCellValid && combo != nullptr) {
        const int value = static_cast<int>(static_cast<int32_t>(selector.value));
        int found = -1;
        // If two entries have the same value, the last one is selected.
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].second == value) found = static_cast<int>(i);
        // Setting the selection from code raises no selection event in wx, so the labels, fields
        // and drawing are brought up to date by calling ShowCircuit here.
        if (found >= 0 && found != combo->GetSelection()) {
            combo->SetSelection(found);
            ShowCircuit();
        } else if (shownPicture_ < 0 && found >= 0) {
            ShowCircuit();
        }
    }
    // The fields follow the drive only while they show the external resistor: by the entry's
    // value, whichever place the list gives it.
    if (SelectedValue() == kExternal) {
        drive::CParamDw* cells[3] = {&energyCell_, &powerCell_, &resistanceCell_};
        for (size_t i = 0; i < 3; ++i) {
            wxWindow* field = Item(kFieldIds[i]);
            // A field that holds the keyboard is left alone, so the text does not change under the
            // cursor.
            if (field == nullptr || field->HasFocus()) continue;
            const engine::CCellHolder::Reading reading = cells[i]->Read();
            const std::string text = reading.status == drive::kCellValid ? Decimal(reading.value) : "";
            if (GetItemText(kFieldIds[i]) != text) SetItemText(kFieldIds[i], text);
        }
    }
    const engine::CCellHolder::Reading type = Drive().CurrentSet().Named(kSupplyType).Read();
    if (type.status == drive::kCellValid) {
        // The selector can be used only with supply type 0. Until a valid reading arrives it stays
        // as it is.
        const bool enable = type.value == 0;
        if (IsItemEnabled(IDC_FEROX_SELECTOR) != enable) EnableItem(IDC_FEROX_SELECTOR, enable);
    }
    refreshing_ = false;
}

// Shows everything that depends on the chosen entry: field values, labels, drawing and whether the
// fields can be typed in. Refresh calls it when the drive's choice moves the selection,
// OnSelChangeSelector when the user does.
void CPP_FeroxBrake::ShowCircuit() {
    const std::optional<int> value = SelectedValue();
    if (!value) return;
    // The old state is put back at the end: when Refresh is the caller, the flag must stay set for
    // the fields it fills afterwards.
    const bool wasRefreshing = refreshing_;
    refreshing_ = true;  // filling the fields is no change of the user's
    const bool external = *value == kExternal;
    if (external) {
        const drive::CParamDw* cells[3] = {&energyCell_, &powerCell_, &resistanceCell_};
        for (size_t i = 0; i < 3; ++i)
            SetItemText(kFieldIds[i], cells[i]->IsValid() ? Decimal(cells[i]->Value()) : "");
    } else {
        SetItemText(IDC_FEROX_ENERGY, Decimal(internalEnergy_));
        SetItemText(IDC_FEROX_POWER, Decimal(internalPower_));
        SetItemText(IDC_FEROX_RESISTANCE, Decimal(internalResistance_));
    }
    for (size_t i = 0; i < 3; ++i) {
        char label[64];
        std::snprintf(label, sizeof label, kLabelTexts[i], external ? "external" : "internal");
        SetItemText(kLabelIds[i], label);
    }
    // A value outside 0 to 2 gets the first drawing, so a list with, say, an entry of value 3 does
    // not index past the pictures.
    const int picture = *value >= 0 && *value <= 2 ? kBrakeCircuitPictures[*value] : kBrakeCircuitPictures[0];
    // The drawing is loaded and recoloured only when it differs from the one shown.
    if (picture != shownPicture_) {
        ShowPicture(*this, IDC_FEROX_CIRCUIT, picture);
        shownPicture_ = picture;
    }
    const bool enabled = *value != 0 && *value != 2;
    for (int id : kFieldIds) EnableItem(id, enabled);
    refreshing_ = wasRefreshing;
}

void CPP_FeroxBrake::OnDropDownSelector() {
    listOpen_ = true;
}

// The choice opens an edit but writes nothing; WriteValues does that. editOpen_ is set before
// OpenEdit and the modal box, so a Refresh that runs during either returns at once and the new
// choice stays.
void CPP_FeroxBrake::OnSelChangeSelector() {
    listOpen_ = false;
    SetPendingEdit(true);
    if (!editOpen_) {
        editOpen_ = true;
        OpenEdit();
    }
    ShowCircuit();
    platform::Prompts().MessageBox("Be sure the hardware connector is in correct position before continue.",
                                   "Brake resistance", platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

// Typing in a field opens the edit once; later keystrokes find editOpen_ set and only renew the
// pending mark.
void CPP_FeroxBrake::OnChangeValue() {
    if (refreshing_) return;
    listOpen_ = false;
    SetPendingEdit(true);
    if (!editOpen_) {
        editOpen_ = true;
        OpenEdit();
    }
}

// Collects and checks the input, unlocks the unit, writes the batch, takes the written values into
// the page's cells and locks the unit again. It returns true only after the edit has been closed;
// a refused field, a failed unlock or a failed write returns false with the edit still open.
bool CPP_FeroxBrake::WriteValues() {
    // What is written is decided before the unit is unlocked: the selector's entry, and the three
    // fields only while they show the external resistor (else they show the internal one's data).
    auto* combo = ItemAs<wxComboBox>(IDC_FEROX_SELECTOR);
    const int index = combo != nullptr ? combo->GetSelection() : -1;
    std::vector<drive::WriteField> fields;
    drive::WriteField choice;
    choice.label = "Brake circuit selector";
    choice.kind = drive::WriteFieldKind::Choice;
    // -1 stands for no choice, with an empty text beside it.
    choice.selection = index >= 0 && static_cast<size_t>(index) < entries_.size() ? index : -1;
    choice.text = choice.selection >= 0 ? entries_[static_cast<size_t>(index)].first : std::string();
    fields.push_back(choice);
    const bool external = SelectedValue() == kExternal;
    if (external)
        for (size_t i = 0; i < 3; ++i) {
            drive::WriteField field;
            // The label on the screen without its colon names the field in messages: "Energy
            // RBrake external:" becomes "Energy RBrake external".
            std::string label = GetItemText(kLabelIds[i]);
            while (!label.empty() && (label.back() == ':' || label.back() == ' ')) label.pop_back();
            field.label = label;
            field.text = GetItemText(kFieldIds[i]);
            field.minimum = 0;
            // The largest unsigned number the cell can hold: 1 byte gives 255, 2 bytes (1 << 16) -
            // 1 = 65535. From 4 bytes up the limit is that of the 32-bit value written, which also
            // keeps the shift below 64 bits.
            field.maximum =
                sizes_[i] >= 4 ? 4294967295.0 : static_cast<double>((uint64_t{1} << (8 * sizes_[i])) - 1);
            // The selector's index in fields, where it was put first.
            field.dependsOn = 0;
            fields.push_back(std::move(field));
        }
    const drive::WritePlan plan = drive::CheckWrite(fields);
    if (plan.refused) {
        Tell(plan.message, true);
        // The selector is field 0, so resistor field 2 is kFieldIds[1], the power. A refusal of
        // the selector itself moves no focus.
        if (plan.refusedField > 0) FocusItem(kFieldIds[plan.refusedField - 1]);
        return false;
    }
    std::vector<BatchWrite> batch;
    // plan.write holds indices into fields: 0 writes the chosen entry's value to the selector
    // cell, 3 writes plan.values[3] to kExternalNames[2], "rbrake_ext". index must be a valid
    // entry whenever 0 is among them.
    for (size_t i : plan.write) {
        if (i == 0)
            batch.push_back({selector_, static_cast<uint32_t>(entries_[static_cast<size_t>(index)].second)});
        else
            batch.push_back({kExternalNames[i - 1], static_cast<uint32_t>(RoundHalfAway(plan.values[i]))});
    }
    wxWindow* parent = Setup().Wx();
    if (WriteUnlockKey(Drive(), parent, kUnlockValue) != 0) return false;  // the edit stays open
    RunWriteBatch(Drive(), parent, batch);
    // Each value that was written goes into its cell at once, so the next Refresh shows it and not
    // the older reading. A failed one leaves its cell as it was.
    for (const BatchWrite& w : batch) {
        if (w.result != 0) continue;
        if (w.name == selector_) selectorCell_.Set(w.value, drive::kCellValid);
        if (w.name == kExternalNames[0]) energyCell_.Set(w.value, drive::kCellValid);
        if (w.name == kExternalNames[1]) powerCell_.Set(w.value, drive::kCellValid);
        if (w.name == kExternalNames[2]) resistanceCell_.Set(w.value, drive::kCellValid);
    }
    // Done before the failures are looked at, because part of a failed batch may have reached the
    // drive.
    if (!batch.empty()) {
        Setup().SetParametersWritten();
        SetConfigurationModified();
    }
    bool failed = false;
    for (const BatchWrite& w : batch)
        if (w.result != 0) {
            char text[96];
            // The code is printed as an unsigned 32-bit number, so a result of -1 reads
            // 4294967295. Only the first failure is reported.
            std::snprintf(text, sizeof text, "Error %lu writing parameters",
                          static_cast<unsigned long>(static_cast<uint32_t>(w.result)));
            drive::ui::ReportDriveError(Drive(), text, drive::kSeverityWarning);
            failed = true;
            break;
        }
    if (failed) {
        // The unit is locked again; the edit stays with what the user chose and typed, to write
        // again or cancel.
        WriteUnlockKey(Drive(), parent, kLockValue);
        return false;
    }
    const std::string note = plan.SkippedNote(fields);
    if (!note.empty()) Tell(note, false);
    listOpen_ = false;
    SetPendingEdit(false);
    editOpen_ = false;
    CloseEdit();
    WriteUnlockKey(Drive(), parent, kLockValue);
    return true;
}

void CPP_FeroxBrake::CancelEdit() {
    // Cleared before Refresh below, which returns early while an edit is open.
    editOpen_ = false;
    listOpen_ = false;
    SetPendingEdit(false);
    CloseEdit();
    // The drive's choice and values show again at once.
    if (auto* combo = ItemAs<wxComboBox>(IDC_FEROX_SELECTOR)) combo->SetSelection(wxNOT_FOUND);
    // With the selection cleared, the drive's entry counts as a change, so Refresh goes through
    // ShowCircuit. That also puts back the internal resistor's values and the labels, which
    // Refresh does not set itself.
    Refresh();
}

}  // namespace regulator
