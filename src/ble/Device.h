#pragma once

// A discovered peripheral. Sessions, lists and screens share one instance per address, so it is
// held by `DevicePtr`. Three fields change (`name`, `signalStrength`, `services`); each is a relay
// that views follow, and `changes()` fires after any of them changed. The other fields are fixed
// at construction, except in a stand-in made before the device was seen, which takes them from
// the first advertisement (`takeAdvertisement`). Changed only by its owners, on the main thread.

#include "ble/BLEService.h"
#include "rx/Relay.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace ostrel {

class Device {
public:
    static constexpr int maxSignalSamples = 100;

    // `id` is always `mac`.
    Device(QString name, QString mac, QList<int> signalStrength, QList<BLEServicePtr> services,
           QStringList advertisedServiceUuids, bool isConnectable, std::optional<QByteArray> manufacturerData);
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const QString& id() const { return m_mac; }
    const QString& mac() const { return m_mac; }
    const QStringList& advertisedServiceUuids() const { return m_advertisedServiceUuids; }
    bool isConnectable() const { return m_isConnectable; }
    const std::optional<QByteArray>& manufacturerData() const { return m_manufacturerData; }

    QString name() const { return m_name.value(); }
    QList<int> signalStrength() const { return m_signalStrength.value(); }
    QList<BLEServicePtr> services() const { return m_services.value(); }

    void setName(QString name);
    void setSignalStrength(QList<int> samples);
    void setServices(QList<BLEServicePtr> services);

    // A stand-in made before the device was seen becomes the device as first detected: its name,
    // its signal-strength sample when the detection had one, and what the advertisement says.
    // Discovered services are kept.
    void takeAdvertisement(QString name, std::optional<int> sample, QStringList advertisedServiceUuids, bool isConnectable,
                           std::optional<QByteArray> manufacturerData);

    // Appends one sample (dBm), then drops the oldest when more than 100 are held. Both steps are
    // published.
    void appendSignalStrength(int sample);
    // The newest sample, none when the history is empty.
    std::optional<int> lastSignalStrength() const;

    const rx::BehaviorRelay<QString>& nameRelay() const { return m_name; }
    const rx::BehaviorRelay<QList<int>>& signalStrengthRelay() const { return m_signalStrength; }
    const rx::BehaviorRelay<QList<BLEServicePtr>>& servicesRelay() const { return m_services; }
    // Fires once per published change of any changing field.
    rx::Observable<rx::Unit> changes() const { return m_changes.asObservable(); }

private:
    QString m_mac;
    QStringList m_advertisedServiceUuids;
    bool m_isConnectable;
    std::optional<QByteArray> m_manufacturerData;
    rx::BehaviorRelay<QString> m_name;
    rx::BehaviorRelay<QList<int>> m_signalStrength;
    rx::BehaviorRelay<QList<BLEServicePtr>> m_services;
    rx::PublishRelay<rx::Unit> m_changes;
};

using DevicePtr = std::shared_ptr<Device>;

} // namespace ostrel
