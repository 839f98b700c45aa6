#pragma once
// The state of one control of a dialog, kept by its resource id. Headless models write it; the
// view draws it; tests read it. Colours are COLORREF values (0x00BBGGRR).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mfc {

using COLORREF = uint32_t;
constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) { return COLORREF(r) | COLORREF(g) << 8 | COLORREF(b) << 16; }
constexpr uint8_t GetRValue(COLORREF c) { return uint8_t(c & 0xFF); }
constexpr uint8_t GetGValue(COLORREF c) { return uint8_t((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(COLORREF c) { return uint8_t((c >> 16) & 0xFF); }
constexpr COLORREF kButtonFace = RGB(240, 240, 240);  // the system button-face colour
constexpr COLORREF kDefaultBarColour = RGB(6, 176, 37);

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

// Static label kit: colour, 3-D text, font and flashing (every 500 ms).
struct LabelStyle {
    enum class Relief { Flat, Raised, Sunken };
    COLORREF colour = 0;
    COLORREF highlight = RGB(255, 255, 255);
    Relief relief = Relief::Flat;
    std::string face = "MS Shell Dlg";
    int points = 8;
    int weight = 400;
    bool flashing = false;
    bool flashVisible = true;  // toggled by the flash timer
    bool transparent = true;
};

// Bitmap push-button kit: an icon, or a bitmap drawn with one transparent colour.
struct BitmapButton {
    int iconId = 0;
    int bitmapId = 0;
    COLORREF transparent = 0;
    bool hover = false;
};

// List kit, report view: columns, rows of cells, one selected row.
struct ListCell {
    std::string text;
    COLORREF textColour = 0;
    COLORREF background = RGB(255, 255, 255);
    int image = -1;
};
struct ListColumn {
    std::string heading;
    int width = 60;
    bool centred = false;
    int image = -1;
};
struct ListState {
    std::vector<ListColumn> columns;
    std::vector<std::vector<ListCell>> rows;
    int selected = -1;
    int topRow = 0;
    int rowHeight = 16;
    std::vector<int> pictures;  // bitmap ids of the cells' picture list, by image index
};

struct Progress {
    int low = 0, high = 100, position = 0;
    COLORREF colour = kDefaultBarColour;
    bool vertical = false;
};

// One run of text drawn into a double-buffered panel (no tab expansion unless asked).
struct TextRun {
    std::string text;
    COLORREF colour = 0;
    const char* face = "Times New Roman";
    int height = 12;  // pixels
    int weight = 400;
    enum class Align { Left, Right } align = Align::Left;
    int top = 0, bottom = 0;  // band inside the panel
    bool expandTabs = false;
};
// The image of a panel as last painted: the background and up to four runs. Painting replaces it
// as one block (the off-screen bitmap copied at once).
struct PanelPaint {
    COLORREF background = kButtonFace;
    std::array<TextRun, 4> runs;
    int count = 0;
    uint64_t serial = 0;  // bumped by every paint
};
// A bitmap painted at a place of the dialog (recorded; cleared on repaint).
struct BitmapPaint {
    int bitmapId = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

enum class ControlKind { Static, Button, CheckBox, Radio, Edit, Progress, UpDown, List, Picture, Group, Panel };

struct ControlState {
    ControlKind kind = ControlKind::Static;
    Rect rect;  // dialog units as in the template, or pixels once laid out
    bool enabled = true;
    bool visible = true;
    int check = 0;
    std::string text;
    int pictureId = 0;
    bool notify = false;  // statics: double clicks reach the dialog
    // Edit.
    int limit = 0;  // characters, 0: none
    bool readOnly = false;
    // Up-down: range and the buddy's position.
    int upDownLow = 0, upDownHigh = 100, upDownPosition = 0;
    Progress progress;
    LabelStyle label;
    BitmapButton button;
    ListState list;
    PanelPaint paint;
};

}  // namespace mfc
