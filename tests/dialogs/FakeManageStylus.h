/*
 * A test fills a StylusScript, builds the services from it, lets the dialog run and then reads
 * back what the script recorded. Getters answer from the script's plain members, and calls that
 * would change the device leave their arguments there. Store calls go through CountingStore to the
 * inner store, except save, which ends in the wrapper. Both classes hold a reference to the same
 * script, so the script must outlive them.
 */
#pragma once
// Scripted services of the stylus selection dialog around a real stylus store (the probe
// library's parameter object or the parameter reader): the store's saves and default changes
// are counted instead of written; the probe, task manager, sampler, device and settings calls
// are recorded; the child dialogs are plain dialogs of the right template that the test's
// child runner answers.
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "TVNSVII/TVNEnums.h"
#include "TVNSVII/TVNErrorCodes.h"
#include "dialogs/KelvaneDlg.h"
#include "dialogs/KelvaneVerifyDlg.h"
#include "dialogs/ManageStylusServices.h"

namespace dialogtest {

struct StylusScript {
    // Only carries the store into FakeManageStylusServices, whose constructor moves it out; it is
    // null from then on, so a script serves one services object.
    std::unique_ptr<TVNSVII::StylusStore> store;
    bool nexil = false, nx2 = false, ql3 = false;
    bool levelApplied = false, levelDone = true;
    int model = TVNSVII::TVN_PROBE_KV3;
    int qlCalibResult = 0;
    int32_t stylusSetting = 0;
    // The in-field dialog: null answers "not supported".
    std::function<std::unique_ptr<mfc::CDialog>()> infield;
    // Recorded.
    int saves = 0, defaultsSet = 0, qlCalibCalls = 0, calibrations = 0, verifications = 0;
    TVNSVII::D_VECTOR3 probeTip{};
    std::vector<TVNSVII::D_VECTOR3> updatedTips;
    std::vector<std::array<float, 3>> managerTips;
    std::vector<uint32_t> leds, removed;
    std::vector<bool> calibActive, headTip;
    std::vector<int> deviceErrors;
    std::vector<int32_t> writtenSettings;
};

// The real store, with its saves and default changes counted.
class CountingStore final : public TVNSVII::StylusStore {
public:
    // Takes ownership of inner, which must not be null because the overrides call through it
    // unchecked.
    CountingStore(std::unique_ptr<TVNSVII::StylusStore> inner, StylusScript& s) : in_(std::move(inner)), s_(s) {}
    bool isReader() const override { return in_->isReader(); }
    uint32_t count() override { return in_->count(); }
    bool read(uint32_t index, TVNSVII::CTipOffset& tip) override { return in_->read(index, tip); }
    TVNSVII::CTipOffset defaultOf(uint32_t position) override { return in_->defaultOf(position); }
    // The call is counted and still passed on, so a later defaultOf asks a store that has seen the
    // change.
    void setDefault(const TVNSVII::CTipOffset& tip, uint32_t row) override {
        ++s_.defaultsSet;
        in_->setDefault(tip, row);
    }
    void append(const TVNSVII::CTipOffset& tip) override { in_->append(tip); }
    void erase(uint32_t index) override { in_->erase(index); }
    void assign(uint32_t index, const TVNSVII::CTipOffset& tip) override { in_->assign(index, tip); }
    void sort(SortKey key, bool descending) override { in_->sort(key, descending); }
    int currentIndex() override { return in_->currentIndex(); }
    void setCurrentIndex(int index) override { in_->setCurrentIndex(index); }
    uint32_t detectedStylusId() override { return in_->detectedStylusId(); }
    // The comma operator counts the save and then yields TVN_OK, so a third save leaves saves at 3
    // and still reports success. The inner store's save is not called.
    int save() override { return ++s_.saves, TVNSVII::TVN_OK; }

private:
    std::unique_ptr<TVNSVII::StylusStore> in_;
    StylusScript& s_;
};

class FakeManageStylusServices final : public TVNSVII::ManageStylusServices {
public:
    explicit FakeManageStylusServices(StylusScript& s) : s_(s), store_(std::move(s.store), s) {}
    TVNSVII::StylusStore* store() override { return &store_; }
    bool isQL3() override { return s_.ql3; }
    bool isNX2() override { return s_.nx2; }
    bool isNexil() override { return s_.nexil; }
    void setProbeTipOffset(const TVNSVII::D_VECTOR3& o) override { s_.probeTip = o; }
    // Answers with the last offset set, so a test can also preset probeTip to give the dialog a
    // starting value.
    TVNSVII::D_VECTOR3 getProbeTipOffset() override { return s_.probeTip; }
    void setHeadTipInUse(bool on) override { s_.headTip.push_back(on); }
    void updateTipOffset(const TVNSVII::D_VECTOR3& o) override { s_.updatedTips.push_back(o); }
    bool isVirtualLevelApplied() override { return s_.levelApplied; }
    bool isVirtualLevelDone() override { return s_.levelDone; }
    void setTipOffset(float x, float y, float z) override { s_.managerTips.push_back({x, y, z}); }
    void selectTipLed(uint32_t position) override { s_.leds.push_back(position); }
    void setOffsetCalibActive(bool on) override { s_.calibActive.push_back(on); }
    void removeTipOffset(uint32_t id) override { s_.removed.push_back(id); }
    int model() override { return s_.model; }
    void showDeviceError(int code) override { s_.deviceErrors.push_back(code); }
    int openQLCalibDlg() override { return ++s_.qlCalibCalls, s_.qlCalibResult; }
    // The argument is ignored and writes are not fed back: after writeStylusSetting(5) this still
    // returns stylusSetting.
    int32_t readStylusSetting(int32_t) override { return s_.stylusSetting; }
    void writeStylusSetting(int32_t value) override { s_.writtenSettings.push_back(value); }
    std::unique_ptr<mfc::CDialog> calibrationDialog() override {
        return std::make_unique<mfc::CDialog>(TVNSVII::CKelvaneDlg::kTemplateId, nullptr);
    }
    std::unique_ptr<mfc::CDialog> verificationDialog() override {
        return std::make_unique<mfc::CDialog>(TVNSVII::CKelvaneVerifyDlg::kTemplateId, nullptr);
    }
    int infieldDialog(std::unique_ptr<mfc::CDialog>& dialog) override {
        // Calling an empty std::function would throw, so it is tested first; dialog is then left
        // as the caller passed it. A function that returns null still gives TVN_OK, with dialog
        // null.
        if (!s_.infield) return TVNSVII::TVN_ERR_NOT_SUPPORTED;
        dialog = s_.infield();
        return TVNSVII::TVN_OK;
    }

private:
    StylusScript& s_;
    CountingStore store_;
};

}  // namespace dialogtest
