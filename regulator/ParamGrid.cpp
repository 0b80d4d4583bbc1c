/*
 * Shows drive variables as grid rows of description, value and unit, and moves their values
 * between text, scaled numbers and raw drive words. Build makes the rows from a description node,
 * ReadCellsOnce or a CellFeed fills their cells, and ShowValues turns the cells into text. For a
 * write, PlanWrite checks the texts and yields raw words, WritePlan::Batch and RunWriteBatch send
 * them, and TakeWritten stores the accepted ones back in the cells. Reads and writes go out in
 * runs of kGroupItems. Each row's size, sign and scale from Build govern all conversions.
 */
#include "regulator/ParamGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include <wx/window.h>

#include "controls/GridCell.h"
#include "controls/GridCtrl.h"
#include "controls/GridSysColors.h"
#include "controls/GridWindow.h"
#include "drive/ErrorReport.h"
#include "drive/NumberText.h"
#include "drive/Qd.h"
#include "drive/WriteRule.h"
#include "drive/ui/DriveBindings.h"
#include "drive/ui/DriveCall.h"
#include "foundation/XmlNode.h"
#include "platform/StringHelpers.h"

namespace regulator {
namespace {

constexpr uint32_t kCentred =
    controls::textformat::Center | controls::textformat::VCenter | controls::textformat::SingleLine;
constexpr platform::COLORREF kWhite = 0xFFFFFF;
// More decimals than a double holds would only print noise.
constexpr int kMostDecimals = 17;

// A run of the engine's default group failed as a whole (a silent drive, a lost link): every item
// carries the same failure. The items after it are not sent, and carry that failure too.
template <class Result>
bool FailedAlike(const std::vector<Result>& results, size_t from, size_t to) {
    // A single failed item cannot be told from a failed run, so a run of one never counts as alike
    // and does not stop the batch.
    if (to - from < 2) return false;
    for (size_t i = from; i < to; ++i)
        if (results[i] == 0 || results[i] != results[from]) return false;
    return true;
}

// The write's own text of its failure, for the details.
std::string WriteErrorText(const BatchWrite& w) {
    // Result and value are printed unsigned, so a result of -1 reads 4294967295. A very long name
    // is cut at the buffer's end.
    char text[512];
    std::snprintf(text, sizeof text, "Error %lu writing %lu on '%s'",
                  static_cast<unsigned long>(static_cast<uint32_t>(w.result)),
                  static_cast<unsigned long>(w.value), w.name.c_str());
    return text;
}

// Any size other than 1 or 2, also the 0 of an item whose size is unknown, is treated as 32 bits.
uint32_t ItemBits(uint32_t size) {
    return size == 1 || size == 2 ? size * 8 : 32;
}

}  // namespace

// Scales are divided by and passed to log10, so zero, negative, infinite and NaN scales are
// replaced by 1 before a row keeps them.
double UsableScale(double k) {
    return std::isfinite(k) && k > 0.0 ? k : 1.0;
}

// The number of decimals that lets one raw step show: scale 0.01 gives 2, scale 0.05 has a
// logarithm of about -1.3 and is rounded up to 2, and scales of 1 or more give 0.
int DecimalsOf(double k) {
    const double lg = std::log10(UsableScale(k));
    if (lg >= 0.0) return 0;
    const double d = -lg;
    if (d >= kMostDecimals) return kMostDecimals;
    int n = static_cast<int>(d);
    // The tolerance keeps a logarithm that lands a hair above a whole number, as for a power of
    // ten, from adding a decimal.
    if (d - n > 0.0001) ++n;
    return n;
}

std::string DecimalsFormat(double k) {
    const int n = DecimalsOf(k);
    if (n == 0) return "%.0f";
    char format[16];
    // Scale 0.01 gives "%.02f"; the zero belongs to the precision, which is still read as 2.
    std::snprintf(format, sizeof format, "%%.0%df", n);
    return format;
}

int64_t RoundHalfAway(double value) {
    return drive::DriveRoundHalfAway(value, INT64_MIN, INT64_MAX);
}

// Brings a value into the item's range instead of refusing it: with size 2, 70000 becomes 65535
// unsigned or 32767 signed. Signed values are rounded; for unsigned ones roundUnsigned decides, so
// 12.6 becomes 13 with it and 12 without.
int64_t ClampToItem(double value, uint32_t size, bool isSigned, bool roundUnsigned) {
    const uint32_t bits = ItemBits(size);
    if (isSigned) {
        const int64_t low = -(int64_t{1} << (bits - 1));
        const int64_t high = (int64_t{1} << (bits - 1)) - 1;
        return drive::DriveRoundHalfAway(value, low, high);
    }
    if (!(value > 0.0)) return 0;  // negatives, and what is no number
    const int64_t high = (int64_t{1} << bits) - 1;
    return roundUnsigned ? drive::DriveTruncate(value + 0.5, 0, high) : drive::DriveTruncate(value, 0, high);
}

// The refusing counterpart of ClampToItem: size 1 takes -128 to 127 signed and 0 to 255 unsigned.
// The limits are computed in 64 bits so that those of a 32-bit item do not overflow.
bool FitsItem(int64_t raw, uint32_t size, bool isSigned) {
    const uint32_t bits = ItemBits(size);
    if (isSigned) return raw >= -(int64_t{1} << (bits - 1)) && raw <= (int64_t{1} << (bits - 1)) - 1;
    return raw >= 0 && raw <= (int64_t{1} << bits) - 1;
}

// Only the item's own low bits count, whatever the upper part of the word holds. A signed 2-byte
// 0xFFFE is 65534 - 65536 = -2, and so is 0xFFFFFFFE.
int64_t ItemValue(uint32_t raw, uint32_t size, bool isSigned) {
    const uint32_t bits = ItemBits(size);
    // 32 bits need their own path, because shifting a 32-bit one by 32 is undefined.
    if (bits == 32)
        return isSigned ? static_cast<int64_t>(static_cast<int32_t>(raw)) : static_cast<int64_t>(raw);
    const uint32_t mask = (1u << bits) - 1u;
    const uint32_t low = raw & mask;
    if (isSigned && (low & (1u << (bits - 1))) != 0) return static_cast<int64_t>(low) - (int64_t{1} << bits);
    return low;
}

// ---------------------------------------------------------------- wire work

int RunWriteBatch(drive::CQd& qd, wxWindow* parent, std::vector<BatchWrite>& batch) {
    if (batch.empty()) return 0;
    // The marker shows afterwards which writes were never carried out; a result left over from an
    // earlier run would pass for a fresh one.
    for (BatchWrite& w : batch) w.result = drive::kReadNotExecuted;
    int code = 0;
    std::set<int32_t> composed;
    drive::ui::DriveCall(qd, parent).Run([&] {
        // The engine's group holds kGroupItems items: a longer batch goes in runs, one after the other.
        for (size_t from = 0; from < batch.size(); from += kGroupItems) {
            const size_t to = std::min(batch.size(), from + kGroupItems);
            qd.ClearEngineGroup();
            // The group is given the addresses of each value and result, so the batch must not
            // grow or move before the group has run and been cleared.
            for (size_t i = from; i < to; ++i)
                qd.AddWriteToEngineGroup(batch[i].name, &batch[i].value, 4, &batch[i].result);
            code = qd.ExecuteEngineGroup();
            qd.ClearEngineGroup();
            std::vector<int32_t> results;
            for (const BatchWrite& w : batch) results.push_back(w.result);
            // The reports of the failed writes are composed here, where their error texts are: once
            // a failure (a silent drive's writes all carry the same one).
            for (size_t i = from; i < to; ++i)
                if (batch[i].result != 0 && batch[i].result != drive::kReadNotExecuted &&
                    composed.insert(batch[i].result).second)
                    batch[i].report = qd.ComposeErrorReport(WriteErrorText(batch[i]), drive::kSeverityError,
                                                            batch[i].result, "", "");
            // A run that failed as a whole ends the batch, and the remaining writes take over its
            // failure unsent. Single refusals among successes let the next run go ahead.
            if (code != 0 || FailedAlike(results, from, to)) {
                for (size_t i = to; i < batch.size(); ++i) batch[i].result = code != 0 ? code : results[from];
                break;
            }
        }
        return 0;  // each failure is told by its row
    });
    // A write the exchange never reached is a failure of its own, never a success.
    for (BatchWrite& w : batch)
        if (w.result == drive::kReadNotExecuted) w.result = code != 0 ? code : -1;
    return code;
}

// Shows all failed writes in one report and returns how many there were; with none it shows
// nothing and returns 0. The list points into the batch's reports, so the batch must stay
// unchanged during the call.
int ReportFailedWrites(drive::CQd& qd, const std::vector<BatchWrite>& batch, const std::string& caption) {
    std::vector<drive::ui::RefusedWrite> refused;
    // A write without a report of its own shares its failure's reason with the write that has it.
    for (const BatchWrite& w : batch)
        if (w.result != 0)
            refused.push_back({w.label.empty() ? w.name : w.label, w.result, WriteErrorText(w),
                               w.report ? &*w.report : nullptr});
    if (refused.empty()) return 0;
    drive::ui::ReportDriveError(qd, drive::ui::RefusedWritesReport(refused, caption));
    return static_cast<int>(refused.size());
}

// Reads all items within one drive call and then stores value and status in each cell. The cell
// pointers are used unchecked, so none may be null, and the cells must outlive the call.
void ReadCellsOnce(drive::CQd& qd, wxWindow* parent, const std::vector<CellRead>& reads) {
    if (reads.empty()) return;
    std::vector<std::string> names;
    for (const CellRead& r : reads) names.push_back(r.name);
    std::vector<uint32_t> values(reads.size(), 0);
    std::vector<int32_t> results(reads.size(), drive::kReadNotExecuted);
    int code = 0;
    drive::ui::DriveCall(qd, parent).Run([&] {
        // In runs of the engine group's size; a run that failed as a whole ends the reading.
        for (size_t from = 0; from < names.size(); from += kGroupItems) {
            const size_t to = std::min(names.size(), from + kGroupItems);
            const std::vector<std::string> run(names.begin() + static_cast<long>(from),
                                               names.begin() + static_cast<long>(to));
            std::vector<uint32_t> runValues;
            std::vector<int32_t> runResults(run.size(), drive::kReadNotExecuted);
            code = qd.ReadCells(run, runValues, runResults);
            // The answer's vectors may be shorter than the run; items beyond their end count as
            // value 0 and not executed rather than being read out of bounds.
            for (size_t i = from; i < to; ++i) {
                values[i] = i - from < runValues.size() ? runValues[i - from] : 0;
                results[i] = i - from < runResults.size() ? runResults[i - from] : drive::kReadNotExecuted;
            }
            if (code != 0 || FailedAlike(results, from, to)) {
                for (size_t i = to; i < names.size(); ++i) results[i] = code != 0 ? code : results[from];
                break;
            }
        }
        return 0;  // what failed shows in the rows
    });
    for (size_t i = 0; i < reads.size(); ++i) {
        int32_t result = i < results.size() ? results[i] : drive::kReadNotExecuted;
        // An item no run reached takes the engine's code, or -1 when there is none, so it never
        // keeps the not-executed marker.
        if (result == drive::kReadNotExecuted) result = code != 0 ? code : -1;
        const uint8_t status = drive::ReadStatus(result);
        drive::CParamDw& cell = *reads[i].cell;
        // A failed read changes only the status; the cell keeps its last value.
        if (status != drive::kCellValid) {
            cell.Set(cell.Value(), status);
            continue;
        }
        const uint32_t raw = i < values.size() ? values[i] : 0;
        // Stored sign-extended to 32 bits: a signed 2-byte 0xFFFF becomes 0xFFFFFFFF.
        cell.Set(static_cast<uint32_t>(ItemValue(raw, reads[i].size, reads[i].isSigned)), drive::kCellValid);
    }
}

// ---------------------------------------------------------------- CParamGrid

CParamGrid::CParamGrid(drive::CQd& qd) : qd_(qd) {}

CParamGrid::~CParamGrid() = default;

bool CParamGrid::Create(wxWindow* placeholder) {
    if (placeholder == nullptr) return false;
    grid_ = std::make_unique<controls::CGridCtrl>(1, 3, 1, 0);
    if (!grid_->CreateIn(placeholder)) {
        // Without a grid the other methods do nothing or return empty results, so a failed
        // creation needs no further handling there.
        grid_.reset();
        return false;
    }
    grid_->EnableTitleTips(false);
    grid_->SetHeaderSort(false);
    grid_->EnableSelection(false);
    grid_->SetFixedRowSelection(false);
    // The grid is editable as a whole; read-only states on single cells, set in Build and
    // SetRowEditable, narrow that down.
    grid_->SetEditable(true);
    return true;
}

int CParamGrid::ControlId() const {
    return grid_ && grid_->GetWindow() != nullptr ? grid_->GetWindow()->GetId() : 0;
}

void CParamGrid::Clear() {
    rows_.clear();
    if (grid_) grid_->SetRowCount(1);
}

// Replaces all rows, so ParamRow and cell pointers taken earlier are no longer valid afterwards.
// Children that are not "P" or have no name are passed over.
void CParamGrid::Build(const foundation::CXmlNode* node, const BuildOptions& options) {
    if (!grid_) return;
    Clear();
    grid_->SetColumnCount(3);
    grid_->SetFixedRowCount(1);
    grid_->SetItemText(0, kDescriptionColumn, "Description");
    grid_->SetItemText(0, kValueColumn, "Value");
    grid_->SetItemText(0, kUnitColumn, "Unit");
    grid_->SetColumnWidth(kValueColumn, kValueWidth);
    grid_->SetColumnWidth(kUnitColumn, kUnitWidth);
    for (int col = 0; col < 3; ++col) {
        grid_->SetItemState(0, col, grid_->GetItemState(0, col) | controls::cellstate::ReadOnly);
        if (col != kDescriptionColumn) grid_->GetCell(0, col)->SetFormat(kCentred);
    }
    FitColumns();
    if (node != nullptr) {
        for (const foundation::CXmlNode* p : node->Children()) {
            if (p->Name() != "P") continue;
            auto row = std::make_unique<ParamRow>();
            row->name = p->GetAttribute("Name");
            if (row->name.empty()) continue;
            uint8_t isSigned = 0, writable = 0;
            uint32_t size = 0;
            // An unasked dictionary counts as a failed query. A variable the drive does not know
            // is dropped in any case; other failures keep the row only with keepUnknown, and then
            // as unsigned and not writable.
            const int rc =
                options.askDictionary ? qd_.GetCellInfo(row->name, &isSigned, &size, &writable) : -1;
            if (rc == engine::engine_code::kCellNotFound) continue;
            if (rc != 0 && !options.keepUnknown) continue;
            row->size = size;
            row->isSigned = rc == 0 && isSigned != 0;
            row->writable = rc == 0 && writable != 0;
            row->scale = UsableScale(p->GetAttributeDouble("K", 1.0));
            row->decimals = DecimalsOf(row->scale);
            row->description = p->GetAttribute("Descr");
            row->unit = p->GetAttribute("Ua");
            row->row = grid_->GetRowCount();
            grid_->SetRowCount(row->row + 1);
            grid_->SetItemText(row->row, kDescriptionColumn, row->description);
            grid_->SetItemText(row->row, kUnitColumn, row->unit);
            grid_->GetCell(row->row, kUnitColumn)->SetFormat(kCentred);
            controls::CGridCellBase* value = grid_->GetCell(row->row, kValueColumn);
            value->SetFormat(kCentred);
            // The value cell carries the index its row is about to get in rows_, which is why the
            // data is set before the push_back. The first row sits at grid row 1 with index 0.
            value->SetData(static_cast<intptr_t>(rows_.size()));
            for (int col : {kDescriptionColumn, kUnitColumn})
                grid_->SetItemState(row->row, col,
                                    grid_->GetItemState(row->row, col) | controls::cellstate::ReadOnly);
            // A grid for showing only stays white; in an editable one, grey marks the rows the
            // drive would not let be written.
            if (options.showOnly)
                SetRowEditable(*row, false, false);
            else if (options.lockNotWritable && !row->writable)
                SetRowEditable(*row, false, true);
            rows_.push_back(std::move(row));
        }
    }
    // The rows may have brought a scroll bar.
    FitColumns();
    grid_->Refresh();
}

// Finds the row behind a value cell; the header, the other columns and positions outside the grid
// give null.
ParamRow* CParamGrid::RowAt(int gridRow, int gridColumn) {
    if (!grid_ || gridColumn != kValueColumn || gridRow < 1 || gridRow >= grid_->GetRowCount())
        return nullptr;
    const controls::CGridCellBase* cell = grid_->GetCell(gridRow, gridColumn);
    if (cell == nullptr) return nullptr;
    const intptr_t index = cell->GetData();
    if (index < 0 || static_cast<size_t>(index) >= rows_.size()) return nullptr;
    ParamRow* row = rows_[static_cast<size_t>(index)].get();
    // The row must name the same grid row as the cell, so an index that no longer matches is not
    // taken for another parameter.
    return row->row == gridRow ? row : nullptr;
}

// If the description lists a name twice, the first row is returned.
ParamRow* CParamGrid::Find(const std::string& name) {
    for (auto& row : rows_)
        if (row->name == name) return row.get();
    return nullptr;
}

// The pointers lead into the rows themselves and hold until the next Clear or Build.
std::vector<CellRead> CParamGrid::Reads() {
    std::vector<CellRead> reads;
    for (auto& row : rows_) reads.push_back({row->name, &row->cell, row->size, row->isSigned});
    return reads;
}

void CParamGrid::FitColumns() {
    if (!grid_ || grid_->GetWindow() == nullptr) return;
    // The description column takes what the two fixed widths leave. In a window too narrow for
    // those, it keeps its width.
    const int width = grid_->GetWindow()->GetClientSize().GetWidth() - kValueWidth - kUnitWidth;
    if (width >= 0) grid_->SetColumnWidth(kDescriptionColumn, width);
}

// For a signed 2-byte raw word of 0xFFFF at scale 0.1 the text is "-0.1"; with signedValues_ off
// it is "6553.5".
std::string CParamGrid::ValueText(const ParamRow& row, uint32_t raw) const {
    const int64_t value = signedValues_ ? ItemValue(raw, row.size, row.isSigned) : static_cast<int64_t>(raw);
    return drive::DriveFormatFixed(static_cast<double>(value) * row.scale, row.decimals);
}

// The text now in the grid, including what the user typed; row.shown holds what the last
// ShowValues put there.
std::string CParamGrid::ValueTextOf(const ParamRow& row) const {
    return grid_ ? grid_->GetItemText(row.row, kValueColumn) : std::string();
}

bool CParamGrid::SetValueText(ParamRow& row, const std::string& text) {
    if (!grid_ || grid_->GetItemText(row.row, kValueColumn) == text) return false;
    grid_->SetItemText(row.row, kValueColumn, text);
    return true;
}

// Puts the cells' values into the grid, overwriting typed text, and redraws only if some text
// differs.
bool CParamGrid::ShowValues() {
    bool changed = false;
    for (auto& row : rows_) {
        const engine::CCellHolder::Reading reading = row->cell.Read();
        // A row whose read failed keeps its present text. One that was not read yet is blanked
        // below.
        if (reading.status == drive::kCellReadError) continue;
        const std::string text = reading.status == drive::kCellValid ? ValueText(*row, reading.value) : "";
        // PlanWrite compares against this text to tell an untouched value from a typed one.
        row->shown = text;
        changed |= SetValueText(*row, text);
    }
    if (changed) Redraw();
    return changed;
}

// Rewrites a finished entry as the value the drive can hold. At scale 0.1, 12.34 becomes raw 123
// and reads "12.3"; for an unsigned 1-byte item, 30 becomes raw 300, is limited to 255 and reads
// "25.5". False means the position is no parameter's value cell.
bool CParamGrid::NormaliseEdit(int gridRow, int gridColumn) {
    ParamRow* row = RowAt(gridRow, gridColumn);
    if (row == nullptr) return false;
    const std::string text = grid_->GetItemText(gridRow, gridColumn);
    const std::optional<double> typed = drive::ParseFieldNumber(text);
    // Kept as typed: the write rule names it (no number) or writes it (0).
    if (!typed || *typed / row->scale == 0.0) return true;
    const int64_t raw = ClampToItem(*typed / row->scale, row->size, row->isSigned, roundUnsigned_);
    SetValueText(*row, drive::DriveFormatFixed(static_cast<double>(raw) * row->scale, row->decimals));
    return true;
}

// The colour covers the whole row, but only the value cell's read-only bit changes; its other
// state bits are kept.
void CParamGrid::SetRowEditable(ParamRow& row, bool editable, bool grey) {
    if (!grid_) return;
    const platform::COLORREF back = grey ? controls::GetSysColor(controls::SysColor::Face3D) : kWhite;
    for (int col = 0; col < 3; ++col) grid_->GetCell(row.row, col)->SetBackClr(back);
    const uint32_t state = grid_->GetItemState(row.row, kValueColumn);
    grid_->SetItemState(
        row.row, kValueColumn,
        editable ? state & ~controls::cellstate::ReadOnly : state | controls::cellstate::ReadOnly);
}

bool CParamGrid::IsRowEditable(const ParamRow& row) const {
    return grid_ && (grid_->GetItemState(row.row, kValueColumn) & controls::cellstate::ReadOnly) == 0;
}

void CParamGrid::Redraw() {
    if (grid_) grid_->Refresh();
}

// Keeps the order of the plan's rows, since TakeWritten matches results to rows by index.
std::vector<BatchWrite> CParamGrid::WritePlan::Batch() const {
    std::vector<BatchWrite> batch;
    for (size_t i = 0; i < rows.size(); ++i) batch.push_back({rows[i]->name, values[i], rows[i]->Label()});
    return batch;
}

// Checks every chosen row before anything is sent: one refusal empties the plan. A given include
// replaces the editable test rather than adding to it, so it can also pick read-only rows.
CParamGrid::WritePlan CParamGrid::PlanWrite(const std::function<bool(const ParamRow&)>& include) const {
    WritePlan plan;
    std::vector<const ParamRow*> candidates;
    std::vector<drive::WriteField> fields;
    for (const auto& row : rows_) {
        if (include ? !include(*row) : !IsRowEditable(*row)) continue;
        drive::WriteField field;
        field.label = row->Label();
        field.text = ValueTextOf(*row);
        // A status text standing in the value cell, such as a read error, goes to the write rule
        // as an empty field and not as something typed.
        if (!row->statusText.empty() && platform::Trim(field.text) == row->statusText) field.text.clear();
        candidates.push_back(row.get());
        fields.push_back(std::move(field));
    }
    const drive::WritePlan checked = drive::CheckWrite(fields);
    // Field numbers count only the candidates, so the refused one is looked up again in rows_.
    // refusedRow is an index there, one less than the grid row.
    auto refuse = [&](size_t field, std::string message) {
        plan.refused = true;
        plan.message = std::move(message);
        for (size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].get() == candidates[field]) plan.refusedRow = static_cast<int>(i);
        plan.rows.clear();
        plan.values.clear();
    };
    if (checked.refused) {
        refuse(static_cast<size_t>(checked.refusedField), checked.message);
        return plan;
    }
    for (size_t i : checked.write) {
        const ParamRow& row = *candidates[i];
        const engine::CCellHolder::Reading reading = row.cell.Read();
        int64_t raw = 0;
        // Left as shown, the drive's own word goes back, not one rounded by the shown decimals.
        if (reading.status == drive::kCellValid && platform::Trim(fields[i].text) == row.shown)
            raw = ItemValue(reading.value, row.size, row.isSigned);
        else
            raw = RoundHalfAway(checked.values[i] / row.scale);
        // Here a value out of range is refused, not limited: 30 at scale 0.1 is raw 300 and does
        // not fit an unsigned byte. This also covers text that never passed through NormaliseEdit.
        if (!FitsItem(raw, row.size, row.isSigned)) {
            refuse(i, row.Label() + ": " + platform::Trim(fields[i].text) +
                          " does not fit the drive's item. Nothing was written.");
            return plan;
        }
        // The plan needs changeable rows because TakeWritten later stores the written values in
        // their cells.
        plan.rows.push_back(const_cast<ParamRow*>(&row));
        // A negative value goes out as its 32-bit pattern, -1 as 0xFFFFFFFF.
        plan.values.push_back(static_cast<uint32_t>(raw));
    }
    plan.skippedNote = checked.SkippedNote(fields);
    return plan;
}

// Expects the batch made from this same plan. Refused rows keep their old cell value, and the
// grid's texts do not change until the next ShowValues.
void CParamGrid::TakeWritten(const WritePlan& plan, const std::vector<BatchWrite>& batch) {
    for (size_t i = 0; i < plan.rows.size() && i < batch.size(); ++i)
        if (batch[i].result == 0) plan.rows[i]->cell.Set(plan.values[i], drive::kCellValid);
}

// Rows follow the order of the cells, which CellFeed relies on. The table's size before each
// insertion picks the group, so a new group starts after every kGroupItems rows.
std::vector<drive::ui::Binding> CellTable(const std::vector<CellRead>& cells, int firstGroup) {
    std::vector<drive::ui::Binding> table;
    for (const CellRead& read : cells)
        table.push_back(
            drive::ui::CellRow(read.name).InGroup(firstGroup + static_cast<int>(table.size() / kGroupItems)));
    return table;
}

// The cells are not owned: after a grid is rebuilt the feed needs a new Reset. firstRow is the
// table row that belongs to the first cell.
void CellFeed::Reset(std::vector<drive::CParamDw*> cells, size_t firstRow) {
    cells_ = std::move(cells);
    firstRow_ = firstRow;
}

void CellFeed::Take(const drive::ui::DriveBindings& table) const {
    for (size_t i = 0; i < cells_.size(); ++i) {
        const engine::CCellHolder::Reading reading = table.Reading(firstRow_ + i);
        // A row not read yet must not overwrite what the cell holds; a null cell skips its table
        // row without shifting the others.
        if (reading.status == drive::kCellNotRead || cells_[i] == nullptr) continue;
        // A failed reading passes on its status while the cell keeps its last value, as in
        // ReadCellsOnce.
        cells_[i]->Set(reading.status == drive::kCellValid ? reading.value : cells_[i]->Value(),
                       reading.status);
    }
}

}  // namespace regulator
