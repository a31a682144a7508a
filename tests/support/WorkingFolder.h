#pragma once

// For the length of a test, the process works in a fresh folder of its own: a path that Qt takes
// for one of its resources (":x") but the system for a relative one lands here, where the test
// can see it.

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ostrel::test {

class WorkingFolder {
public:
    WorkingFolder() : m_saved(QDir::currentPath()) {
        EXPECT_TRUE(m_folder.isValid());
        EXPECT_TRUE(QDir::setCurrent(m_folder.path()));
    }
    ~WorkingFolder() { QDir::setCurrent(m_saved); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    QString path() const { return m_folder.path(); }
    // A path inside it, joined as text (QDir::filePath would take ":x" for a resource path).
    QString file(const QString& name) const { return m_folder.path() + QLatin1Char('/') + name; }
    // Everything in it, hidden items included.
    QStringList entries() const {
        return QDir(m_folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                               QDir::Name);
    }

private:
    QTemporaryDir m_folder;
    QString m_saved;
};

} // namespace ostrel::test
