#pragma once

// The default button of the replay area's sheets (Save, Export, Try Again): bordered, prominent,
// in the brand's primary colour, and pressed by Return.

#include <QPushButton>

namespace ostrel {

QPushButton* prominentSheetButton(const QString& text, QWidget* parent);

} // namespace ostrel
