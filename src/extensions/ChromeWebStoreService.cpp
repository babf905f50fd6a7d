/*
 * Holds one process-wide store service, made of an endpoint, a TLS database and the digest of the
 * accepted store key, behind one lock. setService replaces it and retains the objects it is given;
 * service and storeKeyDigest read a snapshot of it.
 */
#include <mutex>

#include <gio/gio.h>

#include "extensions/ChromeWebStore.h"
#include "platform/GObjectRef.h"

namespace ChromeWebStore {

namespace {

// The service in use, with references on its objects. Read by the verifying threads,
// hence the lock.
struct ServiceState {
    std::mutex lock;
    platform::GRef<GSocketConnectable> endpoint;
    platform::GRef<GTlsDatabase> tlsDatabase;
    std::string keyDigest{productionStoreKeyDigest};
};

// A function-local static, so the state is built on first use and starts with no endpoint, no
// database and the production key digest.
ServiceState& serviceState() {
    static ServiceState state;
    return state;
}

} // namespace

Service service() {
    ServiceState& state = serviceState();
    std::lock_guard guard(state.lock);
    return {state.endpoint.get(), state.tlsDatabase.get(), state.keyDigest};
}

void setService(const Service& service) {
    ServiceState& state = serviceState();
    std::lock_guard guard(state.lock);
    // A null object in the given service clears the held reference instead of retaining it.
    state.endpoint = service.endpoint ? platform::GRef<GSocketConnectable>::retain(service.endpoint)
                                      : platform::GRef<GSocketConnectable>();
    state.tlsDatabase = service.tlsDatabase ? platform::GRef<GTlsDatabase>::retain(service.tlsDatabase)
                                            : platform::GRef<GTlsDatabase>();
    state.keyDigest = service.keyDigest;
}

std::string storeKeyDigest() {
    return service().keyDigest;
}

} // namespace ChromeWebStore
