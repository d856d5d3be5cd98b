// The iAP library's intrusive reference count: interlocked; at zero the object deletes itself
// through its virtual destructor. IapRefPtr<T> holds one reference.
#pragma once

#include <utility>

#include "platform/Kernel.h"

class IapRefCounted {
  public:
    IapRefCounted() = default;
    IapRefCounted(const IapRefCounted&) = delete;
    IapRefCounted& operator=(const IapRefCounted&) = delete;
    virtual ~IapRefCounted() = default;

    void AddRef() const { InterlockedIncrement(&m_nRefs); }
    void Release() const {
        if (InterlockedDecrement(&m_nRefs) == 0) delete this;
    }
    LONG RefCount() const { return m_nRefs; }

  private:
    mutable LONG volatile m_nRefs = 0;
};

template <class T> class IapRefPtr {
  public:
    IapRefPtr() = default;
    IapRefPtr(T* p) : m_p(p) { // NOLINT: a raw new object is adopted with its first reference
        if (m_p) m_p->AddRef();
    }
    IapRefPtr(const IapRefPtr& o) : IapRefPtr(o.m_p) {}
    IapRefPtr(IapRefPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    template <class U> IapRefPtr(const IapRefPtr<U>& o) : IapRefPtr(o.Get()) {}
    ~IapRefPtr() { Reset(); }
    IapRefPtr& operator=(IapRefPtr o) noexcept {
        std::swap(m_p, o.m_p);
        return *this;
    }
    void Reset() {
        if (T* p = std::exchange(m_p, nullptr)) p->Release();
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

  private:
    T* m_p = nullptr;
};
