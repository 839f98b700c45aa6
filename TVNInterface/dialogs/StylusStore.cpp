/*
 * Gives two differently built stylus lists one interface, so that the code using them need not
 * know which it has. Reader forwards to the probe parameter reader and Library to the probe
 * library's parameter object. Direct access to a list happens under that list's lock, held for one
 * call only. A sequence such as count followed by read is therefore not atomic, and the index is
 * checked again inside each call.
 */
#include "dialogs/StylusStore.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "KVInterface/KelvanePRM.h"
#include "PrmFileReader/ProbePrmReader.h"
#include "TVNSVII/TVNErrorCodes.h"

namespace TVNSVII {

namespace {

void SortList(std::vector<CTipOffset>& list, StylusStore::SortKey key, bool descending) {
    // The comparisons are strict in both directions because std::sort needs a strict ordering; >=
    // for descending would break it on equal keys. Lengths 50, 20 and 30 become 50, 30, 20 when
    // descending. The caller must already hold the list's lock.
    std::sort(list.begin(), list.end(), [key, descending](const CTipOffset& a, const CTipOffset& b) {
        if (key == StylusStore::SortKey::Position) return descending ? a.kind > b.kind : a.kind < b.kind;
        return descending ? a.length > b.length : a.length < b.length;
    });
}

class Reader final : public StylusStore {
public:
    explicit Reader(ProbePrmReader& reader) : r_(reader) {}
    bool isReader() const override { return true; }
    uint32_t count() override {
        std::lock_guard<win32::CriticalSection> guard(r_.stylusListLock);
        return uint32_t(r_.stylusList.size());
    }
    bool read(uint32_t index, CTipOffset& tip) override {
        std::lock_guard<win32::CriticalSection> guard(r_.stylusListLock);
        // The test and the copy share one lock, so the list cannot shrink between them through
        // another holder of that lock. On failure tip is left untouched.
        if (index >= r_.stylusList.size()) return false;
        tip = r_.stylusList[index];
        return true;
    }
    CTipOffset defaultOf(uint32_t position) override {
        CTipOffset tip;
        // A fresh blank record is returned on failure, so nothing the call may have written into
        // tip gets out.
        if (r_.getStylusSlot(tip, position) != TVN_OK) return CTipOffset{};
        return tip;
    }
    // The reader is given the list row, whereas Library below ignores the row and files the
    // default under the stylus's kind.
    void setDefault(const CTipOffset& tip, uint32_t row) override { r_.setStylusSlot(tip, true, int(row)); }
    void append(const CTipOffset& tip) override {
        std::lock_guard<win32::CriticalSection> guard(r_.stylusListLock);
        r_.stylusList.push_back(tip);
    }
    void erase(uint32_t index) override {
        std::lock_guard<win32::CriticalSection> guard(r_.stylusListLock);
        // An index past the end is ignored without a report; callers that need to know can use
        // read, which returns false.
        if (index < r_.stylusList.size()) r_.stylusList.erase(r_.stylusList.begin() + std::ptrdiff_t(index));
    }
    void assign(uint32_t index, const CTipOffset& tip) override {
        std::lock_guard<win32::CriticalSection> guard(r_.stylusListLock);
        if (index < r_.stylusList.size()) r_.stylusList[index] = tip;
    }
    void sort(SortKey key, bool descending) override {
        std::lock_guard<win32::CriticalSection> guard(r_.stylusListLock);
        SortList(r_.stylusList, key, descending);
    }
    int currentIndex() override { return r_.getCurrentStylusIndex(); }
    void setCurrentIndex(int index) override { r_.setCurrentStylusIndex(index); }
    uint32_t detectedStylusId() override { return r_.getDetectedStylusId(); }
    int save() override { return r_.SavePrmFile(); }

private:
    ProbePrmReader& r_;
};

// The library's members read the list under the same (not recursive) lock: they are called
// with it released.
class Library final : public StylusStore {
public:
    explicit Library(CKelvanePRM& prm) : p_(prm) {}
    bool isReader() const override { return false; }
    uint32_t count() override {
        std::lock_guard<std::mutex> guard(p_.stylusLock());
        return uint32_t(p_.styli.size());
    }
    bool read(uint32_t index, CTipOffset& tip) override {
        // The library takes a signed index: 2147483648 would turn negative in the cast, so values
        // above INT32_MAX are refused first.
        return index <= uint32_t(INT32_MAX) && p_.getTipOffsetOEM(tip, int(index)) == TVN_OK;
    }
    CTipOffset defaultOf(uint32_t position) override {
        CTipOffset tip;
        if (position > uint32_t(INT32_MAX) || p_.getDefaultTip(tip, int(position)) != TVN_OK) return CTipOffset{};
        return tip;
    }
    // Kept in the slot of the stylus's position, where defaultOf finds it again.
    void setDefault(const CTipOffset& tip, uint32_t) override {
        // A kind too large for int is dropped silently and the earlier default stays.
        if (tip.kind <= uint32_t(INT32_MAX)) p_.setDefaultTipSelectionNum(tip, true, int(tip.kind));
    }
    void append(const CTipOffset& tip) override {
        std::lock_guard<std::mutex> guard(p_.stylusLock());
        p_.styli.push_back(tip);
    }
    void erase(uint32_t index) override {
        std::lock_guard<std::mutex> guard(p_.stylusLock());
        if (index < p_.styli.size()) p_.styli.erase(p_.styli.begin() + std::ptrdiff_t(index));
    }
    void assign(uint32_t index, const CTipOffset& tip) override {
        std::lock_guard<std::mutex> guard(p_.stylusLock());
        if (index < p_.styli.size()) p_.styli[index] = tip;
    }
    // Only the list is reordered. The current index keeps its number here and in erase, so keeping
    // it on the same stylus is up to the caller.
    void sort(SortKey key, bool descending) override {
        std::lock_guard<std::mutex> guard(p_.stylusLock());
        SortList(p_.styli, key, descending);
    }
    int currentIndex() override {
        std::lock_guard<std::mutex> guard(p_.stylusLock());
        return p_.currentStylus;
    }
    // The index shares the list's lock but is stored without a check against the list's size.
    void setCurrentIndex(int index) override {
        std::lock_guard<std::mutex> guard(p_.stylusLock());
        p_.currentStylus = index;
    }
    uint32_t detectedStylusId() override { return 0; }
    int save() override { return p_.UpdateCalibrateFile(true); }

private:
    CKelvanePRM& p_;
};

}  // namespace

std::unique_ptr<StylusStore> ReaderStylusStore(ProbePrmReader& reader) { return std::make_unique<Reader>(reader); }
std::unique_ptr<StylusStore> LibraryStylusStore(CKelvanePRM& prm) { return std::make_unique<Library>(prm); }

}  // namespace TVNSVII
