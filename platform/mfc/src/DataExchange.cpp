/*
 * Moves values between a dialog's controls and its members, in the direction given by
 * m_bSaveAndValidate. Loading writes the control at once. Saving parses and checks the control's
 * value, then queues the write to the member; commit runs the queue only when no field has failed,
 * so a save changes all the members or none. After the first failure the remaining fields are
 * skipped.
 */
#include "mfc/DataExchange.h"

#include <cerrno>
#include <cfloat>
#include <cstdio>
#include <cstdlib>

#include "mfc/Dialog.h"

namespace mfc {

namespace {

std::string Number(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

bool Blank(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return *p == '\0';
}

bool ParseDouble(const std::string& text, double& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    value = std::strtod(begin, &end);
    // Needs at least one character parsed, no range error, and nothing but spaces or tabs behind
    // the number: "12 " passes, "12a" and an empty text fail.
    return end != begin && errno == 0 && Blank(end);
}

bool ParseLong(const std::string& text, long long& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(begin, &end, 10);
    return end != begin && errno == 0 && Blank(end);
}

template <typename T> void Real(CDataExchange& dx, int id, T& value, T low, T high, int digits) {
    CWnd& w = *dx.m_pDlgWnd;
    if (!dx.m_bSaveAndValidate) {
        w.Control(id).text = Number(double(value), digits);
        return;
    }
    if (dx.failed()) return;
    double parsed = 0;
    if (!ParseDouble(w.Control(id).text, parsed)) return dx.fail(id, NumberMessage());
    // Narrowed before the range check so that value and limits have the same precision: "0.1" as a
    // double lies just below the float limit 0.1f, but as a float it equals it.
    const T taken = T(parsed);
    // Written as a negated "inside" test so that a NaN, which fails both comparisons, is refused.
    if (!(taken >= low && taken <= high)) return dx.fail(id, RangeMessage(double(low), double(high), false));
    // The queued write holds a reference, so the member must live until commit.
    dx.defer([&value, taken] { value = taken; });
}

template <typename T> void Integer(CDataExchange& dx, int id, T& value, T low, T high) {
    CWnd& w = *dx.m_pDlgWnd;
    if (!dx.m_bSaveAndValidate) {
        w.Control(id).text = std::to_string(value);
        return;
    }
    if (dx.failed()) return;
    long long parsed = 0;
    if (!ParseLong(w.Control(id).text, parsed)) return dx.fail(id, NumberMessage());
    // Compared as long long, before the cast: for an unsigned member "-1" and "4294967296" are
    // refused here instead of wrapping to 4294967295 and 0.
    if (parsed < (long long)low || parsed > (long long)high) return dx.fail(id, RangeMessage(double(low), double(high), true));
    const T taken = T(parsed);
    dx.defer([&value, taken] { value = taken; });
}

}  // namespace

std::string NumberMessage() { return "Please enter a number."; }

std::string RangeMessage(double low, double high, bool integer) {
    return std::string(integer ? "Please enter an integer between " : "Please enter a number between ") +
           Number(low, FLT_DIG) + " and " + Number(high, FLT_DIG) + ".";
}

std::string MaxCharsMessage(int maxChars) {
    return "Please enter no more than " + std::to_string(maxChars) + " characters.";
}

void CDataExchange::fail(int id, std::string text) {
    // The first failure is kept, so the message and the focus belong to the same field.
    if (failed_) return;
    failed_ = true;
    failedId_ = id;
    failureText_ = std::move(text);
}

void CDataExchange::commit() {
    if (failed_) return;
    for (auto& write : writes_) write();
    // Emptied so that a second commit does not write the old values again.
    writes_.clear();
}

void DDX_Text(CDataExchange& dx, int id, float& value, float low, float high) { Real(dx, id, value, low, high, FLT_DIG); }
void DDX_Text(CDataExchange& dx, int id, double& value, double low, double high) { Real(dx, id, value, low, high, DBL_DIG); }
void DDX_Text(CDataExchange& dx, int id, uint32_t& value, uint32_t low, uint32_t high) { Integer(dx, id, value, low, high); }
void DDX_Text(CDataExchange& dx, int id, int32_t& value, int32_t low, int32_t high) { Integer(dx, id, value, low, high); }

void DDX_Text(CDataExchange& dx, int id, std::string& value, int maxChars) {
    ControlState& c = dx.m_pDlgWnd->Control(id);
    // Set in both directions, so UserType already cuts input at the limit once the dialog has
    // loaded its data.
    c.limit = maxChars;
    if (!dx.m_bSaveAndValidate) {
        c.text = value;
        return;
    }
    if (dx.failed()) return;
    // The size counts bytes of the std::string, not displayed characters.
    if (int(c.text.size()) > maxChars) return dx.fail(id, MaxCharsMessage(maxChars));
    const std::string taken = c.text;
    dx.defer([&value, taken] { value = taken; });
}

void DDX_Check(CDataExchange& dx, int id, int& value) {
    ControlState& c = dx.m_pDlgWnd->Control(id);
    if (!dx.m_bSaveAndValidate) {
        c.check = value;
        return;
    }
    if (dx.failed()) return;
    const int taken = c.check;
    dx.defer([&value, taken] { value = taken; });
}

}  // namespace mfc
