#pragma once

// The scanner's filter card: name, address and service UUID texts, the minimum signal strength
// and the two switches. Every change goes straight to `AppBloc::setFilters`, which decides whether
// the scan restarts.

#include "ble/Device.h"
#include "state/AppBloc.h"
#include "state/AppFilters.h"
#include "state/RxObservedValue.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace ostrel {

class BrandCheckbox;
class BrandChipButton;
class BrandSlider;
class BrandTextField;

// The scanner list's filter. A service UUID that is not (yet) a UUID matches no device: the list
// stays empty rather than showing devices of a scan it cannot restrict. The search text (the
// filters' name text) matches a device's name or its address, ignoring letter case.
QList<DevicePtr> applyFilters(const QList<DevicePtr>& devices, const AppFilters& filters);

class RssiFilterRow : public QWidget {
    Q_OBJECT
public:
    RssiFilterRow(std::function<void(int)> onCommit, std::function<void()> onClear, QWidget* parent = nullptr);
    void setMinRssi(std::optional<int> minRssi);
    std::optional<double> draft() const { return m_draft; }
    QString valueText() const;
    BrandSlider* slider() const { return m_slider; }
    BrandChipButton* clearChip() const { return m_clear; }
    QColor fillColor() const;

private:
    void redraw();
    double shownValue() const;

    std::optional<int> m_minRssi;
    std::optional<double> m_draft;
    std::function<void(int)> m_onCommit;
    std::function<void()> m_onClear;
    QLabel* m_value;
    BrandSlider* m_slider;
    BrandChipButton* m_clear;
};

class FilterPanel : public QWidget {
    Q_OBJECT
public:
    FilterPanel(RxObservedValue<AppFilters>& filtersObs, AppBloc& appBloc, QWidget* parent = nullptr);

    BrandChipButton* resetChip() const { return m_reset; }
    BrandTextField* nameField() const { return m_name; }
    BrandTextField* addressField() const { return m_address; }
    BrandTextField* serviceField() const { return m_service; }
    // Empty while the service UUID filter can restrict a scan.
    QString serviceProblemText() const;
    RssiFilterRow* rssiRow() const { return m_rssi; }
    BrandCheckbox* onlyNamedSwitch() const { return m_onlyNamed; }
    BrandCheckbox* onlyConnectableSwitch() const { return m_onlyConnectable; }

    void reset();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void redraw();
    // Reads the current filters, changes one field, hands the whole value to the bloc.
    void edit(const std::function<void(AppFilters&)>& change);

    RxObservedValue<AppFilters>& m_filtersObs;
    AppBloc& m_appBloc;
    BrandChipButton* m_reset;
    BrandTextField* m_name;
    BrandTextField* m_address;
    BrandTextField* m_service;
    QLabel* m_serviceProblem;
    RssiFilterRow* m_rssi;
    BrandCheckbox* m_onlyNamed;
    BrandCheckbox* m_onlyConnectable;
};

} // namespace ostrel
