#pragma once

// The test-only ways into state owners whose relays only they write: each puts an owner in a
// state the tests' real parts cannot bring about (a sign-in the application never performs, a
// status a position source on this machine cannot report, a sync pass the engine does not run).
// One definition each, here, for every test program that uses them.

#include "workflow/executor/LocationService.h"
#include "workspace/CloudSyncStatus.h"
#include "workspace/GoogleAuthStore.h"
#include "workspace/WorkspaceCloudSync.h"

#include <optional>

namespace ostrel {

struct LocationService::TestSeam {
    static void publishStatus(LocationService& service, LocationAuthorizationStatus status) {
        service.authorizationStatus.accept(status);
    }
};

struct GoogleAuthStore::TestSeam {
    static void setCurrentUser(GoogleAuthStore& auth, std::optional<SignedInUser> user) {
        auth.currentUser.accept(std::move(user));
    }
};

struct WorkspaceCloudSync::TestSeam {
    static void publishStatus(WorkspaceCloudSync& sync, CloudSyncStatus status) { sync.status.accept(std::move(status)); }
};

} // namespace ostrel
