/*
 * Edits the control state that a window keeps by id, for labels, lists, progress bars and up-down
 * arrows, and leaves the drawing to whoever reads that state. A setter takes the UI lock, changes
 * the state in place and, where the picture changes, calls Invalidate. List indexes are clamped or
 * ignored when out of range, so callers need no checks of their own. Child dialogs go through a
 * replaceable runner, which has its own mutex.
 */
#include "mfc/Kits.h"

#include <algorithm>
#include <mutex>

namespace mfc {

namespace {
constexpr int kMinStatusPoints = 14;  // the status line's smallest font
// Guards the runner slot only; control state is under the UI lock.
std::mutex g_childLock;
// A function-local static is built on first use, so a runner can be set even during static
// initialisation.
ChildRunner& Runner() {
    static ChildRunner runner;
    return runner;
}
// Turns the control into a list as a side effect, so the first list call on an id fixes its kind.
// The callers hold the UI lock while they use the reference.
ControlState& List(CWnd& window, int id) {
    ControlState& c = window.Control(id);
    c.kind = ControlKind::List;
    return c;
}
}  // namespace

LabelMetrics LabelMetricsOf(CWnd& window, int id) {
    const BaseUnits units = DialogBaseUnits();
    return LabelMetrics{window.Control(id).rect.width(), units.x, units.y};
}

int StatusFontPoints(const LabelMetrics& m, std::size_t textLength) {
    // Either value would be a zero divisor below.
    if (textLength == 0 || m.averageCharWidth <= 0) return kMinStatusPoints;
    // Longer text gets a smaller font. With width 200, average character 6, height 13 and 5
    // characters: 200 / 6 is 33 in whole numbers, 0.3 * 34 * 13 / 5 is 26.52, so 26 points. With
    // 20 characters the result is 6.63 and the minimum of 14 applies.
    const double points = 0.3 * (double(m.clientWidth / m.averageCharWidth) + 1.0) * m.charHeight / double(textLength);
    return std::max(kMinStatusPoints, int(points));
}

void SetStatus(CWnd& window, int id, const std::string& text, COLORREF colour, const LabelMetrics& metrics) {
    UiGuard guard(UiLock());
    ControlState& c = window.Control(id);
    c.text = text;
    c.label.colour = colour;
    c.label.points = StatusFontPoints(metrics, text.size());
    c.label.flashing = true;
    // Begin in the visible half, so a new status shows at once and not after the next flash.
    c.label.flashVisible = true;
    window.Invalidate();
}

// Each call flips the flashing labels once, so a full blink takes two calls and the caller's timer
// sets the pace.
void FlashLabels(CWnd& window) {
    UiGuard guard(UiLock());
    bool any = false;
    for (const auto& [id, state] : window.Controls()) {
        if (!state.label.flashing) continue;
        // The loop variable is const; the writable state has to be fetched by id.
        ControlState& c = window.Control(id);
        c.label.flashVisible = !c.label.flashVisible;
        any = true;
    }
    if (any) window.Invalidate();
}

void InsertColumn(CWnd& window, int id, int column, const std::string& heading, int width, bool centred) {
    UiGuard guard(UiLock());
    auto& columns = List(window, id).list.columns;
    // A negative position becomes 0 and one past the end appends: column 7 in a list of 3 goes in
    // at 3.
    const std::size_t at = std::min(std::size_t(std::max(column, 0)), columns.size());
    // The last value is the heading picture; a negative one draws none.
    columns.insert(columns.begin() + std::ptrdiff_t(at), ListColumn{heading, width, centred, -1});
    window.Invalidate();
}

// Returns the row really used, which differs from the one asked for when that was out of range.
// Later calls for this row need the returned value.
int InsertItem(CWnd& window, int id, int row, const std::string& text) {
    UiGuard guard(UiLock());
    auto& rows = List(window, id).list.rows;
    const std::size_t at = std::min(std::size_t(std::max(row, 0)), rows.size());
    // A row starts with one cell and grows when a later column is set.
    std::vector<ListCell> cells(1);
    cells[0].text = text;
    rows.insert(rows.begin() + std::ptrdiff_t(at), std::move(cells));
    window.Invalidate();
    return int(at);
}

void SetItemText(CWnd& window, int id, int row, int column, const std::string& text) {
    UiGuard guard(UiLock());
    auto& rows = List(window, id).list.rows;
    if (row < 0 || row >= int(rows.size()) || column < 0) return;
    auto& cells = rows[std::size_t(row)];
    // Setting column 3 in a row with one cell resizes it to 4; the cells between are default ones.
    if (cells.size() <= std::size_t(column)) cells.resize(std::size_t(column) + 1);
    cells[std::size_t(column)].text = text;
    window.Invalidate();
}

void SetCellColours(CWnd& window, int id, int row, int column, COLORREF text, COLORREF background) {
    UiGuard guard(UiLock());
    auto& rows = List(window, id).list.rows;
    if (row < 0 || row >= int(rows.size()) || column < 0) return;
    auto& cells = rows[std::size_t(row)];
    if (cells.size() <= std::size_t(column)) cells.resize(std::size_t(column) + 1);
    cells[std::size_t(column)].textColour = text;
    cells[std::size_t(column)].background = background;
    window.Invalidate();
}

void DeleteAllItems(CWnd& window, int id) {
    UiGuard guard(UiLock());
    ListState& list = List(window, id).list;
    list.rows.clear();
    // Selection and scroll position index the rows just removed, so they are reset with them.
    // Columns and pictures stay.
    list.selected = -1;
    list.topRow = 0;
    window.Invalidate();
}

void SelectRow(CWnd& window, int id, int row) {
    UiGuard guard(UiLock());
    ListState& list = List(window, id).list;
    // A row outside the list clears the selection, for which -1 stands.
    list.selected = row >= 0 && row < int(list.rows.size()) ? row : -1;
    window.Invalidate();
}

int RowsPerPage(const CWnd& window, int id) {
    const ControlState* c = window.FindControl(id);
    if (!c || c->list.rowHeight <= 0) return 0;
    // Takes off 2 pixels of border above and below, then one row for the headings. Height 104 with
    // rows of 16 gives 100 / 16 = 6, less 1, so 5.
    return std::max(0, (c->rect.height() - 4) / c->list.rowHeight - 1);
}

void ScrollRows(CWnd& window, int id, int rows) {
    UiGuard guard(UiLock());
    ListState& list = List(window, id).list;
    // The last top row still fills the page: 20 rows at 5 per page give 15, so scrolling 6 down
    // from 12 stops at 15. A list shorter than a page stays at 0.
    const int last = std::max(0, int(list.rows.size()) - RowsPerPage(window, id));
    list.topRow = std::clamp(list.topRow + rows, 0, last);
    window.Invalidate();
}

void SetListPictures(CWnd& window, int id, const std::vector<int>& bitmaps) {
    UiGuard guard(UiLock());
    // Cells refer to these bitmap ids by position, so replacing the list changes what existing
    // cells show.
    List(window, id).list.pictures = bitmaps;
    window.Invalidate();
}

void SetCellImage(CWnd& window, int id, int row, int column, int image) {
    UiGuard guard(UiLock());
    auto& rows = List(window, id).list.rows;
    if (row < 0 || row >= int(rows.size()) || column < 0) return;
    auto& cells = rows[std::size_t(row)];
    if (cells.size() <= std::size_t(column)) cells.resize(std::size_t(column) + 1);
    cells[std::size_t(column)].image = image;
    window.Invalidate();
}

void SetColumnImage(CWnd& window, int id, int column, int image) {
    UiGuard guard(UiLock());
    auto& columns = List(window, id).list.columns;
    // Unlike cells, columns are not created on demand.
    if (column < 0 || column >= int(columns.size())) return;
    columns[std::size_t(column)].image = image;
    window.Invalidate();
}

void SetProgress(CWnd& window, int id, int low, int high, int position, COLORREF colour) {
    UiGuard guard(UiLock());
    ControlState& c = window.Control(id);
    c.kind = ControlKind::Progress;
    c.progress.low = low;
    c.progress.high = high;
    // The bounds are ordered first because std::clamp needs low <= high. With low 100, high 0 and
    // position 120 the result is 100.
    c.progress.position = std::clamp(position, std::min(low, high), std::max(low, high));
    c.progress.colour = colour;
    window.Invalidate();
}

// Stores the values unchanged, since a range may run downwards.
void SetUpDownRange(CWnd& window, int id, int low, int high, int position) {
    UiGuard guard(UiLock());
    ControlState& c = window.Control(id);
    c.kind = ControlKind::UpDown;
    c.upDownLow = low;
    c.upDownHigh = high;
    c.upDownPosition = position;
}

void SetChildRunner(ChildRunner runner) {
    std::lock_guard<std::mutex> guard(g_childLock);
    // An empty runner brings back the plain DoModal path.
    Runner() = std::move(runner);
}

int RunChild(CDialog& child) {
    // The runner is copied under the lock and called after its release. A child that opens another
    // child would otherwise block on the same mutex.
    ChildRunner runner;
    {
        std::lock_guard<std::mutex> guard(g_childLock);
        runner = Runner();
    }
    return runner ? runner(child) : child.DoModal();
}

}  // namespace mfc
