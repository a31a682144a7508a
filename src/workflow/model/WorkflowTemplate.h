#pragma once

// The built-in starter workflows. The workspace window shows the catalogue as cards; choosing
// one builds its document, gives it fresh identities with `instantiate` and opens the copy as a
// new, unsaved workflow. Templates are compiled in: nothing about them is stored or loaded.

#include "workflow/model/WorkflowDocument.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace ostrel {

struct WorkflowTemplate {
    QString id; // "template." + a slug; the template's identity
    QString name;
    QString summary;
    QString icon; // a symbol name
    QStringList tags;
    // A new document with new node and edge identities on every call.
    std::function<WorkflowDocument()> buildDocument;

    // The eleven templates, in catalogue order.
    static const QList<WorkflowTemplate>& all();

    // A copy of `document` with new node, edge and group identities. Edges whose ends are not
    // nodes of the document are dropped, as are groups left with fewer than two members;
    // remaining groups lose their labels.
    static WorkflowDocument instantiate(const WorkflowDocument& document);
};

} // namespace ostrel
