/*
 * Paints a model's controls into a double-buffered FLTK window and turns mouse, key, resize and
 * close events into calls on the model. Drawing reads the control state afresh each time and keeps
 * no copy, and hit testing uses the same rectangles and list layout, so the two must change
 * together. Code that touches the model first takes the UI lock and then checks the pointer, which
 * is null once the model is destroyed. While a modal child disables the window, clicks, keys and
 * the close box are swallowed.
 */
#include "ModelWindow.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <string>

namespace mfcview {

namespace {

Fl_Color Colour(mfc::COLORREF c) { return fl_rgb_color(mfc::GetRValue(c), mfc::GetGValue(c), mfc::GetBValue(c)); }

// Faces the dialogs name, mapped to the toolkit's built-in ones.
Fl_Font Face(const char* face, int weight) {
    const bool bold = weight >= 600;
    // A null face counts as an empty name and ends at Helvetica.
    const std::string name = face ? face : "";
    if (name.find("Times") != std::string::npos) return bold ? FL_TIMES_BOLD : FL_TIMES;
    if (name.find("Courier") != std::string::npos || name.find("Mono") != std::string::npos)
        return bold ? FL_COURIER_BOLD : FL_COURIER;
    return bold ? FL_HELVETICA_BOLD : FL_HELVETICA;
}

constexpr int kDialogFontPx = 11;  // 8 points at 96 dots per inch

// One line of text without tab expansion (a tab draws as one blank) and without the carriage
// return of the line break.
void DrawLine(std::string line, int x, int baseline, bool expandTabs) {
    std::string drawn;
    for (const char c : line) {
        if (c == '\r') continue;
        if (c == '\t' && !expandTabs) drawn += ' ';
        else drawn += c;
    }
    fl_draw(drawn.c_str(), x, baseline);
}

void DrawRun(const mfc::TextRun& run, const mfc::Rect& panel) {
    // A run without a height has no font size to draw with.
    if (run.height <= 0) return;
    fl_font(Face(run.face, run.weight), run.height);
    fl_color(Colour(run.colour));
    // The text is placed by its top, but the toolkit draws from the baseline. With the panel at
    // 20, the run at 5, a line height of 14 and a descent of 3, the baseline is 36.
    int baseline = panel.top + run.top + fl_height() - fl_descent();
    std::size_t start = 0;
    // The equal case matters: an empty text, or what follows a final line break, is still handled
    // as one empty line.
    while (start <= run.text.size()) {
        const std::size_t end = run.text.find('\n', start);
        const std::string line = run.text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        int x = panel.left;
        if (run.align == mfc::TextRun::Align::Right) x = panel.right - int(fl_width(line.c_str()));
        DrawLine(line, x, baseline, run.expandTabs);
        if (end == std::string::npos) break;
        start = end + 1;
        baseline += fl_height();
        // One line beyond the bottom is allowed so that a partly visible line is drawn; the
        // panel's clip cuts off the rest.
        if (baseline > panel.top + run.bottom + fl_height()) break;
    }
}

// The pictures of list headings: 0 a square, 1 an up and 2 a down triangle (8 pixels).
void DrawHeaderPicture(int image, int x, int y) {
    fl_color(FL_DARK3);
    if (image == 1) fl_polygon(x, y + 7, x + 4, y, x + 8, y + 7);
    else if (image == 2) fl_polygon(x, y, x + 8, y, x + 4, y + 7);
    else fl_rectf(x, y, 8, 8);
}

// Bitmaps stand in as framed squares with their id (the images are not part of the port).
void DrawPicture(int bitmapId, int x, int y, int side) {
    fl_draw_box(FL_BORDER_FRAME, x, y, side, side, FL_DARK3);
    fl_color(FL_DARK3);
    fl_font(FL_HELVETICA, 9);
    fl_draw(std::to_string(bitmapId).c_str(), x, y, side, side, FL_ALIGN_CENTER);
    // Put the dialog font back, as the list draws its cell text next.
    fl_font(FL_HELVETICA, kDialogFontPx);
}

void DrawControl(const mfc::ControlState& c, bool focused) {
    const mfc::Rect& r = c.rect;
    const int w = r.width(), h = r.height();
    const Fl_Color text = c.enabled ? FL_BLACK : FL_DARK3;
    // Set for each control, because a label or panel before it may have left another font.
    fl_font(FL_HELVETICA, kDialogFontPx);
    switch (c.kind) {
    case mfc::ControlKind::Panel:
        // Keeps text runs that are too long or too low inside the panel.
        fl_push_clip(r.left, r.top, w, h);
        fl_rectf(r.left, r.top, w, h, Colour(c.paint.background));
        for (int i = 0; i < c.paint.count; ++i) DrawRun(c.paint.runs[std::size_t(i)], r);
        fl_pop_clip();
        break;
    case mfc::ControlKind::Static: {
        // In the dark half of a flash nothing is drawn, so the background shows through.
        if (c.label.flashing && !c.label.flashVisible) break;
        // Points to pixels at 96 dots per inch, rounded down: 14 points give 18. Without a size
        // the dialog font is used.
        const int px = c.label.points * 96 / 72;
        fl_font(Face(c.label.face.c_str(), c.label.weight), px > 0 ? px : kDialogFontPx);
        if (c.label.relief != mfc::LabelStyle::Relief::Flat) {
            // The highlight copy is drawn first, one pixel up and left for raised text or down and
            // right otherwise, and the real text then covers most of it.
            const int d = c.label.relief == mfc::LabelStyle::Relief::Raised ? -1 : 1;
            fl_color(Colour(c.label.highlight));
            fl_draw(c.text.c_str(), r.left + d, r.top + d, w, h, FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
        }
        fl_color(Colour(c.label.colour));
        fl_draw(c.text.c_str(), r.left, r.top, w, h, FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
        break;
    }
    case mfc::ControlKind::Button:
        fl_draw_box(FL_UP_BOX, r.left, r.top, w, h, FL_BACKGROUND_COLOR);
        fl_color(text);
        fl_draw(c.text.c_str(), r.left, r.top, w, h, FL_ALIGN_CENTER);
        break;
    case mfc::ControlKind::CheckBox:
    case mfc::ControlKind::Radio: {
        // Centres the 13-pixel box: a height of 17 leaves 2 pixels above it. The mark inside is 7
        // pixels square.
        const int s = 13, y = r.top + (h - s) / 2;
        fl_draw_box(c.kind == mfc::ControlKind::Radio ? FL_ROUND_DOWN_BOX : FL_DOWN_BOX, r.left, y, s, s, FL_WHITE);
        if (c.check) {
            fl_color(text);
            fl_rectf(r.left + 3, y + 3, s - 6, s - 6);
        }
        // The label's colour (black unless a dialog colours it, as the in-field stages).
        fl_color(c.enabled ? Colour(c.label.colour) : FL_DARK3);
        fl_draw(c.text.c_str(), r.left + s + 4, r.top, w - s - 4, h, FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        break;
    }
    case mfc::ControlKind::Edit:
        fl_draw_box(FL_DOWN_BOX, r.left, r.top, w, h, c.readOnly ? FL_BACKGROUND_COLOR : FL_WHITE);
        fl_color(text);
        // The bar shows the focus and stands at the end because typing only changes the end of the
        // text.
        fl_draw((c.text + (focused ? "|" : "")).c_str(), r.left + 3, r.top, w - 6, h, FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
        break;
    case mfc::ControlKind::Progress: {
        fl_draw_box(FL_DOWN_BOX, r.left, r.top, w, h, FL_WHITE);
        const mfc::Progress& p = c.progress;
        const int span = p.high - p.low;
        // An empty or reversed range draws no bar, which also keeps the clamp's bounds in order.
        // Range 0 to 200 at position 50 gives 0.25, and a bar 104 high is then filled for 25
        // pixels.
        const double share = span > 0 ? double(std::clamp(p.position, p.low, p.high) - p.low) / span : 0.0;
        fl_color(Colour(p.colour));
        if (p.vertical) {
            const int filled = int((h - 4) * share);
            // A vertical bar grows upwards from the bottom edge.
            fl_rectf(r.left + 2, r.bottom - 2 - filled, w - 4, filled);
        } else {
            fl_rectf(r.left + 2, r.top + 2, int((w - 4) * share), h - 4);
        }
        break;
    }
    case mfc::ControlKind::Picture:
        fl_draw_box(FL_BORDER_FRAME, r.left, r.top, w, h, FL_DARK3);
        fl_color(FL_DARK3);
        fl_draw(("bitmap " + std::to_string(c.pictureId)).c_str(), r.left, r.top, w, h, FL_ALIGN_CENTER);
        break;
    case mfc::ControlKind::Group:
        // The frame starts 6 pixels lower so that the caption sits across its top line.
        fl_draw_box(FL_ENGRAVED_FRAME, r.left, r.top + 6, w, h - 6, FL_BACKGROUND_COLOR);
        fl_color(text);
        fl_draw(c.text.c_str(), r.left + 8, r.top + kDialogFontPx);
        break;
    case mfc::ControlKind::List: {
        fl_push_clip(r.left, r.top, w, h);
        fl_draw_box(FL_DOWN_BOX, r.left, r.top, w, h, FL_WHITE);
        const int rh = c.list.rowHeight;
        int x = r.left + 2;
        for (const mfc::ListColumn& col : c.list.columns) {
            fl_draw_box(FL_THIN_UP_BOX, x, r.top + 2, col.width, rh, FL_BACKGROUND_COLOR);
            fl_color(FL_BLACK);
            fl_draw(col.heading.c_str(), x + 2, r.top + 2, col.width - 4, rh, FL_ALIGN_CENTER);
            if (col.image >= 0) DrawHeaderPicture(col.image, x + 3, r.top + 2 + (rh - 8) / 2);
            x += col.width;
        }
        for (int row = c.list.topRow; row < int(c.list.rows.size()); ++row) {
            // The 1 leaves room for the headings. With rows of 16 and top row 5, row 7 starts 2 +
            // 16 * 3 = 50 pixels below the top of the control.
            const int y = r.top + 2 + rh * (1 + row - c.list.topRow);
            // The last row may be cut; the clip trims it.
            if (y > r.bottom) break;
            const bool selected = row == c.list.selected;
            int cx = r.left + 2;
            for (std::size_t k = 0; k < c.list.columns.size(); ++k) {
                const int cw = c.list.columns[k].width;
                const auto& cells = c.list.rows[std::size_t(row)];
                // A row can hold fewer cells than there are columns, and the missing ones draw as
                // defaults.
                const mfc::ListCell cell = k < cells.size() ? cells[k] : mfc::ListCell{};
                // A selected row is white on teal.
                fl_rectf(cx, y, cw, rh, selected ? Colour(0x808000) : Colour(cell.background));
                int textLeft = cx + 2;
                // An index without a picture draws none, and the text keeps its place.
                if (cell.image >= 0 && std::size_t(cell.image) < c.list.pictures.size()) {
                    // The picture fits the row less a margin and takes at most half the column:
                    // row height 16 and width 100 give 12.
                    const int side = std::min(rh - 4, cw / 2);
                    DrawPicture(c.list.pictures[std::size_t(cell.image)], cx + 2, y + 2, side);
                    textLeft += side + 2;
                }
                fl_color(selected ? FL_WHITE : Colour(cell.textColour));
                fl_draw(cell.text.c_str(), textLeft, y, cx + cw - 2 - textLeft, rh,
                        c.list.columns[k].centred ? FL_ALIGN_CENTER : FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
                cx += cw;
            }
        }
        fl_pop_clip();
        break;
    }
    case mfc::ControlKind::UpDown:
        fl_draw_box(FL_UP_BOX, r.left, r.top, w, h / 2, FL_BACKGROUND_COLOR);
        // The lower arrow takes the odd pixel: a height of 21 splits into 10 and 11.
        fl_draw_box(FL_UP_BOX, r.left, r.top + h / 2, w, h - h / 2, FL_BACKGROUND_COLOR);
        break;
    }
}

}  // namespace

// A model may still have an empty rectangle, so the window gets at least one pixel each way;
// sync() resizes it later.
ModelWindow::ModelWindow(mfc::CWnd* m, const mfc::Rect& rect, const char* caption)
    : Fl_Double_Window(rect.left, rect.top, std::max(rect.width(), 1), std::max(rect.height(), 1)), model(m) {
    copy_label(caption);
    resizable(this);
    callback([](Fl_Widget* w, void*) {
        // Escape reaches the model as a key; anything else here is the close box.
        auto* self = static_cast<ModelWindow*>(w);
        // FLTK runs the window's callback for an unclaimed Escape as well as for the close box, so
        // the event tells them apart.
        if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
            mfc::UiGuard ui(mfc::UiLock());
            if (self->model && !self->inputDisabled) self->model->UserKey(mfc::VK_ESCAPE);
            return;
        }
        self->pressCloseBox();
    });
    // The base constructor opens the group; without this, widgets made later would become its
    // children.
    end();
}

// Reached from the window's callback and from the host's turn(). The latter already holds the UI
// lock, so that lock has to be recursive.
void ModelWindow::pressCloseBox() {
    mfc::UiGuard ui(mfc::UiLock());
    if (model && !inputDisabled) model->UserClose();
}

void ModelWindow::draw() {
    fl_rectf(0, 0, w(), h(), fl_rgb_color(160, 160, 160));  // between the controls
    mfc::UiGuard ui(mfc::UiLock());
    // A destroyed model leaves just the background until the host deletes the window.
    if (!model) return;
    // Panels fill their own place; everything else stands on the button face.
    bool panels = false;
    for (const auto& [id, c] : model->Controls()) panels = panels || c.kind == mfc::ControlKind::Panel;
    // Without a panel the whole window takes the button face, not only the places of the controls.
    if (!panels) fl_rectf(0, 0, w(), h(), Colour(mfc::kButtonFace));
    for (const auto& [id, c] : model->Controls()) {
        if (!c.visible) continue;
        DrawControl(c, id == model->GetFocusId());
    }
    // Bitmaps stand in as framed places with their id (the images are not part of the port).
    for (const mfc::BitmapPaint& b : model->PaintedBitmaps()) {
        fl_draw_box(FL_BORDER_FRAME, b.x, b.y, b.width, b.height, FL_DARK3);
        fl_color(FL_DARK3);
        fl_font(FL_HELVETICA, kDialogFontPx);
        fl_draw(std::to_string(b.bitmapId).c_str(), b.x, b.y, b.width, b.height, FL_ALIGN_CENTER);
    }
}

// Returns the id under the point, or 0 and an untouched kind when there is none. The caller holds
// the UI lock and has checked the model.
int ModelWindow::controlAt(int x, int y, mfc::ControlKind* kind) const {
    int found = 0;
    for (const auto& [id, c] : model->Controls()) {
        // Disabled controls are passed over, so a click can reach an enabled one that overlaps
        // them.
        if (!c.visible || !c.enabled) continue;
        if (x >= c.rect.left && x < c.rect.right && y >= c.rect.top && y < c.rect.bottom) {
            // No early exit: the last match wins, as later controls are also painted over earlier
            // ones.
            found = id;
            *kind = c.kind;
        }
    }
    return found;
}

int ModelWindow::handle(int event) {
    switch (event) {
    case FL_FOCUS:
    case FL_UNFOCUS:
        // Accepting focus is what lets the window receive keys.
        return 1;
    case FL_PUSH: {
        mfc::UiGuard ui(mfc::UiLock());
        // Claimed though ignored, so the click goes nowhere else.
        if (!model || inputDisabled) return 1;
        mfc::ControlKind kind = mfc::ControlKind::Static;
        const int id = controlAt(Fl::event_x(), Fl::event_y(), &kind);
        if (!id) return 1;
        if (kind == mfc::ControlKind::List) {
            const mfc::ControlState& c = *model->FindControl(id);
            // The reverse of the drawing. With the control at 100, a click at 155, rows of 16 and
            // top row 5: 53 / 16 is 3, less 1 plus 5 is row 7. A click on the headings gives one
            // less than the top row.
            const int row = (Fl::event_y() - c.rect.top - 2) / c.list.rowHeight - 1 + c.list.topRow;
            int column = -1, x = c.rect.left + 2;
            // The step runs after k has moved on, so k - 1 is the column just passed. A click
            // right of the last column leaves -1.
            for (std::size_t k = 0; k < c.list.columns.size(); ++k, x += c.list.columns[k - 1].width)
                if (Fl::event_x() >= x && Fl::event_x() < x + c.list.columns[k].width) column = int(k);
            if (row < c.list.topRow) model->UserColumnClick(id, column);
            else model->UserListClick(id, mfc::ListEvent{row, column}, Fl::event_clicks() > 0);
        } else if (kind == mfc::ControlKind::Edit) {
            model->SetFocus(id);
            // Redraws so that the focus bar moves to this field.
            model->Invalidate();
        } else if (kind == mfc::ControlKind::UpDown) {
            // The default range runs downwards: the up arrow reports a negative delta.
            const mfc::ControlState& c = *model->FindControl(id);
            // The upper half counts as the up arrow, matching how the two boxes are drawn.
            model->UserUpDown(id, Fl::event_y() < c.rect.top + c.rect.height() / 2 ? -1 : 1);
        } else if (Fl::event_clicks() > 0) {
            model->UserDoubleClick(id);
        } else {
            model->UserClick(id);
        }
        return 1;
    }
    case FL_KEYBOARD:
    case FL_SHORTCUT: {
        mfc::UiGuard ui(mfc::UiLock());
        if (!model || inputDisabled) return 1;
        const int key = Fl::event_key();
        if (key == FL_Escape) model->UserKey(mfc::VK_ESCAPE);
        else if (key == FL_Enter || key == FL_KP_Enter) model->UserKey(mfc::VK_RETURN);
        else if (key == FL_F + 7) model->UserKey(mfc::VK_F7);
        else if (const mfc::ControlState* c = model->FindControl(model->GetFocusId());
                 c && c->kind == mfc::ControlKind::Edit) {
            // Works on a copy and hands over the whole new text, leaving the model to take the
            // change.
            std::string text = c->text;
            if (key == FL_BackSpace) {
                if (!text.empty()) text.pop_back();
            } else {
                // Keys that carry no text add nothing, and the text goes over unchanged.
                text += Fl::event_text();
            }
            model->UserType(model->GetFocusId(), text);
        } else {
            // An unused shortcut is declined so the toolkit can offer it elsewhere; a plain key is
            // claimed.
            return event == FL_KEYBOARD ? 1 : 0;
        }
        return 1;
    }
    default:
        return Fl_Double_Window::handle(event);
    }
}

void ModelWindow::resize(int x, int y, int w, int h) {
    // Compared before the base call, which overwrites the old place and size.
    const bool sized = w != this->w() || h != this->h() || x != this->x() || y != this->y();
    Fl_Double_Window::resize(x, y, w, h);
    // Only moves from outside reach the model; those made by sync() came from it.
    if (syncing || !sized) return;
    mfc::UiGuard ui(mfc::UiLock());
    // The model wants edges, not a size: x 10 and width 300 give a right edge of 310.
    if (model) model->MoveWindow(mfc::Rect{x, y, x + w, y + h});
}

}  // namespace mfcview
