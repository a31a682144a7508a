#pragma once

// The strip across the top of a template copy that has no file yet: a yellow warning, two lines
// that say the copy is not kept until saved, and "Save to Workspace", disabled while the document
// has no nodes. The frame shows it and calls `setSaveEnabled`; the button runs `onSave`.

#include <QWidget>

#include <functional>

namespace ostrel {

class PillButton;

class SaveToWorkspaceBanner : public QWidget {
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("Not saved to your workspace yet");
    static inline const QString message =
        QStringLiteral("This is a copy of a template. Changes won't be kept until you save it.");

    explicit SaveToWorkspaceBanner(std::function<void()> onSave, QWidget* parent = nullptr);

    void setSaveEnabled(bool enabled);
    PillButton* saveButton() const { return m_save; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr qreal washOpacity = 0.1;

    PillButton* m_save;
};

} // namespace ostrel
