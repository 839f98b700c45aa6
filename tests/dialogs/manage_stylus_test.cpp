// The stylus selection dialog, headless, on real stylus stores (the probe library's parameter
// object and the parameter reader) with the rest scripted: the list, sorting, selecting, set
// default, add, delete with the RFID guard, the calibration, verification, in-field and scanner
// buttons, the child notices and the ways the dialog ends.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "FakeManageStylus.h"
#include "KVInterface/KelvanePRM.h"
#include "PrmFileReader/ProbePrmReader.h"
#include "device/ErrorMessages.h"
#include "dialogs/ManageStylusDlg.h"
#include "dialogs/StylusDlg.h"
#include "mfc/Kits.h"
#include "win32/text.h"
#include "win32/ui.h"

namespace {

using dialogtest::StylusScript;
using TVNSVII::CManageStylusDlg;
using TVNSVII::CTipOffset;
using Dlg = CManageStylusDlg;

// Builds one stylus record for the lists below. `kind` is the position code shown in the "Pos"
// column, and `id` stays 0 unless a test needs a unique id, which matters to the delete guard.
CTipOffset Tip(uint32_t kind, float length, float x, float y, float z, const std::u16string& name, uint32_t id = 0) {
    CTipOffset t;
    t.kind = kind;
    t.length = length;
    t.x = x, t.y = y, t.z = z;
    t.setName(name);
    t.id = id;
    return t;
}

// Message boxes recorded; a question answered by `answer`.
class Boxes final : public win32::UiService {
public:
    struct Box {
        std::wstring text, caption;
        uint32_t flags;
    };
    // The recorder installs itself for as long as it lives, so a dialog must run while the fixture
    // holds it. The destructor puts the null service back.
    Boxes() { win32::SetUiService(this); }
    ~Boxes() override { win32::SetUiService(nullptr); }
    int messageBox(const std::wstring& text, const std::wstring& caption, uint32_t flags) override {
        boxes.push_back({text, caption, flags});
        // The low four bits of the flags hold the button set, the higher ones the icon. 0x34 & 0xF
        // is 4, a yes/no question, and gets `answer`; 0x30 & 0xF is 0, so that box gets its
        // default button.
        return (flags & 0xF) == win32::MB_YESNO ? answer : win32::DefaultButton(flags);
    }
    bool playSound(const std::wstring&) override { return true; }
    // Boxes pile up over all the dialogs of one test. Resetting `s_` does not clear them, so a
    // test that counts them after a second opening has to clear the list itself.
    std::vector<Box> boxes;
    int answer = win32::IDYES;
};

// Fixture around one dialog at a time. A test fills a store with Library or Reader, adjusts `s_`,
// then calls Open with its checks. Assigning a fresh StylusScript drops the store and the flags
// with the counters, so it has to come before Library or Reader, never after.
class ManageStylus : public ::testing::Test {
protected:
    void SetUp() override {
        // Child dialogs that the dialog runs are answered here instead of by a user. The lambda
        // holds `this`, which is why TearDown must remove it before the fixture goes.
        mfc::SetChildRunner([this](mfc::CDialog& child) { return answer(child); });
    }
    void TearDown() override {
        mfc::SetChildRunner(nullptr);
        mfc::SetModalDriver(nullptr);
    }
    // The library's list (KV3 and the other probes).
    void Library(std::vector<CTipOffset> styli, int current = 0) {
        prm_.styli = std::move(styli);
        prm_.currentStylus = current;
        // The store works on `prm_` itself, so the tests can look at `prm_.styli` and
        // `prm_.currentStylus` to see what the dialog did.
        s_.store = TVNSVII::LibraryStylusStore(prm_);
    }
    // The reader's list (QL3, NX2); every slot counts as filled from the file.
    void Reader(std::vector<CTipOffset> styli, int current = 0) {
        reader_.stylusList = std::move(styli);
        reader_.setCurrentStylusIndex(current);
        reader_.slotMask = 0x0F;
        // Marks the probe as a QL3. A test for an NX2 sets `nx2` as well, after this call.
        s_.ql3 = true;
        s_.model = TVNSVII::TVN_PROBE_QL3;
        s_.store = TVNSVII::ReaderStylusStore(reader_);
    }
    // Opens the dialog, runs `look` on it once, and answers its end code.
    int Open(const std::function<void(Dlg&)>& look) {
        // The services keep reporting to `s_` while the dialog runs, so a test may read its
        // counters or change its script from inside `look`.
        Dlg dialog(std::make_unique<dialogtest::FakeManageStylusServices>(s_), nullptr);
        bool looked = false;
        // The first turn runs `look`. If that left the dialog open, one more turn follows and
        // answers false, which cancels it; Open then returns IDCANCEL. If `look` ended the dialog,
        // the driver stops at once and its own end code is returned.
        mfc::SetModalDriver([&](mfc::CDialog&) {
            if (looked) return false;
            looked = true;
            look(dialog);
            return !dialog.HasEnded();
        });
        return dialog.DoModal();
    }
    static std::string Cell(Dlg& d, int row, int column) {
        // Both lookups use at(), so a missing row or column throws and fails the test instead of
        // reading out of bounds.
        return d.Control(Dlg::kList).list.rows.at(std::size_t(row)).at(std::size_t(column)).text;
    }
    static std::vector<std::string> Column(Dlg& d, int column) {
        std::vector<std::string> cells;
        for (const auto& row : d.Control(Dlg::kList).list.rows) cells.push_back(row.at(std::size_t(column)).text);
        return cells;
    }
    static void ClickRow(Dlg& d, int row, bool twice = false) { d.UserListClick(Dlg::kList, {row, 0}, twice); }
    std::vector<std::wstring> Texts() const {
        std::vector<std::wstring> texts;
        for (const auto& b : ui_.boxes) texts.push_back(b.text);
        return texts;
    }

    // Stands in for the user of a child dialog, and its result is the child's end code. The add
    // dialog is known by its type and the calibration by its template; whatever remains is counted
    // as a verification.
    int answer(mfc::CDialog& child) {
        if (auto* add = dynamic_cast<TVNSVII::CStylusDlg*>(&child)) {
            // Copied before `addAnswer` edits the child, so `addSeen` holds what the dialog
            // offered and not what the test typed in.
            addSeen = *add;
            // Without a script the add dialog is cancelled. The script is a fixture member and
            // survives a reset of `s_`, so a later part of the same test can add again with it.
            if (!addAnswer) return mfc::IDCANCEL;
            addAnswer(*add);
            return mfc::IDOK;
        }
        if (child.TemplateId() == TVNSVII::CKelvaneDlg::kTemplateId) {
            ++s_.calibrations;
            // Only an accepted calibration changes the probe's tip, which is where the dialog
            // picks up the new offset. A cancelled one leaves the old value there.
            if (calibrationAnswer == mfc::IDOK) s_.probeTip = calibratedTip;
            return calibrationAnswer;
        }
        ++s_.verifications;
        return verificationAnswer;
    }

    // The two lists are declared before `s_`, so they are destroyed after the store that works on
    // them.
    CKelvanePRM prm_;
    ProbePrmReader reader_;
    StylusScript s_;
    Boxes ui_;
    std::function<void(TVNSVII::CStylusDlg&)> addAnswer;
    struct AddSeen {
        // 99 is none of the positions used here, so a check for position 0 cannot pass when the
        // add dialog was never opened.
        uint32_t position = 99;
        double length = 0;
        std::string id;
        bool family = false;
        AddSeen& operator=(const TVNSVII::CStylusDlg& d) {
            position = d.m_position, length = d.m_length, id = d.m_tipId, family = d.m_family;
            return *this;
        }
    } addSeen;
    int calibrationAnswer = mfc::IDOK, verificationAnswer = mfc::IDOK;
    // The three values are exact in binary floating point, so they survive the step from double to
    // the float fields of the list.
    TVNSVII::D_VECTOR3 calibratedTip{0.5, -0.25, 120.0};
};

TEST_F(ManageStylus, TheListShowsEachStylusWithItsPositionPictureAndDefaultMark) {
    // One stylus for each position code 3, 1, 2 and 0, and one with the unknown code 5, whose
    // "Pos" cell must stay empty. The second row is the current one.
    Library({Tip(3, 100, 0, 0, 100, u"OEM", 1), Tip(1, 50, 0.5f, 1.25f, -2, u"Short", 2), Tip(2, 75, 1, 2, 3, u"Top"),
             Tip(0, 20, 1, 1, 1, u"Bare"), Tip(5, 20, 1, 2, 3, u"Odd")},
            1);
    prm_.setDefaultTipSelectionNum(Tip(3, 100, 0, 0, 100, u"oem"), true, 3);  // names compared without case
    Open([&](Dlg& d) {
        const mfc::ListState& list = d.Control(Dlg::kList).list;
        ASSERT_EQ(list.columns.size(), 7u);
        const char* headings[] = {"Index", "Pos", "Length", "X", "Y", "Z", "ID"};
        int widths = 0;
        for (std::size_t c = 0; c < 7; ++c) {
            EXPECT_EQ(list.columns[c].heading, headings[c]);
            EXPECT_TRUE(list.columns[c].centred);
            widths += list.columns[c].width;
        }
        const int w = d.Control(Dlg::kList).rect.width() - 2;
        // Columns get shares of 64 in whole pixels. With w = 642, "Index" gets 642 * 6 / 64 = 60
        // and "X" gets 100. The division drops fractions, so the sum of all seven is checked as
        // well.
        EXPECT_EQ(list.columns[0].width, w * 6 / 64);
        EXPECT_EQ(list.columns[3].width, w * 10 / 64);
        EXPECT_EQ(widths, w - 2);
        // Only "Pos" and "Length" carry an arrow, as only they sort; -1 means no picture.
        EXPECT_EQ(list.columns[1].image, Dlg::kHeaderUp);
        EXPECT_EQ(list.columns[2].image, Dlg::kHeaderDown);
        EXPECT_EQ(list.columns[3].image, -1);
        EXPECT_EQ(list.pictures, (std::vector<int>{7049, 7050, 7139}));

        EXPECT_EQ(Column(d, 0), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
        // Codes 3 and 0 both read "H", yet only the first row gets the mark, because the default
        // was set for that stylus and not for its position text.
        EXPECT_EQ(Column(d, 1), (std::vector<std::string>{"H(Def)", "VB", "VT", "H", ""}));
        EXPECT_EQ(Cell(d, 1, 2), "50.0000");
        EXPECT_EQ(Cell(d, 1, 3), "0.5000");
        EXPECT_EQ(Cell(d, 1, 4), "1.2500");
        EXPECT_EQ(Cell(d, 1, 5), "-2.0000");
        EXPECT_EQ(Cell(d, 1, 6), "Short");
        EXPECT_EQ(list.rows[2][1].image, 2);
        EXPECT_EQ(list.rows[1][6].textColour, Dlg::kBlue);
        EXPECT_EQ(list.rows[1][6].background, Dlg::kWhite);
        EXPECT_EQ(list.selected, 1);  // the library's current stylus
        EXPECT_EQ(d.m_activePosition, 1u);
        EXPECT_TRUE(d.Control(mfc::IDOK).enabled);
        EXPECT_EQ(d.GetWindowText(), "Select Accessory Stylus");
    });

    // A Nexil: "V" for the vertical position, four pictures, no "Select Stylus".
    s_ = StylusScript{};
    s_.nexil = true;
    Library({Tip(2, 75, 1, 2, 3, u"Top")});
    Open([&](Dlg& d) {
        EXPECT_EQ(Cell(d, 0, 1), "V");
        EXPECT_EQ(d.Control(Dlg::kList).list.pictures, (std::vector<int>{7049, 7050, 7144, 7143}));
        EXPECT_FALSE(d.Control(mfc::IDOK).enabled);
    });
}

TEST_F(ManageStylus, PosAndLengthSortWithOneSharedDirectionAndTheCurrentRowFollows) {
    Library({Tip(1, 50, 1, 2, 3, u"A"), Tip(3, 100, 4, 5, 6, u"B"), Tip(2, 75, 7, 8, 9, u"C"), Tip(3, 20, 1, 1, 2, u"D")},
            2);
    Open([&](Dlg& d) {
        // By position the order of the two "H" rows is open: the position column is compared.
        const struct {
            // `column` is the header clicked and `shown` the column compared afterwards. The two
            // differ where names tell the rows apart better than the sorted values.
            int column, shown;
            std::vector<std::string> cells;
        } clicks[] = {
            {1, 1, {"H", "H", "VT", "VB"}},  // descending by position
            {1, 1, {"VB", "VT", "H", "H"}},  // then ascending
            {2, 6, {"B", "C", "A", "D"}},    // the shared flag: descending again, by length
            {3, 6, {"B", "C", "A", "D"}},    // "X" sorts nothing
        };
        for (const auto& click : clicks) {
            // By position the codes run 3, 3, 2, 1 and then 1, 2, 3, 3. By length the rows run
            // 100, 75, 50, 20, which is B, C, A, D.
            d.UserColumnClick(Dlg::kList, click.column);
            EXPECT_EQ(Column(d, click.shown), click.cells) << "column " << click.column;
            // The current row is tied to its stylus, not to its number: C stays in row 2 after the
            // first click and moves to row 1 with the second.
            EXPECT_EQ(Cell(d, int(d.m_currentIndex), 6), "C");
            EXPECT_EQ(d.Control(Dlg::kList).list.selected, int(d.m_currentIndex));
            // The library's own current index stays on its stylus.
            EXPECT_EQ(win32::ToUtf8(win32::FromUtf16Field(prm_.styli[std::size_t(prm_.currentStylus)].name, 16)), "C");
        }
        // Each sort uses the flag and then flips it. It starts as true, so three sorts leave true,
        // false, true behind and end on false; the click on "X" does not touch it.
        EXPECT_FALSE(d.m_sortDescending);  // three sorting clicks
    });
}

TEST_F(ManageStylus, AnAddedStylusIsNamedByItsTipAndWarnsWhenSelectedUncalibrated) {
    Library({Tip(3, 100, 0, 0, 100, u"OEM", 1)});
    addAnswer = [](TVNSVII::CStylusDlg& add) {
        add.m_tipId = "T1";
        add.m_diameter = 2.0f;
        add.m_length = 150.0;
        add.m_position = 0;
    };
    Open([&](Dlg& d) {
        d.UserClick(Dlg::kAdd);
        EXPECT_EQ(d.IsDlgButtonChecked(Dlg::kAdd), 1);
        // The child starts from the current stylus, with its length 100 and its name "OEM". The
        // position arrives as 0 although the library's list holds 3 for it.
        EXPECT_EQ(addSeen.position, 0u);
        EXPECT_EQ(addSeen.length, 100.0);
        EXPECT_EQ(addSeen.id, "OEM");
        EXPECT_FALSE(addSeen.family);
        ASSERT_EQ(prm_.styli.size(), 2u);
        // The name is built from the tip id and the diameter with three decimals: "T1" and 2.0
        // give "T1_2.000mm".
        EXPECT_EQ(Cell(d, 1, 6), "T1_2.000mm");
        EXPECT_EQ(Cell(d, 1, 1), "H");  // position 0 is kept as 3 in the library's list
        EXPECT_EQ(prm_.styli[1].kind, 3u);
        EXPECT_EQ(Cell(d, 1, 2), "150.0000");
        EXPECT_EQ(Cell(d, 1, 3), "1.0000");
        EXPECT_EQ(s_.saves, 0);  // nothing written yet
        ASSERT_EQ(ui_.boxes.size(), 1u);
        EXPECT_EQ(ui_.boxes[0].caption, L"Add Stylus");
        EXPECT_EQ(ui_.boxes[0].flags, 0u);

        // Selected: warned, and made active all the same.
        ClickRow(d, 1);
        d.UserClick(mfc::IDOK);
        // The first box came from adding, the second is the warning. The checks below show that
        // the warning does not stop the selection.
        ASSERT_EQ(ui_.boxes.size(), 2u);
        EXPECT_EQ(ui_.boxes[1].text, L"The selected stylus is not calibrated. Please calibrate stylus first.");
        EXPECT_EQ(ui_.boxes[1].caption, L"Select Probe Stylus");
        EXPECT_EQ(ui_.boxes[1].flags, 0u);
        EXPECT_EQ(s_.probeTip.x, 1.0);
        ASSERT_EQ(s_.managerTips.size(), 1u);
        EXPECT_EQ(s_.managerTips[0][2], 1.0f);
        EXPECT_EQ(prm_.currentStylus, 1);
        EXPECT_EQ(s_.writtenSettings, (std::vector<int32_t>{1}));
        EXPECT_EQ(s_.saves, 1);
        // The LEDs follow the position code of the stylus, 3 here, and not its row, which is 1.
        EXPECT_EQ(s_.leds, (std::vector<uint32_t>{3}));
        EXPECT_EQ(s_.headTip, (std::vector<bool>{false}));
        EXPECT_EQ(win32::ToUtf8(win32::FromUtf16Field(d.m_selected.name, 16)), "T1_2.000mm");
        EXPECT_FALSE(d.HasEnded());  // Select keeps the dialog open
    });

    // A reader probe keeps position 0 ("H") and gives the family flag for an NX2.
    s_ = StylusScript{};
    // Starts from an empty list, so adding must also work when there is no current stylus to take
    // values from.
    Reader({});
    s_.nx2 = true;
    Open([&](Dlg& d) {
        d.UserClick(Dlg::kAdd);
        EXPECT_TRUE(addSeen.family);
        ASSERT_EQ(reader_.stylusList.size(), 1u);
        EXPECT_EQ(reader_.stylusList[0].kind, 0u);
        EXPECT_EQ(Cell(d, 0, 1), "H");
    });
}

TEST_F(ManageStylus, DeleteAsksFirstRefusesTheStylusTheProbeReportsAndKeepsTheFirstRow) {
    Reader({Tip(3, 100, 1, 2, 3, u"A", 7), Tip(1, 50, 1, 2, 3, u"B", 0), Tip(2, 50, 1, 2, 3, u"C", 9)}, 0);
    reader_.setDetectedStylusId(7);
    Open([&](Dlg& d) {
        ui_.answer = win32::IDNO;
        d.UserClick(Dlg::kDelete);
        EXPECT_EQ(reader_.stylusList.size(), 3u);
        EXPECT_EQ(ui_.boxes.back().caption, L"Delete Stylus");
        EXPECT_EQ(ui_.boxes.back().flags, 0x34u);

        ui_.answer = win32::IDYES;
        // The user agrees to the question first and is refused afterwards, so the last box
        // recorded is the refusal.
        d.UserClick(Dlg::kDelete);  // row 0 is the stylus the probe reports
        EXPECT_EQ(ui_.boxes.back().text, L"Cannot delete current stylus detected by RFID");
        EXPECT_EQ(ui_.boxes.back().caption, L"TVN Message");
        EXPECT_EQ(ui_.boxes.back().flags, 0x30u);
        EXPECT_EQ(reader_.stylusList.size(), 3u);
        EXPECT_EQ(s_.saves, 0);

        ClickRow(d, 1);  // unique id 0: always deletable
        EXPECT_EQ(reader_.getCurrentStylusIndex(), 1);
        d.UserClick(Dlg::kDelete);
        EXPECT_EQ(Column(d, 6), (std::vector<std::string>{"A", "C"}));
        EXPECT_EQ(s_.removed, (std::vector<uint32_t>{0}));
        EXPECT_EQ(s_.saves, 1);
        // The deleted row was 1, so the current index steps back to 0, the row above.
        EXPECT_EQ(d.m_currentIndex, 0u);

        // Row 0 has unique id 7, the one reported until now. With the detected id cleared, the
        // guard no longer holds it back.
        reader_.setDetectedStylusId(0);
        d.UserClick(Dlg::kDelete);  // the first row: the index stays at 0
        EXPECT_EQ(Column(d, 6), (std::vector<std::string>{"C"}));
        EXPECT_EQ(d.m_currentIndex, 0u);
        EXPECT_EQ(d.Control(Dlg::kList).list.selected, 0);
    });

    // The library's list: erased, written only by a later file update.
    s_ = StylusScript{};
    Library({Tip(3, 100, 1, 2, 3, u"A"), Tip(1, 50, 1, 2, 3, u"B")}, 1);
    // `ui_.answer` is still IDYES from the part above, so the question is accepted here too.
    Open([&](Dlg& d) {
        d.UserClick(Dlg::kDelete);
        EXPECT_EQ(prm_.styli.size(), 1u);
        EXPECT_EQ(d.m_currentIndex, 0u);
        EXPECT_EQ(s_.saves, 0);
        EXPECT_TRUE(s_.removed.empty());
    });
}

TEST_F(ManageStylus, SetDefaultMarksTheStylusOnceAndADoubleClickDoesTheSame) {
    Library({Tip(3, 100, 0, 0, 100, u"OEM"), Tip(1, 50, 4, 5, 6, u"Short")}, 0);
    prm_.setDefaultTipSelectionNum(Tip(3, 100, 0, 0, 100, u"OEM"), true, 3);
    Open([&](Dlg& d) {
        ClickRow(d, 0);
        d.UserClick(Dlg::kSetDefault);  // already the default: nothing changes, nothing is written
        EXPECT_EQ(s_.defaultsSet, 0);
        EXPECT_EQ(s_.saves, 0);
        EXPECT_TRUE(s_.writtenSettings.empty());

        // The double click both selects the row and sets the default, so no button is needed.
        ClickRow(d, 1, true);
        EXPECT_EQ(s_.defaultsSet, 1);
        // Each position has a default of its own: marking the "VB" stylus leaves the mark on the
        // "H" one.
        EXPECT_EQ(Column(d, 1), (std::vector<std::string>{"H(Def)", "VB(Def)"}));
        EXPECT_EQ(prm_.currentStylus, 1);  // and made active
        EXPECT_EQ(s_.saves, 1);
        EXPECT_EQ(s_.leds, (std::vector<uint32_t>{1}));
        EXPECT_EQ(s_.probeTip.z, 6.0);
    });

    // The reader: the slot of the stylus's position takes it with its row; nothing is made active.
    s_ = StylusScript{};
    Reader({Tip(3, 100, 0, 0, 100, u"OEM"), Tip(2, 50, 4, 5, 6, u"Top")}, 0);
    Open([&](Dlg& d) {
        ClickRow(d, 1);
        d.UserClick(Dlg::kSetDefault);
        // Slot 2 belongs to position 2 and holds list row 1. The numbers differ, so mixing up slot
        // and row would show.
        EXPECT_EQ(reader_.getSlotListIndex(2), 1);
        EXPECT_EQ(Cell(d, 1, 1), "VT(Def)");
        EXPECT_TRUE(s_.managerTips.empty());
    });
}

TEST_F(ManageStylus, CalibrationStoresTheNewOffsetAndKeepsADefaultStylusDefault) {
    Library({Tip(3, 100, 0, 0, 100, u"OEM"), Tip(1, 50, 4, 5, 6, u"Short")}, 0);
    prm_.setDefaultTipSelectionNum(Tip(3, 100, 0, 0, 100, u"OEM"), true, 3);
    Open([&](Dlg& d) {
        ClickRow(d, 1);  // another position than the active stylus's
        d.UserClick(Dlg::kCalibrate);
        // Row 1 has position 1 while the active stylus has 3, so the calibration is refused before
        // its dialog opens.
        EXPECT_EQ(s_.calibrations, 0);
        EXPECT_EQ(ui_.boxes.back().caption, L"TVN Error Message");
        EXPECT_EQ(ui_.boxes.back().flags, 0x30u);

        ClickRow(d, 0);
        d.UserClick(Dlg::kCalibrate);
        EXPECT_EQ(s_.calibrations, 1);
        // The accepted child left its tip in `s_.probeTip`; the dialog reads it from there and
        // stores it in the selected row.
        EXPECT_FLOAT_EQ(prm_.styli[0].x, 0.5f);
        EXPECT_FLOAT_EQ(prm_.styli[0].z, 120.0f);
        ASSERT_EQ(s_.updatedTips.size(), 1u);
        EXPECT_EQ(s_.updatedTips[0].z, 120.0);
        EXPECT_EQ(s_.calibActive, (std::vector<bool>{false}));
        EXPECT_EQ(Cell(d, 0, 1), "H(Def)");  // the default follows its new offset
        TVNSVII::CTipOffset def;
        prm_.getDefaultTip(def, 3);
        EXPECT_FLOAT_EQ(def.z, 120.0f);

        // Cancelled: nothing stored.
        calibrationAnswer = mfc::IDCANCEL;
        d.UserClick(Dlg::kCalibrate);
        EXPECT_EQ(s_.updatedTips.size(), 1u);
    });

    // The reader: the calibration runs on the reader's current stylus, nothing made active first.
    s_ = StylusScript{};
    // The answer is a fixture member that resetting `s_` does not restore, so the cancel above
    // would otherwise still apply.
    calibrationAnswer = mfc::IDOK;
    Reader({Tip(3, 100, 0, 0, 100, u"OEM"), Tip(2, 50, 4, 5, 6, u"Top")}, 0);
    Open([&](Dlg& d) {
        ClickRow(d, 1);
        d.UserClick(Dlg::kCalibrate);
        // Row 1 differs in position from row 0, which the library's list refused above. Here the
        // click already made it the reader's current stylus, so the calibration runs.
        EXPECT_EQ(s_.calibrations, 1);
        EXPECT_TRUE(s_.managerTips.empty());
        EXPECT_EQ(s_.defaultsSet, 0);
    });
}

TEST_F(ManageStylus, TheVirtualLevelGuardsEveryButtonThatMeasures) {
    Library({Tip(3, 100, 0, 0, 100, u"OEM")});
    // The guard acts on this pair: a level that is applied but not done.
    s_.levelApplied = true;
    s_.levelDone = false;
    // An in-field dialog is on offer, so its absence at the end comes from the guard and not from
    // a missing dialog.
    s_.infield = [] { return std::make_unique<mfc::CDialog>(Dlg::kInfieldTemplateId, nullptr); };
    Open([&](Dlg& d) {
        ClickRow(d, 0);
        // The boxes are recorded in this order, so `boxes[0]` belongs to Select and `boxes[1]` to
        // Calibrate, which words its message differently.
        for (const int id : {int(mfc::IDOK), Dlg::kCalibrate, Dlg::kVerify, Dlg::kInfield, Dlg::kQuarlex})
            d.UserClick(id);
        ASSERT_EQ(ui_.boxes.size(), 5u);
        EXPECT_EQ(ui_.boxes[0].text, TVNSVII::StringTableText(TVNSVII::TVN_ERR_VIRTUAL_LEVEL_NOT_DONE));
        for (const auto& box : ui_.boxes) {
            EXPECT_EQ(box.caption, L"TVN Error Message");
            EXPECT_EQ(box.flags, 0x30u);
        }
        EXPECT_EQ(ui_.boxes[1].text, L"Virtual level is not done!");
        EXPECT_TRUE(s_.managerTips.empty());
        EXPECT_EQ(s_.calibrations + s_.verifications + s_.qlCalibCalls, 0);
        EXPECT_EQ(d.child(Dlg::kInfieldSlot), nullptr);
    });
}

TEST_F(ManageStylus, InfieldCalOpensAModelessChildThatItsNoticeDeletes) {
    Library({Tip(3, 100, 0, 0, 100, u"OEM")});
    Open([&](Dlg& d) {
        // Without an in-field dialog the device tells why.
        d.UserClick(Dlg::kInfield);
        EXPECT_EQ(s_.deviceErrors, (std::vector<int>{TVNSVII::TVN_ERR_NOT_SUPPORTED}));

        s_.infield = [] { return std::make_unique<mfc::CDialog>(Dlg::kInfieldTemplateId, nullptr); };
        ClickRow(d, 0);
        d.UserClick(Dlg::kInfield);
        mfc::CDialog* infield = d.child(Dlg::kInfieldSlot);
        ASSERT_NE(infield, nullptr);
        EXPECT_TRUE(infield->IsWindow());
        EXPECT_TRUE(infield->IsWindowVisible());
        EXPECT_EQ(infield->GetParent(), &d);
        EXPECT_EQ(infield->TemplateId(), Dlg::kInfieldTemplateId);
        // The count of two includes the first click, which failed to open a dialog but had already
        // made the row active.
        EXPECT_EQ(s_.managerTips.size(), 2u);  // each opening makes the selected row active

        // A notice while it is open is for another slot; its own closing notice deletes it.
        d.PostMessage(mfc::WM_USER + 100);
        // PostMessage only queues the notice; nothing is handled until the queue is pumped.
        mfc::PumpMessages();
        EXPECT_EQ(d.child(Dlg::kInfieldSlot), infield);
        // Hiding the child is what changes the outcome: the same notice kept it while it was
        // visible and now deletes it. After the next pump `infield` points to a deleted object and
        // may only be compared, not used.
        infield->UserKey(mfc::VK_ESCAPE);  // a modeless window hides
        d.PostMessage(mfc::WM_USER + 100);
        mfc::PumpMessages();
        EXPECT_EQ(d.child(Dlg::kInfieldSlot), nullptr);
    });

    // A QL3 needs none.
    s_ = StylusScript{};
    ui_.boxes.clear();
    Reader({Tip(3, 100, 0, 0, 100, u"OEM")});
    s_.infield = [] { return std::make_unique<mfc::CDialog>(Dlg::kInfieldTemplateId, nullptr); };
    Open([&](Dlg& d) {
        d.UserClick(Dlg::kInfield);
        ASSERT_EQ(ui_.boxes.size(), 1u);
        EXPECT_EQ(ui_.boxes[0].text, L"Probe in-field calibration not required!");
        EXPECT_EQ(ui_.boxes[0].caption, L"TVN Message");
        EXPECT_EQ(ui_.boxes[0].flags, 0x40u);
        EXPECT_EQ(d.child(Dlg::kInfieldSlot), nullptr);
    });
}

TEST_F(ManageStylus, VerifyAndTheScannerCalibrationReportWhatWentWrong) {
    // Index 5 lies past the only row, so the list opens with no selection.
    Library({Tip(3, 100, 0, 0, 100, u"OEM")}, 5);  // no row to select
    s_.qlCalibResult = TVNSVII::TVN_ERR_SCANNER_NOT_DETECTED;
    Open([&](Dlg& d) {
        verificationAnswer = mfc::IDCANCEL;
        d.UserClick(Dlg::kVerify);  // no row selected: nothing made active, the verification runs
        EXPECT_EQ(s_.verifications, 1);
        EXPECT_TRUE(s_.managerTips.empty());
        EXPECT_EQ(s_.calibActive, (std::vector<bool>{false}));
        verificationAnswer = mfc::IDOK;
        d.UserClick(Dlg::kVerify);
        // Still one entry: the cancelled verification switched the calibration state off, while
        // the accepted one adds no call.
        EXPECT_EQ(s_.calibActive.size(), 1u);

        d.UserClick(Dlg::kQuarlex);
        EXPECT_EQ(s_.qlCalibCalls, 1);
        EXPECT_EQ(s_.deviceErrors, (std::vector<int>{TVNSVII::TVN_ERR_SCANNER_NOT_DETECTED}));
    });
}

TEST_F(ManageStylus, OkEndsWithFiveAndACloseRequestCancels) {
    Library({Tip(3, 100, 0, 0, 100, u"OEM")});
    // The OK button has an end code of its own, because mfc::IDOK is the id of Select, which does
    // not close the dialog.
    EXPECT_EQ(Open([](Dlg& d) { d.UserClick(Dlg::kOk); }), Dlg::kOkResult);
    Library({Tip(3, 100, 0, 0, 100, u"OEM")});
    EXPECT_EQ(Open([](Dlg& d) { d.UserClose(); }), mfc::IDCANCEL);
    // Enter selects and keeps the dialog open.
    Library({Tip(3, 100, 0, 0, 100, u"OEM")});
    EXPECT_EQ(Open([&](Dlg& d) {
                  // Enter acts as Select. The IDCANCEL expected below comes from Open ending the
                  // dialog on its next turn, not from the key.
                  d.UserKey(mfc::VK_RETURN);
                  EXPECT_EQ(s_.managerTips.size(), 1u);
                  EXPECT_FALSE(d.HasEnded());
              }),
              mfc::IDCANCEL);
}

TEST_F(ManageStylus, ACurrentRowBelowTheFirstPageScrollsByWholePages) {
    std::vector<CTipOffset> many;
    for (int i = 0; i < 40; ++i) many.push_back(Tip(3, float(10 + i), 1, 2, 3, u"S"));
    // Tries both sides of the page boundary. With 12 rows to a page, current row 12 keeps the top
    // row at 0, and current row 13 moves it to 12.
    for (const int extra : {0, 1}) {
        int page = 0;
        Library(many, 0);
        // The page size depends on the list's real height, so a first opening measures it before
        // the list is filled again for the check.
        Open([&](Dlg& d) { page = mfc::RowsPerPage(d, Dlg::kList); });
        // A page of 0 would make both expected top rows 0 and the test would prove nothing.
        ASSERT_GT(page, 0);
        Library(many, page + extra);
        Open([&](Dlg& d) {
            EXPECT_EQ(d.Control(Dlg::kList).list.topRow, extra * page) << "current " << page + extra;
            EXPECT_EQ(d.Control(Dlg::kList).list.selected, page + extra);
        });
    }
}

}  // namespace
