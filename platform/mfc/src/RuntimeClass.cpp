/*
 * Keeps a process-wide table from class name to runtime class descriptor: ClassRegistration fills
 * it, FromName searches it under the same mutex, and CreateObject builds an instance from a
 * descriptor.
 */
#include <map>
#include <mutex>
#include <string>

#include "mfc/Archive.h"

namespace mfc {

namespace {

struct Registry {
    std::mutex mutex;
    // The transparent comparison lets FromName search by string_view without building a string.
    std::map<std::string, const CRuntimeClass*, std::less<>> classes;
};

// Built on first use, so registrations made during static initialisation find it ready.
Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

const CRuntimeClass CObject::classCObject{"CObject", 0xFFFFu, nullptr};

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

void CObject::Serialize(CArchive&) {}

CObject* CRuntimeClass::CreateObject() const {
    // A class without a factory yields null.
    return m_pfnCreateObject != nullptr ? m_pfnCreateObject() : nullptr;
}

const CRuntimeClass* CRuntimeClass::FromName(std::string_view name) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto it = r.classes.find(name);
    return it != r.classes.end() ? it->second : nullptr;
}

ClassRegistration::ClassRegistration(const CRuntimeClass& cls) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    // The first registration of a name wins. Only the address is kept, so the descriptor must
    // outlive the table's use.
    r.classes.emplace(cls.m_lpszClassName, &cls);
}

}  // namespace mfc
