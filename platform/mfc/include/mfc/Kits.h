#pragma once
// Operations of the control kits on a window's control state: the label kit's status line, the
// list kit's report view, the progress bar and the up-down control; and the seam through which
// a dialog runs its child dialogs.
#include <functional>
#include <string>
#include <vector>

#include "mfc/Dialog.h"

namespace mfc {

constexpr COLORREF kStatusGreen = 0x00FF00;  // instructions and progress
constexpr COLORREF kStatusRed = 0x0000FF;    // problems
constexpr COLORREF kSelectedRow = 0x808000;  // white text on teal
constexpr int kFlashPeriodMs = 500;

// Label metrics of the status-size rule: client width W, average character width c and
// character height with external spacing h (pixels).
struct LabelMetrics {
    int clientWidth = 0;
    int averageCharWidth = 6;
    int charHeight = 13;
};
// The metrics of control `id` of `window` in the dialog base units.
LabelMetrics LabelMetricsOf(CWnd& window, int id);
// 0.3 x ((W / c) + 1) x h / text length points, at least 14.
int StatusFontPoints(const LabelMetrics& metrics, std::size_t textLength);
// A status line: the text, its colour, the size from the rule, flashing.
void SetStatus(CWnd& window, int id, const std::string& text, COLORREF colour, const LabelMetrics& metrics);
// Toggles every flashing label of the window; the window's pump does it every kFlashPeriodMs.
void FlashLabels(CWnd& window);

// List kit (report view).
void InsertColumn(CWnd& window, int id, int column, const std::string& heading, int width, bool centred = false);
int InsertItem(CWnd& window, int id, int row, const std::string& text);  // answers the row
void SetItemText(CWnd& window, int id, int row, int column, const std::string& text);
void SetCellColours(CWnd& window, int id, int row, int column, COLORREF text, COLORREF background);
void DeleteAllItems(CWnd& window, int id);
void SelectRow(CWnd& window, int id, int row);  // -1: none
int RowsPerPage(const CWnd& window, int id);    // whole rows below the header
void ScrollRows(CWnd& window, int id, int rows);
// Pictures: the cells' picture list (bitmap ids), a cell's and a heading's picture index (-1 none).
void SetListPictures(CWnd& window, int id, const std::vector<int>& bitmaps);
void SetCellImage(CWnd& window, int id, int row, int column, int image);
void SetColumnImage(CWnd& window, int id, int column, int image);

// Progress bar and up-down control.
void SetProgress(CWnd& window, int id, int low, int high, int position, COLORREF colour);
void SetUpDownRange(CWnd& window, int id, int low, int high, int position);

// Child dialogs run through here, so that tests can answer them: the installed runner gets the
// child and answers its code (it may fill the child's members); without one, DoModal.
using ChildRunner = std::function<int(CDialog& child)>;
void SetChildRunner(ChildRunner runner);
int RunChild(CDialog& child);

}  // namespace mfc
