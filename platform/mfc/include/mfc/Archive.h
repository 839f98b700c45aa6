#pragma once
// The archive objects serialise themselves through: an in-memory byte stream, stored or
// loaded, with fixed-width values in little-endian byte order whatever the host. Objects
// written with WriteObject carry their class name and schema, so ReadObject can create them
// by name: u32 schema, u32 name length, the name's bytes, then what the object's Serialize
// writes. Every failure raises CArchiveException.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <vector>

#include "mfc/Object.h"

namespace mfc {

class CArchiveException : public std::exception {
public:
    enum {
        none = 0,
        genericException = 1,
        readOnly = 2,    // a write to an archive that loads
        endOfFile = 3,   // a read past the end
        writeOnly = 4,   // a read from an archive that stores
        badIndex = 5,    // a size or count that cannot be right
        badClass = 6,    // an unexpected or unknown class
        badSchema = 7,   // a registered class with another schema
    };
    explicit CArchiveException(int cause) : m_cause(cause) {}
    const char* what() const noexcept override { return "archive exception"; }

    int m_cause;
};

[[noreturn]] void AfxThrowArchiveException(int cause);

class CArchive {
public:
    enum Mode { store = 0, load = 1 };

    // Stores: every write appends to buffer, which must outlive the archive.
    explicit CArchive(std::vector<uint8_t>& buffer);
    // Loads from bytes, which must outlive the archive.
    explicit CArchive(std::span<const uint8_t> bytes);
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    bool IsStoring() const { return mode_ == store; }
    bool IsLoading() const { return mode_ == load; }
    // Loading: the bytes not read yet (0 when storing).
    size_t GetBytesLeft() const;

    void Write(const void* data, size_t size);
    // Reads exactly size bytes; endOfFile when fewer are left.
    void Read(void* data, size_t size);

    CArchive& operator<<(uint32_t v);
    CArchive& operator<<(int32_t v);
    CArchive& operator<<(double v);
    CArchive& operator>>(uint32_t& v);
    CArchive& operator>>(int32_t& v);
    CArchive& operator>>(double& v);

    // The object's class tag, then the object.
    void WriteObject(CObject& object);
    // Creates the object named by the next class tag and loads it. badClass when the name is
    // not registered, cannot be created or (with expected given) is another class; badSchema
    // when the stored schema is not the registered one.
    std::unique_ptr<CObject> ReadObject(const CRuntimeClass* expected = nullptr);

private:
    Mode mode_;
    std::vector<uint8_t>* out_ = nullptr;
    std::span<const uint8_t> in_;
    size_t readPos_ = 0;
};

}  // namespace mfc
