#pragma once
// Data exchange between a dialog's controls and its members, with typed range checks. Loading
// writes each member into its control. Saving parses and checks every field first and writes
// the members only when all passed; the first failure shows the framework's standard message
// and puts the focus on that field.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mfc {

class CWnd;

class CDataExchange {
public:
    CDataExchange(CWnd& window, bool saveAndValidate) : m_pDlgWnd(&window), m_bSaveAndValidate(saveAndValidate) {}
    CWnd* m_pDlgWnd;
    bool m_bSaveAndValidate;

    bool failed() const { return failed_; }
    int failedId() const { return failedId_; }
    const std::string& failureText() const { return failureText_; }
    // Saving: the members are written only by commit(), after every field passed.
    void fail(int id, std::string text);
    void defer(std::function<void()> write) { writes_.push_back(std::move(write)); }
    void commit();

private:
    bool failed_ = false;
    int failedId_ = 0;
    std::string failureText_;
    std::vector<std::function<void()>> writes_;
};

// Typed fields with their ranges (inclusive).
void DDX_Text(CDataExchange& dx, int id, float& value, float low, float high);
void DDX_Text(CDataExchange& dx, int id, double& value, double low, double high);
void DDX_Text(CDataExchange& dx, int id, uint32_t& value, uint32_t low, uint32_t high);
void DDX_Text(CDataExchange& dx, int id, int32_t& value, int32_t low, int32_t high);
// Text of at most maxChars characters (also the edit's limit).
void DDX_Text(CDataExchange& dx, int id, std::string& value, int maxChars);
void DDX_Check(CDataExchange& dx, int id, int& value);

// The standard messages.
std::string NumberMessage();
std::string RangeMessage(double low, double high, bool integer);
std::string MaxCharsMessage(int maxChars);

}  // namespace mfc
