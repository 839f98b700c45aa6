// The stylus offset calibration dialog, headless: start-up, the reference measurement, the
// table, the point count, the point taking on the virtual clock and the result per probe
// family, against scripted services.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "FakeKelvane.h"
#include "FakeSources.h"
#include "dialogs/AttAngle.h"
#include "dialogs/KelvaneDlg.h"
#include "dialogs/TipOffsetCalibCriteria.h"
#include "win32/clock.h"

namespace {

using dialogtest::KelvaneScript;
using TVNSVII::CKelvaneDlg;
using TVNSVII::D_VECTOR3;
using TVNSVII::F_VECTOR3;

// Keeps a modal driver installed for one scope. The driver captures locals of Run by reference, so
// the destructor takes it out again before those locals are gone, also when a test step throws.
struct Scripted {
    explicit Scripted(mfc::ModalDriver step) { mfc::SetModalDriver(std::move(step)); }
    ~Scripted() { mfc::SetModalDriver(nullptr); }
};

// A real parent window that counts the WM_CHILD_CLOSED notices it receives. It creates its window
// in the constructor, so a dialog can be given it as parent straight away.
class ParentWindow final : public mfc::CDialog {
public:
    ParentWindow() : mfc::CDialog(1, nullptr) { Create(1, nullptr); }
    ~ParentWindow() override { DestroyWindow(); }
    int closedNotices = 0;

protected:
    void OnMessage(mfc::UINT message, mfc::WPARAM, mfc::LPARAM) override {
        if (message == mfc::WM_CHILD_CLOSED) ++closedNotices;
    }
};

// Each test sets up s_, builds a dialog on fake services that read from and record into s_, and
// drives it with Run, Open or Calibrate. What the dialog sent to its services can therefore still
// be checked after it has ended.
class Kelvane : public ::testing::Test {
protected:
    Kelvane() : installed_(clock_) {}
    std::unique_ptr<CKelvaneDlg> Make(mfc::CWnd* parent = nullptr) {
        // The dialog owns its fake services, while the script stays with the fixture. Tests that
        // build several dialogs carry s_ over from one to the next and must reset what they count.
        return std::make_unique<CKelvaneDlg>(std::make_unique<dialogtest::FakeKelvaneServices>(s_), parent);
    }
    // Runs the dialog modally: each idle turn runs `step` (false: the dialog is cancelled), then
    // moves the virtual clock by 10 ms.
    int Run(CKelvaneDlg& d, std::function<bool(CKelvaneDlg&, int)> step, int turns = 5000) {
        // Counts the idle turns from 0 and is handed to `step`, so a test can say when something
        // happens: turn 10 comes after 100 ms of virtual time.
        int turn = 0;
        Scripted script([&](mfc::CDialog&) {
            // The limit is tested first, so `step` is not called beyond it. The default of 5000
            // turns of 10 ms gives up after 50 s of virtual time, which keeps a dialog that never
            // ends by itself from hanging the test.
            if (turn >= turns || !step(d, turn++)) return false;
            clock_.advance(10);
            return true;
        });
        return d.DoModal();
    }
    // Opens, runs `look` once on the open dialog, cancels.
    void Open(CKelvaneDlg& d, std::function<void(CKelvaneDlg&)> look) {
        // Since the first step already returns false, the virtual clock does not move here. `look`
        // sees the state left by start-up and by its own clicks, not the effect of later timer
        // ticks.
        Run(d, [&](CKelvaneDlg& dlg, int) {
            look(dlg);
            return false;
        });
    }
    // Clicks Calibrate Offset once the probe in view has enabled it; true in probe mode.
    static bool EnterProbeMode(CKelvaneDlg& d) {
        // Meant to be called on every turn: it does nothing while the button is still disabled,
        // and does not click again once probe mode is on.
        if (!d.m_probeMode && d.Control(CKelvaneDlg::kCalibrate).enabled) d.UserClick(CKelvaneDlg::kCalibrate);
        return d.m_probeMode;
    }
    // Probe mode, then the button kept pressed until the dialog ends.
    int Calibrate(CKelvaneDlg& d) {
        // The press is set again on each turn, so every point finds one waiting. The step never
        // cancels, so the dialog ends by its own result or by running out of turns; as both can
        // give IDCANCEL, failure tests also check the status or the message box.
        return Run(d, [&](CKelvaneDlg& dlg, int) {
            if (EnterProbeMode(dlg)) s_.presses = 1;
            return true;
        });
    }
    // Uses at() so that a missing row or column throws and fails the test instead of reading past
    // the table.
    static std::string Cell(CKelvaneDlg& d, int row, int column) {
        return d.Control(CKelvaneDlg::kTable).list.rows.at(std::size_t(row)).at(std::size_t(column)).text;
    }

    win32::VirtualClock clock_{1000};
    // Must stay declared after clock_: members are built in this order and destroyed in reverse,
    // so the clock is uninstalled before it goes.
    win32::ScopedClock installed_;
    dialogtest::BoxRecorder boxes_;
    KelvaneScript s_;
};

// For kinds 1 to 3 the expected tolerances at lengths 50, 175 and 300 lie on one line, 0.12 +
// (length - 50) * 0.00072: 175 gives 0.12 + 0.09 = 0.21. A length of 900 stays at the 0.3 of 300.
// Kind 0 has 0.1 at both lengths, and a length that is not a number gets 0.125.
TEST_F(Kelvane, CriteriaDefaultsFollowTheStylusClass) {
    const struct {
        uint32_t kind;
        float length;
        bool overridden;
        float expected;
    } table[] = {
        {1, 175.0f, false, 0.21f}, {2, 175.0f, false, 0.21f}, {3, 175.0f, false, 0.21f}, {1, 50.0f, false, 0.12f},
        {3, 300.0f, false, 0.3f},  {2, 900.0f, false, 0.3f},  {0, 20.0f, false, 0.1f},   {0, 500.0f, false, 0.1f},
        {1, NAN, false, 0.125f},   {1, 175.0f, true, 0.5f},  // overridden: the user's values stay
    };
    for (const auto& row : table) {
        s_.tip.kind = row.kind;
        s_.tip.length = row.length;
        s_.overridden = row.overridden;
        auto d = Make();
        // Opening is enough: the criteria are chosen at start-up and handed on to the services, so
        // the dialog's members and the stored values are compared after it has closed.
        Open(*d, [](CKelvaneDlg&) {});
        EXPECT_FLOAT_EQ(d->m_errorTolerance, row.expected) << row.kind << " " << row.length;
        EXPECT_FLOAT_EQ(d->m_shakingTolerance, row.expected);
        EXPECT_FLOAT_EQ(s_.storedError, row.expected);
        EXPECT_EQ(s_.storedOverride, row.overridden);
    }
}

TEST_F(Kelvane, StartsWithTheKeptReferencesTheLastInUse) {
    // The second point's fractions, .25 and .125, are exact in a float. That is why m_reference
    // can be compared as a double further down although the references are kept as floats.
    s_.references = {F_VECTOR3{{1.5f, 2.0f, 3.0f}}, F_VECTOR3{{-10.25f, 20.0f, 4000.125f}}};
    auto d = Make();
    Open(*d, [&](CKelvaneDlg& dlg) {
        const auto& list = dlg.Control(CKelvaneDlg::kTable).list;
        ASSERT_EQ(list.columns.size(), 4u);
        const int width = dlg.Control(CKelvaneDlg::kTable).rect.width() - 2;
        EXPECT_EQ(list.columns[0].heading, "Index");
        EXPECT_EQ(list.columns[0].width, width * 7 / 64);
        EXPECT_EQ(list.columns[1].width, width * 19 / 64);
        // The last column takes what the others leave, so the integer division loses no width. For
        // a width of 500 the index column is 54, the next two are 148 each, and the last is 500 -
        // 296 - 54 - 2 = 148.
        EXPECT_EQ(list.columns[3].width, width - 2 * (width * 19 / 64) - width * 7 / 64 - 2);
        EXPECT_TRUE(list.columns[2].centred);
        ASSERT_EQ(list.rows.size(), 2u);
        EXPECT_EQ(Cell(dlg, 1, 0), "1");
        // Coordinates are padded on the left to 15 characters with three decimals, so the figures
        // line up in the column.
        EXPECT_EQ(Cell(dlg, 1, 1), "        -10.250");
        EXPECT_EQ(Cell(dlg, 1, 3), "       4000.125");
        EXPECT_EQ(list.selected, 1);
        // The highlight is a cell background that the dialog sets itself, so it is checked apart
        // from the list's selected index.
        EXPECT_EQ(list.rows[1][0].background, mfc::kSelectedRow);
        EXPECT_EQ(list.rows[0][0].background, 0xFFFFFFu);
        EXPECT_DOUBLE_EQ(dlg.m_reference.z, 4000.125);
        EXPECT_TRUE(dlg.m_referenceAvailable);
        // Calibrate Offset waits for a measured reference or the probe in view.
        EXPECT_FALSE(dlg.Control(CKelvaneDlg::kCalibrate).enabled);
        EXPECT_TRUE(dlg.Control(CKelvaneDlg::kDeleteSelected).enabled);
        EXPECT_EQ(dlg.GetDlgItemText(CKelvaneDlg::kValueX), " 1.000");
        EXPECT_EQ(dlg.Control(CKelvaneDlg::kValueX).label.points, 24);
        EXPECT_EQ(dlg.Control(CKelvaneDlg::kTipName).label.points, 18);
        EXPECT_EQ(dlg.GetDlgItemText(CKelvaneDlg::kTipName), "OEM");
        EXPECT_EQ(dlg.GetWindowText(), "Accessory Stylus Offset Calibration");
    });
}

TEST_F(Kelvane, WithoutReferencesTheWatchAsksForOne) {
    auto d = Make();
    Run(*d, [&](CKelvaneDlg& dlg, int turn) {
        if (turn == 0) {
            EXPECT_FALSE(dlg.Control(CKelvaneDlg::kCalibrate).enabled);
            EXPECT_FALSE(dlg.Control(CKelvaneDlg::kDeleteSelected).enabled);
        }
        // Ten turns move the clock by 100 ms, enough for the watch to tick. The buttons are
        // checked on turn 0, before any timer could have changed them.
        return turn < 10;
    });
    EXPECT_EQ(d->lastStatusId(), TVNSVII::TVN_ERR_NO_REFERENCE_POINT);
    EXPECT_EQ(d->Control(CKelvaneDlg::kStatus).label.colour, mfc::kStatusRed);
}

TEST_F(Kelvane, WithoutItsServicesTheDialogOpensEmptyAndDoesNothing) {
    s_.complete = false;
    // One reference is put in although the services are incomplete: the empty table then shows
    // that it was not read, and the count at the end that Delete did not reach it.
    s_.references = {F_VECTOR3{{1, 1, 1}}};
    auto d = Make();
    Open(*d, [](CKelvaneDlg& dlg) {
        for (const int id : {CKelvaneDlg::kMeasureSmr, CKelvaneDlg::kDeleteSelected, CKelvaneDlg::kUndo,
                             CKelvaneDlg::kHome, CKelvaneDlg::kAdvanceSettings})
            dlg.UserClick(id);
        dlg.UserUpDown(CKelvaneDlg::kPointsUpDown, -1);
        dlg.UserListClick(CKelvaneDlg::kTable, mfc::ListEvent{0, 0});
        dlg.UserKey(mfc::VK_F7);
        EXPECT_TRUE(dlg.Control(CKelvaneDlg::kTable).list.rows.empty());
    });
    EXPECT_EQ(s_.triggers + s_.sigmaStarts, 0);
    EXPECT_TRUE(s_.posted.empty());
    EXPECT_TRUE(s_.writtenCounts.empty());
    EXPECT_EQ(s_.references.size(), 1u);
}

TEST_F(Kelvane, StatusLineSizeFollowsTheRule) {
    auto d = Make();
    Open(*d, [](CKelvaneDlg& dlg) {
        const mfc::ControlState& status = dlg.Control(CKelvaneDlg::kStatus);
        // The rule counts the base-unit columns across the control, plus one, times the base-unit
        // height. The result is divided by the text length in whole numbers and multiplied by 0.3.
        // With base units of 6 by 13, for example, a width of 936 gives 157 * 13 = 2041, then 2041
        // / 25 = 81, and 81 * 0.3 = 24.3 makes 24 points.
        const int units = (status.rect.width() / mfc::DialogBaseUnits().x + 1) * mfc::DialogBaseUnits().y;
        dlg.ShowStatus(TVNSVII::TVN_MSG_MEASURING_SMR, mfc::kStatusGreen);  // 25 characters
        EXPECT_EQ(status.text, "Measuring SMR position...");
        EXPECT_EQ(status.label.points, std::max(14, int(units / 25 * 0.3)));
        EXPECT_TRUE(status.label.flashing);
        EXPECT_EQ(status.label.colour, mfc::kStatusGreen);
        // `status` refers to the live control, so the narrowed rectangle and the new label are
        // both seen through it. Only the right edge is moved, as the rule depends on the width.
        dlg.Control(CKelvaneDlg::kStatus).rect.right = status.rect.left + 60;  // narrow: the floor
        dlg.ShowStatus(TVNSVII::TVN_ERR_BEAM_NOT_ON_SMR, mfc::kStatusRed);
        EXPECT_EQ(status.label.points, 14);
        dlg.Control(CKelvaneDlg::kStatus).rect.right = status.rect.left + 936;  // wide: 24 points
        dlg.ShowStatus(TVNSVII::TVN_MSG_MEASURING_SMR, mfc::kStatusGreen);
        EXPECT_EQ(status.label.points, 24);
        // A code without a text keeps the size.
        dlg.ShowStatus(541, mfc::kStatusRed);
        EXPECT_EQ(status.text, "Error 541");
        EXPECT_EQ(status.label.points, 24);
        EXPECT_EQ(dlg.lastStatusId(), 541);
    });
}

TEST_F(Kelvane, PointCountStaysWithinItsBoundsAndIsWrittenAtEachStep) {
    const struct {
        int32_t fromFile;
        int delta;
        uint32_t expected;
    } table[] = {{4, 1, 4}, {4, -1, 5}, {10, 0, 9}, {32, -1, 32}, {31, -1, 32}, {40, 1, 31}, {0, -1, 5}};
    for (const auto& row : table) {
        s_.pointCount = row.fromFile;
        s_.writtenCounts.clear();
        auto d = Make();
        Open(*d, [&](CKelvaneDlg& dlg) {
            dlg.UserUpDown(CKelvaneDlg::kPointsUpDown, row.delta);
            EXPECT_EQ(dlg.m_pointsRequired, row.expected) << row.fromFile << " " << row.delta;
            EXPECT_EQ(dlg.GetDlgItemText(CKelvaneDlg::kPointsEdit), std::to_string(row.expected));
        });
        // Exactly one write is expected per click, also where the bound leaves the count as it was
        // (4 stays 4). Opening the dialog, even with a count out of bounds, writes nothing of its
        // own.
        EXPECT_EQ(s_.writtenCounts, std::vector<int32_t>{int32_t(row.expected)});
    }
}

TEST_F(Kelvane, MeasureSmrAddsAReference) {
    auto d = Make();
    Run(*d, [&](CKelvaneDlg& dlg, int turn) {
        if (turn == 0) {
            dlg.UserKey(mfc::VK_F7);  // F7 is Measure SMR
            EXPECT_EQ(s_.triggers, 1);
            EXPECT_EQ(dlg.lastStatusId(), TVNSVII::TVN_MSG_MEASURING_SMR);
            // The result is supplied only after the key press, as a measurement would be: the
            // click just starts it, and a later tick of the dialog collects the mean.
            s_.sigma = D_VECTOR3{100.0, -200.0, 3000.5};
            s_.sigmaReady = true;
        }
        return turn < 5;
    });
    ASSERT_EQ(s_.references.size(), 1u);
    EXPECT_FLOAT_EQ(s_.references[0].v[2], 3000.5f);
    EXPECT_DOUBLE_EQ(d->m_reference.y, -200.0);
    EXPECT_TRUE(d->m_referenceAvailable);
    EXPECT_TRUE(d->Control(CKelvaneDlg::kCalibrate).enabled);
    EXPECT_EQ(Cell(*d, 0, 2), "       -200.000");
    EXPECT_EQ(d->lastStatusId(), TVNSVII::TVN_MSG_PRESS_CALIBRATE_OFFSET);
}

TEST_F(Kelvane, MeasureSmrRefusals) {
    // The beam on the probe: 649, nothing triggered. Not tracking: 1013.
    s_.probeTracked = true;
    auto d = Make();
    Open(*d, [&](CKelvaneDlg& dlg) {
        dlg.UserClick(CKelvaneDlg::kMeasureSmr);
        EXPECT_EQ(dlg.lastStatusId(), TVNSVII::TVN_ERR_BEAM_NOT_ON_SMR);
        // A laser path error alone does not stop the measurement. It stays set for the remaining
        // clicks, where first the operation mode and then the failed read decide the outcome.
        s_.record.laserPathError = 1;
        s_.probeTracked = false;
        dlg.UserClick(CKelvaneDlg::kMeasureSmr);
        EXPECT_EQ(dlg.lastStatusId(), TVNSVII::TVN_MSG_MEASURING_SMR);  // 1013 shown, then measured
        s_.record.operationMode = 0;
        dlg.UserClick(CKelvaneDlg::kMeasureSmr);
        EXPECT_EQ(dlg.lastStatusId(), TVNSVII::TVN_MSG_NOT_TRACKING);
        s_.rtResult = 26;
        dlg.UserClick(CKelvaneDlg::kMeasureSmr);
    });
    // Of the four clicks only the second reached the trigger. The failed read is reported in a
    // message box and not on the status line.
    EXPECT_EQ(s_.triggers, 1);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, L"Can't read the real time data");
}

TEST_F(Kelvane, DeletingReferences) {
    s_.references = {F_VECTOR3{{1, 1, 1}}, F_VECTOR3{{2, 2, 2}}, F_VECTOR3{{3, 3, 3}}};
    auto d = Make();
    Open(*d, [&](CKelvaneDlg& dlg) {
        // The first row: the rows after it are renumbered, the same index stays selected.
        dlg.UserListClick(CKelvaneDlg::kTable, mfc::ListEvent{0, 0});
        // Clicking a row also makes its point the reference in use, which is why deleting that row
        // then leaves no reference available.
        EXPECT_DOUBLE_EQ(dlg.m_reference.x, 1.0);
        dlg.UserClick(CKelvaneDlg::kDeleteSelected);
        ASSERT_EQ(s_.references.size(), 2u);
        EXPECT_EQ(Cell(dlg, 0, 0), "0");
        EXPECT_EQ(Cell(dlg, 0, 1), "          2.000");
        EXPECT_EQ(dlg.Control(CKelvaneDlg::kTable).list.selected, 0);
        // The reference in use went with its row: a press now takes no point.
        EXPECT_FALSE(dlg.m_referenceAvailable);
        // The last row: the one before it is selected.
        dlg.UserListClick(CKelvaneDlg::kTable, mfc::ListEvent{1, 0});
        dlg.UserClick(CKelvaneDlg::kDeleteSelected);
        EXPECT_EQ(dlg.Control(CKelvaneDlg::kTable).list.selected, 0);
        EXPECT_TRUE(dlg.Control(CKelvaneDlg::kDeleteSelected).enabled);
        // The only row: nothing left to calibrate against.
        dlg.UserClick(CKelvaneDlg::kDeleteSelected);
        EXPECT_TRUE(s_.references.empty());
        EXPECT_FALSE(dlg.Control(CKelvaneDlg::kCalibrate).enabled);
        EXPECT_FALSE(dlg.Control(CKelvaneDlg::kDeleteSelected).enabled);
    });
}

TEST_F(Kelvane, PressAgainstADeletedReferencePostsNothing) {
    s_.references = {F_VECTOR3{{1, 1, 1}}, F_VECTOR3{{2, 2, 2}}};
    s_.probeTracked = true;
    s_.sigmaStart = TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;  // no reference poll reading the latch
    auto d = Make();
    bool refused = false;
    Run(*d, [&](CKelvaneDlg& dlg, int turn) {
        if (turn == 0) dlg.UserClick(CKelvaneDlg::kDeleteSelected);  // the one in use
        if (turn == 1) s_.presses = 1;
        // Remembered over all turns, because a later status may replace the text before the dialog
        // ends.
        refused = refused || dlg.GetDlgItemText(CKelvaneDlg::kStatus) == "No active refernce.";
        return turn < 20;
    });
    EXPECT_TRUE(s_.posted.empty());
    EXPECT_TRUE(refused);
}

TEST_F(Kelvane, MeanOfThePointsBecomesThePlainProbesOffset) {
    s_.references = {F_VECTOR3{{100, 200, 300}}};
    s_.probeTracked = true;
    // Four estimates for the four points of the default count. They average to 1.0, 5.0 and -2.0,
    // and each axis has a population deviation of about 0.071, below the smallest default
    // tolerance of 0.1.
    s_.estimates = {{1.0, 5.0, -2.0}, {1.1, 5.0, -2.1}, {0.9, 5.1, -2.0}, {1.0, 4.9, -1.9}};
    auto d = Make();
    EXPECT_EQ(Calibrate(*d), mfc::IDOK);
    EXPECT_EQ(s_.posted, std::vector<int>(4, TVNSVII::TASK_ACC_OFFSET_CALIB));
    EXPECT_NEAR(d->m_computedOffset.x, 1.0, 1e-12);
    EXPECT_NEAR(d->m_computedOffset.y, 5.0, 1e-12);
    EXPECT_NEAR(d->m_computedOffset.z, -2.0, 1e-12);
    EXPECT_EQ(s_.updateTipOffsetCalls, 1);
    EXPECT_NEAR(s_.updated.x, 1.0, 1e-12);
    EXPECT_FLOAT_EQ(s_.managerTip[1], 5.0f);
    EXPECT_EQ(s_.verifyCalls, 1);
    // A plain probe's offset goes through the tip offset update, followed by the stability check;
    // the parameter file reader has no part in it.
    EXPECT_EQ(s_.readerStores, 0);
    EXPECT_EQ(d->lastStatusId(), TVNSVII::TVN_MSG_OFFSET_CALIBRATION_DONE);
    EXPECT_EQ(s_.opticalSwitch, 1);
    // Both calibration flags must be down at the end, or the device would go on as if a
    // calibration were running.
    EXPECT_FALSE(s_.offsetCalibActive);
    EXPECT_FALSE(s_.samplerCalibActive);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].caption, L"Accessory Stylus Offset Calibration");
    EXPECT_EQ(boxes_.boxes[0].text,
              L"Accessory stylus offset calibration is done. Please proceed with the verification procedure.");
}

TEST_F(Kelvane, StoreByFamily) {
    s_.references = {F_VECTOR3{{100, 200, 300}}};
    s_.probeTracked = true;
    for (const auto kind : {KelvaneScript::Kind::KV3, KelvaneScript::Kind::QL3}) {
        s_.kind = kind;
        // One script serves both families, so its counters are cleared and its estimates set again
        // before each dialog.
        s_.updateTipOffsetCalls = s_.readerStores = s_.verifyCalls = 0;
        s_.estimates = {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}};
        auto d = Make();
        EXPECT_EQ(Calibrate(*d), mfc::IDOK);
        EXPECT_EQ(s_.updateTipOffsetCalls, 0);
        EXPECT_FLOAT_EQ(s_.managerTip[2], 3.0f);
        EXPECT_DOUBLE_EQ(s_.tipOffset.z, 3.0);
        if (kind == KelvaneScript::Kind::KV3) {
            EXPECT_EQ(s_.verifyCalls, 1);
            EXPECT_EQ(s_.readerStores, 0);
        } else {
            EXPECT_EQ(s_.verifyCalls, 0);  // no stability check; the reader saves the file
            EXPECT_EQ(s_.readerStores, 1);
            EXPECT_DOUBLE_EQ(s_.stored.y, 2.0);
        }
    }
}

TEST_F(Kelvane, SpreadEqualToTheToleranceFails) {
    s_.tip.kind = 0;  // 0.1 mm
    s_.references = {F_VECTOR3{{100, 200, 300}}};
    s_.probeTracked = true;
    // The tolerance is a float, and 0.1f widened to double is slightly more than 0.1, so a plain
    // 0.1 would fall below the limit instead of on it. The mean of the four points is 0 and each
    // lies t away from it, so the population deviation is t. Only a spread below the tolerance
    // passes.
    const double t = double(0.1f);  // a population deviation of exactly the tolerance
    s_.estimates = {{t, 0, 0}, {-t, 0, 0}, {t, 0, 0}, {-t, 0, 0}};
    // Set before the dialog opens, since it keeps the offset it finds at start-up and puts that
    // one back on failure.
    s_.tipOffset = D_VECTOR3{7.0, 8.0, 9.0};
    auto d = Make();
    EXPECT_EQ(Calibrate(*d), mfc::IDCANCEL);
    EXPECT_EQ(d->lastStatusId(), TVNSVII::TVN_ERR_TIP_CALIBRATION_FAILED);
    // The offset the probe had when the dialog opened is back everywhere.
    EXPECT_DOUBLE_EQ(s_.tipOffset.x, 7.0);
    EXPECT_FLOAT_EQ(s_.managerTip[2], 9.0f);
    // This single call is the putting back of the old offset, as the values 7, 8 and 9 show; the
    // failed mean is not stored.
    EXPECT_EQ(s_.updateTipOffsetCalls, 1);
    EXPECT_DOUBLE_EQ(s_.updated.y, 8.0);
    EXPECT_EQ(s_.verifyCalls, 0);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text,
              L"Accessory stylus offset calibration is not successful. Accessory was not stable during the "
              L"process. Please redo!");
}

TEST_F(Kelvane, UnstableTipCancelsWithoutPuttingTheOffsetBack) {
    s_.references = {F_VECTOR3{{100, 200, 300}}};
    s_.probeTracked = true;
    s_.stable = false;
    // The four points are identical, so their spread is zero and the cancel can come only from the
    // stability check.
    s_.estimates = {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}};
    auto d = Make();
    EXPECT_EQ(Calibrate(*d), mfc::IDCANCEL);
    EXPECT_EQ(s_.updateTipOffsetCalls, 0);
    EXPECT_EQ(s_.opticalSwitch, 1);
    EXPECT_EQ(boxes_.boxes.size(), 1u);
}

TEST_F(Kelvane, TimedOutPointIsNotCountedAndTheNextPressPostsAgain) {
    s_.references = {F_VECTOR3{{100, 200, 300}}};
    s_.probeTracked = true;
    // With no estimate scripted, the first posted task never delivers a point, and the dialog
    // gives up on it by the virtual clock.
    auto d = Make();
    bool timedOut = false;
    bool pressed = false;
    Run(*d, [&](CKelvaneDlg& dlg, int) {
        // Pressed once only. A press kept up as in Calibrate would post again by itself after the
        // time-out and spoil the count of posted tasks.
        if (!pressed && EnterProbeMode(dlg)) {
            pressed = true;
            s_.presses = 1;
        }
        if (!timedOut && dlg.lastStatusId() == TVNSVII::TVN_ERR_OFFSET_CALIBRATION_TIMED_OUT) {
            timedOut = true;
            EXPECT_EQ(dlg.m_pointsTaken, 0u);
            EXPECT_EQ(s_.posted.size(), 1u);
            s_.estimates = {{1, 2, 3}};
            s_.presses = 1;
        }
        // Ends on the first point taken; if none ever is, the turn limit of Run ends it and the
        // checks below fail.
        return dlg.m_pointsTaken == 0;
    });
    EXPECT_TRUE(timedOut);
    EXPECT_EQ(s_.posted.size(), 2u);
    EXPECT_EQ(d->m_pointsTaken, 1u);
    EXPECT_EQ(d->GetDlgItemText(CKelvaneDlg::kStatus), "3 points left.");
}

TEST_F(Kelvane, FailedPointShowsItsResult) {
    s_.references = {F_VECTOR3{{100, 200, 300}}};
    s_.probeTracked = true;
    s_.estimates = {{1, 2, 3}};
    // An estimate is there as well, so the point is left out because of the task's result and not
    // for want of data.
    s_.results = {TVNSVII::TVN_ERR_PROBE_MOVING};
    auto d = Make();
    bool pressed = false;
    Run(*d, [&](CKelvaneDlg& dlg, int turn) {
        if (!pressed && EnterProbeMode(dlg)) {
            pressed = true;
            s_.presses = 1;
        }
        return turn < 100;
    });
    EXPECT_EQ(d->m_pointsTaken, 0u);
    EXPECT_EQ(d->lastStatusId(), TVNSVII::TVN_ERR_PROBE_MOVING);
}

TEST_F(Kelvane, UndoAndPointsFromReferenceModeCount) {
    s_.references = {F_VECTOR3{{100, 200, 300}}};
    s_.probeTracked = true;
    s_.estimates = {{1, 2, 3}, {2, 2, 3}};
    s_.sigmaStart = TVNSVII::TVN_ERR_PARAMETER_OUT_OF_RANGE;  // no reference poll reading the latch
    auto d = Make();
    Run(*d, [&](CKelvaneDlg& dlg, int turn) {
        // The press comes without a click on Calibrate Offset, so the dialog is still in reference
        // mode when the point is taken.
        if (turn == 10) s_.presses = 1;  // taken in reference mode, once the probe was seen
        if (turn == 50) {
            EXPECT_EQ(dlg.m_points.size(), 1u);
            EXPECT_TRUE(dlg.Control(CKelvaneDlg::kUndo).enabled);
            dlg.UserListClick(CKelvaneDlg::kTable, mfc::ListEvent{0, 0});  // the point's row took the selection
            EXPECT_TRUE(EnterProbeMode(dlg));
            EXPECT_EQ(dlg.m_pointsTaken, 0u);
            EXPECT_EQ(dlg.m_points.size(), 1u);  // kept for the mean
            s_.presses = 1;
        }
        // Entering probe mode set m_pointsTaken back to 0 but kept m_points. One more point
        // therefore makes 2 for the mean, but only one row in the table, and a single Undo brings
        // the count back to the full 4 points left.
        if (turn == 90) {
            EXPECT_EQ(dlg.m_points.size(), 2u);
            EXPECT_EQ(dlg.Control(CKelvaneDlg::kTable).list.rows.size(), 1u);
            dlg.UserClick(CKelvaneDlg::kUndo);
            EXPECT_EQ(dlg.m_pointsTaken, 0u);
            EXPECT_TRUE(dlg.Control(CKelvaneDlg::kTable).list.rows.empty());
            EXPECT_FALSE(dlg.Control(CKelvaneDlg::kUndo).enabled);
            EXPECT_EQ(dlg.GetDlgItemText(CKelvaneDlg::kStatus), "4 points left.");
        }
        return turn < 91;
    });
}

// The reference poll's read clears the button latch every 10 ms: a press it took still posts
// the point at the probe watch's next tick.
TEST_F(Kelvane, APressTakenByTheReferencePollStillPostsThePoint) {
    s_.references = {F_VECTOR3{{100, 200, 300}}};
    s_.probeTracked = true;
    s_.estimates = {{1, 2, 3}};
    auto d = Make();
    Run(*d, [&](CKelvaneDlg& dlg, int turn) {
        // sigmaStart is left alone here, so the reference poll runs and competes with the probe
        // watch for the press.
        if (turn == 0) {
            EXPECT_TRUE(dlg.HasTimer(CKelvaneDlg::kReferenceTimer));
        }
        if (turn == 10) s_.presses = 1;
        if (turn == 60) {
            // Exactly one task: the press must be neither lost to the poll nor posted by both
            // timers.
            EXPECT_EQ(s_.posted, std::vector<int>{TVNSVII::TASK_ACC_OFFSET_CALIB});
            EXPECT_EQ(dlg.m_points.size(), 1u);
        }
        return turn < 61;
    });
}

TEST_F(Kelvane, NoPointsRequiredStoresNothing) {
    s_.references = {F_VECTOR3{{100, 200, 300}}};
    auto d = Make();
    Run(*d, [&](CKelvaneDlg& dlg, int turn) {
        // Written into the dialog directly, because the point control does not go below 4. With
        // zero points required none is missing, yet there is no mean to store either.
        if (turn == 0) dlg.m_pointsRequired = 0;
        return turn < 20;
    });
    EXPECT_EQ(d->Result(), mfc::IDCANCEL);
    EXPECT_EQ(s_.updateTipOffsetCalls, 0);
    EXPECT_EQ(s_.managerTip[0], 0.0f);
}

TEST_F(Kelvane, AdvanceSettingsStoreOverridingCriteria) {
    s_.tip.kind = 0;  // defaults 0.1 / 0.1
    float shown = 0.0f;
    // Stands in for showing the child dialog: it notes the value the child was opened with, then
    // changes both fields and answers OK as a user would. The cast to a reference throws if
    // another dialog is opened instead.
    mfc::SetChildRunner([&](mfc::CDialog& child) {
        auto& criteria = dynamic_cast<TVNSVII::CTipOffsetCalibCriteria&>(child);
        shown = criteria.m_errorTolerance;
        criteria.m_shakingTolerance = 0.3f;
        criteria.m_errorTolerance = 0.25f;
        return mfc::IDOK;
    });
    auto d = Make();
    Open(*d, [](CKelvaneDlg& dlg) { dlg.UserClick(CKelvaneDlg::kAdvanceSettings); });
    // The runner refers to the local `shown`, so it is removed before the test returns.
    mfc::SetChildRunner(nullptr);
    EXPECT_FLOAT_EQ(shown, 0.1f);  // the current pair from the task manager
    EXPECT_FLOAT_EQ(s_.storedShaking, 0.3f);
    EXPECT_FLOAT_EQ(s_.storedError, 0.25f);
    EXPECT_TRUE(s_.storedOverride);
    EXPECT_FLOAT_EQ(d->m_errorTolerance, 0.25f);
}

TEST_F(Kelvane, ProbeAttitudePlacesTheAttitudeWindowBesideTheDialog) {
    dialogtest::AttitudeScript attitude;
    std::unique_ptr<TVNSVII::CAttAngle> window;
    // The fake calls this when the dialog asks for the attitude window. The test keeps ownership
    // and hands out only a pointer, so it can look at the window after the dialog has hidden it.
    s_.createWindow = [&] {
        window = std::make_unique<TVNSVII::CAttAngle>(std::make_unique<dialogtest::FakeAttitudeSource>(attitude),
                                                      nullptr, nullptr, nullptr);
        window->Create(TVNSVII::CAttAngle::kTemplateId, nullptr);
        return window.get();
    };
    auto d = Make();
    Open(*d, [&](CKelvaneDlg& dlg) {
        const mfc::Rect screen = mfc::ScreenRect();
        const int w = dlg.GetWindowRect().width(), h = dlg.GetWindowRect().height();
        // A device error is shown by the device and nothing opens.
        dlg.UserClick(CKelvaneDlg::kProbeAttitude);
        EXPECT_EQ(s_.deviceErrors, std::vector<int>{TVNSVII::TVN_ERR_ACCESSORY_NOT_DETECTED});
        dlg.UserClick(CKelvaneDlg::kProbeAttitude);  // unchecked again
        s_.displayResult = 0;
        dlg.UserClick(CKelvaneDlg::kProbeAttitude);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->IsWindowVisible());
        EXPECT_TRUE(window->IsTopmost());
        // The two windows share the screen without overlapping. On a screen of 1920 by 1080 with a
        // dialog 600 wide, the attitude window covers 0 to 1318 across and 0 to 1075 down, and the
        // dialog 1320 to 1920.
        EXPECT_EQ(window->GetWindowRect(), (mfc::Rect{0, 0, screen.width() - w - 2, screen.height() - 5}));
        EXPECT_EQ(dlg.GetWindowRect(), (mfc::Rect{screen.width() - w, 0, screen.width(), h}));
        EXPECT_FALSE(dlg.IsTopmost());
        dlg.UserClick(CKelvaneDlg::kProbeAttitude);
        EXPECT_FALSE(window->IsWindowVisible());
        // Unchecking only hides the attitude window and centres the dialog again: (1920 - 600) / 2
        // = 660 in the same example.
        EXPECT_EQ(dlg.GetWindowRect().left, (screen.width() - w) / 2);
        EXPECT_EQ(dlg.GetWindowRect().top, (screen.height() - h) / 2);
    });
    window.reset();
}

TEST_F(Kelvane, HomeAndItsRefusal) {
    auto d = Make();
    Open(*d, [&](CKelvaneDlg& dlg) {
        dlg.UserClick(CKelvaneDlg::kHome);
        EXPECT_EQ(s_.posted, std::vector<int>{TVNSVII::TASK_HOME});
        s_.setTaskAnswer = TVNSVII::TVN_ERR_TASK_RUNNING;
        dlg.UserClick(CKelvaneDlg::kHome);
        EXPECT_EQ(dlg.GetDlgItemText(CKelvaneDlg::kStatus), "Cannot Home the tracker!");
    });
}

TEST_F(Kelvane, CloseAbortsAndTellsTheParentOnce) {
    // Declared before the dialog, so it is destroyed after it and the dialog's parent pointer
    // stays valid throughout.
    ParentWindow parent;
    auto d = Make(&parent);
    Run(*d, [&](CKelvaneDlg& dlg, int turn) {
        if (turn == 0) {
            dlg.UserClick(CKelvaneDlg::kCalibrate);
            dlg.UserClose();
        }
        return turn < 3;
    });
    // The close notice can still be in the message queue when DoModal returns, so the queue is
    // emptied before the notices are counted.
    mfc::PumpMessages();
    EXPECT_EQ(d->Result(), mfc::IDCANCEL);
    EXPECT_EQ(parent.closedNotices, 1);
    EXPECT_EQ(s_.aborts, 1);
    EXPECT_FALSE(s_.offsetCalibActive);
    // Still 0, unlike after a calibration that ran to its result, where it is 1 even if the tip
    // was found unstable.
    EXPECT_EQ(s_.opticalSwitch, 0);
}

}  // namespace
