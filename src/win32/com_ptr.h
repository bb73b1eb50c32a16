#pragma once
// A minimal owning pointer for COM interfaces: one reference, released on drop.
#include <unknwn.h>

#include <utility>

namespace nivora {

template <class T>
class Com {
  public:
    Com() = default;
    // Takes over a reference the caller already owns.
    explicit Com(T* owned) : p_(owned) {}
    Com(const Com& other) : p_(other.p_) {
        if (p_) p_->AddRef();
    }
    Com(Com&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Com& operator=(Com other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Com() { reset(); }

    void reset() {
        if (p_) std::exchange(p_, nullptr)->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out-parameters: releases what is held and hands out the slot.
    T** put() {
        reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }

    // QueryInterface for another interface; empty when the object does not offer it.
    template <class U>
    Com<U> query(REFIID iid) const {
        Com<U> out;
        if (p_) p_->QueryInterface(iid, out.put_void());
        return out;
    }

  private:
    T* p_ = nullptr;
};

}  // namespace nivora
