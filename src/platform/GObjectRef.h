#pragma once

#include <utility>

#include <glib-object.h>

namespace platform {

// A move-only owner of one GObject reference. `adopt` takes over a reference the caller
// already owns (a "transfer full" result); `retain` adds one, sinking a floating reference.
template <typename T> class GRef {
public:
    GRef() = default;
    static GRef adopt(T* object) { return GRef(object); }
    static GRef retain(T* object) {
        if (object)
            g_object_ref_sink(G_OBJECT(object));
        return GRef(object);
    }
    GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GRef& operator=(GRef&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    ~GRef() { reset(); }

    void reset() {
        if (object_)
            g_object_unref(std::exchange(object_, nullptr));
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    explicit GRef(T* object) : object_(object) {}
    T* object_ = nullptr;
};

// Disconnects one signal handler when it goes away, unless the instance is already gone.
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong handler) : handler_(handler) {
        g_weak_ref_init(&instance_, instance);
    }
    SignalConnection(SignalConnection&& other) noexcept : handler_(std::exchange(other.handler_, 0)) {
        g_weak_ref_init(&instance_, nullptr);
        gpointer object = g_weak_ref_get(&other.instance_);
        g_weak_ref_set(&instance_, object);
        g_weak_ref_set(&other.instance_, nullptr);
        if (object)
            g_object_unref(object);
    }
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            handler_ = std::exchange(other.handler_, 0);
            gpointer object = g_weak_ref_get(&other.instance_);
            g_weak_ref_set(&instance_, object);
            g_weak_ref_set(&other.instance_, nullptr);
            if (object)
                g_object_unref(object);
        }
        return *this;
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() {
        disconnect();
        g_weak_ref_clear(&instance_);
    }

    void disconnect() {
        if (!handler_)
            return;
        gpointer object = g_weak_ref_get(&instance_);
        if (object) {
            if (g_signal_handler_is_connected(object, handler_))
                g_signal_handler_disconnect(object, handler_);
            g_object_unref(object);
        }
        handler_ = 0;
        g_weak_ref_set(&instance_, nullptr);
    }

private:
    GWeakRef instance_ = {};
    gulong handler_ = 0;
};

} // namespace platform
