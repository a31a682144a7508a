/*
 * Holds what is known of one device: fixed address, advertisement data, name, signal samples and
 * services. The setters store the new value first and then pass an empty value to m_changes. An
 * advertisement goes through these same setters.
 */
#include "ble/Device.h"

namespace ostrel {

Device::Device(QString name, QString mac, QList<int> signalStrength, QList<BLEServicePtr> services,
               QStringList advertisedServiceUuids, bool isConnectable, std::optional<QByteArray> manufacturerData)
    : m_mac(std::move(mac)),
      m_advertisedServiceUuids(std::move(advertisedServiceUuids)),
      m_isConnectable(isConnectable),
      m_manufacturerData(std::move(manufacturerData)),
      m_name(std::move(name)),
      m_signalStrength(std::move(signalStrength)),
      m_services(std::move(services)) {}

void Device::setName(QString name) {
    m_name.accept(std::move(name));
    m_changes.accept({});
}

void Device::setSignalStrength(QList<int> samples) {
    m_signalStrength.accept(std::move(samples));
    m_changes.accept({});
}

void Device::setServices(QList<BLEServicePtr> services) {
    m_services.accept(std::move(services));
    m_changes.accept({});
}

void Device::takeAdvertisement(QString name, std::optional<int> sample, QStringList advertisedServiceUuids, bool isConnectable,
                               std::optional<QByteArray> manufacturerData) {
    // These plain fields are set before setName reaches m_changes, so they are already current at
    // that point.
    m_advertisedServiceUuids = std::move(advertisedServiceUuids);
    m_isConnectable = isConnectable;
    m_manufacturerData = std::move(manufacturerData);
    setName(std::move(name));
    // Without a sample the signal list stays untouched.
    if (sample) appendSignalStrength(*sample);
}

void Device::appendSignalStrength(int sample) {
    QList<int> samples = m_signalStrength.value();
    samples.append(sample);
    // Passed as a copy, because samples is still needed for the trim below. Past the limit the
    // list is therefore set twice, first with the extra sample and then trimmed.
    setSignalStrength(samples);
    if (samples.size() > maxSignalSamples) {
        // A fresh list of the newest samples: removing the first element in place would keep its
        // slot, and every later copy would carry the growing gap along.
        setSignalStrength(QList<int>(samples.cend() - maxSignalSamples, samples.cend()));
    }
}

std::optional<int> Device::lastSignalStrength() const {
    const QList<int> samples = m_signalStrength.value();
    // last() needs a non-empty list, so a device without samples gives no value.
    if (samples.isEmpty()) return std::nullopt;
    return samples.last();
}

} // namespace ostrel
