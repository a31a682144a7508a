/*
 * Builds the dialog that lists sync conflicts and turns clicks on its buttons into callbacks.
 * setConflicts() replaces the whole list with one row per conflict, or with a "nothing to resolve"
 * notice when there are none. A row knows only its own conflict and passes on the chosen
 * resolution; the sheet adds the conflict to it and calls the resolve callback. The list does not
 * change by itself after a choice: the owner has to call setConflicts() again. The header button,
 * the footer button and Escape all close the sheet through reject(), which tells the owner first.
 */
#include "ui/workspace/ConflictsResolutionSheet.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/ClearScrollArea.h"
#include "ui/kit/PillButton.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/ScreenWidgets.h"
#include "ui/workspace/WorkspaceTexts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// Names and dates come from the sync state: never markup.
QLabel* sheetLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    QLabel* label = makeLabel(text, font, color, parent);
    // Without this QLabel guesses the format, so a file name holding something like "<b>" could be
    // shown as rich text instead of as its own characters.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The header's warning badge.
class WarningBadge final : public QWidget {
public:
    explicit WarningBadge(QWidget* parent) : QWidget(parent) { setFixedSize(30, 30); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, withOpacity(brandWarning(), 0.18));
        const qreal side = SymbolImage::sideFor(14);
        SymbolImage::paint(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                           QStringLiteral("exclamationmark.triangle.fill"), brandWarning(), QFont::DemiBold);
    }
};

// The header's round close button.
class SheetCloseButton final : public QAbstractButton {
public:
    explicit SheetCloseButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
        // Escape acts as a click on this button, so it takes the same way out as the mouse does,
        // through the sheet's reject().
        setShortcut(QKeySequence(Qt::Key_Escape));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(brandBackground().resolve(palette()), 0.6));
        painter.drawEllipse(QRectF(rect()));
        const qreal side = SymbolImage::sideFor(11);
        SymbolImage::paint(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                           QStringLiteral("xmark"), brandMuted(), QFont::DemiBold);
    }
};

// Returns the box for the caller's layout and hands the date label back through `date`, so that
// the row can keep a pointer to it. Both widgets belong to the Qt parent chain, and the caller
// deletes neither.
QWidget* dateBox(const QString& symbol, const QString& title, QLabel*& date, const QDateTime& when, QWidget* parent) {
    auto* box = new ShapeBackground(parent);
    // The colour is worked out from the widget passed in rather than fixed here, so it can follow
    // that widget's palette.
    box->setShape(8, [](const QWidget& w) { return withOpacity(brandBackground().resolve(w.palette()), 0.4); });
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(4);
    auto* head = new QHBoxLayout;
    head->setSpacing(5);
    head->addWidget(new SymbolView(symbol, 11, QFont::DemiBold, brandCyan(), box));
    QFont titleFont = systemFont(11, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    head->addWidget(sheetLabel(title.toUpper(), titleFont, brandMuted(), box));
    head->addStretch(1);
    column->addLayout(head);
    date = sheetLabel(workspaceTexts::conflictDateText(when), systemFont(11, QFont::Normal, SystemFontDesign::monospaced),
                      QColor(), box);
    column->addWidget(date);
    return box;
}

} // namespace

ConflictsResolutionRow::ConflictsResolutionRow(SyncConflict conflict, std::function<void(ConflictResolution)> onResolve,
                                               QWidget* parent)
    : QWidget(parent), m_conflict(std::move(conflict)) {
    // The row keeps its own copy of the conflict, so it does not depend on the list it was built
    // from. An empty `onResolve` is allowed: the buttons then do nothing.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    nameRow->addWidget(new SymbolView(QStringLiteral("doc.fill"), 12, QFont::Normal, brandCyan(), this));
    m_name = sheetLabel(workspaceTexts::conflictDisplayName(m_conflict.localName), systemFont(13, QFont::DemiBold),
                        QColor(), this);
    // With an Ignored width the text's length has no say in the layout. A long name therefore
    // cannot widen the row, and the shortened text set in resizeEvent() does not lead to another
    // resize.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    nameRow->addWidget(m_name, 1);
    column->addLayout(nameRow);

    auto* dates = new QHBoxLayout;
    dates->setSpacing(12);
    dates->addWidget(dateBox(QStringLiteral("laptopcomputer"), QStringLiteral("This Computer"), m_localDate,
                             m_conflict.localModifiedAt, this),
                     1);
    dates->addWidget(dateBox(QStringLiteral("icloud.fill"), QStringLiteral("Google Drive"), m_remoteDate,
                             m_conflict.remoteModifiedAt, this),
                     1);
    column->addLayout(dates);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    const struct {
        const char* title;
        const char* symbol;
        QColor tint;
        ConflictResolution resolution;
    } choices[] = {
        {"Keep This Computer", "laptopcomputer", brandCyan(), ConflictResolution::keepLocal},
        {"Keep Drive", "icloud.fill", brandGreen(), ConflictResolution::keepRemote},
        {"Keep Both", "doc.on.doc", brandMuted(), ConflictResolution::keepBoth},
    };
    for (const auto& choice : choices) {
        auto* button = new PillButton(QString::fromLatin1(choice.symbol), QString::fromUtf8(choice.title),
                                      TintedPillButtonStyle{choice.tint, BrandButtonSize::small}, this);
        // Copied out of the table because `choices` is local to this constructor, while the click
        // handler lives as long as the row.
        const ConflictResolution resolution = choice.resolution;
        connect(button, &QAbstractButton::clicked, this, [onResolve, resolution] {
            if (onResolve) onResolve(resolution);
        });
        buttons->addWidget(button);
        // Kept in the order of the table, which is the order that buttons() promises its callers.
        m_buttons << button;
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
}

void ConflictsResolutionRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // One line, shortened in the middle.
    const QString name = workspaceTexts::conflictDisplayName(m_conflict.localName);
    // Shortening starts from the full name each time, not from the label's present text; otherwise
    // letters lost in a narrow row would not come back in a wider one. The floor of 10 keeps the
    // width usable while the label has next to none.
    m_name->setText(m_name->fontMetrics().elidedText(name, Qt::ElideMiddle, std::max(10, m_name->width())));
}

void ConflictsResolutionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Inset by 0.25, half the 0.5 line, so that the stroke lies wholly inside the widget and is
    // not cut at its edges.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 10, 10);
    painter.fillPath(shape, textBackgroundColor(*this));
    painter.strokePath(shape, QPen(withOpacity(brandBorder(), 0.3), 0.5));
}

ConflictsResolutionSheet::ConflictsResolutionSheet(std::function<void(const SyncConflict&, ConflictResolution)> onResolve,
                                                   std::function<void()> onClose, QWidget* parent)
    : QDialog(parent), m_onResolve(std::move(onResolve)), m_onClose(std::move(onClose)) {
    setWindowTitle(QStringLiteral("Resolve Sync Conflicts"));
    setFixedSize(560, 540);
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The automatic background fill uses the Window role, so giving that role the Base colour
    // paints the whole sheet in it.
    pal.setColor(QPalette::Window, palette().color(QPalette::Base));
    setPalette(pal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 14, 18, 14);
    header->setSpacing(12);
    header->addWidget(new WarningBadge(this));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(sheetLabel(QStringLiteral("Resolve Sync Conflicts"), systemFont(14, QFont::DemiBold), QColor(), this));
    m_count = sheetLabel(QString(), systemFont(11), brandMuted(), this);
    m_count->setWordWrap(true);
    titles->addWidget(m_count);
    header->addLayout(titles, 1);
    auto* close = new SheetCloseButton(this);
    connect(close, &QAbstractButton::clicked, this, &ConflictsResolutionSheet::reject);
    m_closeButton = close;
    header->addWidget(close);
    column->addLayout(header);

    column->addWidget(makeDivider(Qt::Horizontal, this));

    QScrollArea* scroll = makeVerticalScrollArea(this);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* listHost = new QWidget;
    m_list = new QVBoxLayout(listHost);
    m_list->setContentsMargins(20, 20, 20, 20);
    m_list->setSpacing(12);
    // The stretch stays last because rows are inserted in front of it: three rows take places 0 to
    // 2 and the stretch follows, taking up the spare height so that the rows stay at the top.
    m_list->addStretch(1);
    scroll->setWidget(listHost);
    column->addWidget(scroll, 1);
    column->addWidget(makeDivider(Qt::Horizontal, this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(18, 14, 18, 14);
    footer->addStretch(1);
    auto* footerClose =
        new PillButton(QStringLiteral("Close"), TintedPillButtonStyle{brandMuted(), BrandButtonSize::regular}, this);
    connect(footerClose, &QAbstractButton::clicked, this, &ConflictsResolutionSheet::reject);
    m_footerClose = footerClose;
    footer->addWidget(footerClose);
    column->addLayout(footer);

    // Shows the empty state from the start, so the count and the list agree before the owner
    // supplies any conflicts.
    setConflicts({});
}

// Rebuilds everything from `conflicts`, in the given order; no row is reused. Afterwards either
// m_rows has entries and m_empty is null, or m_rows is empty and m_empty is set.
void ConflictsResolutionSheet::setConflicts(const QList<SyncConflict>& conflicts) {
    m_count->setText(workspaceTexts::conflictCountSentence(conflicts.size()));
    // This call can come from inside a row's own button click, when the owner refreshes the list
    // in its resolve callback. Deleting the row at once would destroy the button while it is still
    // emitting, so the row is hidden now and deleted from the event loop. Until then it stays in
    // the layout, where a hidden widget takes no room.
    for (auto* row : m_rows) {
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    if (m_empty) {
        m_empty->hide();
        m_empty->deleteLater();
        m_empty = nullptr;
    }
    QWidget* host = m_list->parentWidget();
    if (conflicts.isEmpty()) {
        m_empty = new QWidget(host);
        auto* empty = new QVBoxLayout(m_empty);
        empty->setContentsMargins(0, 60, 0, 0);
        empty->setSpacing(8);
        empty->addWidget(new SymbolView(QStringLiteral("checkmark.circle.fill"), 28, QFont::Normal, brandGreen(), m_empty), 0,
                         Qt::AlignHCenter);
        empty->addWidget(sheetLabel(QStringLiteral("Nothing to resolve"), systemFont(13, QFont::DemiBold), QColor(), m_empty),
                         0, Qt::AlignHCenter);
        empty->addWidget(sheetLabel(QStringLiteral("All conflicts have been handled."), systemFont(11), brandMuted(), m_empty),
                         0, Qt::AlignHCenter);
        m_list->insertWidget(0, m_empty);
        return;
    }
    int index = 0;
    for (const SyncConflict& conflict : conflicts) {
        auto* row = new ConflictsResolutionRow(
            conflict,
            [this, conflict](ConflictResolution resolution) {
                // The conflict is captured by value because the caller's list may be gone by the
                // time of the click. The callback is copied before the call, so it stays alive
                // even if the call ends in the sheet being dropped.
                if (auto resolve = m_onResolve) resolve(conflict, resolution);
            },
            host);
        m_list->insertWidget(index++, row);
        m_rows << row;
    }
}

// QDialog also calls this when the user closes a visible dialog from its title bar, so `onClose`
// runs then too. It runs before the dialog is hidden and its result set.
void ConflictsResolutionSheet::reject() {
    if (auto close = m_onClose) close();
    QDialog::reject();
}

} // namespace ostrel
