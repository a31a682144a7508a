#pragma once

// The body of the Keyboard Shortcuts card: a read-only reference of the workflow editor's keys,
// each row the action and its keys in a pale cyan chip. The table is text, the keys written as
// this desktop prints them (Ctrl+Shift+Z, Backspace), read from the workflow editor's own key
// table.

#include <QList>
#include <QString>
#include <QUuid>
#include <QWidget>

namespace ostrel {

class ShortcutsList : public QWidget {
    Q_OBJECT
public:
    struct Shortcut {
        QUuid id;
        QString keys;
        QString action;
    };

    // The ten rows in display order, each with a fresh identifier.
    static QList<Shortcut> fixedTable();

    explicit ShortcutsList(QList<Shortcut> shortcuts, QWidget* parent = nullptr);
    const QList<Shortcut>& shortcuts() const { return m_shortcuts; }

private:
    QList<Shortcut> m_shortcuts;
};

// The keys of one row: monospaced semibold cyan text on a pale cyan rounded rectangle.
class ShortcutKeysChip : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutKeysChip(const QString& keys, QWidget* parent = nullptr);
    QString keys() const { return m_keys; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_keys;
};

} // namespace ostrel
