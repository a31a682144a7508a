/*
 * Builds the header, the decoded box and the hex row once, then refills them from the held bytes,
 * format and byte order. Each setter stores its part and calls redraw, which works out the texts
 * afresh, so labels and copy buttons stay in step. The picker and the byte-order switch feed the
 * same setters as outside callers do, but only a choice made in them emits lookChosen.
 */
#include "ui/main/ValueDisplay.h"

#include "ui/kit/BrandPalette.h"
#include "ui/kit/BrandSegmentedControl.h"
#include "ui/kit/StatusViews.h"
#include "ui/main/CopyButton.h"
#include "ui/main/DevicePresentation.h"
#include "ui/main/ScreenWidgets.h"

#include <QBoxLayout>
#include <QComboBox>

namespace ostrel {

ValueDisplay::ValueDisplay(const QByteArray& value, QWidget* parent) : QWidget(parent), m_value(value) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->addWidget(new SectionHeader(QStringLiteral("Last value"), this));
    header->addStretch();
    m_picker = new QComboBox(this);
    m_picker->setFixedWidth(110);
    // Each item carries its format as an integer, so the handlers go by that data and not by the
    // row. Adding the first item moves the current index from -1 to 0, which goes unheard because
    // the signal is connected further down.
    for (BLEValueFormat format : allBLEValueFormats()) m_picker->addItem(displayName(format), int(format));
    header->addWidget(m_picker);
    std::vector<BrandSegmentedControl::Option> orders;
    for (BLEEndian endian : allBLEEndians())
        orders.push_back({int(endian), endian == BLEEndian::little ? QStringLiteral("LE") : QStringLiteral("BE")});
    m_endianSwitch = new BrandSegmentedControl(orders, int(m_endian), BrandButtonSize::small, this);
    m_endianSwitch->setFixedWidth(96);
    header->addWidget(m_endianSwitch);
    column->addLayout(header);

    auto* box = new ShapeBackground(this);
    box->setShape(6, [](const QWidget& w) { return brandSurface().resolve(w.palette()); });
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(8, 8, 8, 8);
    boxRow->setSpacing(6);
    auto* decoded = makeValueLabel(systemFont(12, QFont::Normal, SystemFontDesign::monospaced), QColor(), box);
    // Inside the box's margins, clear of its rounded corners.
    decoded->setSurface(brandSurface());
    m_decoded = decoded;
    m_decoded->setWordWrap(true);
    m_decoded->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_decodedCopy = new CopyButton(QString(), QString(), QStringLiteral("Copy decoded value"), box);
    boxRow->addWidget(new LiveValueSlot(m_decoded, box), 1, Qt::AlignTop);
    boxRow->addWidget(m_decodedCopy, 0, Qt::AlignTop);
    column->addWidget(box);

    m_hexRow = new QWidget(this);
    auto* hexRow = new QHBoxLayout(m_hexRow);
    hexRow->setContentsMargins(8, 0, 8, 0);
    hexRow->setSpacing(6);
    m_hex = makeValueLabel(systemFont(11, QFont::Normal, SystemFontDesign::monospaced), brandMuted(), m_hexRow);
    m_hex->setWordWrap(true);
    m_hexCopy = new CopyButton(QString(), QStringLiteral("Hex value copied"), QStringLiteral("Copy hex value"), m_hexRow);
    hexRow->addWidget(new LiveValueSlot(m_hex, m_hexRow), 1, Qt::AlignTop);
    hexRow->addWidget(m_hexCopy, 0, Qt::AlignTop);
    column->addWidget(m_hexRow);

    connect(m_picker, &QComboBox::currentIndexChanged, this,
            [this](int index) {
                setFormat(BLEValueFormat(m_picker->itemData(index).toInt()));
                emit lookChosen();
            });
    connect(m_endianSwitch, &BrandSegmentedControl::selectionChanged, this, [this](const QVariant& value) {
        // Switching from little to big in code stores big in m_endian first, so the signal from
        // setSelection finds them equal and stops here. On a click m_endian is still little, so
        // the choice goes through and is announced once.
        if (BLEEndian(value.toInt()) == m_endian) return; // set from here, not chosen
        setEndian(BLEEndian(value.toInt()));
        emit lookChosen();
    });
    redraw();
}

void ValueDisplay::setValue(const QByteArray& value) {
    m_value = value;
    redraw();
}

// A format the picker doesn't list gives index -1, which leaves it with no selection though the
// value is still decoded in that format.
void ValueDisplay::setFormat(BLEValueFormat format) {
    m_format = format;
    const int index = m_picker->findData(int(format));
    if (m_picker->currentIndex() != index) {
        // Without the block, a format set from code would come back through the picker's handler
        // and emit lookChosen as if the user had picked it.
        const QSignalBlocker block(m_picker);
        m_picker->setCurrentIndex(index);
    }
    redraw();
}

void ValueDisplay::setEndian(BLEEndian endian) {
    m_endian = endian;
    // m_endian must be stored before this, since the switch's handler compares against it.
    if (m_endianSwitch->selection().toInt() != int(endian)) m_endianSwitch->setSelection(int(endian));
    redraw();
}

QString ValueDisplay::decodedText() const { return formatValue(m_value, m_format, m_endian); }
QString ValueDisplay::hexRowText() const { return m_format == BLEValueFormat::hex ? QString() : hexText(m_value); }
bool ValueDisplay::showsEndianSwitch() const { return hasByteOrder(m_format); }

// Needs every child widget to exist, so the constructor calls it last. Each label and its copy
// button get the same string, so what is copied is what is shown.
void ValueDisplay::redraw() {
    const QString decoded = decodedText();
    m_decoded->setText(decoded);
    m_decodedCopy->setCopiedText(decoded);
    m_decodedCopy->setToast(displayName(m_format) + QStringLiteral(" value copied"));
    m_endianSwitch->setVisible(hasByteOrder(m_format));
    m_hexRow->setVisible(m_format != BLEValueFormat::hex);
    const QString hex = hexText(m_value);
    // Filled even while the row is hidden, so it is current when another format shows it.
    m_hex->setText(hex);
    m_hexCopy->setCopiedText(hex);
}

} // namespace ostrel
