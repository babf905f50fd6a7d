#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace platform {

// The application's notification centre: named notifications posted and delivered on the
// main thread, synchronously, to every observer of that name in the order they began
// observing. The object is the poster, compared by address only.
class NotificationCenter {
public:
    using Handler = std::function<void(const void* object)>;

    struct Observers;

    // Observes while it lives; dropping it stops the delivery at once.
    class Observation {
    public:
        Observation() = default;
        Observation(Observation&& other) noexcept;
        Observation& operator=(Observation&& other) noexcept;
        Observation(const Observation&) = delete;
        Observation& operator=(const Observation&) = delete;
        ~Observation() { cancel(); }
        void cancel();

    private:
        friend class NotificationCenter;
        std::weak_ptr<Observers> observers_;
        unsigned long key_ = 0;
    };

    NotificationCenter();
    static NotificationCenter& defaultCenter();

    [[nodiscard]] Observation observe(const std::string& name, Handler handler);
    void post(const std::string& name, const void* object);

private:
    std::shared_ptr<Observers> observers_;
};

} // namespace platform
