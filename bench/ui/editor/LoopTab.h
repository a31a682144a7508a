#pragma once

// A workspace tab whose workflow loops through instant steps (Start -> Counter -> Repeat) for a
// given number of node visits, and the services an editor frame over it is given.

#include "LoopDocument.h"

#include "ui/editor/WorkflowViewModel.h"
#include "workspace/WorkflowWorkspace.h"

#include <QTemporaryDir>

namespace ostrel::bench {

struct LoopTab {
    explicit LoopTab(qint64 visits) {
        WorkflowWorkspace::Services services;
        services.workspaceFolder = folder.path();
        workspace = WorkflowWorkspace::create(services);
        tab = workspace->newTab();
        tab->bloc->load(loopDocumentOfVisits(visits));
    }

    WorkflowViewServices frameServices() const {
        WorkflowViewServices services;
        services.bloc = tab->bloc;
        services.executor = tab->executor;
        services.workspace = workspace;
        return services;
    }

    QTemporaryDir folder;
    WorkflowWorkspacePtr workspace;
    WorkflowEditorTabPtr tab;
};

} // namespace ostrel::bench
