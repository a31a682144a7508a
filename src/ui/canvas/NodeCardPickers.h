#pragma once

// What a node card needs from the inspector's pickers, through one seam: the device picker, the
// characteristic picker and the device catalogue's load. The editor frame, which owns the
// application's services, fills it (WorkflowCanvasView::setPickers); until then the cards' picker
// fields open nothing. The canvas shows the picker content it is given in a popup below the
// field, and closes it after a choice.
//
// Main thread only.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace ostrel {

class BLECharacteristic;
class Device;

class NodeCardPickers {
public:
    virtual ~NodeCardPickers() = default;

    // A new device picker, `selectedMac` marked as the current device; `onSelect` is called with
    // the device the user chooses. The canvas takes ownership of the widget.
    virtual QWidget* makeDevicePicker(const QString& selectedMac, std::function<void(const Device&)> onSelect) = 0;
    // A new characteristic picker listing the characteristics of `mac` (none: no device known),
    // `selectedUuid` marked as current.
    virtual QWidget* makeCharacteristicPicker(const std::optional<QString>& mac, const QString& selectedUuid,
                                              std::function<void(const BLECharacteristic&)> onSelect) = 0;
    // Starts loading the services of `mac` into the device catalogue (nothing when loaded or
    // loading already).
    virtual void loadCatalog(const QString& mac) = 0;
};

} // namespace ostrel
