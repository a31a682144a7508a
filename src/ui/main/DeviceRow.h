#pragma once

// One entry of the scanner's device list: kind tile, name with kind badge, address, the session's
// badge and the signal part. The row only displays; the list around it handles clicks and passes
// the favourite action in. Rows are reused for other devices as the list scrolls, so everything
// shown is set through `setContent` and redrawn from the device on each change.

#include "ble/Device.h"
#include "state/DeviceSession.h"

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace ostrel {

class ElidedLabel;
class BusyIndicator;
class FavoriteCornerBanner;
class KindTile;
class PillBadge;
class RssiBars;
class SymbolView;

class DeviceRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 70;

    explicit DeviceRow(QWidget* parent = nullptr);

    void setContent(const DevicePtr& device, const std::optional<SessionStatus>& session, bool isSelected,
                    bool isFavorite);
    void setOnToggleFavorite(std::function<void()> action) { m_onToggleFavorite = std::move(action); }
    void setOnClick(std::function<void()> action) { m_onClick = std::move(action); }
    // Redraws from the device's current name, services and signal samples.
    void refresh();

    const DevicePtr& device() const { return m_device; }
    bool isSelected() const { return m_selected; }
    bool isFavorite() const { return m_favorite; }
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered);

    // What the row shows, for tests and accessibility.
    QString nameText() const;
    QString addressText() const;
    QString kindLabel() const;
    QColor kindColor() const;
    QString kindSymbol() const;
    // Empty when no badge; "Connecting…" for a connecting session.
    QString sessionText() const;
    // What the row shows of a session: its badge's text, or "Connecting…".
    static QString sessionText(const SessionStatus& session);
    QColor sessionColor() const;
    // Empty when no sample.
    QString signalText() const;
    QColor signalTextColor() const;
    bool showsSignalBars() const;
    bool showsBroadcastOnlyMark() const;
    static QString broadcastOnlyHelp();
    FavoriteCornerBanner* banner() const { return m_banner; }
    QColor fillColor() const;
    QColor outlineColor() const;
    qreal outlineWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateBanner();
    void updateSession();

    DevicePtr m_device;
    std::optional<SessionStatus> m_session;
    bool m_selected = false;
    bool m_favorite = false;
    bool m_hovered = false;
    // What the parts show now, and what they were worked out from.
    struct Shown {
        bool kindKnown = false;
        QString name;
        QStringList services;
        QString mac;
        int width = -1;
        bool signalKnown = false;
        std::optional<int> rssi;
        bool connectable = false;
        QColor signalColor;
    } m_shown;
    std::function<void()> m_onToggleFavorite;
    std::function<void()> m_onClick;

    KindTile* m_tile;
    ElidedLabel* m_name;
    PillBadge* m_kindBadge;
    QLabel* m_address;
    PillBadge* m_sessionBadge;
    QWidget* m_connecting;
    QWidget* m_signalLine;
    SymbolView* m_broadcastOnly;
    RssiBars* m_bars;
    QLabel* m_signalValue;
    QLabel* m_dbm;
    SymbolView* m_broadcastOnlyAlone;
    FavoriteCornerBanner* m_banner;
};

} // namespace ostrel
