/*
 * Shot runs the X tools through the shell, which leaves .xwd, .ppm and .png files under the given
 * name, and reads the .ppm back into an Image. HasColour then searches a rectangle of it with
 * Near. A failed capture or read gives an Image of size 0, in which HasColour finds nothing, so
 * tests should ask CanShoot first.
 */
#pragma once
// Screenshots of the view's windows for the view tests (xwd | xwdtopnm | pnmtopng): the pixels
// of one window, compared with colours at a tolerance.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "mfc/Controls.h"

namespace dialogtest {

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    mfc::COLORREF at(int x, int y) const {
        // Three bytes a pixel, row after row: (2, 1) in an image 10 wide starts at (10 + 2) * 3 =
        // 36. There is no range check, so callers clip first.
        const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
        return mfc::RGB(rgb[i], rgb[i + 1], rgb[i + 2]);
    }
};

inline bool Near(mfc::COLORREF a, mfc::COLORREF b) {
    // Inclusive for each channel: 100 matches 124 but not 125.
    const auto d = [](int x, int y) { return std::abs(x - y) <= 24; };
    return d(mfc::GetRValue(a), mfc::GetRValue(b)) && d(mfc::GetGValue(a), mfc::GetGValue(b)) &&
           d(mfc::GetBValue(a), mfc::GetBValue(b));
}

inline bool Succeeds(const std::string& command) { return std::system(command.c_str()) == 0; }

inline std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
        pclose(pipe);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// A screenshot of one window, kept as <name>.png; the pixels from its portable pixmap.
inline Image Shot(unsigned long window, const std::string& name) {
    Image image;
    const std::string id = std::to_string(window);
    if (!Succeeds("xwd -silent -id " + id + " > " + name + ".xwd && xwdtopnm " + name + ".xwd > " + name +
             ".ppm 2>/dev/null && pnmtopng " + name + ".ppm > " + name + ".png 2>/dev/null"))
        return image;
    std::ifstream in(name + ".ppm", std::ios::binary);
    std::string magic;
    int maximum = 0;
    in >> magic >> image.width >> image.height >> maximum;
    // Exactly one whitespace byte ends the header. Skipping more could eat pixel bytes that happen
    // to look like whitespace.
    in.get();
    if (magic != "P6" || maximum != 255 || image.width <= 0 || image.height <= 0) return Image{};
    image.rgb.resize(std::size_t(image.width) * std::size_t(image.height) * 3);
    in.read(reinterpret_cast<char*>(image.rgb.data()), std::streamsize(image.rgb.size()));
    if (!in) return Image{};
    return image;
}

inline bool HasColour(const Image& image, const mfc::Rect& area, mfc::COLORREF colour) {
    // The right and bottom edges are exclusive, and clipping to the image keeps at() in range.
    for (int y = std::max(area.top, 0); y < std::min(area.bottom, image.height); ++y)
        for (int x = std::max(area.left, 0); x < std::min(area.right, image.width); ++x)
            if (Near(image.at(x, y), colour)) return true;
    return false;
}

// A display and the screenshot tools are there.
inline bool CanShoot() {
    const char* display = std::getenv("DISPLAY");
    return display && *display &&
           Succeeds("command -v xwd && command -v xwdtopnm && command -v pnmtopng && command -v xdotool >/dev/null");
}

}  // namespace dialogtest
