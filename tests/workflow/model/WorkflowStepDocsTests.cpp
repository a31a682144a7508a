/*
 * Compares the catalogue of step help with the full list of step kinds. The first test counts how
 * often each kind is listed, the second looks up every kind's entry and adds up totals, and the
 * third pins a few exact texts. Totals and texts are literals here, so an intended change to the
 * catalogue has to be repeated in these tests.
 */
#include "workflow/model/WorkflowStepDocs.h"

#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QString>

using namespace ostrel;

// The catalogue is keyed by kind: a kind written twice or left out is caught here, not shown as
// another kind's help.
TEST(WorkflowStepDocs, EveryKindHasExactlyOneEntry) {
    const QList<WorkflowStepKind> documented = WorkflowStepDocs::documentedKinds();
    // Collecting the raw names, not just a count, makes a failure print which kinds are concerned.
    QStringList missing, repeated;
    for (WorkflowStepKind kind : allCases<WorkflowStepKind>()) {
        const auto n = documented.count(kind);
        if (n == 0) missing << toRaw(kind);
        if (n > 1) repeated << toRaw(kind);
    }
    EXPECT_EQ(missing, QStringList());
    EXPECT_EQ(repeated, QStringList());
    // With nothing missing and nothing repeated, equal sizes also rule out a listed value that
    // allCases does not know.
    EXPECT_EQ(documented.size(), qsizetype(allCases<WorkflowStepKind>().size()));
}

TEST(WorkflowStepDocs, EveryKindHasAnEntryAndTheCatalogueHasItsCounts) {
    int summaries = 0, attributes = 0, examples = 0, threeExamples = 0;
    QSet<WorkflowStepKind> withoutAttributes;
    for (WorkflowStepKind kind : allCases<WorkflowStepKind>()) {
        const auto& d = WorkflowStepDocs::docs(kind);
        EXPECT_FALSE(d.summary.isEmpty()) << qPrintable(toRaw(kind));
        EXPECT_GE(d.examples.size(), 1) << qPrintable(toRaw(kind));
        summaries += d.summary.isEmpty() ? 0 : 1;
        attributes += static_cast<int>(d.attributes.size());
        examples += static_cast<int>(d.examples.size());
        if (d.examples.size() == 3) ++threeExamples;
        if (d.attributes.isEmpty()) withoutAttributes.insert(kind);

        // New sets for each kind: an id must be unique within one entry but may return in another.
        // A duplicate collapses in the set, which then is smaller than the list.
        QSet<QString> names, titles;
        for (const auto& a : d.attributes) {
            EXPECT_FALSE(a.detail.isEmpty());
            names.insert(a.id());
        }
        for (const auto& e : d.examples) {
            EXPECT_FALSE(e.body.isEmpty());
            titles.insert(e.id());
        }
        EXPECT_EQ(names.size(), d.attributes.size()) << qPrintable(toRaw(kind));
        EXPECT_EQ(titles.size(), d.examples.size()) << qPrintable(toRaw(kind));
    }
    // 54 is the number of kinds, so each has a summary.
    EXPECT_EQ(summaries, 54);
    EXPECT_EQ(attributes, 122);
    EXPECT_EQ(examples, 80);
    EXPECT_EQ(threeExamples, 1);
    using K = WorkflowStepKind;
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_EQ(withoutAttributes, (QSet<K>{K::start, K::end, K::stopScan, K::discoverServices, K::discoverCharacteristics,
                                          K::parallel, K::join, K::tryCatch, K::endless}));
}

TEST(WorkflowStepDocs, EntriesHoldTheirExactTexts) {
    const auto& timer = WorkflowStepDocs::docs(WorkflowStepKind::triggerTimer);
    // The sizes are asserted first because the lines below index up to attributes[3] and
    // examples[2].
    ASSERT_EQ(timer.attributes.size(), 4);
    ASSERT_EQ(timer.examples.size(), 3);
    EXPECT_EQ(timer.attributes[3].name, QStringLiteral("Name"));
    EXPECT_EQ(timer.examples[2].title, QStringLiteral("Scheduled run"));

    const auto& connect = WorkflowStepDocs::docs(WorkflowStepKind::connect);
    EXPECT_EQ(connect.summary, QStringLiteral("Connects to a peripheral by MAC. Resolves on \"connected\" \u2014 i.e. "
                                              "BlueZ reported the connection and the link is up."));

    const auto& sw = WorkflowStepDocs::docs(WorkflowStepKind::switchCase);
    EXPECT_EQ(sw.examples[1].body, QStringLiteral("Set Variable (name=devType, src=isConnected) \u2192 Switch "
                                                  "(source=variable, var=devType, cases:\n  true\n  false)"));

    const auto& http = WorkflowStepDocs::docs(WorkflowStepKind::httpRequest);
    const QString& ship = http.examples[0].body;
    EXPECT_TRUE(ship.startsWith(QStringLiteral("Read Char (store as=temp) \u2192 HTTP Request (POST https://")));
    EXPECT_TRUE(ship.endsWith(QStringLiteral("/ingest, body=`{\"temp\":${temp}}`).")));

    // Compares addresses, not contents: two lookups must give the same stored entry, not a new
    // copy each time.
    EXPECT_EQ(&WorkflowStepDocs::docs(WorkflowStepKind::gps), &WorkflowStepDocs::docs(WorkflowStepKind::gps));
    EXPECT_EQ(WorkflowStepDocs::docs(WorkflowStepKind::gps).attributes.last().name, QStringLiteral("Decimals"));
}
