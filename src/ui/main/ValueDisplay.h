#pragma once

// The last value of a characteristic decoded in a format the user picks, with a byte-order switch
// for the multi-byte number formats, the raw bytes beside every format but Hex, and a copy button
// for each text. The chosen format and byte order stay while a new value arrives.

#include "ble/BLEValueFormat.h"

#include <QByteArray>
#include <QWidget>

class QComboBox;
class QLabel;

namespace ostrel {

class BrandSegmentedControl;
class CopyButton;

class ValueDisplay : public QWidget {
    Q_OBJECT
public:
    explicit ValueDisplay(const QByteArray& value, QWidget* parent = nullptr);

    void setValue(const QByteArray& value);
    void setFormat(BLEValueFormat format);
    void setEndian(BLEEndian endian);

    QByteArray value() const { return m_value; }
    BLEValueFormat format() const { return m_format; }
    BLEEndian endian() const { return m_endian; }
    QString decodedText() const;
    // Empty while the hex row is hidden.
    QString hexRowText() const;
    bool showsEndianSwitch() const;
    QComboBox* formatPicker() const { return m_picker; }
    BrandSegmentedControl* endianSwitch() const { return m_endianSwitch; }
    CopyButton* decodedCopyButton() const { return m_decodedCopy; }
    CopyButton* hexCopyButton() const { return m_hexCopy; }

signals:
    // The user picked a format or a byte order.
    void lookChosen();

private:
    void redraw();

    QByteArray m_value;
    BLEValueFormat m_format = BLEValueFormat::hex;
    BLEEndian m_endian = BLEEndian::little;
    QComboBox* m_picker;
    BrandSegmentedControl* m_endianSwitch;
    QLabel* m_decoded;
    CopyButton* m_decodedCopy;
    QWidget* m_hexRow;
    QLabel* m_hex;
    CopyButton* m_hexCopy;
};

} // namespace ostrel
