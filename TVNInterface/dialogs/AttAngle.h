#pragma once
// The attitude-angle window as far as the connection lifecycle needs it: DisConnect closes it
// without its close callback and Destroy deletes it. The window itself, opened by
// displayAttitudes, comes with the accessory dialogs, which replace this class.
namespace TVNSVII {

class CAttAngle {
public:
    CAttAngle() = default;
    virtual ~CAttAngle() = default;
    CAttAngle(const CAttAngle&) = delete;
    CAttAngle& operator=(const CAttAngle&) = delete;

    void KillTimer(int /*id*/) {}
    // A closing window does not call its close callback when it is destroyed.
    void setClosing(bool closing) { closing_ = closing; }
    bool isClosing() const { return closing_; }
    void DestroyWindow() {}

private:
    bool closing_ = false;
};

}  // namespace TVNSVII
