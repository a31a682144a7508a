#pragma once

// A serial line stand-in for Qt's NMEA position source: sentences arrive only when a test feeds
// them, so a test decides when (and whether) a position fix comes. `nmeaFix` writes the sentence
// a receiver sends for one fix.

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ostrel::test {

class NmeaLine : public QIODevice {
public:
    NmeaLine() { open(QIODevice::ReadOnly); }
    void feed(const QByteArray& bytes) {
        m_data += bytes;
        emit readyRead();
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_data.size() + QIODevice::bytesAvailable(); }
    bool canReadLine() const override { return m_data.contains('\n') || QIODevice::canReadLine(); }

protected:
    qint64 readData(char* out, qint64 max) override {
        const qint64 n = std::min<qint64>(max, m_data.size());
        std::memcpy(out, m_data.constData(), static_cast<size_t>(n));
        m_data.remove(0, n);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
};

// A valid RMC sentence (with its checksum) for a fix at the given degrees, each a second after
// the one before: a receiver never repeats a fix's time, and the source ignores one that does.
inline QByteArray nmeaFix(double latitude, double longitude) {
    static int second = 0;
    second = (second + 1) % 3600;
    const QByteArray time = QByteArray::number(12 * 10000 + (second / 60) * 100 + second % 60) + ".00";
    const auto field = [](double degrees, int width) {
        const double a = std::abs(degrees);
        const int whole = int(a);
        const double minutes = (a - whole) * 60.0;
        return QByteArray::number(whole).rightJustified(width, '0') +
               QByteArray::number(minutes, 'f', 4).rightJustified(7, '0');
    };
    const QByteArray body = "GPRMC," + time + ",A," + field(latitude, 2) + (latitude < 0 ? ",S," : ",N,") +
                            field(longitude, 3) + (longitude < 0 ? ",W," : ",E,") + "0.0,0.0,141226,,,A";
    unsigned char sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    return "$" + body + "*" + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
}

} // namespace ostrel::test
