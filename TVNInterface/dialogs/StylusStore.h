#pragma once
// The stylus list the stylus selection dialog works on: that of the probe parameter reader
// (QL3 and NX2 probes) or that of the probe library's parameter object (the other probes).
// Every change and every copy of a list takes that list's own lock.
#include <cstdint>
#include <memory>

#include "TVNSVII/TVNTipOffset.h"

class CKelvanePRM;
class ProbePrmReader;

namespace TVNSVII {

class StylusStore {
public:
    enum class SortKey { Position, Length };

    virtual ~StylusStore() = default;
    // True for the reader's list (QL3, NX2).
    virtual bool isReader() const = 0;
    virtual uint32_t count() = 0;
    // The stylus at `index`; false when there is none.
    virtual bool read(uint32_t index, CTipOffset& tip) = 0;
    // The default stylus of a position; a blank record when none is set.
    virtual CTipOffset defaultOf(uint32_t position) = 0;
    // Records `tip` as the default of its position; `row` is its list index.
    virtual void setDefault(const CTipOffset& tip, uint32_t row) = 0;
    virtual void append(const CTipOffset& tip) = 0;
    virtual void erase(uint32_t index) = 0;
    virtual void assign(uint32_t index, const CTipOffset& tip) = 0;
    // In place, descending or ascending (equal keys in any order).
    virtual void sort(SortKey key, bool descending) = 0;
    // The index of the stylus in use.
    virtual int currentIndex() = 0;
    virtual void setCurrentIndex(int index) = 0;
    // The unique id the probe reports (reader); 0 for the library's list.
    virtual uint32_t detectedStylusId() = 0;
    // Writes the list to its parameter file.
    virtual int save() = 0;
};

// Both borrow the object they work on.
std::unique_ptr<StylusStore> ReaderStylusStore(ProbePrmReader& reader);
std::unique_ptr<StylusStore> LibraryStylusStore(CKelvanePRM& prm);

}  // namespace TVNSVII
