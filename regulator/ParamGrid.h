#pragma once
// The parameter grid of the regulator's and the supply unit's pages: one row per "P" element of a
// section of the drive description ("Name", "K", "Descr", "Ua"; the value shown is the raw drive
// value times K) in three columns, "Description", "Value" and "Unit". A page holds one: the grid
// builds its rows (as many as the section has), shows the rows' cached values, turns what the
// user typed into a value the item can hold, and plans and runs the write of the editable rows as
// one batch under the write rule (a text that is no number refuses the whole write, naming its
// row; an empty row is skipped and named).
//
//   CParamGrid grid(qd);
//   grid.Create(Item(IDC_GRID));
//   grid.Build(data->FindNode("Extra\\Params\\User"), {});
//   ... on the grid's end-of-edit notice: grid.NormaliseEdit(row, col);
//   CParamGrid::WritePlan plan = grid.PlanWrite();           // refused: plan.message names the row
//   std::vector<BatchWrite> batch = plan.Batch();
//   RunWriteBatch(qd, page, batch);                         // one exchange, off the window thread
//   ReportFailedWrites(qd, batch, caption);                 // each refused field by its label

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drive/ErrorReport.h"
#include "drive/ParamCell.h"
#include "drive/ui/Binding.h"

class wxWindow;

namespace controls {
class CGridCtrl;
}  // namespace controls
namespace drive {
class CQd;
}  // namespace drive
namespace drive::ui {
class DriveBindings;
}  // namespace drive::ui
namespace foundation {
class CXmlNode;
}  // namespace foundation

namespace regulator {

// The printf format of a value shown with scale K: "%.0f" when K has no fraction digits, else one
// decimal per decimal digit of K ("%.02f" for 0.01). A fraction up to 0.0001 of a digit is taken
// as none, so that K = 0.0009999 still gives "%.03f" while 0.000999 gives "%.04f".
std::string DecimalsFormat(double k);
// The number of decimals of that format. A scale that is no positive number counts as 1.
int DecimalsOf(double k);
// A scale as the pages take it from "K": a value that is no positive finite number is 1.
double UsableScale(double k);

// The raw value a typed number (the text divided by K) stands for in an item of `size` bytes: a
// signed item's value is rounded half away from zero, an unsigned item's truncated toward zero
// (or rounded half up, `roundUnsigned`), a negative one gives 0; both are limited to the item.
int64_t ClampToItem(double value, uint32_t size, bool isSigned, bool roundUnsigned = false);
// Rounded half away from zero: -2.5 gives -3, 2.5 gives 3.
int64_t RoundHalfAway(double value);
// The item holds the raw value (4 bytes and more: a 32-bit word).
bool FitsItem(int64_t raw, uint32_t size, bool isSigned);
// A cached 32-bit word as the item's value: its low `size` bytes, sign-extended when signed.
int64_t ItemValue(uint32_t raw, uint32_t size, bool isSigned);

// One row of the grid.
struct ParamRow {
    std::string name;         // the drive variable
    std::string description;  // "Descr"
    std::string unit;         // "Ua"
    int decimals = 0;         // of the value shown, by the decimals rule
    double scale = 1.0;       // K
    int row = 0;              // grid row (the header is row 0)
    uint32_t size = 4;        // bytes, from the drive's dictionary
    bool isSigned = false;
    bool writable = true;
    // What the refresh last showed: a value left as shown writes back the drive's own word.
    std::string shown;
    // A status shown in place of a value ("error 5" after a failed read): a row left showing it has
    // no value to write, and the write skips and names it.
    std::string statusText;
    // Filled by the page's reads and its cyclic group: its address stays while the row lives.
    drive::CParamDw cell;

    // The name a message gives the row: its description, else its variable.
    const std::string& Label() const { return description.empty() ? name : description; }
};

// The items one group of the engine holds: longer batches and reads go in runs of this many.
inline constexpr size_t kGroupItems = 50;

// One write of a batch: name, the 4-byte value, the field's label as the page shows it (none: the
// name), and the drive's result (0 written) with the report of a failure, composed where it failed.
struct BatchWrite {
    std::string name;
    uint32_t value = 0;
    std::string label{};
    int32_t result = drive::kReadNotExecuted;
    std::optional<drive::CDriveErrorReport> report{};
};

// Runs the writes in order as one exchange of the engine's default group, off the window thread
// (`parent` centres the busy window). Every write gets its own result; the exchange's code is
// returned.
int RunWriteBatch(drive::CQd& qd, wxWindow* parent, std::vector<BatchWrite>& batch);
// One report of every failed write under the window's caption: each field by its label with the
// drive's reason ("Error %lu writing %lu on '%s'" in the details). Returns the number of failed
// writes.
int ReportFailedWrites(drive::CQd& qd, const std::vector<BatchWrite>& batch, const std::string& caption);
// Reads the named cells in one exchange off the window thread; each cell gets the value (its
// item's bytes, sign-extended as the item is) and the status of its read.
struct CellRead {
    std::string name;
    drive::CParamDw* cell = nullptr;
    uint32_t size = 4;
    bool isSigned = false;
};
void ReadCellsOnce(drive::CQd& qd, wxWindow* parent, const std::vector<CellRead>& reads);

// A page's own cells as the rows of its kit table: the kit reads them at the first show and keeps
// them fresh in its groups (one per run of a group's size, numbered from `firstGroup`).
std::vector<drive::ui::Binding> CellTable(const std::vector<CellRead>& cells, int firstGroup = 0);

// Feeds a page's own cells from the rows of its kit table, from `firstRow` on, as the kit's groups
// keep them: a read error keeps the last value under its status; a row not read yet leaves the
// cell alone (a value the page wrote stays until the drive's next word on it).
class CellFeed {
  public:
    void Reset(std::vector<drive::CParamDw*> cells, size_t firstRow = 0);
    void Take(const drive::ui::DriveBindings& table) const;

  private:
    std::vector<drive::CParamDw*> cells_;
    size_t firstRow_ = 0;
};

class CParamGrid {
  public:
    enum Column : int { kDescriptionColumn = 0, kValueColumn = 1, kUnitColumn = 2 };
    static constexpr int kValueWidth = 80;
    static constexpr int kUnitWidth = 65;

    struct BuildOptions {
        // Value cells of variables the drive does not write are read-only and painted grey.
        bool lockNotWritable = true;
        // Every value cell is read-only (nothing painted): a page that only shows.
        bool showOnly = false;
        // The first dictionary answer other than "no such item" keeps the row (size and sign
        // unknown, 0) instead of leaving it out.
        bool keepUnknown = false;
        // The drive's dictionary is asked for each row's item (off: no engine to ask, every row
        // stays with size and sign unknown, shown unsigned).
        bool askDictionary = true;
    };

    explicit CParamGrid(drive::CQd& qd);
    ~CParamGrid();
    CParamGrid(const CParamGrid&) = delete;
    CParamGrid& operator=(const CParamGrid&) = delete;

    // The grid's window inside a placeholder control of the page (it takes the placeholder's id,
    // so that the page hears the grid's notices under that id).
    bool Create(wxWindow* placeholder);
    controls::CGridCtrl* Grid() const { return grid_.get(); }
    int ControlId() const;

    // The header and one row per "P" child of `node`, in document order (only the header without
    // a node). A row without a name, or whose variable the drive does not know, is left out.
    void Build(const foundation::CXmlNode* node, const BuildOptions& options);
    void Clear();
    size_t RowCount() const { return rows_.size(); }
    ParamRow& Row(size_t index) { return *rows_[index]; }
    const ParamRow& Row(size_t index) const { return *rows_[index]; }
    // The row a value cell belongs to (its item data); null for any other cell.
    ParamRow* RowAt(int gridRow, int gridColumn);
    ParamRow* Find(const std::string& name);
    // The reads of every row (for the first read and the cyclic group).
    std::vector<CellRead> Reads();

    // The description column takes what the value and unit columns leave of the grid's width.
    void FitColumns();

    // The text a valid cell shows: the item's value (signed by its size, or the plain 32-bit word
    // with `signedValues` off) times K in the row's format.
    std::string ValueText(const ParamRow& row, uint32_t raw) const;
    // Shows every row's cell as its status says: valid the value; a read error keeps the text;
    // nonexistent or not read leaves it empty. A text is set only when it differs; the grid is
    // redrawn once when anything changed (true then).
    bool ShowValues();
    // Sets a row's value text when it differs; true when it did.
    bool SetValueText(ParamRow& row, const std::string& text);
    std::string ValueTextOf(const ParamRow& row) const;
    void SetSignedValues(bool on) { signedValues_ = on; }
    void SetRoundUnsigned(bool on) { roundUnsigned_ = on; }

    // The end of an in-place edit of a value cell (the grid holds the typed text): a number is
    // limited to what the item holds and shown in the row's format; an empty text, a text that is
    // no number and a value of 0 stay as typed. False for any other cell.
    bool NormaliseEdit(int gridRow, int gridColumn);

    // Value cells: editable or read-only; `grey` paints the row's three cells in the button-face
    // colour, else white.
    void SetRowEditable(ParamRow& row, bool editable, bool grey);
    bool IsRowEditable(const ParamRow& row) const;
    // Redraws the grid.
    void Redraw();

    struct WritePlan {
        // Nothing is written: `message` names the row, `refusedRow` is its index.
        bool refused = false;
        std::string message;
        int refusedRow = -1;
        // The rows written, with their values, in row order.
        std::vector<ParamRow*> rows;
        std::vector<uint32_t> values;
        // The note shown after the write when rows were skipped ("" when none was).
        std::string skippedNote;
        std::vector<BatchWrite> Batch() const;
    };
    // The write of every row whose value cell is editable (or that `include` picks).
    WritePlan PlanWrite(const std::function<bool(const ParamRow&)>& include = {}) const;
    // After the write: each row written gets its value as the drive now holds it.
    static void TakeWritten(const WritePlan& plan, const std::vector<BatchWrite>& batch);

  private:
    drive::CQd& qd_;
    std::unique_ptr<controls::CGridCtrl> grid_;
    std::vector<std::unique_ptr<ParamRow>> rows_;
    bool signedValues_ = true;
    bool roundUnsigned_ = false;
};

}  // namespace regulator
