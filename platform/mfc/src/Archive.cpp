/*
 * Stores values and objects as little-endian bytes in a caller's vector, and loads them back from
 * a span. The stream operators go through two templates that end in Write or Read, where the
 * archive's direction and the bytes left are checked. WriteObject puts a tag of schema, name
 * length and name before the object's own data; ReadObject checks that tag against the class
 * registry before it creates anything. Failures are thrown as CArchiveException.
 */
#include "mfc/Archive.h"

#include <bit>
#include <cstring>
#include <string>

namespace mfc {

namespace {

// Longest class name a class tag may carry; a longer one is a damaged archive.
constexpr uint32_t kMaxClassName = 255;

template <typename T>
void putLittleEndian(CArchive& ar, T value) {
    uint8_t bytes[sizeof(T)];
    // Shifting the bits, not copying memory, keeps the format independent of the machine's byte
    // order: 0x01020304 is stored as 04 03 02 01.
    auto bits = std::bit_cast<std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>>(value);
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    ar.Write(bytes, sizeof bytes);
}

template <typename T>
T getLittleEndian(CArchive& ar) {
    using Bits = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
    uint8_t bytes[sizeof(T)];
    ar.Read(bytes, sizeof bytes);
    Bits bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<Bits>(bytes[i]) << (8 * i);
    return std::bit_cast<T>(bits);
}

}  // namespace

void AfxThrowArchiveException(int cause) { throw CArchiveException(cause); }

// Stored bytes are appended to whatever the buffer already holds; the buffer must outlive the
// archive.
CArchive::CArchive(std::vector<uint8_t>& buffer) : mode_(store), out_(&buffer) {}

// Only a view is kept, so the bytes must stay in place until loading is done.
CArchive::CArchive(std::span<const uint8_t> bytes) : mode_(load), in_(bytes) {}

size_t CArchive::GetBytesLeft() const { return IsLoading() ? in_.size() - readPos_ : 0; }

void CArchive::Write(const void* data, size_t size) {
    if (!IsStoring()) AfxThrowArchiveException(CArchiveException::readOnly);
    const auto* p = static_cast<const uint8_t*>(data);
    out_->insert(out_->end(), p, p + size);
}

void CArchive::Read(void* data, size_t size) {
    if (!IsLoading()) AfxThrowArchiveException(CArchiveException::writeOnly);
    // Checked before the copy, so a failed read leaves the position where it was.
    if (size > GetBytesLeft()) AfxThrowArchiveException(CArchiveException::endOfFile);
    if (size > 0) std::memcpy(data, in_.data() + readPos_, size);
    readPos_ += size;
}

CArchive& CArchive::operator<<(uint32_t v) { putLittleEndian(*this, v); return *this; }
CArchive& CArchive::operator<<(int32_t v) { putLittleEndian(*this, v); return *this; }
CArchive& CArchive::operator<<(double v) { putLittleEndian(*this, v); return *this; }
CArchive& CArchive::operator>>(uint32_t& v) { v = getLittleEndian<uint32_t>(*this); return *this; }
CArchive& CArchive::operator>>(int32_t& v) { v = getLittleEndian<int32_t>(*this); return *this; }
CArchive& CArchive::operator>>(double& v) { v = getLittleEndian<double>(*this); return *this; }

void CArchive::WriteObject(CObject& object) {
    const CRuntimeClass* cls = object.GetRuntimeClass();
    const uint32_t length = static_cast<uint32_t>(std::strlen(cls->m_lpszClassName));
    *this << cls->m_wSchema << length;
    // The name goes out without a terminator; the length before it tells the reader where the
    // object's data begins.
    Write(cls->m_lpszClassName, length);
    object.Serialize(*this);
}

std::unique_ptr<CObject> CArchive::ReadObject(const CRuntimeClass* expected) {
    uint32_t schema = 0;
    uint32_t length = 0;
    *this >> schema >> length;
    // The length comes from the archive, so it is limited before a string of that size is
    // allocated.
    if (length > kMaxClassName) AfxThrowArchiveException(CArchiveException::badClass);
    std::string name(length, '\0');
    Read(name.data(), length);
    const CRuntimeClass* cls = CRuntimeClass::FromName(name);
    // The match is exact: a class derived from the expected one is refused too.
    if (cls == nullptr || (expected != nullptr && cls != expected))
        AfxThrowArchiveException(CArchiveException::badClass);
    if (cls->m_wSchema != schema) AfxThrowArchiveException(CArchiveException::badSchema);
    std::unique_ptr<CObject> object(cls->CreateObject());
    if (!object) AfxThrowArchiveException(CArchiveException::badClass);
    // The unique_ptr already owns the object, so it is freed when Serialize throws.
    object->Serialize(*this);
    return object;
}

}  // namespace mfc
