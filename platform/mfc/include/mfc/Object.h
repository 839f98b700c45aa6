#pragma once
// Serialisable objects: a run-time class per serialisable type, registered by name with its
// schema, so that an archive can create an object from the name it stored.
#include <cstdint>
#include <string_view>

namespace mfc {

class CArchive;
class CObject;

struct CRuntimeClass {
    const char* m_lpszClassName;
    uint32_t m_wSchema;
    CObject* (*m_pfnCreateObject)();  // null for classes that cannot be created by name

    // A new object of this class, or null when the class cannot be created.
    CObject* CreateObject() const;
    // The registered class of that name, or null.
    static const CRuntimeClass* FromName(std::string_view name);
};

class CObject {
public:
    virtual const CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = default;
    virtual void Serialize(CArchive& ar);

    // The class of CObject itself (not creatable, schema 0xFFFF).
    static const CRuntimeClass classCObject;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

// Adds a class to the registry for the lifetime of the process; a static of each serialisable
// class. A second class of the same name keeps the first registration.
class ClassRegistration {
public:
    explicit ClassRegistration(const CRuntimeClass& cls);
};

}  // namespace mfc

// In the class body: the run-time class and the creation function of a serialisable class.
#define DECLARE_SERIAL(class_name)                                     \
public:                                                                \
    static const ::mfc::CRuntimeClass class##class_name;               \
    static ::mfc::CObject* CreateObject();                             \
    const ::mfc::CRuntimeClass* GetRuntimeClass() const override;

// In one source file: defines and registers what DECLARE_SERIAL declared.
#define IMPLEMENT_SERIAL(class_name, schema)                                             \
    const ::mfc::CRuntimeClass class_name::class##class_name{#class_name, (schema),      \
                                                             &class_name::CreateObject}; \
    ::mfc::CObject* class_name::CreateObject() { return new class_name; }                \
    const ::mfc::CRuntimeClass* class_name::GetRuntimeClass() const {                    \
        return &class##class_name;                                                       \
    }                                                                                    \
    static const ::mfc::ClassRegistration register##class_name{class_name::class##class_name};
